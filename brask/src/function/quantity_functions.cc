/*
 * Quantity built-ins: `quantity` reads a value with quantity_of, and `convert` re-expresses it in
 * a target unit found by resolve_unit. Rounding, floor and ceil share rounded_quantity. It rounds
 * the magnitude in the written unit (or in the base unit when none is written) and then recomputes
 * the base magnitude from the unit's factor, so the two magnitudes stay consistent.
 */
#include "brask/src/function/quantity_functions.h"

#include <algorithm>
#include <cmath>

#include "brask/src/function/catalog.h"

namespace brask {

namespace {

template <typename Round>
Value rounded_quantity(const Quantity& q, Round round) {
  // Rounding works on what was written: with a unit whose factor is 1000, 1.26 rounds to 1 and the
  // base magnitude becomes 1000.
  const bool written = q.written_unit.has_value();
  const double magnitude = written ? q.written_magnitude : q.base_magnitude;
  std::string unit = written ? *q.written_unit : std::string(q.base_unit);
  const double r = round(magnitude);
  auto resolution = resolve_unit(unit);
  // A unit that does not resolve uses factor 1, so its base magnitude equals the rounded
  // magnitude.
  const double factor = resolution ? resolution->factor : 1;
  return Value::of_quantity(Quantity{q.base_unit, r, std::move(unit), r * factor});
}

}  // namespace

Value fn_quantity(const Value& v) {
  auto q = quantity_of(v);
  return q ? Value::of_quantity(std::move(*q)) : Value();
}

Value fn_convert(const Value& v, std::string_view target) {
  auto q = quantity_of(v);
  if (!q) return Value();
  auto resolution = resolve_unit(target);
  // Null when the target is unknown or measures a different base unit.
  if (!resolution || resolution->base_unit != q->base_unit) return Value();
  // The base magnitude is kept and the written one is derived from it: base 1500 with a target
  // factor of 1000 gives 1.5.
  return Value::of_quantity(Quantity{q->base_unit, q->base_magnitude / resolution->factor,
                                     std::string(target), q->base_magnitude});
}

Value quantity_round(const Quantity& q, std::optional<int64_t> digits) {
  return rounded_quantity(q, [&](double x) {
    if (!digits) return std::round(x);
    const double scale = std::pow(10.0, double(std::clamp<int64_t>(*digits, -30, 30)));
    const double product = x * scale;
    // When scaling overflows, the magnitude is kept unrounded.
    if (!std::isfinite(product)) return x;
    return std::round(product) / scale;
  });
}

Value quantity_floor(const Quantity& q) {
  return rounded_quantity(q, [](double x) { return std::floor(x); });
}

Value quantity_ceil(const Quantity& q) {
  return rounded_quantity(q, [](double x) { return std::ceil(x); });
}

// ---- rows -----------------------------------------------------------------------------------

namespace {

Value convert(const Value& topic, std::span<const Expr> args, RegexCache*) {
  // The target unit is read from a literal text at argument 0.
  return fn_convert(topic, literal_text_arg(args, 0).value_or(""));
}

constexpr BuiltinFunction kRows[] = {
    per_capsa("quantity", unary<fn_quantity>),
    per_capsa("convert", convert),
};

}  // namespace

std::span<const BuiltinFunction> quantity_functions() { return kRows; }

}  // namespace brask
