#pragma once
// Quantity operations on whole query values: comparability for equality and ordering, the
// quantity rules of arithmetic, and the quantity built-in functions.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "brask/src/value/quantity.h"
#include "brask/src/value/quantity_ops.h"
#include "brask/src/value/value.h"

namespace brask {

// Two values compared as quantities: each side that is a quantity, or a text that reads as
// one, stands for its base magnitude. Two such sides with the same base unit, or one such side
// and a plain number (int, float, or a text that reads as a finite float), give the pair of
// doubles to compare; anything else is not comparable.
[[nodiscard]] std::optional<std::pair<double, double>> comparable(const Value& a, const Value& b);

// The quantity rules of arithmetic: a value (possibly null) when a quantity is involved, no
// value when neither side is a quantity and the number rules apply.
[[nodiscard]] std::optional<Value> quantity_arith(ArithOp op, const Value& a, const Value& b);

// `quantity`: a text read with parse_quantity_text, a quantity as is, null otherwise.
[[nodiscard]] Value fn_quantity(const Value& v);
// `convert`: the quantity (or text read as one) expressed in `target`; null when the target
// does not resolve or measures something else.
[[nodiscard]] Value fn_convert(const Value& v, std::string_view target);
// `round`, `floor`, `ceil` on a quantity: the written magnitude (or the base magnitude when
// there is no written unit) rounded half away from zero (at 10^-digits when digits are
// given, clamped to -30..30), floored or ceiled, in the same unit.
[[nodiscard]] Value quantity_round(const Quantity& q, std::optional<int64_t> digits);
[[nodiscard]] Value quantity_floor(const Quantity& q);
[[nodiscard]] Value quantity_ceil(const Quantity& q);

}  // namespace brask
