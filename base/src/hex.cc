/*
 * Converts bytes to lowercase hex text and back, using the digit helpers of hex.h; decoding
 * faults, rather than returning an error, on text that is not exactly two lowercase digits per
 * output byte.
 */
#include "base/src/hex.h"

#include "base/src/fault.h"

namespace base {

std::string to_lower_hex(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t byte : bytes) append_lower_hex(out, byte);
  return out;
}

std::string to_lower_hex(std::string_view bytes) {
  return to_lower_hex(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

void decode_lower_hex(std::string_view text, std::span<std::uint8_t> out) {
  if (text.size() != out.size() * 2 || !is_lower_hex(text)) {
    fault("decode_lower_hex: text is not " + std::to_string(out.size() * 2) +
          " lowercase hex digits");
  }
  for (std::size_t i = 0; i < out.size(); ++i) {
    // The first digit of each pair is the high nibble, so "a5" gives 0xa << 4 | 0x5 = 0xa5.
    out[i] = static_cast<std::uint8_t>(lower_hex_value(text[2 * i]) << 4 |
                                       lower_hex_value(text[2 * i + 1]));
  }
}

}  // namespace base
