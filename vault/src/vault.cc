#include "vault/src/vault.h"

#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "base/src/error.h"
#include "vault/src/index_check.h"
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

// Emptying an index rewrites its file whatever it held. That is done only to a plain file of
// the vault: not through a symbolic link, and not to a file with other names (hard links),
// which could be any file of the system.
bool may_empty(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1;
}

}  // namespace

std::expected<Vault, VaultError> open_vault(const std::string& root, SyncObserver observer) {
  TRY_VOID(check_vault_root(root));
  const std::string cella = root + "/cella";
  TRY_VOID(prepare_cella(cella));

  // index.db is used when it can be brought up to the head: when this process may write it,
  // after emptying it if it is not ours (index_check.h), as a zero-length file would be. A vault
  // this process cannot write (read-only media, a write-protected directory or index.db) is read
  // through its index.db only when that is ours and already current; otherwise, as when an
  // index that is not ours may not be emptied, through an index rebuilt in memory, as a
  // historical view is.
  const std::string path = index_path(root);
  const bool directory_writable = ::access(root.c_str(), W_OK) == 0;
  std::optional<Connection> db;
  bool writable = false;
  bool ours = false;
  if (auto opened = Connection::open(path)) {
    db.emplace(std::move(*opened));
    TRY_VOID(db->set_busy_timeout(kBusyTimeoutMs));
    writable = directory_writable && !db->read_only();
    IndexSchema schema = TRY(index_schema_state(*db));
    ours = schema != IndexSchema::Foreign;
    if (!ours && writable && may_empty(path)) {
      TRY_VOID(db->reset_database());
      ours = true;
      schema = IndexSchema::Partial;
    }
    // An index at the current version that holds every object of the schema is left alone;
    // otherwise the schema batch adds what is missing, after emptying an older version.
    if (ours && writable) {
      auto version = TRY(db->user_version());
      if (version != sql::kSchemaVersion || schema != IndexSchema::Complete) {
        TRY_VOID(prepare_schema(*db, version != sql::kSchemaVersion));
      }
    }
  } else if (directory_writable) {
    return std::unexpected(std::move(opened.error()));
  }

  BlobStore store(cella, true);
  auto head = TRY(read_head(store));
  TRY_VOID(load_state(store, head));
  const bool use_disk = ours && (writable || index_is_current(*db, head));
  if (!use_disk) {
    db.reset();
    auto memory = TRY(Connection::open(":memory:"));
    TRY_VOID(prepare_schema(memory, false));
    db.emplace(std::move(memory));
  }

  Vault vault(root, std::move(*db), std::move(store));
  vault.stats_.observer = std::move(observer);
  auto synced = sync_index(vault.db_, vault.store_, head, vault.stats_);
  vault.stats_.observer = nullptr;
  if (!synced) return std::unexpected(std::move(synced.error()));
  vault.head_ = head;
  return vault;
}

}  // namespace vault
