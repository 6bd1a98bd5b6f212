#include "vault/src/vault.h"

#include "vault/src/index_sql.h"
#include "vault/src/vault_root.h"

namespace vault {

namespace {

constexpr int kBusyTimeoutMs = 5000;

// SQLite reads names starting with "file:" as URIs; a relative vault directory must not be able
// to turn into one, so relative paths are anchored with "./".
std::string index_path(const std::string& root) {
  std::string path = root + "/index.db";
  if (!path.starts_with('/')) path.insert(0, "./");
  return path;
}

}  // namespace

std::expected<Vault, VaultError> open_vault(const std::string& root, SyncObserver observer) {
  if (auto ok = check_vault_root(root); !ok) return std::unexpected(std::move(ok.error()));
  const std::string cella = root + "/cella";
  if (auto ok = prepare_cella(cella); !ok) return std::unexpected(std::move(ok.error()));

  auto db = Connection::open(index_path(root));
  if (!db) return std::unexpected(std::move(db.error()));
  if (auto ok = db->set_busy_timeout(kBusyTimeoutMs); !ok) return std::unexpected(ok.error());
  auto version = db->user_version();
  if (!version) return std::unexpected(std::move(version.error()));
  if (auto ok = prepare_schema(*db, *version != sql::kSchemaVersion); !ok) {
    return std::unexpected(std::move(ok.error()));
  }

  Vault vault(root, std::move(*db), BlobStore(cella, true));
  auto head = read_head(vault.store_);
  if (!head) return std::unexpected(std::move(head.error()));
  if (auto state = load_state(vault.store_, *head); !state) {
    return std::unexpected(std::move(state.error()));
  }
  vault.stats_.observer = std::move(observer);
  auto synced = sync_index(vault.db_, vault.store_, *head, vault.stats_);
  vault.stats_.observer = nullptr;
  if (!synced) return std::unexpected(std::move(synced.error()));
  vault.head_ = *head;
  return vault;
}

}  // namespace vault
