/*
 * Instantiates the arbor evaluator here, matching the header's extern declaration.
 */
#include "kiv/src/arbor_evaluator.h"

#include "brask/src/eval/evaluator_impl.h"

template class brask::Evaluator<kiv::Arbor>;
