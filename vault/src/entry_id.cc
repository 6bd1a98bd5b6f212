#include "vault/src/entry_id.h"

#include "blobstore/src/hex.h"

namespace vault {

namespace {
constexpr std::size_t kHyphens[] = {8, 13, 18, 23};
}

std::optional<EntryId> parse_entry_id(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  std::string digits;
  digits.reserve(32);
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool hyphen_here = i == kHyphens[0] || i == kHyphens[1] || i == kHyphens[2] || i == kHyphens[3];
    if (hyphen_here) {
      if (text[i] != '-') return std::nullopt;
    } else if (!blobstore::is_lower_hex_digit(text[i])) {
      return std::nullopt;
    } else {
      digits.push_back(text[i]);
    }
  }
  // The version nibble is the high half of byte 6, the first digit after the second hyphen.
  if (digits[12] != '7') return std::nullopt;
  EntryId id;
  blobstore::decode_lower_hex(digits, id.bytes);
  return id;
}

std::string entry_id_text(const EntryId& id) {
  std::string hex = blobstore::to_lower_hex(id.bytes);
  std::string out;
  out.reserve(36);
  std::size_t at = 0;
  for (std::size_t len : {8, 4, 4, 4, 12}) {
    if (at != 0) out.push_back('-');
    out.append(hex, at, len);
    at += len;
  }
  return out;
}

}  // namespace vault
