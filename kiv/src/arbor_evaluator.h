#pragma once
// The evaluator over the arbor, instantiated once (arbor_evaluator.cc) for the driver, the fuzz
// targets and the benchmarks: every dataset call in it is a direct call on the final class.

#include "brask/src/eval/evaluator.h"
#include "kiv/src/arbor.h"

extern template class brask::Evaluator<kiv::Arbor>;
