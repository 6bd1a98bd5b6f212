/*
 * Converts a BlobHash to and from its 64-digit text and computes the BLAKE3 hash of a byte string
 * in a single update.
 */
#include "blobstore/src/blob_hash.h"

#include "base/src/hex.h"
#include "blake3.h"

namespace blobstore {

std::expected<BlobHash, HashTextError> parse_hash(std::string_view text) {
  // Length is checked before characters, so 62 'Z' characters report WrongLength rather than
  // InvalidChar.
  if (text.size() != 64) return std::unexpected(HashTextError{HashTextError::Kind::WrongLength});
  if (!base::is_lower_hex(text))
    return std::unexpected(HashTextError{HashTextError::Kind::InvalidChar});
  BlobHash hash;
  // This call cannot fault, because length and digits were both checked above.
  base::decode_lower_hex(text, hash.bytes);
  return hash;
}

std::string hash_to_hex(const BlobHash& hash) { return base::to_lower_hex(hash.bytes); }

BlobHash blake3_of(std::string_view bytes) {
  blake3_hasher hasher;
  blake3_hasher_init(&hasher);
  blake3_hasher_update(&hasher, bytes.data(), bytes.size());
  BlobHash hash;
  blake3_hasher_finalize(&hasher, hash.bytes.data(), hash.bytes.size());
  return hash;
}

}  // namespace blobstore
