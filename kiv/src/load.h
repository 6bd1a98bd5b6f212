#pragma once
// Loading what the arbor is built from: every fact kind the arbor reads, through the vault's
// read interface (the present vault or a historical view), decoded and keyed by entry.

#include <expected>

#include "kiv/src/loaded_vault.h"
#include "vault/src/errors.h"
#include "vault/src/reader.h"

namespace kiv {

// Reads in a fixed order; undecodable bodies are skipped, the first reader error ends the load.
[[nodiscard]] std::expected<LoadedVault, vault::VaultError> load_vault(vault::VaultReader& reader);

}  // namespace kiv
