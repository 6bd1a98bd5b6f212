#include "blobstore/src/blob_store.h"

#include "blobstore/src/apotheca.h"

namespace blobstore {

// Maps each apotheca error kind one to one onto BlobError and carries the IoError only for Io.
// When verify_ is set, bytes that already match meta's SHA-256 are also hashed with BLAKE3 and
// compared with the requested hash. This catches a deposit whose meta is right but whose bytes sit
// under another blob's name.
std::expected<std::string, BlobError> BlobStore::get(const BlobHash& hash) const {
  auto bytes = read_deposit(root_, hash_to_hex(hash));
  if (!bytes) {
    switch (bytes.error().kind) {
      case ApothecaError::Kind::NotFound:
        return std::unexpected(BlobError{BlobError::Kind::NotFound, {}});
      case ApothecaError::Kind::Integrity:
        return std::unexpected(BlobError{BlobError::Kind::Integrity, {}});
      case ApothecaError::Kind::MalformedMeta:
        return std::unexpected(BlobError{BlobError::Kind::MalformedMeta, {}});
      case ApothecaError::Kind::Io:
        return std::unexpected(BlobError{BlobError::Kind::Io, bytes.error().io});
    }
  }
  if (verify_ && blake3_of(*bytes) != hash) {
    return std::unexpected(BlobError{BlobError::Kind::Integrity, {}});
  }
  return std::move(*bytes);
}

}  // namespace blobstore
