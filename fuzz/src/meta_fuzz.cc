// The `meta` text beside each deposit. Whatever parses must print back to the same text: the
// format has exactly one spelling per (size, digest).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/src/hex.h"
#include "blobstore/src/meta.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto meta = blobstore::parse_meta(text);
  if (!meta) return 0;
  std::string canonical =
      "size " + std::to_string(meta->size) + "\nsha256 " + base::to_lower_hex(meta->sha256) + "\n";
  if (canonical != text) {
    std::fprintf(stderr, "meta accepted a non-canonical spelling\n");
    std::abort();
  }
  return 0;
}
