#pragma once
// The content-addressed blob store on top of the apotheca: a blob is the deposit named by the
// hex text of its BLAKE3 hash. Blobs are immutable, so nothing is cached and no file stays open.

#include <expected>
#include <string>

#include "base/src/io.h"
#include "blobstore/src/blob_hash.h"
#include "blobstore/src/errors.h"

namespace blobstore {

class BlobStore {
 public:
  // `root` is the apotheca root, `<vault>/cella`. A vault always opens its store with `verify`.
  BlobStore(std::string root, bool verify) : root_(std::move(root)), verify_(verify) {}

  const std::string& root() const { return root_; }
  bool verify() const { return verify_; }

  // The blob's bytes, checked against size and SHA-256 in `meta` and, when verifying, against
  // `hash` itself.
  [[nodiscard]] std::expected<std::string, BlobError> get(const BlobHash& hash) const;

 private:
  std::string root_;
  bool verify_;
};

}  // namespace blobstore
