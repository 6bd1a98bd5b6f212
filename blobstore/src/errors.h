#pragma once
// The blobstore's error values, each with its kind and its display text; the texts are kept
// together in errors.cc.

#include <string>
#include <string_view>

#include "base/src/error.h"
#include "base/src/io.h"

namespace blobstore {

// Why a byte string is not a valid apotheca name. Checked in declaration order: length first,
// then '/', then NUL, then the dot names.
struct NameError {
  enum class Kind { Empty, TooLong, ContainsSlash, ContainsNul, DotOrDotDot };
  Kind kind;

  // "name is empty", "name exceeds 255 octets", "name contains '/'", "name contains NUL",
  // "name is '.' or '..'".
  [[nodiscard]] std::string_view display() const;
  friend bool operator==(const NameError&, const NameError&) = default;
};

// Why a text is not a hash. Length is checked before the characters.
struct HashTextError {
  enum class Kind { WrongLength, InvalidChar };
  Kind kind;

  // "hash must be 64 hex digits", "hash contains invalid character (must be lowercase hex)".
  [[nodiscard]] std::string_view display() const;
  friend bool operator==(const HashTextError&, const HashTextError&) = default;
};

struct ApothecaError {
  enum class Kind { NotFound, Integrity, MalformedMeta, Io };
  Kind kind;
  base::IoError io;  // set for Io only

  // "not found", "integrity error: stored digest does not match bytes", "malformed meta file
  // in cella", or the operating system's text for Io.
  [[nodiscard]] std::string display() const;
};

struct BlobError {
  enum class Kind { NotFound, Integrity, MalformedMeta, Io };
  Kind kind;
  base::IoError io;  // set for Io only

  // "not found", "integrity error: stored bytes do not match expected hash",
  // "malformed meta file in cella", or the operating system's text for Io.
  [[nodiscard]] std::string display() const;
};

static_assert(base::ErrorValue<NameError> && base::ErrorValue<HashTextError> &&
              base::ErrorValue<ApothecaError> && base::ErrorValue<BlobError>);

}  // namespace blobstore
