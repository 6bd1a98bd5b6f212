/*
 * Checks that a directory holds a cella/ directory, and creates the four subdirectories of cella/,
 * turning any filesystem error into an Io error.
 */
#include "vault/src/vault_root.h"

#include <sys/stat.h>

#include <filesystem>

namespace vault {

std::expected<void, VaultError> check_vault_root(const std::string& root) {
  struct stat st {};
  std::string cella = root + "/cella";
  if (::stat(cella.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return std::unexpected(no_vault_at(root));
  }
  return {};
}

std::expected<void, VaultError> prepare_cella(const std::string& cella) {
  for (const char* sub : {"deposita", "pinakes", "pinax-locks", "tmp"}) {
    std::error_code ec;
    // The error_code overload reports failure through ec instead of throwing, and a directory that
    // already exists is not a failure.
    std::filesystem::create_directories(std::filesystem::path(cella) / sub, ec);
    if (ec) return std::unexpected(VaultError::io_error(base::IoError::from_errno(ec.value())));
  }
  return {};
}

}  // namespace vault
