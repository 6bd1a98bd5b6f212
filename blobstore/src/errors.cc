/*
 * Holds the fixed display text of each error kind. The tests compare these exact strings, so
 * editing one changes what callers and tests see.
 */
#include "blobstore/src/errors.h"

namespace blobstore {

std::string_view NameError::display() const {
  switch (kind) {
    case Kind::Empty:
      return "name is empty";
    case Kind::TooLong:
      return "name exceeds 255 octets";
    case Kind::ContainsSlash:
      return "name contains '/'";
    case Kind::ContainsNul:
      return "name contains NUL";
    case Kind::DotOrDotDot:
      return "name is '.' or '..'";
  }
  // Reached only for a value outside the enumerators, which then displays as empty text.
  return "";
}

std::string_view HashTextError::display() const {
  switch (kind) {
    case Kind::WrongLength:
      return "hash must be 64 hex digits";
    case Kind::InvalidChar:
      return "hash contains invalid character (must be lowercase hex)";
  }
  return "";
}

std::string ApothecaError::display() const {
  switch (kind) {
    case Kind::NotFound:
      return "not found";
    case Kind::Integrity:
      return "integrity error: stored digest does not match bytes";
    case Kind::MalformedMeta:
      return "malformed meta file in cella";
    case Kind::Io:
      // The text comes from the stored IoError, which is meaningful only when kind is Io.
      return io.text;
  }
  return "";
}

std::string BlobError::display() const {
  switch (kind) {
    case Kind::NotFound:
      return "not found";
    case Kind::Integrity:
      // This wording differs from ApothecaError's. BlobStore shows it both for a SHA-256 mismatch
      // against meta and for a BLAKE3 mismatch against the name.
      return "integrity error: stored bytes do not match expected hash";
    case Kind::MalformedMeta:
      return "malformed meta file in cella";
    case Kind::Io:
      return io.text;
  }
  return "";
}

}  // namespace blobstore
