#include "kiv/src/driver.h"

#include <sys/stat.h>

#include "base/src/fault.h"
#include "kiv/src/app_error.h"
#include "kiv/src/config.h"

namespace kiv {
namespace {

std::string vault_missing(const std::string& dir) {
  return AppError{AppErrorKind::NotFound, "no kiv vault at " + dir + " (run `kiv init` first)"}.display();
}

}  // namespace

std::expected<QueryOutcome, std::string> run_query(const QueryArgs& args) {
  auto config = args.config ? load_config_from(*args.config) : load_config_default();
  if (!config) return std::unexpected(config.error().display());

  struct stat st {};
  const std::string cella = join_path(config->vault, "cella");
  if (::stat(cella.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::unexpected(vault_missing(config->vault));

  base::fault("opening a vault is not built yet");
}

}  // namespace kiv
