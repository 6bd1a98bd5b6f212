#pragma once
// Quantities as operands: how the comparison and arithmetic operators treat a quantity, or a
// text that reads as one, beside another value.

#include <optional>
#include <utility>

#include "brask/src/value/quantity.h"
#include "brask/src/value/value.h"

namespace brask {

// A side taken as a quantity: a quantity value, or a text that reads as one.
[[nodiscard]] std::optional<Quantity> quantity_of(const Value& v);

// Both sides as magnitudes in the same base unit (a plain number beside a quantity counts in
// the quantity's base unit); none when they cannot be compared.
[[nodiscard]] std::optional<std::pair<double, double>> comparable(const Value& a, const Value& b);

// The operator applied to quantities; none when neither side is a quantity.
[[nodiscard]] std::optional<Value> quantity_arith(ArithOp op, const Value& a, const Value& b);

}  // namespace brask
