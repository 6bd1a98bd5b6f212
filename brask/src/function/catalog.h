#pragma once
// The function catalog: one row per built-in function. The name sets, the checks made while a
// call is parsed, the value-level dispatch and the evaluator's choice of how to run a stage all
// read this table, so adding a function is one row here plus its implementation.

#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "brask/src/syntax/ast.h"
#include "brask/src/syntax/query_error.h"
#include "brask/src/value/value.h"

namespace brask {

// Where a call to the function may stand.
enum class FunctionPlace {
  PerCapsa,      // `| f()`, `$| f()`, a call operand
  WholeContext,  // only `@| f()`
  Both,          // either place; in a per-capsa place it runs over the topic's elements
  Syntax,        // reached only through its own syntax (`s/pattern/replacement/`), never by name
};

// How the function computes.
enum class FunctionKind {
  PerCapsa,        // one value from the topic and literal arguments
  ValueAggregate,  // one value from the values of a context
  Reshaping,       // reorders, selects or regroups the capsae of a context
  Keyed,           // reshapes by keys evaluated in each capsa's scope
  EvaluatorRun,    // evaluates its arguments per capsa or runs outside (record, sh)
};

// The static argument rules of a call (`args` are the arguments after the topic): a parse
// error with the exact message, or nothing.
using ArgumentCheck = std::expected<void, QueryError> (*)(std::string_view name,
                                                          const std::vector<Expr>& args);
// A per-capsa function on a value: the topic (null when the capsa has none) and the arguments.
using PerCapsaImpl = Value (*)(const Value& topic, std::span<const Expr> args, RegexCache* cache);
// A value aggregate: one value from the values of a context.
using AggregateImpl = Value (*)(std::span<const Value> values, std::span<const Expr> args);

struct BuiltinFunction {
  std::string_view name;  // exact, case-sensitive
  FunctionPlace place;
  FunctionKind kind;
  // Whether a whole-context call keeps the capsae's nodes, so that a query ending in it still
  // yields nodes.
  bool keeps_nodes;
  ArgumentCheck check;      // null: only the rule that no argument is a range
  PerCapsaImpl per_capsa;   // the value-level implementation of a per-capsa function
  AggregateImpl aggregate;  // the value-level implementation of an aggregate
  // A row with neither implementation is run by the evaluator: a row of kStageFunctions or
  // kReshapers in eval/evaluator_functions.h, which a test checks.
};

// Every row, in catalog order.
[[nodiscard]] std::span<const BuiltinFunction> function_catalog();
// The row named `name`, or null.
[[nodiscard]] const BuiltinFunction* find_function(std::string_view name);

// The argument checkers that rows name.
std::expected<void, QueryError> check_sort_arguments(std::string_view name,
                                                     const std::vector<Expr>& args);
std::expected<void, QueryError> check_counted_arguments(std::string_view name,
                                                        const std::vector<Expr>& args);
std::expected<void, QueryError> check_keyed_arguments(std::string_view name,
                                                      const std::vector<Expr>& args);
std::expected<void, QueryError> check_shift_arguments(std::string_view name,
                                                      const std::vector<Expr>& args);
std::expected<void, QueryError> check_window_arguments(std::string_view name,
                                                       const std::vector<Expr>& args);
std::expected<void, QueryError> check_no_arguments(std::string_view name,
                                                   const std::vector<Expr>& args);
std::expected<void, QueryError> check_field_arguments(std::string_view name,
                                                      const std::vector<Expr>& args);
std::expected<void, QueryError> check_decode_arguments(std::string_view name,
                                                       const std::vector<Expr>& args);

}  // namespace brask
