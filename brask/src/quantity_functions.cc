/*
 * Applies quantity rules to values, where a side counts as a quantity if it is one or is text that
 * parses as one. Comparison, addition and subtraction work on base magnitudes and need equal base
 * units. Multiplication and division scale a quantity by a plain number. Conversion re-expresses a
 * base magnitude in a target unit. The rounding functions round the magnitude in the unit it is
 * shown in, then rebuild the base magnitude from that unit's factor.
 */
#include "brask/src/quantity_functions.h"

#include <algorithm>
#include <cmath>

namespace brask {

namespace {

// A side taken as a quantity: a quantity value, or a text that reads as one.
std::optional<Quantity> quantity_of(const Value& v) {
  if (v.is(Kind::Quantity)) return v.quantity();
  if (v.is(Kind::Text)) return parse_quantity_text(v.text());
  return std::nullopt;
}

// Both magnitudes are multiplied, so the written and base forms stay in proportion.
Value scaled(Quantity q, double by) {
  q.written_magnitude *= by;
  q.base_magnitude *= by;
  return Value::of_quantity(std::move(q));
}

template <typename Round>
Value rounded_quantity(const Quantity& q, Round round) {
  // Rounds in the unit the quantity is shown in (the written unit if any, else the base unit),
  // then sets the base magnitude to the rounded value times that unit's factor, using 1 when the
  // unit does not resolve.
  const bool written = q.written_unit.has_value();
  const double magnitude = written ? q.written_magnitude : q.base_magnitude;
  std::string unit = written ? *q.written_unit : std::string(q.base_unit);
  const double r = round(magnitude);
  auto resolution = resolve_unit(unit);
  const double factor = resolution ? resolution->factor : 1;
  return Value::of_quantity(Quantity{q.base_unit, r, std::move(unit), r * factor});
}

}  // namespace

std::optional<std::pair<double, double>> comparable(const Value& a, const Value& b) {
  auto qa = quantity_of(a);
  auto qb = quantity_of(b);
  if (qa && qb) {
    // Quantities with different base units are not comparable; a quantity against a plain number
    // compares the number with the quantity's base magnitude.
    if (qa->base_unit != qb->base_unit) return std::nullopt;
    return std::pair(qa->base_magnitude, qb->base_magnitude);
  }
  if (qa) {
    if (auto n = plain_number(b)) return std::pair(qa->base_magnitude, *n);
  } else if (qb) {
    if (auto n = plain_number(a)) return std::pair(*n, qb->base_magnitude);
  }
  return std::nullopt;
}

std::optional<Value> quantity_arith(ArithOp op, const Value& a, const Value& b) {
  const bool aq = a.is(Kind::Quantity), bq = b.is(Kind::Quantity);
  // Returns nullopt only when neither side is a quantity value; once one side is, an unsupported
  // combination yields an empty Value instead.
  if (!aq && !bq) return std::nullopt;
  switch (op) {
    case ArithOp::Mul:
      if (aq && !bq) {
        if (auto n = plain_number(b)) return scaled(a.quantity(), *n);
      } else if (bq && !aq) {
        if (auto n = plain_number(a)) return scaled(b.quantity(), *n);
      }
      return Value();
    case ArithOp::Div:
      if (aq && !bq) {
        auto n = plain_number(b);
        // A zero or non-numeric divisor gives an empty Value, and only a quantity divided by a
        // number is handled.
        if (!n || *n == 0) return Value();
        return scaled(a.quantity(), 1 / *n);
      }
      return Value();
    case ArithOp::Add:
    case ArithOp::Sub: {
      // Here a text operand may parse as a quantity, though at least one side is already a
      // quantity value.
      auto x = quantity_of(a);
      auto y = quantity_of(b);
      if (!x || !y || x->base_unit != y->base_unit) return Value();
      const double sum = op == ArithOp::Add ? x->base_magnitude + y->base_magnitude
                                            : x->base_magnitude - y->base_magnitude;
      // No written unit: the result displays in base units.
      return Value::of_quantity(Quantity{x->base_unit, sum, std::nullopt, sum});
    }
    case ArithOp::IDiv:
    case ArithOp::Mod:
      return Value();
  }
  return Value();
}

Value fn_quantity(const Value& v) {
  auto q = quantity_of(v);
  return q ? Value::of_quantity(std::move(*q)) : Value();
}

Value fn_convert(const Value& v, std::string_view target) {
  auto q = quantity_of(v);
  if (!q) return Value();
  auto resolution = resolve_unit(target);
  // Example: a target factor of 1000 and a base magnitude of 2500 give a written magnitude of 2.5,
  // and the base magnitude is unchanged.
  if (!resolution || resolution->base_unit != q->base_unit) return Value();
  return Value::of_quantity(Quantity{q->base_unit, q->base_magnitude / resolution->factor,
                                     std::string(target), q->base_magnitude});
}

Value quantity_round(const Quantity& q, std::optional<int64_t> digits) {
  return rounded_quantity(q, [&](double x) {
    if (!digits) return std::round(x);
    // Digits are clamped to -30..30. With 2 digits, 3.14159 scales to 314.159, rounds to 314 and
    // returns 3.14; with -1 digits, 1234 becomes 123.4, then 123, then 1230. A non-finite product
    // returns x unrounded.
    const double scale = std::pow(10.0, double(std::clamp<int64_t>(*digits, -30, 30)));
    const double product = x * scale;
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

}  // namespace brask
