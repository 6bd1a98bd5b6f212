#pragma once
// Temporal operations on whole query values: conversions of other kinds to instants and
// durations, the coercion of texts next to temporal operands, operator arithmetic, and the
// temporal built-in functions. Every function is total: a conversion that fails yields no
// value, a built-in whose argument does not convert yields null.

#include <optional>
#include <string_view>

#include "brask/src/temporal.h"
#include "brask/src/value.h"

namespace brask {

// An instant as is; an int as seconds since the epoch; a finite float as seconds rounded down
// plus the fraction as nanos; a text through parse_instant_text; no value otherwise.
[[nodiscard]] std::optional<Instant> as_instant(const Value& value);
// A duration as is; an int as seconds; a finite float as seconds and nanos; a text through
// parse_duration_text; no value otherwise.
[[nodiscard]] std::optional<Duration> as_duration(const Value& value);

// parse_instant_text, then parse_duration_text; the first success wins.
[[nodiscard]] std::optional<Value> text_to_temporal(std::string_view text);

// The temporal rules of arithmetic: a value (possibly null) when an instant or a duration is
// involved and the rules decide, no value when they leave the pair to the other rules.
[[nodiscard]] std::optional<Value> temporal_arith(ArithOp op, const Value& a, const Value& b);

// ---- built-in functions ---------------------------------------------------------------------
// Each takes the capsa's value (and, where the built-in has one, its literal argument) and
// returns the function's result; null when the argument does not convert.

// The format used by strftime/tfmt and strptime/tp when the call gives none.
inline constexpr std::string_view kDefaultTimeFormat = "%Y-%m-%dT%H:%M:%S";

[[nodiscard]] Value fn_datetime(const Value& v);
[[nodiscard]] Value fn_date(const Value& v);
[[nodiscard]] Value fn_epoch(const Value& v);
[[nodiscard]] Value fn_isoformat(const Value& v);
[[nodiscard]] Value fn_year(const Value& v);
[[nodiscard]] Value fn_month(const Value& v);
[[nodiscard]] Value fn_day(const Value& v);
[[nodiscard]] Value fn_hour(const Value& v);
[[nodiscard]] Value fn_minute(const Value& v);
[[nodiscard]] Value fn_second(const Value& v);
[[nodiscard]] Value fn_weekday(const Value& v);
[[nodiscard]] Value fn_isodate(const Value& v);
[[nodiscard]] Value fn_isomonth(const Value& v);
[[nodiscard]] Value fn_isoweek(const Value& v);
// strftime and its alias tfmt.
[[nodiscard]] Value fn_strftime(const Value& v, std::string_view format = kDefaultTimeFormat);
// strptime and its alias tp.
[[nodiscard]] Value fn_strptime(const Value& v, std::string_view format = kDefaultTimeFormat);
// duration and its alias td.
[[nodiscard]] Value fn_duration(const Value& v);
[[nodiscard]] Value fn_seconds(const Value& v);
[[nodiscard]] Value fn_minutes(const Value& v);
[[nodiscard]] Value fn_hours(const Value& v);
[[nodiscard]] Value fn_days(const Value& v);

}  // namespace brask
