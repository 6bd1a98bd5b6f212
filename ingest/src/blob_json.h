#pragma once
// The bytes of fact and state blobs, as every writer of a vault stores them: the importer's state
// writer and the vault writer of tests, benchmarks and tools. The store reads them back with
// vault/src/fact.h and vault/src/state.h.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "blobstore/src/blob_hash.h"

namespace ingest {

// The bytes of a fact blob; `body_json` must be the JSON text of the body (normally an object).
[[nodiscard]] std::string fact_blob_json(std::string_view kind, std::string_view entry,
                                         std::string_view body_json);

// The bytes of a state blob.
[[nodiscard]] std::string state_blob_json(const std::optional<blobstore::BlobHash>& previous,
                                          const std::vector<blobstore::BlobHash>& added_facts,
                                          std::int64_t created_at_ns);

}  // namespace ingest
