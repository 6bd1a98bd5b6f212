/*
 * Implements the two apotheca reads. A deposit is read meta first; the size in meta then bounds
 * how much of bytes is read, and both size and SHA-256 must match before the bytes are returned. A
 * pinax is returned as read, up to the cap. Both reads validate the name first, so an invalid name
 * faults instead of returning an error.
 */
#include "blobstore/src/apotheca.h"

#include "base/src/fault.h"
#include "blobstore/src/meta.h"
#include "blobstore/src/name.h"

namespace blobstore {

namespace {

// Only a read that found nothing becomes NotFound. Any other failure keeps its IoError so that
// display() can show the operating system's text.
ApothecaError from_read_error(const base::IoError& ec) {
  if (ec.is_not_found()) return {ApothecaError::Kind::NotFound, {}};
  return {ApothecaError::Kind::Io, ec};
}

void require_valid_name(std::string_view name) {
  if (auto valid = validate_name(name); !valid) {
    base::fault("apotheca name '" + std::string(name) +
                "': " + std::string(valid.error().display()));
  }
}

}  // namespace

std::expected<std::string, ApothecaError> read_deposit(const std::string& root,
                                                       std::string_view name) {
  require_valid_name(name);
  std::string dir = root + "/deposita/" + std::string(name) + "/";
  // Reading one byte past kMaxMetaBytes means an overlong meta comes back longer than any valid
  // text, so parse_meta rejects it and the read stays bounded.
  auto meta_text = base::read_file_prefix(dir + "meta", kMaxMetaBytes + 1);
  if (!meta_text) return std::unexpected(from_read_error(meta_text.error()));
  auto meta = parse_meta(*meta_text);
  if (!meta) return std::unexpected(ApothecaError{ApothecaError::Kind::MalformedMeta, {}});
  // One byte more than `meta` states tells a longer file from one of the right size.
  auto bytes = base::read_file_prefix(dir + "bytes", meta->size + 1);
  // A failed bytes read skips from_read_error, so a missing bytes file beside a good meta is Io,
  // never NotFound.
  if (!bytes) return std::unexpected(ApothecaError{ApothecaError::Kind::Io, bytes.error()});
  // The size test catches the extra byte read above. For example, 6 bytes "hello!" against size 5
  // fail here before any hashing.
  if (bytes->size() != meta->size || base::sha256_of(*bytes) != meta->sha256) {
    return std::unexpected(ApothecaError{ApothecaError::Kind::Integrity, {}});
  }
  return std::move(*bytes);
}

std::expected<std::string, ApothecaError> read_pinax(const std::string& root, std::string_view name,
                                                     std::size_t max_bytes) {
  require_valid_name(name);
  auto content = base::read_file_prefix(root + "/pinakes/" + std::string(name), max_bytes);
  if (!content) return std::unexpected(from_read_error(content.error()));
  return std::move(*content);
}

}  // namespace blobstore
