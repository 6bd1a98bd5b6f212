/*
 * Instantiates the evaluator over the dynamic Dataset interface; evaluate builds one evaluator per
 * call.
 */
#include "brask/src/eval/exec.h"

#include "brask/src/eval/evaluator_impl.h"

namespace brask {

template class Evaluator<Dataset>;

std::expected<QueryResult, EvalError> evaluate(const Dataset& dataset, const Query& query) {
  Evaluator<Dataset> evaluator(dataset);
  return evaluator.run(query);
}

}  // namespace brask
