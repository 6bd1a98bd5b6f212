/*
 * Runs query text over an arbor in two steps. prepare_query first parses the text, with the arbor
 * as a data source, and then a fresh evaluator runs the result. Each step's error is flattened to
 * a plain string.
 */
#include "kiv/src/arbor_query.h"

#include "brask/src/eval/evaluator_impl.h"
#include "brask/src/parse/parser.h"

// The one instantiation of the evaluator for the arbor.
template class brask::Evaluator<kiv::Arbor>;

namespace kiv {

std::expected<brask::QueryResult, std::string> query_arbor(const Arbor& arbor,
                                                           std::string_view text) {
  auto query = brask::prepare_query(text, &arbor);
  // A preparation failure keeps only its display text, and evaluation is never attempted.
  if (!query) return std::unexpected(query.error().display());
  return evaluate_on_arbor(arbor, *query);
}

std::expected<brask::QueryResult, std::string> evaluate_on_arbor(const Arbor& arbor,
                                                                 const brask::Query& query) {
  brask::Evaluator<Arbor> evaluator(arbor);
  auto result = evaluator.run(query);
  // Only the evaluation error's message is kept.
  if (!result) return std::unexpected(std::move(result.error().message));
  return std::move(*result);
}

}  // namespace kiv
