#pragma once
// Hexadecimal text of bytes. What a vault stores (hashes, digests, entry ids) is lowercase hex
// only: uppercase digits are rejected there, never folded.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace base {

inline constexpr char kLowerHexDigits[] = "0123456789abcdef";

// True for '0'-'9' and 'a'-'f' only.
[[nodiscard]] constexpr bool is_lower_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

[[nodiscard]] constexpr bool is_lower_hex(std::string_view text) {
  for (char c : text) {
    if (!is_lower_hex_digit(c)) return false;
  }
  return true;
}

// The value of a lowercase hex digit, or -1.
[[nodiscard]] constexpr int lower_hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The value of a hex digit of either case, or -1.
[[nodiscard]] constexpr int hex_value(char c) {
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return lower_hex_value(c);
}

// Appends the two lowercase digits of `byte`.
inline void append_lower_hex(std::string& out, std::uint8_t byte) {
  out.push_back(kLowerHexDigits[byte >> 4]);
  out.push_back(kLowerHexDigits[byte & 0xf]);
}

[[nodiscard]] std::string to_lower_hex(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::string to_lower_hex(std::string_view bytes);

// Decodes `text` (2 * out.size() lowercase hex digits, checked by the caller) into `out`.
void decode_lower_hex(std::string_view text, std::span<std::uint8_t> out);

}  // namespace base
