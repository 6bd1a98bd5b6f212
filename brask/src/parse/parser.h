#pragma once
// The query parser: a recursive-descent parser over the token list that builds one Query and
// performs the static checks of the language (placement rules, function arguments, joins).
// The first error ends the parse.
//
// Nesting is limited: every recursive construct (sub-expression, group, push, nested query,
// predicate, operand) raises a depth counter, and going past kMaxNesting fails with "query
// nested more than 64 levels deep", so no input can exhaust the stack, here or in any later
// walk over the tree. Chains of `||`, `&&` and arithmetic are read in a loop and held flat
// (ast.h), so their length is not nesting.

#include <expected>
#include <string_view>
#include <vector>

#include "brask/src/parse/fragments.h"
#include "brask/src/syntax/ast.h"
#include "brask/src/syntax/query_error.h"
#include "brask/src/syntax/token.h"

namespace brask {

class Dataset;

inline constexpr int kMaxNesting = 64;

// A whole program: leading definitions, then the query, then the end of the tokens; then the
// checks on joined expressions. `fragments` is the starting fragment table and receives the
// program's definitions. `data_source` is consulted only to expand data-aware macros and may
// be null.
[[nodiscard]] std::expected<Query, QueryError> parse_program(const std::vector<Token>& tokens,
                                                             FragmentTable& fragments,
                                                             const Dataset* data_source);

// Lexes and parses a query text as the host does: an empty fragment table, no data source.
// Lex errors, parse errors and NotYetSupported errors all arrive as the QueryError.
[[nodiscard]] std::expected<Query, QueryError> parse_query_text(std::string_view text);

// The host's refusal of shell stages: a NotYetSupported error "the sh(...) stage runs external
// commands; pass --allow-shell" when `query` holds a shell stage anywhere
// (contains_shell_stage), nothing otherwise.
[[nodiscard]] std::expected<void, QueryError> refuse_shell_stages(const Query& query);

// A query text made ready for evaluation as every caller that evaluates does (the host, the
// query fuzz target, the benchmarks): lexed, parsed with an empty fragment table and
// `data_source` for data-aware macros, and refused when it holds a shell stage.
[[nodiscard]] std::expected<Query, QueryError> prepare_query(std::string_view text,
                                                             const Dataset* data_source);

}  // namespace brask
