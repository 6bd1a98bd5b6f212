#pragma once
// Lowercase hexadecimal text of byte strings.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace blobstore {

// True for '0'-'9' and 'a'-'f' only: uppercase hex is rejected, never folded.
[[nodiscard]] constexpr bool is_lower_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

[[nodiscard]] constexpr bool is_lower_hex(std::string_view text) {
  for (char c : text) {
    if (!is_lower_hex_digit(c)) return false;
  }
  return true;
}

[[nodiscard]] std::string to_lower_hex(std::span<const std::uint8_t> bytes);

// Decodes `text` (2 * out.size() lowercase hex digits, checked by the caller) into `out`.
void decode_lower_hex(std::string_view text, std::span<std::uint8_t> out);

}  // namespace blobstore
