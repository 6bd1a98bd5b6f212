#pragma once
// Apotheca names: the names of deposits and pinakes inside `cella/`.

#include <expected>
#include <string_view>

namespace blobstore {

// Why a byte string is not a valid apotheca name. Checked in declaration order: length first,
// then '/', then NUL, then the dot names.
enum class NameError { Empty, TooLong, ContainsSlash, ContainsNul, DotOrDotDot };

inline constexpr std::size_t kMaxNameLength = 255;

[[nodiscard]] std::string_view name_error_text(NameError error);

// A valid name holds 1 to 255 octets, no '/', no NUL, and is neither "." nor "..".
[[nodiscard]] std::expected<void, NameError> validate_name(std::string_view name);

}  // namespace blobstore
