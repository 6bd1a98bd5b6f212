/*
 * Encodes each byte as two lowercase digits, high nibble first, and decodes such text back. Bad
 * input to decoding faults instead of returning an error.
 */
#include "blobstore/src/hex.h"

#include "base/src/fault.h"

namespace blobstore {

namespace {
constexpr char kDigits[] = "0123456789abcdef";

// Correct only for characters that is_lower_hex accepts: '0'-'9' give 0-9 and 'a'-'f' give 10-15,
// so 'e' gives 14.
std::uint8_t nibble(char c) { return c <= '9' ? c - '0' : c - 'a' + 10; }
}  // namespace

std::string to_lower_hex(std::span<const std::uint8_t> bytes) {
  std::string out(bytes.size() * 2, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 0xf];
  }
  return out;
}

void decode_lower_hex(std::string_view text, std::span<std::uint8_t> out) {
  // Text of the wrong length, or with any digit outside 0-9 and a-f, stops the program through
  // base::fault.
  if (text.size() != out.size() * 2 || !is_lower_hex(text)) {
    base::fault("decode_lower_hex: text is not " + std::to_string(out.size() * 2) +
                " lowercase hex digits");
  }
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<std::uint8_t>(nibble(text[2 * i]) << 4 | nibble(text[2 * i + 1]));
  }
}

}  // namespace blobstore
