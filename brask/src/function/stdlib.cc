// Dispatch of the per-capsa functions by name, and the literal arguments they read.

#include "brask/src/function/stdlib.h"

#include <algorithm>
#include <unordered_map>

#include "brask/src/function/decode/decode.h"
#include "brask/src/function/encoding.h"
#include "brask/src/function/quantity_functions.h"
#include "brask/src/function/numbers.h"
#include "brask/src/function/text.h"
#include "brask/src/function/temporal_functions.h"

namespace brask {
namespace {

using Handler = Value (*)(const Value& topic, std::span<const Expr> args, RegexCache* cache);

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

Value same(const Value& topic, std::span<const Expr>, RegexCache*) { return topic; }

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

const std::unordered_map<std::string_view, Handler>& handlers() {
  static const std::unordered_map<std::string_view, Handler> table = {
      {"upper", unary<fn_upper>},
      {"lower", unary<fn_lower>},
      {"trim", unary<fn_trim>},
      {"chars", unary<fn_chars>},
      {"wc", unary<fn_wc>},
      {"lines", unary<fn_lines>},
      {"words", unary<fn_words>},
      {"split", split},
      {"s", substitute},
      {"round", round},
      {"floor", unary<fn_floor>},
      {"ceil", unary<fn_ceil>},
      {"abs", unary<fn_abs>},
      {"json", json},
      {"xml", xml},
      {"record", same},
      {"rec", same},
      {"sh", same},
      {"default", fallback},
      {"datetime", unary<fn_datetime>},
      {"date", unary<fn_date>},
      {"epoch", unary<fn_epoch>},
      {"isoformat", unary<fn_isoformat>},
      {"year", unary<fn_year>},
      {"month", unary<fn_month>},
      {"day", unary<fn_day>},
      {"hour", unary<fn_hour>},
      {"minute", unary<fn_minute>},
      {"second", unary<fn_second>},
      {"weekday", unary<fn_weekday>},
      {"isodate", unary<fn_isodate>},
      {"isomonth", unary<fn_isomonth>},
      {"isoweek", unary<fn_isoweek>},
      {"seconds", unary<fn_seconds>},
      {"minutes", unary<fn_minutes>},
      {"hours", unary<fn_hours>},
      {"days", unary<fn_days>},
      {"duration", unary<fn_duration>},
      {"td", unary<fn_duration>},
      {"strftime", strftime},
      {"tfmt", strftime},
      {"strptime", strptime},
      {"tp", strptime},
      {"quantity", unary<fn_quantity>},
      {"convert", convert},
      {"sha256", encode<Encoding::Sha256>},
      {"base64", encode<Encoding::Base64>},
      {"base64url", encode<Encoding::Base64Url>},
      {"base32", encode<Encoding::Base32>},
      {"crockford32", encode<Encoding::Crockford32>},
      {"hex", encode<Encoding::Hex>},
      {"decode", decode},
      {"dec", decode},
  };
  return table;
}

// Aggregates that compute their result from plain values; in a per-capsa place they run over
// the topic's elements.
bool is_value_aggregate(std::string_view name) {
  static constexpr std::string_view kNames[] = {
      "count", "sum", "product", "mean",  "avg",  "median",  "variance", "stddev",
      "min",   "max", "join",    "first", "last", "reverse", "sort",     "unique",
  };
  return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

}  // namespace

const Value* literal_arg(std::span<const Expr> args, size_t i) {
  if (i >= args.size()) return nullptr;
  const auto* literal = std::get_if<LiteralExpr>(&args[i].node);
  return literal ? &literal->value : nullptr;
}

std::vector<Value> call_per_capsa(std::string_view name, const Value& topic,
                                  std::span<const Expr> args, RegexCache* regex_cache) {
  // The result is moved into a vector built by push_back, never copied out of an initializer
  // list: a copy of a large text can fail for want of memory, and the failure must unwind
  // through nothing but ordinary destructors.
  std::vector<Value> out;
  const auto& table = handlers();
  if (auto it = table.find(name); it != table.end()) {
    out.push_back(it->second(topic, args, regex_cache));
  } else if (is_value_aggregate(name)) {
    out.push_back(topic.is(Kind::List)
                      ? call_aggregate(name, topic.list(), args)
                      : call_aggregate(name, std::span<const Value>(&topic, 1), args));
  } else {
    out.push_back(topic);
  }
  return out;
}

}  // namespace brask
