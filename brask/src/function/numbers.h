#pragma once
// Rounding and absolute values. Ints, floats and texts that read as finite numbers are
// accepted (quantities have rules of their own); every other kind gives null.

#include <cstdint>
#include <optional>

#include "brask/src/value/value.h"

namespace brask {

// Half away from zero. Without `digits` an int (not-a-number gives 0, values beyond the
// 64-bit range saturate); with `digits` (clamped to -30..30) a float rounded at 10^-digits,
// or the number itself when scaling it overflows. A quantity keeps its unit.
[[nodiscard]] Value fn_round(const Value& v, std::optional<int64_t> digits);
// Rounded down or up to an int, as fn_round without digits.
[[nodiscard]] Value fn_floor(const Value& v);
[[nodiscard]] Value fn_ceil(const Value& v);
// An int's absolute value (the minimum int stays as it is); a float or numeric text gives a
// float; a quantity gives null.
[[nodiscard]] Value fn_abs(const Value& v);

}  // namespace brask
