#pragma once
// Script reordering: a list of group names becomes a permutation of primary lead bytes.

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "kelmo/src/base_table.h"
#include "kelmo/src/tailoring.h"

namespace kelmo {

// Special blocks (space, punctuation, symbols, currency, digits) the list does not name come
// first, then the named blocks in list order ("others" standing for every unnamed non-special
// block), then the rest, each group in base order. Hani and Hang cannot be reordered: their
// characters have computed elements.
[[nodiscard]] std::expected<std::array<uint8_t, 256>, TailoringError> build_permutation(
    const BaseTable& base, const std::vector<std::string>& names);

// `e` with the lead byte of a non-zero primary sent through `permutation`.
[[nodiscard]] inline Element permute(Element e, const std::array<uint8_t, 256>& permutation) {
  const uint32_t p = primary_of(e);
  if (p == 0) return e;
  return with_primary(e, (uint32_t{permutation[p >> 24]} << 24) | (p & 0xFFFFFF));
}

}  // namespace kelmo
