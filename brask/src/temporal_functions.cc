#include "brask/src/temporal_functions.h"

namespace brask {

std::optional<Instant> as_instant(const Value& v) {
  if (v.is(Kind::Instant)) return v.instant();
  return std::nullopt;
}
std::optional<Duration> as_duration(const Value& v) {
  if (v.is(Kind::Duration)) return v.duration();
  return std::nullopt;
}
std::optional<Value> text_to_temporal(std::string_view) { return std::nullopt; }
std::optional<Value> temporal_arith(ArithOp, const Value&, const Value&) { return std::nullopt; }
Value fn_datetime(const Value&) { return {}; }
Value fn_date(const Value&) { return {}; }
Value fn_epoch(const Value&) { return {}; }
Value fn_isoformat(const Value&) { return {}; }
Value fn_year(const Value&) { return {}; }
Value fn_month(const Value&) { return {}; }
Value fn_day(const Value&) { return {}; }
Value fn_hour(const Value&) { return {}; }
Value fn_minute(const Value&) { return {}; }
Value fn_second(const Value&) { return {}; }
Value fn_weekday(const Value&) { return {}; }
Value fn_isodate(const Value&) { return {}; }
Value fn_isomonth(const Value&) { return {}; }
Value fn_isoweek(const Value&) { return {}; }
Value fn_strftime(const Value&, std::string_view) { return {}; }
Value fn_strptime(const Value&, std::string_view) { return {}; }
Value fn_duration(const Value&) { return {}; }
Value fn_seconds(const Value&) { return {}; }
Value fn_minutes(const Value&) { return {}; }
Value fn_hours(const Value&) { return {}; }
Value fn_days(const Value&) { return {}; }

}  // namespace brask
