#pragma once
// The apotheca: the object store inside `cella/`. Deposits live in `deposita/<name>/` as
// `bytes` plus `meta`; pinakes (named pointers) are the files `pinakes/<name>`. This component
// only reads; writers live elsewhere and must produce files that these reads accept.

#include <expected>
#include <string>
#include <string_view>

#include "base/src/io.h"

namespace blobstore {

struct ApothecaError {
  enum class Kind { NotFound, Integrity, MalformedMeta, Io };
  Kind kind;
  base::IoError io;  // set for Io only
};

// "integrity error: stored digest does not match bytes" and friends.
[[nodiscard]] std::string apotheca_error_text(const ApothecaError& error);

// Reads deposit `name` under the apotheca root `root` (the `cella` directory), checking its size
// and SHA-256 against `meta`. A missing `meta` is NotFound; a missing `bytes` beside an existing
// `meta` is Io. `name` must be a valid apotheca name.
[[nodiscard]] std::expected<std::string, ApothecaError> read_deposit(const std::string& root,
                                                                     std::string_view name);

// Reads the pinax `name` unchanged. Only NotFound or Io can fail it.
[[nodiscard]] std::expected<std::string, ApothecaError> read_pinax(const std::string& root,
                                                                   std::string_view name);

}  // namespace blobstore
