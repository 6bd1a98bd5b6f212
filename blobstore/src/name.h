#pragma once
// Apotheca names: the names of deposits and pinakes inside `cella/`.

#include <expected>
#include <string_view>

#include "blobstore/src/errors.h"

namespace blobstore {

inline constexpr std::size_t kMaxNameLength = 255;

// A valid name holds 1 to 255 octets, no '/', no NUL, and is neither "." nor "..".
[[nodiscard]] std::expected<void, NameError> validate_name(std::string_view name);

}  // namespace blobstore
