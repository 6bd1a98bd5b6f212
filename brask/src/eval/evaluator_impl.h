#pragma once
// Every member of `Evaluator`: include this only where the evaluator is instantiated, once per
// dataset type (exec.cc for `Dataset`; the host instantiates it for its arbor).

#include "brask/src/eval/evaluator.h"
#include "brask/src/eval/evaluator_aggregates.h"
#include "brask/src/eval/evaluator_expressions.h"
#include "brask/src/eval/evaluator_navigation.h"
#include "brask/src/eval/evaluator_nodes.h"
#include "brask/src/eval/evaluator_queries.h"
#include "brask/src/eval/evaluator_stages.h"
