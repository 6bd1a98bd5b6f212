#pragma once
// The parser's part of the function library: the two sets of function names and the static
// rules on arguments that are checked while a call is parsed, all read from the catalog
// (catalog.h). Functions raise no errors at run time; every error about a call is one of these.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brask/src/syntax/ast.h"
#include "brask/src/syntax/query_error.h"

namespace brask {

// The functions called on one value at a time (exact, case-sensitive names): the catalog rows
// that stand only per capsa.
[[nodiscard]] bool is_per_capsa_function(std::string_view name);
// The functions called on a whole context: the catalog rows that may stand there.
[[nodiscard]] bool is_aggregate_function(std::string_view name);

// Where a call stands: a per-capsa place (`| f()`, `$| f()`, a call operand, a per-capsa stage
// inside a piped expression) or a whole-context stage (`@| f()`).
enum class CallPlace { PerCapsa, WholeContext };

// Whether `name` may be called in `place`: NotYetSupported "pipeline function '{}'{}" or
// "aggregate function '{}'" when it may not.
[[nodiscard]] std::expected<void, QueryError> check_function_name(std::string_view name,
                                                                  CallPlace place);

// The static argument rules (sort's locale, top/bottom counts, keyed functions, shift, window,
// ungroup, record fields, decode formats, range arguments). `args` are the arguments after the
// topic. Parse errors with the exact messages.
[[nodiscard]] std::expected<void, QueryError> check_call_arguments(std::string_view name,
                                                                   const std::vector<Expr>& args);

// The fields of `group`, `record` and `rec`: each a literal name followed by its value, or a
// value whose name derives from it (derived_field_name), no name twice.
[[nodiscard]] std::expected<void, QueryError> check_field_arguments(std::string_view name,
                                                                    const std::vector<Expr>& args);

// Whether a shell stage (a call of the function that runs an outside command, in its own syntax
// or by name) occurs anywhere in the tree: in any pipeline, piped expression, subquery, push,
// predicate or joined expression.
[[nodiscard]] bool contains_shell_stage(const Query& query);

// How the printer writes a stage calling `name` by name: Shell for the function that runs an
// outside command (it prints in the command syntax), Call for every other.
[[nodiscard]] StageSpelling spelling_by_name(std::string_view name);

// The field name that a `group`, `record` or `rec` field derives from its value expression:
// a projection's key, a named register, "ordinal", "edge", "edges"; none otherwise.
[[nodiscard]] std::optional<std::string> derived_field_name(const Expr& expr);

// True when `tag` is a Unicode locale identifier (BCP 47 form such as "ru-RU", "de-DE",
// "zh-Hant", "de-DE-u-co-phonebk"); '-' and '_' both separate subtags; case is not significant.
[[nodiscard]] bool is_unicode_locale_identifier(std::string_view tag);

}  // namespace brask
