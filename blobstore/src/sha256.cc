/*
 * Computes the SHA-256 digest of a byte string with one OpenSSL call.
 */
#include "blobstore/src/sha256.h"

#include <openssl/sha.h>

namespace blobstore {

Sha256Digest sha256_of(std::string_view bytes) {
  Sha256Digest digest;
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
  return digest;
}

}  // namespace blobstore
