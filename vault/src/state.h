#pragma once
// The state chain: the `head` pinax, state blobs and the raw bytes of fact blobs.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "blobstore/src/blob_hash.h"
#include "blobstore/src/blob_store.h"
#include "vault/src/errors.h"

namespace vault {

using blobstore::BlobHash;
using blobstore::BlobStore;

// One parsed state blob: a link of the chain.
struct StateRecord {
  std::optional<BlobHash> previous;   // none for the first state
  std::vector<BlobHash> added_facts;  // in the order the facts were added
  std::int64_t created_at_ns = 0;
};

// The hash of the newest state, from the `head` pinax (exactly 64 lowercase hex bytes).
[[nodiscard]] std::expected<BlobHash, VaultError> read_head(const BlobStore& store);

// Reads and checks a state blob.
[[nodiscard]] std::expected<StateRecord, VaultError> load_state(const BlobStore& store,
                                                                const BlobHash& hash);

// Parses the bytes of a state blob (the checks of load_state after reading).
[[nodiscard]] std::expected<StateRecord, VaultError> parse_state(std::string_view bytes);

// The verified bytes of a fact blob; parse them with parse_fact.
[[nodiscard]] std::expected<std::string, VaultError> load_fact_bytes(const BlobStore& store,
                                                                     const BlobHash& hash);

}  // namespace vault
