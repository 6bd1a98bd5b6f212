#pragma once
// The function catalog: one row per built-in function. The name sets, the checks made while a
// call is parsed, the value-level dispatch and the evaluator's choice of how to run a stage all
// read these rows. Each family file defines its rows beside their implementations and hands
// them over through one function declared at the end of this header, so adding a function to a
// family is its implementation and its row, in the same file.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "brask/src/syntax/ast.h"
#include "brask/src/syntax/query_error.h"
#include "brask/src/value/regex.h"
#include "brask/src/value/value.h"

namespace brask {

// Where a call to the function may stand.
enum class FunctionPlace : uint8_t {
  PerCapsa,      // `| f()`, `$| f()`, a call operand
  WholeContext,  // only `@| f()`
  Both,          // either place; in a per-capsa place it runs over the topic's elements
  Syntax,        // reached only through its own syntax (`s/pattern/replacement/`), never by name
};

// How the function computes.
enum class FunctionKind : uint8_t {
  PerCapsa,        // one value from the topic and literal arguments
  ValueAggregate,  // one value from the values of a context
  Reshaping,       // reorders, selects or regroups the capsae of a context
  Keyed,           // reshapes by keys evaluated in each capsa's scope
  EvaluatorRun,    // evaluates its arguments per capsa or runs outside (record, sh)
};

// The function stages the evaluator runs itself, over a capsa rather than a value.
enum class StageFunction : uint8_t {
  Shell,       // sh: the topic through an external command
  MakeRecord,  // record, rec: a record of fields evaluated in the capsa's scope
};

// The aggregates that the evaluator runs over capsae: they return capsae of their context
// (picked, reordered or gathered as a group's members) rather than a new value.
enum class Reshaper : uint8_t {
  First,
  Last,
  Reverse,
  Sort,
  Unique,
  Ungroup,
  Window,
  Shift,
  Group,
  SortBy,
  UniqueBy,
  Top,
  Bottom,
  MinBy,
  MaxBy,
};

// The text that a per-capsa function writes of a capsa's node when the capsa has no topic.
enum class NodeText : uint8_t { None, Json, Xml };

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
  bool keeps_nodes = false;
  ArgumentCheck check = nullptr;      // null: only the rule that no argument is a range
  PerCapsaImpl per_capsa = nullptr;   // the value-level implementation of a per-capsa function
  AggregateImpl aggregate = nullptr;  // the value-level implementation of an aggregate
  // What the evaluator runs for an evaluator-run row, and for a reshaping or keyed row; its
  // switch over these enumerations fails to compile when a case is missing.
  std::optional<StageFunction> stage = std::nullopt;
  std::optional<Reshaper> reshaper = std::nullopt;
  NodeText node_text = NodeText::None;

  // The same row with its argument checker, or with the node text it writes.
  [[nodiscard]] constexpr BuiltinFunction checked(ArgumentCheck c) const {
    BuiltinFunction row = *this;
    row.check = c;
    return row;
  }
  [[nodiscard]] constexpr BuiltinFunction writes_node(NodeText text) const {
    BuiltinFunction row = *this;
    row.node_text = text;
    return row;
  }
};

// ---- rows -----------------------------------------------------------------------------------

// A per-capsa function computed from the topic and literal arguments.
[[nodiscard]] constexpr BuiltinFunction per_capsa(std::string_view name, PerCapsaImpl impl) {
  return {.name = name,
          .place = FunctionPlace::PerCapsa,
          .kind = FunctionKind::PerCapsa,
          .per_capsa = impl};
}
// A per-capsa function reached only through its own syntax.
[[nodiscard]] constexpr BuiltinFunction syntax_function(std::string_view name, PerCapsaImpl impl) {
  return {.name = name,
          .place = FunctionPlace::Syntax,
          .kind = FunctionKind::PerCapsa,
          .per_capsa = impl};
}
// A per-capsa function stage that the evaluator runs over the capsa.
[[nodiscard]] constexpr BuiltinFunction evaluator_run(std::string_view name, StageFunction stage) {
  return {.name = name,
          .place = FunctionPlace::PerCapsa,
          .kind = FunctionKind::EvaluatorRun,
          .stage = stage};
}
// An aggregate computing one value from the values of a context, in either place.
[[nodiscard]] constexpr BuiltinFunction value_aggregate(std::string_view name, AggregateImpl impl) {
  return {.name = name,
          .place = FunctionPlace::Both,
          .kind = FunctionKind::ValueAggregate,
          .aggregate = impl};
}
// An aggregate that reshapes a context; `values` computes its result over plain values (a
// topic's elements) where it has one.
[[nodiscard]] constexpr BuiltinFunction reshaping(std::string_view name, FunctionPlace place,
                                                  Reshaper reshaper,
                                                  AggregateImpl values = nullptr) {
  return {.name = name,
          .place = place,
          .kind = FunctionKind::Reshaping,
          .aggregate = values,
          .reshaper = reshaper};
}
// An aggregate that reshapes a context by keys evaluated per capsa.
[[nodiscard]] constexpr BuiltinFunction keyed(std::string_view name, Reshaper reshaper,
                                              bool keeps_nodes) {
  return {.name = name,
          .place = FunctionPlace::Both,
          .kind = FunctionKind::Keyed,
          .keeps_nodes = keeps_nodes,
          .reshaper = reshaper};
}

// ---- adapters -------------------------------------------------------------------------------

// A per-capsa implementation from a function of the topic alone.
template <Value (*F)(const Value&)>
Value unary(const Value& topic, std::span<const Expr>, RegexCache*) {
  return F(topic);
}

// Argument `i` when it is a literal text, or a literal integer; none otherwise.
[[nodiscard]] std::optional<std::string_view> literal_text_arg(std::span<const Expr> args,
                                                               size_t i);
[[nodiscard]] std::optional<int64_t> literal_int_arg(std::span<const Expr> args, size_t i);
// Whether an argument is written as a literal (a value or a range) rather than computed.
[[nodiscard]] bool is_literal_arg(const Expr& arg);

// ---- the catalog ----------------------------------------------------------------------------

// Every row: the families below, in this order.
[[nodiscard]] std::span<const BuiltinFunction> function_catalog();
// The row named `name`, or null.
[[nodiscard]] const BuiltinFunction* find_function(std::string_view name);

// The rows of each family, defined in the file of its implementations.
std::span<const BuiltinFunction> text_functions();      // text.cc
std::span<const BuiltinFunction> number_functions();    // numbers.cc
std::span<const BuiltinFunction> general_functions();   // stdlib.cc: default, json, xml, record, sh
std::span<const BuiltinFunction> temporal_functions();  // temporal_functions.cc
std::span<const BuiltinFunction> quantity_functions();  // quantity_functions.cc
std::span<const BuiltinFunction> encoding_functions();  // encoding.cc
std::span<const BuiltinFunction> decode_functions();    // decode/decode.cc
std::span<const BuiltinFunction> aggregate_functions();  // aggregates.cc

}  // namespace brask
