#pragma once
// BlobHash: the 32-byte BLAKE3 hash that names a blob. Its text form, 64 lowercase hex digits,
// is also the blob's deposit name.

#include <array>
#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "blobstore/src/errors.h"

namespace blobstore {

struct BlobHash {
  std::array<std::uint8_t, 32> bytes{};

  friend auto operator<=>(const BlobHash&, const BlobHash&) = default;
};

struct BlobHashHasher {
  std::size_t operator()(const BlobHash& h) const noexcept {
    std::size_t v = 0;
    for (std::size_t i = 0; i < sizeof v; ++i) v = v << 8 | h.bytes[i];
    return v;
  }
};

[[nodiscard]] std::expected<BlobHash, HashTextError> parse_hash(std::string_view text);
[[nodiscard]] std::string hash_to_hex(const BlobHash& hash);

// The unkeyed 256-bit BLAKE3 hash of `bytes`.
[[nodiscard]] BlobHash blake3_of(std::string_view bytes);

}  // namespace blobstore
