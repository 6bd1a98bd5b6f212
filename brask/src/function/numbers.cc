/*
 * Rounding and absolute values for query values. Quantities are sent to the quantity functions.
 * Every other value goes through roundable, which reads ints, floats and texts with as_number and
 * gives null for every other kind. to_int passes ints through untouched and applies the rounding
 * operation only to doubles, which saturate clamps into the int64 range. The catalog rows at the
 * end bind these functions to their query names.
 */
#include "brask/src/function/numbers.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "brask/src/function/catalog.h"
#include "brask/src/function/quantity_functions.h"

namespace brask {
namespace {

// The number to round: ints and floats as they are, texts through as_number.
std::optional<Number> roundable(const Value& v) {
  if (v.is(Kind::Int) || v.is(Kind::Float) || v.is(Kind::Text)) return as_number(v);
  return std::nullopt;
}

// A rounded double as an int: not-a-number gives 0, the rest saturates at the 64-bit range.
int64_t saturate(double d) {
  if (std::isnan(d)) return 0;
  // 2^63 is exactly representable as a double while the int64 maximum is not, so the bounds
  // compare against 2^63. -2^63 itself converts exactly; infinities fall into the two saturating
  // branches.
  constexpr double kTwo63 = 9223372036854775808.0;
  if (d >= kTwo63) return std::numeric_limits<int64_t>::max();
  if (d < -kTwo63) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(d);
}

double as_double(const Number& n) {
  return std::holds_alternative<int64_t>(n) ? static_cast<double>(std::get<int64_t>(n))
                                            : std::get<double>(n);
}

template <class F>
Value to_int(const Value& v, F&& op) {
  const auto n = roundable(v);
  if (!n) return Value();
  // An int keeps its exact value, with no round trip through double, which would lose precision
  // beyond 2^53.
  if (const auto* i = std::get_if<int64_t>(&*n)) return Value::of_int(*i);
  return Value::of_int(saturate(op(std::get<double>(*n))));
}

}  // namespace

Value fn_round(const Value& v, std::optional<int64_t> digits) {
  if (v.is(Kind::Quantity)) return quantity_round(v.quantity(), digits);
  if (!digits) return to_int(v, [](double d) { return std::round(d); });
  const auto n = roundable(v);
  if (!n) return Value();
  const double x = as_double(*n);
  // Clamping before pow keeps the scale between 1e-30 and 1e30. round(2.56, 1) scales to 25.6,
  // rounds to 26 and divides back to 2.6. With digits the result is always a float, so round(7, 1)
  // gives 7.0.
  const double scale = std::pow(10.0, static_cast<double>(std::clamp<int64_t>(*digits, -30, 30)));
  const double scaled = x * scale;
  // When scaling overflows, for example 1e300 with 30 digits, the number is returned unrounded as
  // a float.
  if (!std::isfinite(scaled)) return Value::of_float(x);
  return Value::of_float(std::round(scaled) / scale);
}

Value fn_floor(const Value& v) {
  if (v.is(Kind::Quantity)) return quantity_floor(v.quantity());
  return to_int(v, [](double d) { return std::floor(d); });
}

Value fn_ceil(const Value& v) {
  if (v.is(Kind::Quantity)) return quantity_ceil(v.quantity());
  return to_int(v, [](double d) { return std::ceil(d); });
}

Value fn_abs(const Value& v) {
  switch (v.kind()) {
    case Kind::Int: {
      const int64_t i = v.int_value();
      // Negating the minimum int64 would overflow, so that value is returned as it is.
      return Value::of_int(i == std::numeric_limits<int64_t>::min() ? i : (i < 0 ? -i : i));
    }
    case Kind::Float:
      return Value::of_float(std::fabs(v.float_value()));
    case Kind::Text: {
      // Texts skip roundable, so a numeric text always gives a float, even "-3".
      const auto d = text_as_finite_float(v.text());
      return d ? Value::of_float(std::fabs(*d)) : Value();
    }
    default:
      return Value();
  }
}

// ---- rows -----------------------------------------------------------------------------------

namespace {

// Digits come from a literal int at argument 0; when literal_int_arg yields none, the call rounds
// to an int.
Value rounded(const Value& topic, std::span<const Expr> args, RegexCache*) {
  return fn_round(topic, literal_int_arg(args, 0));
}

constexpr BuiltinFunction kRows[] = {
    per_capsa("round", rounded),
    per_capsa("floor", unary<fn_floor>),
    per_capsa("ceil", unary<fn_ceil>),
    per_capsa("abs", unary<fn_abs>),
};

}  // namespace

std::span<const BuiltinFunction> number_functions() { return kRows; }

}  // namespace brask
