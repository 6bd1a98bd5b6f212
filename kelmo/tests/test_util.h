#pragma once
// Helpers shared by the kelmo tests.

#include <compare>
#include <cstdint>
#include <string>
#include <vector>

#include "base/src/utf8.h"

namespace kelmo::testing {

inline std::vector<char32_t> cps(const std::string& s) {
  std::vector<char32_t> out;
  for (size_t pos = 0; pos < s.size();) out.push_back(base::decode_utf8(s, pos));
  return out;
}

// -1, 0 or 1 for less, equivalent or greater.
inline int sign(std::weak_ordering o) { return o < 0 ? -1 : o > 0 ? 1 : 0; }

inline void put32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace kelmo::testing
