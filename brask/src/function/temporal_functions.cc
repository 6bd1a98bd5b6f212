/*
 * Implements the temporal built-ins as total functions over Value. Each one converts its argument
 * with as_instant, as_duration or plain_number and returns null when that conversion fails.
 * Calendar fields are computed by with_civil from the instant's seconds count alone; the instant's
 * offset is not passed to civil_from_seconds. kRows binds every name to its function through
 * per_capsa, with the aliases td, tp and tfmt sharing a function with duration, strptime and
 * strftime, and temporal_functions hands that table to the catalog.
 */
#include "brask/src/function/temporal_functions.h"

#include <cmath>
#include <limits>

#include "brask/src/function/catalog.h"
#include "brask/src/value/temporal_text.h"

namespace brask {

// ---- built-in functions ---------------------------------------------------------------------

namespace {

// Converts as as_instant does, then drops any zone: the flag is cleared and the offset set to 0,
// so the instant's seconds are kept but carry no zone.
std::optional<Instant> zoneless_instant(const Value& v) {
  auto i = as_instant(v);
  if (i) {
    i->has_zone = false;
    i->offset = 0;
  }
  return i;
}

// Null when `v` does not convert; otherwise `f` gets the civil time of the instant's seconds, so
// the year to second getters below share one conversion path.
template <typename F>
Value with_civil(const Value& v, F f) {
  auto i = as_instant(v);
  if (!i) return Value();
  return f(civil_from_seconds(i->seconds));
}

// The number is scaled to seconds before conversion, e.g. hours(1.5) gives 1.5 * 3600 = 5400
// seconds; a non-number gives null.
Value duration_in_units(const Value& v, double unit) {
  auto factor = plain_number(v);
  if (!factor) return Value();
  return Value::of_duration(duration_from_double_seconds(*factor * unit));
}

}  // namespace

// Texts and instants keep whatever zone as_instant gives them; any other convertible kind, such as
// a number, becomes a zoneless instant.
Value fn_datetime(const Value& v) {
  if (v.is(Kind::Text) || v.is(Kind::Instant)) {
    auto i = as_instant(v);
    return i ? Value::of_instant(*i) : Value();
  }
  auto i = zoneless_instant(v);
  return i ? Value::of_instant(*i) : Value();
}

Value fn_date(const Value& v) {
  auto i = as_instant(v);
  if (!i) return Value();
  // Floor division, so instants before the epoch fall on the earlier day: seconds -1 gives -1 /
  // 86400 = 0, the remainder -1 is negative, so day is -1 and midnight is -86400. Plain truncation
  // would give the following midnight instead.
  const int64_t day = i->seconds / 86400 - (i->seconds % 86400 < 0 ? 1 : 0);
  int64_t midnight = 0;
  // The midnight before the earliest instants is out of range.
  if (__builtin_mul_overflow(day, int64_t(86400), &midnight)) return Value();
  // The result is the midnight of the seconds count with no zone, whatever zone the argument had.
  return Value::of_instant(Instant{midnight, 0, false, 0});
}

Value fn_epoch(const Value& v) {
  auto i = as_instant(v);
  return i ? Value::of_int(i->seconds) : Value();
}

// Zoneless even for an instant that carries a zone, so the text never shows an offset.
Value fn_isoformat(const Value& v) {
  auto i = zoneless_instant(v);
  return i ? Value::of_text(format_instant(*i)) : Value();
}

Value fn_year(const Value& v) {
  return with_civil(v, [](const CivilTime& c) { return Value::of_int(c.year); });
}
Value fn_month(const Value& v) {
  return with_civil(v, [](const CivilTime& c) { return Value::of_int(c.month); });
}
Value fn_day(const Value& v) {
  return with_civil(v, [](const CivilTime& c) { return Value::of_int(c.day); });
}
Value fn_hour(const Value& v) {
  return with_civil(v, [](const CivilTime& c) { return Value::of_int(c.hour); });
}
Value fn_minute(const Value& v) {
  return with_civil(v, [](const CivilTime& c) { return Value::of_int(c.minute); });
}
Value fn_second(const Value& v) {
  return with_civil(v, [](const CivilTime& c) { return Value::of_int(c.second); });
}

Value fn_weekday(const Value& v) {
  auto i = as_instant(v);
  return i ? Value::of_int(iso_weekday(i->seconds)) : Value();
}

// Year, month and day are joined by hyphens and padded by append_padded to widths 4, 2 and 2.
Value fn_isodate(const Value& v) {
  return with_civil(v, [](const CivilTime& c) {
    std::string out;
    append_padded(out, c.year, 4);
    out += '-';
    append_padded(out, c.month, 2);
    out += '-';
    append_padded(out, c.day, 2);
    return Value::of_text(std::move(out));
  });
}

Value fn_isomonth(const Value& v) {
  return with_civil(v, [](const CivilTime& c) {
    std::string out;
    append_padded(out, c.year, 4);
    out += '-';
    append_padded(out, c.month, 2);
    return Value::of_text(std::move(out));
  });
}

// The year comes from iso_week rather than from the civil year, since an ISO week belongs to one
// week-numbering year.
Value fn_isoweek(const Value& v) {
  auto i = as_instant(v);
  if (!i) return Value();
  const IsoWeek w = iso_week(i->seconds);
  std::string out;
  append_padded(out, w.year, 4);
  out += "-W";
  append_padded(out, w.week, 2);
  return Value::of_text(std::move(out));
}

Value fn_strftime(const Value& v, std::string_view format) {
  // An instant keeps its zone for formatting; any other kind is converted without one.
  auto i = v.is(Kind::Instant) ? std::optional<Instant>(v.instant()) : zoneless_instant(v);
  return i ? Value::of_text(strftime(*i, format)) : Value();
}

Value fn_strptime(const Value& v, std::string_view format) {
  // Only texts are parsed; any other kind yields null rather than being displayed and parsed.
  if (!v.is(Kind::Text)) return Value();
  auto i = strptime(v.text(), format);
  return i ? Value::of_instant(*i) : Value();
}

Value fn_duration(const Value& v) {
  auto d = as_duration(v);
  return d ? Value::of_duration(*d) : Value();
}

Value fn_seconds(const Value& v) { return duration_in_units(v, 1); }
Value fn_minutes(const Value& v) { return duration_in_units(v, 60); }
Value fn_hours(const Value& v) { return duration_in_units(v, 3600); }
Value fn_days(const Value& v) { return duration_in_units(v, 86400); }

// ---- rows -----------------------------------------------------------------------------------

namespace {

// A missing or non-literal format argument falls back to kDefaultTimeFormat.
Value format_time(const Value& topic, std::span<const Expr> args, RegexCache*) {
  return fn_strftime(topic, literal_text_arg(args, 0).value_or(kDefaultTimeFormat));
}

Value parse_time(const Value& topic, std::span<const Expr> args, RegexCache*) {
  return fn_strptime(topic, literal_text_arg(args, 0).value_or(kDefaultTimeFormat));
}

// Every row is per-capsa; each alias row points at the same function as its full name.
constexpr BuiltinFunction kRows[] = {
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
    per_capsa("strptime", parse_time),
    per_capsa("tp", parse_time),
    per_capsa("isodate", unary<fn_isodate>),
    per_capsa("isomonth", unary<fn_isomonth>),
    per_capsa("isoweek", unary<fn_isoweek>),
    per_capsa("strftime", format_time),
    per_capsa("tfmt", format_time),
};

}  // namespace

std::span<const BuiltinFunction> temporal_functions() { return kRows; }

}  // namespace brask
