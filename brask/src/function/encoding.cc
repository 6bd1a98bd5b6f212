/*
 * Turns bytes into SHA-256 hex, Base64, Base64url, Base32, Crockford Base32 or lowercase hex, and
 * reads hex, Base64 (either alphabet), Base32 and Crockford Base32 back. The bit-group codings
 * share encode_groups and decode_groups. The encoder takes an alphabet. The decoder takes a
 * 256-entry table built at compile time that maps each byte to a digit, to kSkip or to kBad.
 * encode_value picks the encoder for an Encoding. kRows exposes each encoding as a per_capsa
 * catalog row through encoding_functions.
 */
#include "brask/src/function/encoding.h"

#include <array>

#include "base/src/fault.h"
#include "base/src/hex.h"
#include "base/src/sha256.h"
#include "brask/src/function/catalog.h"

namespace brask {

namespace {

constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kBase64UrlAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr std::string_view kBase32Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
constexpr std::string_view kCrockfordAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

// Marks a character that decoders skip, and one that makes them fail.
constexpr int8_t kSkip = -1;
// Both markers are negative, so they never clash with a digit value, which is 0 to 63.
constexpr int8_t kBad = -2;

using DecodeTable = std::array<int8_t, 256>;

bool is_layout_space(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// Writes `bytes` in groups of `bits` bits (most significant first), the last group filled
// with zero bits, then pads with `=` to a multiple of `pad_to` characters (0: no padding).
std::string encode_groups(std::string_view bytes, std::string_view alphabet, int bits,
                          size_t pad_to) {
  std::string out;
  // One character per started group, plus room for padding; for example, 5 bytes at 5 bits give 40
  // / 5 = 8 characters.
  out.reserve((bytes.size() * 8 + bits - 1) / bits + pad_to);
  const uint32_t mask = (1u << bits) - 1;
  uint32_t buffer = 0;
  int held = 0;
  for (unsigned char byte : bytes) {
    // After the mask below, fewer than `bits` bits are held, so the buffer never holds more than
    // bits + 7 bits, well within 32.
    buffer = (buffer << 8) | byte;
    held += 8;
    while (held >= bits) {
      held -= bits;
      out.push_back(alphabet[(buffer >> held) & mask]);
    }
    buffer &= (1u << held) - 1;
  }
  // For example, Base64 of "M" (0x4D) first emits 010011 ('T'), keeps 01, then emits 010000 ('Q')
  // here; padding gives "TQ==".
  if (held > 0) out.push_back(alphabet[(buffer << (bits - held)) & mask]);
  if (pad_to > 0) {
    while (out.size() % pad_to != 0) out.push_back('=');
  }
  return out;
}

// Reads groups of `bits` bits through `table`, dropping trailing bits that do not fill a byte.
// With `check_base32_length`, a remaining length of 1, 3 or 6 modulo 8 fails: no encoder
// produces it.
std::optional<std::string> decode_groups(std::string_view text, const DecodeTable& table, int bits,
                                         bool check_base32_length) {
  std::string out;
  // Each digit adds `bits` bits, so the output is at most text.size() * bits / 8 bytes.
  out.reserve(text.size() * bits / 8 + 1);
  uint32_t buffer = 0;
  int held = 0;
  size_t count = 0;
  for (unsigned char c : text) {
    const int8_t digit = table[c];
    if (digit == kSkip) continue;
    if (digit == kBad) return std::nullopt;
    ++count;
    // With `bits` below 8, one digit can complete at most one byte.
    buffer = (buffer << bits) | static_cast<uint32_t>(digit);
    held += bits;
    if (held >= 8) {
      held -= 8;
      out.push_back(static_cast<char>((buffer >> held) & 0xff));
    }
    buffer &= (1u << held) - 1;
  }
  if (check_base32_length) {
    const size_t rest = count % 8;
    // Base32 lengths come out as 2, 4, 5, 7 or 8 characters for 1 to 5 bytes. Remainders 1, 3 and
    // 6 cannot occur.
    if (rest == 1 || rest == 3 || rest == 6) return std::nullopt;
  }
  return out;
}

constexpr DecodeTable make_table(std::string_view skipped) {
  DecodeTable table{};
  table.fill(kBad);
  // These are the characters is_layout_space accepts, so whitespace is ignored anywhere in encoded
  // text.
  for (char c : std::string_view("\t\n\f\r ")) table[static_cast<unsigned char>(c)] = kSkip;
  for (char c : skipped) table[static_cast<unsigned char>(c)] = kSkip;
  return table;
}

constexpr void add_digits(DecodeTable& table, std::string_view alphabet, bool fold_case) {
  for (size_t i = 0; i < alphabet.size(); ++i) {
    const char c = alphabet[i];
    table[static_cast<unsigned char>(c)] = static_cast<int8_t>(i);
    // Case folding maps each lowercase letter to the same value as its uppercase form.
    if (fold_case && c >= 'A' && c <= 'Z') {
      table[static_cast<unsigned char>(c - 'A' + 'a')] = static_cast<int8_t>(i);
    }
  }
}

constexpr DecodeTable kBase64Table = [] {
  // Skipping '=' lets padded and unpadded input decode alike.
  DecodeTable t = make_table("=");
  add_digits(t, kBase64Alphabet, false);
  // Both alphabets share their first 62 characters and differ only in '+', '/', '-' and '_'.
  // Because those four do not conflict, one table reads standard Base64, URL-safe Base64 and even
  // a mix of the two.
  add_digits(t, kBase64UrlAlphabet, false);
  return t;
}();

constexpr DecodeTable kBase32Table = [] {
  DecodeTable t = make_table("-=");
  add_digits(t, kBase32Alphabet, true);
  return t;
}();

constexpr DecodeTable kCrockfordTable = [] {
  DecodeTable t = make_table("-=");
  add_digits(t, kCrockfordAlphabet, true);
  // Crockford reads I, i, L and l as 1, and O and o as 0, overwriting their kBad entries.
  for (char c : std::string_view("IiLl")) t[static_cast<unsigned char>(c)] = 1;
  for (char c : std::string_view("Oo")) t[static_cast<unsigned char>(c)] = 0;
  return t;
}();

}  // namespace

std::string sha256_hex(std::string_view bytes) {
  return base::to_lower_hex(base::sha256_of(bytes));
}

std::string encode_base64(std::string_view bytes) {
  return encode_groups(bytes, kBase64Alphabet, 6, 4);
}

std::string encode_base64url(std::string_view bytes) {
  return encode_groups(bytes, kBase64UrlAlphabet, 6, 0);
}

std::string encode_base32(std::string_view bytes) {
  return encode_groups(bytes, kBase32Alphabet, 5, 8);
}

std::string encode_crockford32(std::string_view bytes) {
  return encode_groups(bytes, kCrockfordAlphabet, 5, 0);
}

std::string encode_hex(std::string_view bytes) { return base::to_lower_hex(bytes); }

std::optional<std::string> decode_hex(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 2);
  // `high` is -1 while no nibble is waiting. A trailing lone digit fails the decode at the end.
  int high = -1;
  for (char c : text) {
    if (is_layout_space(c)) continue;
    const int digit = base::hex_value(c);
    if (digit < 0) return std::nullopt;
    if (high < 0) {
      high = digit;
    } else {
      // For example, "4d" gives 4 << 4 | 13 = 0x4D.
      out.push_back(static_cast<char>(high << 4 | digit));
      high = -1;
    }
  }
  if (high >= 0) return std::nullopt;
  return out;
}

std::optional<std::string> decode_base64(std::string_view text) {
  return decode_groups(text, kBase64Table, 6, false);
}

std::optional<std::string> decode_base32(std::string_view text) {
  return decode_groups(text, kBase32Table, 5, true);
}

std::optional<std::string> decode_crockford32(std::string_view text) {
  return decode_groups(text, kCrockfordTable, 5, true);
}

std::optional<Encoding> encoding_named(std::string_view name) {
  if (name == "sha256") return Encoding::Sha256;
  if (name == "base64") return Encoding::Base64;
  if (name == "base64url") return Encoding::Base64Url;
  if (name == "base32") return Encoding::Base32;
  if (name == "crockford32") return Encoding::Crockford32;
  if (name == "hex") return Encoding::Hex;
  return std::nullopt;
}

Value encode_value(Encoding encoding, const Value& topic) {
  // Non-text values are encoded through their display text. `owned` must outlive `bytes`, which
  // may view it.
  const std::string owned = topic.is(Kind::Text) ? std::string() : display_text(topic);
  const std::string_view bytes = topic.is(Kind::Text) ? std::string_view(topic.text()) : owned;
  switch (encoding) {
    case Encoding::Sha256:
      return Value::of_text(sha256_hex(bytes));
    case Encoding::Base64:
      return Value::of_text(encode_base64(bytes));
    case Encoding::Base64Url:
      return Value::of_text(encode_base64url(bytes));
    case Encoding::Base32:
      return Value::of_text(encode_base32(bytes));
    case Encoding::Crockford32:
      return Value::of_text(encode_crockford32(bytes));
    case Encoding::Hex:
      return Value::of_text(encode_hex(bytes));
  }
  // Reached only for a value outside the listed enumerators.
  base::fault("unknown encoding");
}

// ---- rows -----------------------------------------------------------------------------------

namespace {

template <Encoding E>
Value encode(const Value& topic, std::span<const Expr>, RegexCache*) {
  return encode_value(E, topic);
}

constexpr BuiltinFunction kRows[] = {
    per_capsa("sha256", encode<Encoding::Sha256>),
    per_capsa("base64", encode<Encoding::Base64>),
    per_capsa("base64url", encode<Encoding::Base64Url>),
    per_capsa("base32", encode<Encoding::Base32>),
    per_capsa("crockford32", encode<Encoding::Crockford32>),
    per_capsa("hex", encode<Encoding::Hex>),
};

}  // namespace

std::span<const BuiltinFunction> encoding_functions() { return kRows; }

}  // namespace brask
