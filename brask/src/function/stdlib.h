#pragma once
// The run-time part of the function library: the per-capsa functions and the aggregates that
// compute one value from a list of values. Functions raise nothing at run time: an unsuitable
// argument or text that does not parse yields null, or is skipped by an aggregate.
//
// Arguments are syntax-tree expressions. Every argument these functions read is read only when
// it is a literal (a literal text, a literal integer, ...); an expression of any other kind
// counts as absent. Functions that evaluate their arguments per capsa (record, rec, group,
// the keyed aggregates, window, shift, sh) and the node forms of json and xml are run by the
// evaluator, which calls the value-level pieces declared here.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brask/src/syntax/ast.h"
#include "brask/src/value/value.h"

namespace brask {

struct BuiltinFunction;

// The literal value of argument `i`, or null when it is absent or not a literal.
[[nodiscard]] const Value* literal_arg(std::span<const Expr> args, size_t i);

// A per-capsa function called on `topic` (null when the capsa has none) with the arguments
// after the topic. One result value for every function (lines, words and split give one list).
// A name in neither function set returns the topic unchanged. An aggregate name given here is
// computed over the topic's elements (a list's items, or the topic alone), as aggregates in a
// per-capsa place are: the one value it yields, or a list of what it yields when that is not
// exactly one value. The keyed aggregates, group, shift, window and ungroup return the topic
// unchanged (the evaluator applies them to a group capsa's members); so do sh, record and rec,
// which the evaluator runs itself.
//
// `s` (substitution) reads three literal texts: pattern, replacement, modifier letters. Pass
// the query's `regex_cache` so that a pattern compiles once per query instead of once per
// capsa; the result is the same without one.
[[nodiscard]] std::vector<Value> call_per_capsa(std::string_view name, const Value& topic,
                                                std::span<const Expr> args,
                                                RegexCache* regex_cache = nullptr);
// The same call through a row found once (null: the topic unchanged), so that a stage calling
// it for every capsa does not look the name up for each.
[[nodiscard]] std::vector<Value> call_per_capsa(const BuiltinFunction* f, const Value& topic,
                                                std::span<const Expr> args,
                                                RegexCache* regex_cache = nullptr);

// A value-computing aggregate over the values of a context (count, sum, product, mean, avg,
// median, variance, stddev, min, max, join; also first, last, reverse, sort and unique when
// they act on plain values, as in a per-capsa place: the one value they yield, or a list of
// what they yield when that is not exactly one value). Any other name gives null.
[[nodiscard]] Value call_aggregate(std::string_view name, std::span<const Value> values,
                                   std::span<const Expr> args);
[[nodiscard]] Value call_aggregate(const BuiltinFunction* f, std::span<const Value> values,
                                   std::span<const Expr> args);

// A value written as XML under `name` (the element-name rule applies; `item` at the top).
void append_xml(std::string& out, const Value& value, std::string_view name);
// Escapes text for element content and attribute values.
[[nodiscard]] std::string xml_escape(std::string_view text);
// Whether `name` is a valid XML name: its first character an ASCII letter, `_` or a Unicode
// alphabetic character, every further one an ASCII letter or digit, a Unicode alphabetic or
// numeric character, `-`, `.`, `:` or `_`.
[[nodiscard]] bool is_xml_name(std::string_view name);
// The element name to use for `name`: itself when it is a valid XML name, else "item".
[[nodiscard]] std::string_view xml_element_name(std::string_view name);

}  // namespace brask
