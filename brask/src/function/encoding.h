#pragma once
// Byte encodings and digests: SHA-256, base64 (padded), base64url (unpadded), base32 (padded),
// Crockford's base 32 (upper case, unpadded, no check symbol) and lower-case hex, plus the
// matching decoders.
//
// The encoders read raw bytes and never fail. The decoders are lenient about layout (white
// space and padding are ignored as documented per decoder) but strict about content: any
// character outside the alphabet, or a length no encoder can produce, gives no value. They
// return bytes, not text: whether the bytes are valid UTF-8 is the caller's business.
//
// The query functions over whole values (`encode_value`) work on the UTF-8 bytes of the
// topic's display text and never fail.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "brask/src/value/value.h"

namespace brask {

// ---- encoders -------------------------------------------------------------------------------

// The SHA-256 digest of `bytes` as 64 lower-case hexadecimal digits.
[[nodiscard]] std::string sha256_hex(std::string_view bytes);
// Standard alphabet ("+/"), padded with `=` to a multiple of 4 characters.
[[nodiscard]] std::string encode_base64(std::string_view bytes);
// URL-safe alphabet ("-_"), no padding.
[[nodiscard]] std::string encode_base64url(std::string_view bytes);
// "A".."Z" "2".."7", padded with `=` to a multiple of 8 characters.
[[nodiscard]] std::string encode_base32(std::string_view bytes);
// "0123456789ABCDEFGHJKMNPQRSTVWXYZ": 5-bit groups, most significant bits first, the last
// group filled with zero bits; no padding.
[[nodiscard]] std::string encode_crockford32(std::string_view bytes);
// Two lower-case hexadecimal digits per byte.
[[nodiscard]] std::string encode_hex(std::string_view bytes);

// ---- decoders -------------------------------------------------------------------------------

// Tab, line feed, form feed, carriage return and space are ignored anywhere; digits are
// case-insensitive; an odd digit count or any other character fails.
[[nodiscard]] std::optional<std::string> decode_hex(std::string_view text);
// One decoder for both base64 alphabets, in any mix ("+" and "-" are 62, "/" and "_" are 63).
// White space (as for hex) and `=` are ignored anywhere; trailing bits that do not fill a byte
// are dropped; any other character fails.
[[nodiscard]] std::optional<std::string> decode_base64(std::string_view text);
// White space (as for hex), `-` and `=` are ignored anywhere; letters are case-insensitive; a
// remaining length of 1, 3 or 6 modulo 8 fails; trailing bits that do not fill a byte are
// dropped; any other character fails.
[[nodiscard]] std::optional<std::string> decode_base32(std::string_view text);
// Cleaning and length rule as for base32; letters are case-insensitive, "I" and "L" read as 1,
// "O" as 0; "U" and anything outside the alphabet fail.
[[nodiscard]] std::optional<std::string> decode_crockford32(std::string_view text);

// ---- query functions ------------------------------------------------------------------------

// The encoding functions of the query language, by name.
enum class Encoding : uint8_t { Sha256, Base64, Base64Url, Base32, Crockford32, Hex };

// "sha256", "base64", "base64url", "base32", "crockford32", "hex" (exact, case-sensitive).
[[nodiscard]] std::optional<Encoding> encoding_named(std::string_view name);

// The encoding of the UTF-8 bytes of the topic's display text, as a `text` value.
[[nodiscard]] Value encode_value(Encoding encoding, const Value& topic);

}  // namespace brask
