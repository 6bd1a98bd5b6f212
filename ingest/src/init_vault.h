#pragma once
// Creating an empty vault: `cella/` with its sub-directories and a first state holding the
// vault fact (kind kiv/vault) with the protocol this build speaks.

#include <cstdint>
#include <expected>
#include <string>

#include "ingest/src/errors.h"
#include "ingest/src/state_writer.h"

namespace ingest {

// The protocol written into new vaults.
inline constexpr const char* kVaultProtocol = "1.0-draft.5";

// Creates a vault at `root` (the directory and its parents are created when missing). Refuses a
// directory that already holds a vault (a head), and leaves an existing directory's other
// contents alone.
[[nodiscard]] std::expected<void, IngestError> init_vault(const std::string& root,
                                                          std::int64_t created_at_ns,
                                                          const WriteOptions& options);

}  // namespace ingest
