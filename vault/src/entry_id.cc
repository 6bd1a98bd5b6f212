#include "vault/src/entry_id.h"

#include <bit>
#include <cstring>
#include <initializer_list>

#include "base/src/hex.h"

namespace vault {

namespace {

// The text is checked eight bytes at a time. Each word is loaded so that byte i of the text is
// bits 8i..8i+7 of the word whatever the machine's byte order.
constexpr std::uint64_t kOnes = 0x0101010101010101;
constexpr std::uint64_t kHighs = 0x8080808080808080;

std::uint64_t word_at(const char* at) {
  std::uint64_t w;
  std::memcpy(&w, at, sizeof w);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
}

// The word with `c` in the bytes at the given positions (0-7) and zero elsewhere.
constexpr std::uint64_t bytes_at(std::initializer_list<int> positions, unsigned char c) {
  std::uint64_t w = 0;
  for (int p : positions) w |= std::uint64_t{c} << (8 * p);
  return w;
}

// The high bit of every byte of `w` that is not a lowercase hex digit, or some high bit when any
// byte is not ASCII. A byte below 0x80 plus 0x80 - n has its high bit set exactly when the byte
// is at least n, and no sum of such bytes carries into the next byte.
std::uint64_t non_hex(std::uint64_t w) {
  const std::uint64_t digit = (w + kOnes * (0x80 - '0')) & ~(w + kOnes * (0x80 - '9' - 1));
  const std::uint64_t letter = (w + kOnes * (0x80 - 'a')) & ~(w + kOnes * (0x80 - 'f' - 1));
  return (w | ~(digit | letter)) & kHighs;
}

// The two words that hold the hyphens (text bytes 8-15 and 16-23): where a hyphen or the version
// digit stands, the expected byte; a hex digit '0' stands in for them in the hex check.
constexpr std::uint64_t kFixedMask1 = bytes_at({0, 5, 6}, 0xff);
constexpr std::uint64_t kFixed1 = bytes_at({0, 5}, '-') | bytes_at({6}, '7');
constexpr std::uint64_t kFixedMask2 = bytes_at({2, 7}, 0xff);
constexpr std::uint64_t kFixed2 = bytes_at({2, 7}, '-');

}  // namespace

bool is_entry_id_text(std::string_view text) {
  if (text.size() != 36) return false;
  const char* p = text.data();
  const std::uint64_t w1 = word_at(p + 8), w2 = word_at(p + 16);
  const std::uint64_t zeros = kOnes * '0';
  // Every word is looked at, so the one test at the end is the only branch on the content.
  const std::uint64_t bad = ((w1 & kFixedMask1) ^ kFixed1) | ((w2 & kFixedMask2) ^ kFixed2) |
                            non_hex(word_at(p)) |
                            non_hex((w1 & ~kFixedMask1) | (zeros & kFixedMask1)) |
                            non_hex((w2 & ~kFixedMask2) | (zeros & kFixedMask2)) |
                            non_hex(word_at(p + 24)) | non_hex(word_at(p + 28));
  return bad == 0;
}

std::optional<EntryId> parse_entry_id(std::string_view text) {
  if (!is_entry_id_text(text)) return std::nullopt;
  EntryId id;
  std::size_t at = 0;
  // Every digit is known to be '0'-'9' or 'a'-'f': the low four bits give 0-9 or 1-6, and
  // bit 6 tells the letters, which are nine more.
  const auto value = [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return static_cast<std::uint8_t>((u & 0xF) + 9 * (u >> 6));
  };
  for (std::uint8_t& byte : id.bytes) {
    if (at == 8 || at == 13 || at == 18 || at == 23) ++at;
    byte = static_cast<std::uint8_t>(value(text[at]) << 4 | value(text[at + 1]));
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
