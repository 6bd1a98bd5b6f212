/*
 * Parses the two-line meta text into a size and a digest, and formats that text from a byte
 * string. Parsing rejects any deviation, so format_meta must produce exactly what parse_meta
 * accepts.
 */
#include "blobstore/src/meta.h"

#include <limits>

#include "base/src/hex.h"

namespace blobstore {

namespace {

// Decimal digits only, no leading zero unless the number is 0, at most INT64_MAX.
std::optional<std::uint64_t> parse_size(std::string_view digits) {
  // Rejects an empty size and "03"; a lone "0" passes.
  if (digits.empty() || (digits.size() > 1 && digits[0] == '0')) return std::nullopt;
  constexpr std::uint64_t kMax = std::numeric_limits<std::int64_t>::max();
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t d = c - '0';
    // Checks before multiplying that value * 10 + d stays at most INT64_MAX. With value
    // 922337203685477580 and d 8, the bound (kMax - 8) / 10 is 922337203685477579, so
    // 9223372036854775808 is rejected. With d 7 the bound is 922337203685477580, so
    // 9223372036854775807 passes.
    if (value > (kMax - d) / 10) return std::nullopt;
    value = value * 10 + d;
  }
  return value;
}

}  // namespace

std::optional<Meta> parse_meta(std::string_view text) {
  constexpr std::string_view kSize = "size ";
  constexpr std::string_view kSha = "sha256 ";
  if (!text.starts_with(kSize)) return std::nullopt;
  // The first newline ends the size line, so a carriage return or trailing space before it reaches
  // parse_size and fails there as a non-digit.
  std::size_t end1 = text.find('\n');
  if (end1 == std::string_view::npos) return std::nullopt;
  auto size = parse_size(text.substr(kSize.size(), end1 - kSize.size()));
  if (!size) return std::nullopt;
  std::string_view line2 = text.substr(end1 + 1);
  // Exactly the 71-character digest line and its newline, then the end of the file.
  if (line2.size() != kSha.size() + 64 + 1 || !line2.starts_with(kSha) || line2.back() != '\n') {
    return std::nullopt;
  }
  std::string_view hex = line2.substr(kSha.size(), 64);
  if (!base::is_lower_hex(hex)) return std::nullopt;
  Meta meta;
  meta.size = *size;
  base::decode_lower_hex(hex, meta.sha256);
  return meta;
}

// std::to_string never writes a sign or a leading zero, so this text always parses back.
std::string format_meta(std::string_view bytes) {
  return "size " + std::to_string(bytes.size()) + "\nsha256 " +
         base::to_lower_hex(base::sha256_of(bytes)) + "\n";
}

}  // namespace blobstore
