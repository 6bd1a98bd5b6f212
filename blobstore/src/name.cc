#include "blobstore/src/name.h"

namespace blobstore {

// The checks run in a fixed order, so a name with several defects reports the first one: 256
// slashes give TooLong. "..." is valid, because only exact "." and ".." are refused.
std::expected<void, NameError> validate_name(std::string_view name) {
  if (name.empty()) return std::unexpected(NameError{NameError::Kind::Empty});
  if (name.size() > kMaxNameLength) return std::unexpected(NameError{NameError::Kind::TooLong});
  if (name.find('/') != std::string_view::npos)
    return std::unexpected(NameError{NameError::Kind::ContainsSlash});
  if (name.find('\0') != std::string_view::npos)
    return std::unexpected(NameError{NameError::Kind::ContainsNul});
  if (name == "." || name == "..") return std::unexpected(NameError{NameError::Kind::DotOrDotDot});
  return {};
}

}  // namespace blobstore
