#pragma once
// The apotheca: the object store inside `cella/`. Deposits live in `deposita/<name>/` as
// `bytes` plus `meta`; pinakes (named pointers) are the files `pinakes/<name>`. This component
// only reads; writers live elsewhere and must produce files that these reads accept.

#include <cstddef>
#include <expected>
#include <limits>
#include <string>
#include <string_view>

#include "base/src/io.h"
#include "blobstore/src/errors.h"

namespace blobstore {

// Reads deposit `name` under the apotheca root `root` (the `cella` directory), checking its size
// and SHA-256 against `meta`. A missing `meta` is NotFound; a missing `bytes` beside an existing
// `meta` is Io. `name` must be a valid apotheca name. Neither file is read beyond what its
// format allows (kMaxMetaBytes, and the size that `meta` states), so a file that never ends is
// malformed or fails the integrity check like any other wrong file.
[[nodiscard]] std::expected<std::string, ApothecaError> read_deposit(const std::string& root,
                                                                     std::string_view name);

// The longest valid `meta` file: a 19-digit size line and the 71-character digest line.
inline constexpr std::size_t kMaxMetaBytes = 5 + 19 + 1 + 71 + 1;

// Reads the pinax `name` unchanged, or at most its first `max_bytes`. Only NotFound or Io can
// fail it.
[[nodiscard]] std::expected<std::string, ApothecaError> read_pinax(
    const std::string& root, std::string_view name,
    std::size_t max_bytes = std::numeric_limits<std::size_t>::max());

}  // namespace blobstore
