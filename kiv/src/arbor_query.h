#pragma once
// A query over the arbor, run the one way the driver, the query fuzz target and the benchmarks
// run it: the text made ready by brask::prepare_query (lexed, parsed with the arbor as the data
// source of macros, shell stages refused), then evaluated by the evaluator's instantiation for
// the arbor, in which every dataset call is a direct call on the final class.

#include <expected>
#include <string>
#include <string_view>

#include "brask/src/eval/exec.h"
#include "brask/src/syntax/ast.h"
#include "kiv/src/arbor.h"

namespace kiv {

// Prepares and evaluates `text` over `arbor`. The error is the query error's display text, or
// the evaluation's message (a limit reached); the host puts "brask: " before either.
[[nodiscard]] std::expected<brask::QueryResult, std::string> query_arbor(const Arbor& arbor,
                                                                         std::string_view text);

// Evaluates a query that brask::prepare_query made, over `arbor` (the benchmarks time the two
// steps apart). The error is the evaluation's message.
[[nodiscard]] std::expected<brask::QueryResult, std::string> evaluate_on_arbor(
    const Arbor& arbor, const brask::Query& query);

}  // namespace kiv
