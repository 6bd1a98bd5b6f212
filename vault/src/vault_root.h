#pragma once
// The vault directory itself: `<root>/cella` marks a vault.

#include <expected>
#include <string>

#include "vault/src/errors.h"

namespace vault {

// Succeeds when `<root>/cella` is a directory (symbolic links followed); otherwise NotFound
// "no vault at {} (missing cella/)" with `root` as given.
[[nodiscard]] std::expected<void, VaultError> check_vault_root(const std::string& root);

// Creates deposita/, pinakes/, pinax-locks/ and tmp/ under the apotheca root `cella`, in that
// order, with missing parents and mode 0777 before the umask. Existing directories are kept.
// The first failure stops and is Io.
[[nodiscard]] std::expected<void, VaultError> prepare_cella(const std::string& cella);

}  // namespace vault
