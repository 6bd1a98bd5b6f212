/*
 * Turns query values into instants and durations and applies operator arithmetic when an operand
 * is temporal. temporal_arith first converts a text beside a temporal operand with
 * text_to_temporal and calls itself with the converted value; arith_rules then decides from the
 * operand kinds. Sums and differences are exact in __int128 nanoseconds, while multiplication and
 * division go through double seconds. A default Value returned inside the optional means the
 * temporal rules decided; an empty optional leaves the pair to other rules.
 */
#include "brask/src/value/temporal_ops.h"

#include <cmath>
#include <limits>

#include "brask/src/value/temporal_text.h"

namespace brask {

namespace {

bool is_temporal(const Value& v) { return v.is(Kind::Instant) || v.is(Kind::Duration); }

double duration_seconds(const Duration& d) { return double(d.seconds) + d.nanos / 1e9; }

Value duration_value(std::optional<Duration> d) { return d ? Value::of_duration(*d) : Value(); }

// Only the UTC seconds and nanos move; the zone fields of `i` are kept, so the result displays
// with the same offset.
std::optional<Value> instant_plus(const Instant& i, __int128 delta) {
  auto d = duration_from_nanos(instant_nanos(i) + delta);
  // Overflow returns a present default Value, not an empty optional, so the caller does not try
  // other rules.
  if (!d) return Value();
  Instant out = i;
  out.seconds = d->seconds;
  out.nanos = d->nanos;
  return Value::of_instant(out);
}

// The rules once coercion is done.
std::optional<Value> arith_rules(ArithOp op, const Value& a, const Value& b) {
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
      // Instant minus instant gives a duration; duration minus instant reaches the break and
      // yields a default Value.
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
        // Duration times duration, or times instant, is left to the other rules.
        if (is_temporal(other)) return std::nullopt;
        auto factor = plain_number(other);
        if (!factor) return std::nullopt;
        // Computed in double seconds: 1.5 s times 2 gives 3 s, with the precision of a double.
        return Value::of_duration(duration_from_double_seconds(duration_seconds(d) * *factor));
      }
      break;
    }
    case ArithOp::Div:
      if (ad) {
        if (bd) return std::nullopt;
        auto divisor = plain_number(b);
        // A text divisor is left to the other rules; any other non-number gives a default Value.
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
      return Instant{v.int_value(), 0, false, 0};
    // Seconds are rounded down: 1.5 gives seconds 1 and nanos 500000000, and -1.5 gives -2 and
    // 500000000.
    case Kind::Float: {
      if (!std::isfinite(v.float_value())) return std::nullopt;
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
  if (auto i = parse_instant_text(text)) return Value::of_instant(*i);
  if (auto d = parse_duration_text(text)) return Value::of_duration(*d);
  return std::nullopt;
}

std::optional<Value> temporal_arith(ArithOp op, const Value& a, const Value& b) {
  if (!is_temporal(a) && !is_temporal(b)) return std::nullopt;
  // A text beside a temporal operand is read as an instant or a duration: for div only on the
  // left, for + - idiv mod on either side, for * never.
  if (op != ArithOp::Mul) {
    // The recursion ends because the converted operand is temporal; a text that parses as neither
    // form stays a text and reaches arith_rules unchanged.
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

}  // namespace brask
