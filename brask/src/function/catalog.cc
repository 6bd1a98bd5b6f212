// The catalog rows, and the adapters that read a per-capsa function's literal arguments.

#include "brask/src/function/catalog.h"

#include <unordered_map>

#include "brask/src/function/aggregates.h"
#include "brask/src/function/decode/decode.h"
#include "brask/src/function/encoding.h"
#include "brask/src/function/numbers.h"
#include "brask/src/function/quantity_functions.h"
#include "brask/src/function/stdlib.h"
#include "brask/src/function/temporal_functions.h"
#include "brask/src/function/text.h"

namespace brask {
namespace {

std::optional<std::string_view> text_arg(std::span<const Expr> args, size_t i) {
  const Value* v = literal_arg(args, i);
  if (v && v->is(Kind::Text)) return std::string_view(v->text());
  return std::nullopt;
}

std::optional<int64_t> int_arg(std::span<const Expr> args, size_t i) {
  const Value* v = literal_arg(args, i);
  if (v && v->is(Kind::Int)) return v->int_value();
  return std::nullopt;
}

// A function of the topic alone.
template <Value (*F)(const Value&)>
Value unary(const Value& topic, std::span<const Expr>, RegexCache*) {
  return F(topic);
}

template <Encoding E>
Value encode(const Value& topic, std::span<const Expr>, RegexCache*) {
  return encode_value(E, topic);
}

Value split(const Value& topic, std::span<const Expr> args, RegexCache*) {
  return fn_split(topic, text_arg(args, 0).value_or(","));
}

Value substitute(const Value& topic, std::span<const Expr> args, RegexCache* cache) {
  return fn_substitute(topic, text_arg(args, 0).value_or(""), text_arg(args, 1).value_or(""),
                       text_arg(args, 2).value_or(""), cache);
}

Value round(const Value& topic, std::span<const Expr> args, RegexCache*) {
  return fn_round(topic, int_arg(args, 0));
}

Value json(const Value& topic, std::span<const Expr>, RegexCache*) {
  return Value::of_text(literal_text(topic));
}

Value xml(const Value& topic, std::span<const Expr>, RegexCache*) {
  std::string out;
  append_xml(out, topic, "item");
  return Value::of_text(std::move(out));
}

Value fallback(const Value& topic, std::span<const Expr> args, RegexCache*) {
  if (!topic.is_null()) return topic;
  const Value* v = literal_arg(args, 0);
  return v ? *v : Value();
}

Value strftime(const Value& topic, std::span<const Expr> args, RegexCache*) {
  return fn_strftime(topic, text_arg(args, 0).value_or(kDefaultTimeFormat));
}

Value strptime(const Value& topic, std::span<const Expr> args, RegexCache*) {
  return fn_strptime(topic, text_arg(args, 0).value_or(kDefaultTimeFormat));
}

Value convert(const Value& topic, std::span<const Expr> args, RegexCache*) {
  return fn_convert(topic, text_arg(args, 0).value_or(""));
}

Value decode(const Value& topic, std::span<const Expr> args, RegexCache*) {
  const auto name = text_arg(args, 0);
  return decode_value(topic, name ? decode_format_named(*name) : std::nullopt);
}

// Row builders: a per-capsa function computed from the topic, one the evaluator runs, a value
// aggregate and a whole-context reshaping.
constexpr BuiltinFunction per_capsa(std::string_view name, PerCapsaImpl impl,
                                    ArgumentCheck check = nullptr) {
  return {name, FunctionPlace::PerCapsa, FunctionKind::PerCapsa, false, check, impl, nullptr};
}
constexpr BuiltinFunction evaluator_run(std::string_view name, ArgumentCheck check = nullptr) {
  return {name,   FunctionPlace::PerCapsa, FunctionKind::EvaluatorRun, false, check, nullptr,
          nullptr};
}
constexpr BuiltinFunction value_aggregate(std::string_view name, AggregateImpl impl) {
  return {name, FunctionPlace::Both, FunctionKind::ValueAggregate, false, nullptr, nullptr, impl};
}

constexpr BuiltinFunction kCatalog[] = {
    // ---- per-capsa functions ----
    per_capsa("upper", unary<fn_upper>),
    per_capsa("lower", unary<fn_lower>),
    per_capsa("trim", unary<fn_trim>),
    per_capsa("chars", unary<fn_chars>),
    per_capsa("wc", unary<fn_wc>),
    per_capsa("lines", unary<fn_lines>),
    per_capsa("words", unary<fn_words>),
    per_capsa("split", split),
    per_capsa("round", round),
    per_capsa("floor", unary<fn_floor>),
    per_capsa("ceil", unary<fn_ceil>),
    per_capsa("abs", unary<fn_abs>),
    per_capsa("json", json),  // the evaluator writes a node (no topic) itself
    per_capsa("xml", xml),    // likewise
    evaluator_run("record", check_field_arguments),
    evaluator_run("rec", check_field_arguments),
    per_capsa("default", fallback),
    per_capsa("datetime", unary<fn_datetime>),
    per_capsa("epoch", unary<fn_epoch>),
    per_capsa("isoformat", unary<fn_isoformat>),
    per_capsa("year", unary<fn_year>),
    per_capsa("month", unary<fn_month>),
    per_capsa("day", unary<fn_day>),
    per_capsa("hour", unary<fn_hour>),
    per_capsa("minute", unary<fn_minute>),
    per_capsa("second", unary<fn_second>),
    per_capsa("weekday", unary<fn_weekday>),
    per_capsa("date", unary<fn_date>),
    per_capsa("seconds", unary<fn_seconds>),
    per_capsa("minutes", unary<fn_minutes>),
    per_capsa("hours", unary<fn_hours>),
    per_capsa("days", unary<fn_days>),
    per_capsa("duration", unary<fn_duration>),
    per_capsa("td", unary<fn_duration>),
    per_capsa("strptime", strptime),
    per_capsa("tp", strptime),
    per_capsa("quantity", unary<fn_quantity>),
    per_capsa("convert", convert),
    per_capsa("isodate", unary<fn_isodate>),
    per_capsa("isomonth", unary<fn_isomonth>),
    per_capsa("isoweek", unary<fn_isoweek>),
    per_capsa("strftime", strftime),
    per_capsa("tfmt", strftime),
    evaluator_run("sh"),
    per_capsa("sha256", encode<Encoding::Sha256>),
    per_capsa("base64", encode<Encoding::Base64>),
    per_capsa("base64url", encode<Encoding::Base64Url>),
    per_capsa("base32", encode<Encoding::Base32>),
    per_capsa("crockford32", encode<Encoding::Crockford32>),
    per_capsa("hex", encode<Encoding::Hex>),
    per_capsa("decode", decode, check_decode_arguments),
    per_capsa("dec", decode, check_decode_arguments),
    {"s", FunctionPlace::Syntax, FunctionKind::PerCapsa, false, nullptr, substitute, nullptr},

    // ---- aggregates ----
    value_aggregate("sum", aggregate_sum),
    value_aggregate("min", aggregate_min),
    value_aggregate("max", aggregate_max),
    value_aggregate("avg", aggregate_mean),
    {"top", FunctionPlace::Both, FunctionKind::Keyed, true, check_counted_arguments, nullptr,
     nullptr},
    value_aggregate("mean", aggregate_mean),
    {"sort", FunctionPlace::Both, FunctionKind::Reshaping, false, check_sort_arguments, nullptr,
     aggregate_sort},
    {"last", FunctionPlace::Both, FunctionKind::Reshaping, false, nullptr, nullptr, aggregate_last},
    value_aggregate("join", aggregate_join),
    value_aggregate("count", aggregate_count),
    {"first", FunctionPlace::Both, FunctionKind::Reshaping, false, nullptr, nullptr,
     aggregate_first},
    {"shift", FunctionPlace::WholeContext, FunctionKind::Reshaping, false, check_shift_arguments,
     nullptr, nullptr},
    {"group", FunctionPlace::Both, FunctionKind::Keyed, false, check_field_arguments, nullptr,
     nullptr},
    value_aggregate("median", aggregate_median),
    value_aggregate("stddev", aggregate_stddev),
    {"unique", FunctionPlace::Both, FunctionKind::Reshaping, false, nullptr, nullptr,
     aggregate_unique},
    {"window", FunctionPlace::WholeContext, FunctionKind::Reshaping, false, check_window_arguments,
     nullptr, nullptr},
    {"min_by", FunctionPlace::Both, FunctionKind::Keyed, true, check_keyed_arguments, nullptr,
     nullptr},
    {"max_by", FunctionPlace::Both, FunctionKind::Keyed, true, check_keyed_arguments, nullptr,
     nullptr},
    {"bottom", FunctionPlace::Both, FunctionKind::Keyed, true, check_counted_arguments, nullptr,
     nullptr},
    value_aggregate("product", aggregate_product),
    {"reverse", FunctionPlace::Both, FunctionKind::Reshaping, false, nullptr, nullptr,
     aggregate_reverse},
    {"ungroup", FunctionPlace::WholeContext, FunctionKind::Reshaping, false, check_no_arguments,
     nullptr, nullptr},
    {"sort_by", FunctionPlace::Both, FunctionKind::Keyed, true, check_keyed_arguments, nullptr,
     nullptr},
    value_aggregate("variance", aggregate_variance),
    {"unique_by", FunctionPlace::Both, FunctionKind::Keyed, true, check_keyed_arguments, nullptr,
     nullptr},
};

}  // namespace

std::span<const BuiltinFunction> function_catalog() { return kCatalog; }

const BuiltinFunction* find_function(std::string_view name) {
  static const std::unordered_map<std::string_view, const BuiltinFunction*> by_name = [] {
    std::unordered_map<std::string_view, const BuiltinFunction*> map;
    for (const BuiltinFunction& f : kCatalog) map.emplace(f.name, &f);
    return map;
  }();
  auto it = by_name.find(name);
  return it == by_name.end() ? nullptr : it->second;
}

}  // namespace brask
