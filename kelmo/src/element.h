#pragma once
// A collation element: one 64-bit value holding the primary (bits 63..32), the secondary
// (31..16) and the tertiary byte (15..8, case in its top two bits); the low byte is reserved
// and always handed out as 0.

#include <cstdint>

namespace kelmo {

using Element = uint64_t;

inline constexpr uint16_t kCommonSecondary = 0x0500;
inline constexpr uint8_t kCommonTertiary = 0x05;

[[nodiscard]] constexpr uint32_t primary_of(Element e) { return static_cast<uint32_t>(e >> 32); }
[[nodiscard]] constexpr uint16_t secondary_of(Element e) { return static_cast<uint16_t>(e >> 16); }
[[nodiscard]] constexpr uint8_t tertiary_of(Element e) { return static_cast<uint8_t>(e >> 8); }
[[nodiscard]] constexpr Element make_element(uint32_t primary, uint16_t secondary,
                                             uint8_t tertiary) {
  return (Element{primary} << 32) | (Element{secondary} << 16) | (Element{tertiary} << 8);
}
[[nodiscard]] constexpr Element with_tertiary(Element e, uint8_t tertiary) {
  return (e & ~Element{0xFFFF}) | (Element{tertiary} << 8);
}
[[nodiscard]] constexpr Element with_primary(Element e, uint32_t primary) {
  return (e & 0xFFFFFFFFu) | (Element{primary} << 32);
}

// The computed element of a code point without a base mapping: a four-byte primary from 0xE0
// on, in code point order; such primaries are never reordered.
[[nodiscard]] constexpr Element implicit_element(char32_t cp) {
  uint32_t p = ((0xE0u + (cp >> 19)) << 24) | ((((cp >> 12) & 0x7F) + 2) << 16) |
               ((((cp >> 5) & 0x7F) + 2) << 8) | ((cp & 0x1F) + 2);
  return make_element(p, kCommonSecondary, kCommonTertiary);
}

}  // namespace kelmo
