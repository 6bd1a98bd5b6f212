/*
 * Implements the temporal side of query values: converting ints, floats and texts to instants and
 * durations, rewriting text operands that sit beside temporal ones, arithmetic on instants and
 * durations, and the date and duration built-ins. Arithmetic works in 128-bit nanoseconds and
 * converts back through duration_from_nanos, so a result out of range becomes null instead of
 * wrapping. temporal_arith answers nullopt when the pair is not its business, and a Value, null
 * included, when it has decided; callers must keep that difference. The built-ins convert their
 * argument with as_instant or as_duration and return null when that fails.
 */
#include "brask/src/temporal_functions.h"

#include <cmath>
#include <limits>

#include "brask/src/temporal_text.h"

namespace brask {

namespace {

bool is_temporal(const Value& v) { return v.is(Kind::Instant) || v.is(Kind::Duration); }

double duration_seconds(const Duration& d) { return double(d.seconds) + d.nanos / 1e9; }

Value duration_value(std::optional<Duration> d) { return d ? Value::of_duration(*d) : Value(); }

// Shifts an instant by a nanosecond delta and keeps its zone flag and offset. A sum that
// duration_from_nanos cannot represent gives a null Value, not nullopt, so the overflow counts as
// decided.
std::optional<Value> instant_plus(const Instant& i, __int128 delta) {
  auto d = duration_from_nanos(instant_nanos(i) + delta);
  if (!d) return Value();
  Instant out = i;
  out.seconds = d->seconds;
  out.nanos = d->nanos;
  return Value::of_instant(out);
}

// The rules once coercion is done.
std::optional<Value> arith_rules(ArithOp op, const Value& a, const Value& b) {
  // Pairs the switch does not handle fall to the final null: instant + instant, duration -
  // instant, instant * number, instant div anything, and every idiv or mod. Only the returns of
  // nullopt hand the pair back.
  const bool ai = a.is(Kind::Instant), ad = a.is(Kind::Duration);
  const bool bi = b.is(Kind::Instant), bd = b.is(Kind::Duration);
  switch (op) {
    case ArithOp::Add:
      if (ai && bd) return instant_plus(a.instant(), duration_nanos(b.duration()));
      if (ad && bi) return instant_plus(b.instant(), duration_nanos(a.duration()));
      if (ad && bd) {
        return duration_value(
            duration_from_nanos(duration_nanos(a.duration()) + duration_nanos(b.duration())));
      }
      break;
    case ArithOp::Sub:
      if (ai && bi) {
        return duration_value(
            duration_from_nanos(instant_nanos(a.instant()) - instant_nanos(b.instant())));
      }
      if (ai && bd) return instant_plus(a.instant(), -duration_nanos(b.duration()));
      if (ad && bd) {
        return duration_value(
            duration_from_nanos(duration_nanos(a.duration()) - duration_nanos(b.duration())));
      }
      break;
    case ArithOp::Mul: {
      if (ad || bd) {
        const Duration& d = ad ? a.duration() : b.duration();
        const Value& other = ad ? b : a;
        // A duration times an instant or a duration is left to the other rules. E.g. 2 s * 3 gives
        // 6 s, computed through double seconds.
        if (is_temporal(other)) return std::nullopt;
        auto factor = plain_number(other);
        if (!factor) return std::nullopt;
        return Value::of_duration(duration_from_double_seconds(duration_seconds(d) * *factor));
      }
      break;
    }
    case ArithOp::Div:
      if (ad) {
        if (bd) return std::nullopt;
        auto divisor = plain_number(b);
        // A text divisor is handed back. Any other kind that yields no number gives null, and a
        // zero divisor gives null rather than an infinite duration.
        if (!divisor) return b.is(Kind::Text) ? std::nullopt : std::optional<Value>(Value());
        if (*divisor == 0) return Value();
        return Value::of_duration(
            duration_from_double_seconds(duration_seconds(a.duration()) / *divisor));
      }
      break;
    case ArithOp::IDiv:
    case ArithOp::Mod:
      break;
  }
  return Value();
}

}  // namespace

std::optional<Instant> as_instant(const Value& v) {
  switch (v.kind()) {
    case Kind::Instant:
      return v.instant();
    case Kind::Int:
      // Ints are whole seconds since the epoch, with no zone.
      return Instant{v.int_value(), 0, false, 0};
    case Kind::Float: {
      if (!std::isfinite(v.float_value())) return std::nullopt;
      // Non-finite floats are refused before conversion; e.g. 1.5 becomes seconds 1 and nanos
      // 500000000.
      const Duration d = duration_from_double_seconds(v.float_value());
      return Instant{d.seconds, d.nanos, false, 0};
    }
    case Kind::Text:
      return parse_instant_text(v.text());
    default:
      return std::nullopt;
  }
}

std::optional<Duration> as_duration(const Value& v) {
  switch (v.kind()) {
    case Kind::Duration:
      return v.duration();
    case Kind::Int:
      return Duration{v.int_value(), 0};
    case Kind::Float:
      if (!std::isfinite(v.float_value())) return std::nullopt;
      return duration_from_double_seconds(v.float_value());
    case Kind::Text:
      return parse_duration_text(v.text());
    default:
      return std::nullopt;
  }
}

std::optional<Value> text_to_temporal(std::string_view text) {
  // Instant is tried first, so a text that both parsers accept becomes an instant.
  if (auto i = parse_instant_text(text)) return Value::of_instant(*i);
  if (auto d = parse_duration_text(text)) return Value::of_duration(*d);
  return std::nullopt;
}

std::optional<Value> temporal_arith(ArithOp op, const Value& a, const Value& b) {
  if (!is_temporal(a) && !is_temporal(b)) return std::nullopt;
  // A text beside a temporal operand is read as an instant or a duration: for div only on the
  // left, for + - idiv mod on either side, for * never.
  if (op != ArithOp::Mul) {
    // The recursive call replaces the text with a temporal value, so the nested call finds no text
    // to read and goes straight to arith_rules. A text that parses as neither is passed on
    // unchanged and the rules give null, e.g. "abc" + an instant.
    const bool read_left = !is_temporal(a) && a.is(Kind::Text);
    const bool read_right = op != ArithOp::Div && !is_temporal(b) && b.is(Kind::Text);
    if (read_left) {
      if (auto t = text_to_temporal(a.text())) return temporal_arith(op, *t, b);
    }
    if (read_right) {
      if (auto t = text_to_temporal(b.text())) return temporal_arith(op, a, *t);
    }
  }
  return arith_rules(op, a, b);
}

// ---- built-in functions ---------------------------------------------------------------------

namespace {

std::optional<Instant> zoneless_instant(const Value& v) {
  auto i = as_instant(v);
  if (i) {
    // Clears zone and offset so the result carries no zone.
    i->has_zone = false;
    i->offset = 0;
  }
  return i;
}

template <typename F>
Value with_civil(const Value& v, F f) {
  auto i = as_instant(v);
  if (!i) return Value();
  // The civil fields come from the instant's seconds field; nanos do not reach the callback.
  return f(civil_from_seconds(i->seconds));
}

Value duration_in_units(const Value& v, double unit) {
  auto factor = plain_number(v);
  if (!factor) return Value();
  // E.g. minutes(1.5) gives 1.5 * 60 = 90 seconds.
  return Value::of_duration(duration_from_double_seconds(*factor * unit));
}

}  // namespace

Value fn_datetime(const Value& v) {
  // Texts and instants keep any zone they carry; every other kind goes through zoneless_instant.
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
  // Floor division into days: seconds -1 gives day -1 and midnight -86400, not 0; seconds 90000
  // gives day 1 and midnight 86400.
  const int64_t day = i->seconds / 86400 - (i->seconds % 86400 < 0 ? 1 : 0);
  int64_t midnight = 0;
  // The midnight before the earliest instants is out of range.
  if (__builtin_mul_overflow(day, int64_t(86400), &midnight)) return Value();
  return Value::of_instant(Instant{midnight, 0, false, 0});
}

Value fn_epoch(const Value& v) {
  auto i = as_instant(v);
  // Whole seconds only; nanos are dropped.
  return i ? Value::of_int(i->seconds) : Value();
}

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

Value fn_isodate(const Value& v) {
  return with_civil(v, [](const CivilTime& c) {
    std::string out;
    // The year is padded to width 4, and the month and day to width 2.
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

Value fn_isoweek(const Value& v) {
  auto i = as_instant(v);
  if (!i) return Value();
  // Uses the ISO week-numbering year, which near New Year can differ from the calendar year.
  const IsoWeek w = iso_week(i->seconds);
  std::string out;
  append_padded(out, w.year, 4);
  out += "-W";
  append_padded(out, w.week, 2);
  return Value::of_text(std::move(out));
}

Value fn_strftime(const Value& v, std::string_view format) {
  // An instant keeps its zone here, while ints, floats and texts are formatted without a zone.
  auto i = v.is(Kind::Instant) ? std::optional<Instant>(v.instant()) : zoneless_instant(v);
  return i ? Value::of_text(strftime(*i, format)) : Value();
}

Value fn_strptime(const Value& v, std::string_view format) {
  // Only texts parse; an int or an instant gives null.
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

}  // namespace brask
