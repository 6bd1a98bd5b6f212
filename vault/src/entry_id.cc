#include "vault/src/entry_id.h"

#include "base/src/hex.h"

namespace vault {

namespace {

constexpr std::size_t kHyphens[] = {8, 13, 18, 23};

}  // namespace

// Every fact row's entry id is parsed, so this neither allocates nor walks the text twice.
std::optional<EntryId> parse_entry_id(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  for (std::size_t h : kHyphens)
    if (text[h] != '-') return std::nullopt;
  // The version nibble is the high half of byte 6, the first digit after the second hyphen.
  if (text[14] != '7') return std::nullopt;
  EntryId id;
  std::size_t at = 0;
  for (std::uint8_t& byte : id.bytes) {
    if (at == 8 || at == 13 || at == 18 || at == 23) ++at;
    const int high = base::lower_hex_value(text[at]), low = base::lower_hex_value(text[at + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    byte = static_cast<std::uint8_t>(high << 4 | low);
    at += 2;
  }
  return id;
}

std::string entry_id_text(const EntryId& id) {
  std::string out(36, '-');
  std::size_t at = 0;
  for (std::uint8_t byte : id.bytes) {
    if (at == 8 || at == 13 || at == 18 || at == 23) ++at;
    out[at++] = base::kLowerHexDigits[byte >> 4];
    out[at++] = base::kLowerHexDigits[byte & 0xF];
  }
  return out;
}

}  // namespace vault
