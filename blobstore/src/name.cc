#include "blobstore/src/name.h"

namespace blobstore {

std::string_view name_error_text(NameError error) {
  switch (error) {
    case NameError::Empty:
      return "name is empty";
    case NameError::TooLong:
      return "name exceeds 255 octets";
    case NameError::ContainsSlash:
      return "name contains '/'";
    case NameError::ContainsNul:
      return "name contains NUL";
    case NameError::DotOrDotDot:
      return "name is '.' or '..'";
  }
  return "";
}

std::expected<void, NameError> validate_name(std::string_view name) {
  if (name.empty()) return std::unexpected(NameError::Empty);
  if (name.size() > kMaxNameLength) return std::unexpected(NameError::TooLong);
  if (name.find('/') != std::string_view::npos) return std::unexpected(NameError::ContainsSlash);
  if (name.find('\0') != std::string_view::npos) return std::unexpected(NameError::ContainsNul);
  if (name == "." || name == "..") return std::unexpected(NameError::DotOrDotDot);
  return {};
}

}  // namespace blobstore
