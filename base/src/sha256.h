#pragma once
// SHA-256 digests (FIPS 180-4), computed by OpenSSL's libcrypto.

#include <array>
#include <cstdint>
#include <string_view>

namespace base {

using Sha256Digest = std::array<std::uint8_t, 32>;

[[nodiscard]] Sha256Digest sha256_of(std::string_view bytes);

}  // namespace base
