/*
 * Lets a quantity, or a text that reads as one, take part in comparison and arithmetic.
 * quantity_of turns either form into a Quantity, and comparable reduces both sides to magnitudes
 * in one base unit. quantity_arith scales a quantity by a plain number, or adds and subtracts two
 * quantities that share a base unit.
 */
#include "brask/src/value/quantity_ops.h"

#include <cmath>

namespace brask {

std::optional<Quantity> quantity_of(const Value& v) {
  if (v.is(Kind::Quantity)) return v.quantity();
  if (v.is(Kind::Text)) return parse_quantity_text(v.text());
  return std::nullopt;
}

namespace {

// Both magnitudes are scaled by the same factor, so their ratio and the written unit still match:
// 3 km times 2 gives written 6 with base 2000 times the old base share, and it still displays in
// km.
Value scaled(Quantity q, double by) {
  q.written_magnitude *= by;
  q.base_magnitude *= by;
  return Value::of_quantity(std::move(q));
}

}  // namespace

std::optional<std::pair<double, double>> comparable(const Value& a, const Value& b) {
  auto qa = quantity_of(a);
  auto qb = quantity_of(b);
  if (qa && qb) {
    // Base units are interned texts, so two sides match only when their canonical texts are the
    // same; kg beside m gives none.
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
  // Only true quantity values count here, not texts that read as one, so a text times a number is
  // left to the caller.
  if (!aq && !bq) return std::nullopt;
  switch (op) {
    case ArithOp::Mul:
      if (aq && !bq) {
        if (auto n = plain_number(b)) return scaled(a.quantity(), *n);
      } else if (bq && !aq) {
        if (auto n = plain_number(a)) return scaled(b.quantity(), *n);
      }
      // Any other Mul case, such as two quantities or a non-number beside one, yields an empty
      // Value rather than no value.
      return Value();
    case ArithOp::Div:
      if (aq && !bq) {
        auto n = plain_number(b);
        // A zero or non-numeric divisor gives an empty Value instead of an infinite magnitude.
        if (!n || *n == 0) return Value();
        return scaled(a.quantity(), 1 / *n);
      }
      return Value();
    case ArithOp::Add:
    case ArithOp::Sub: {
      auto x = quantity_of(a);
      auto y = quantity_of(b);
      // Here quantity_of is used, so a text such as "500 g" beside a quantity still adds, provided
      // the base units agree.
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

}  // namespace brask
