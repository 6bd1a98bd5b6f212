#pragma once
// Opening a vault: check the directory, prepare `cella/`, open index.db and bring it up to the
// head of the state chain. The opened Vault reads through the VaultReader operations.

#include <expected>
#include <string>

#include "vault/src/index.h"
#include "vault/src/reader.h"

namespace vault {

class Vault : public VaultReader {
 public:
  const std::string& root() const { return root_; }
  // The head the index was brought up to while opening.
  const BlobHash& head() const { return head_; }
  // What opening did to catch the index up; all zeros when it was already current.
  const SyncStats& sync_stats() const { return stats_; }
  // Statements run on the index connection so far (for tests that check no work was done).
  std::uint64_t statements_run() const { return db_.steps(); }

 private:
  friend std::expected<Vault, VaultError> open_vault(const std::string& root,
                                                     SyncObserver observer);
  Vault(std::string root, Connection db, BlobStore store)
      : VaultReader(std::move(db), std::move(store)), root_(std::move(root)) {}

  std::string root_;
  BlobHash head_;
  SyncStats stats_;
};

// Opens the vault at `root` (the directory holding `cella/` and `index.db`). NotFound when
// `cella/` or the head pinax is missing; Index for any SQLite failure; otherwise the error of
// the failing blob or state read. `observer`, when given, is told how a catch-up progresses
// (see SyncObserver); it is not kept after opening.
[[nodiscard]] std::expected<Vault, VaultError> open_vault(const std::string& root,
                                                          SyncObserver observer = {});

}  // namespace vault
