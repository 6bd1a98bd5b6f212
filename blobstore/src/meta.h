#pragma once
// The `meta` file beside each deposit's `bytes`: its size and SHA-256 digest, as the exact text
//   "size <decimal>\nsha256 <64 lowercase hex>\n"
// with no sign, no leading zero (except "0"), no carriage return and nothing after the digest
// line's newline.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/src/sha256.h"

namespace blobstore {

struct Meta {
  std::uint64_t size = 0;  // at most INT64_MAX
  base::Sha256Digest sha256{};
};

// The parsed meta, or nothing when the text is malformed in any way.
[[nodiscard]] std::optional<Meta> parse_meta(std::string_view text);

// The meta text that describes `bytes`.
[[nodiscard]] std::string format_meta(std::string_view bytes);

}  // namespace blobstore
