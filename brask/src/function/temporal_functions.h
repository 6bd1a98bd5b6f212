#pragma once
// The temporal built-in functions (the conversions and operator rules they share with the
// operators are in value/temporal_ops.h). Every function is total: a conversion that fails yields
// no value, a built-in whose argument does not convert yields null.

#include <optional>
#include <string_view>

#include "brask/src/value/temporal.h"
#include "brask/src/value/temporal_ops.h"
#include "brask/src/value/value.h"

namespace brask {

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
