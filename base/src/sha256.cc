#include "base/src/sha256.h"

// The one-shot SHA256() of OpenSSL 3 goes through EVP_Q_digest, which fetches the algorithm from
// the default provider on every call: the first fetch initialises the provider (about 2 MiB of
// library pages made resident in every process that verifies one blob) and each later fetch
// costs more than hashing a small fact blob. The low-level functions hash directly (with the
// CPU's SHA extensions where present), so they are used although OpenSSL marks them deprecated.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

namespace base {

Sha256Digest sha256_of(std::string_view bytes) {
  Sha256Digest digest;
  SHA256_CTX context;
  SHA256_Init(&context);
  SHA256_Update(&context, bytes.data(), bytes.size());
  SHA256_Final(digest.data(), &context);
  return digest;
}

}  // namespace base
