#pragma once
// StateWriter: appends one state to a vault's chain, safely.
//
// It holds the vault's writer lock from begin() to its end. Content blobs and fact blobs are
// stored as deposits as they come (`bytes` first, `meta` last, so a deposit is never visible
// half-written); commit() writes the state blob, makes every deposit durable, and only then
// replaces the head pinax atomically (a temporary file renamed over it). A process killed or a
// machine stopped at any moment leaves the previous head and everything it names intact; the
// deposits of an unfinished state are unreferenced and harmless. After the head moved, the
// state is applied to index.db from memory, so the next reader need not replay it from the
// blobs; when that fails the next reader catches up as usual.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "blobstore/src/blob_hash.h"
#include "ingest/src/errors.h"
#include "ingest/src/vault_lock.h"

namespace ingest {

using blobstore::BlobHash;

struct WriteOptions {
  // How long to wait for another writer's lock.
  std::chrono::milliseconds lock_wait{30'000};
  // Called while waiting for the lock; false gives up.
  std::function<bool()> still_waiting;
  // Flush deposits to stable storage before the head moves (off only for throw-away vaults).
  bool durable = true;
};

class StateWriter {
 public:
  // Locks the vault at `root`, whose `cella/` must exist (its four sub-directories are created
  // when missing), and reads its head. A vault without a head is accepted (a new vault's first
  // state); a head that is present but unreadable or damaged is an error.
  [[nodiscard]] static std::expected<StateWriter, IngestError> begin(const std::string& root,
                                                                     const WriteOptions& options);

  const std::string& root() const { return root_; }
  const std::optional<BlobHash>& base_head() const { return base_head_; }
  // The instant of the head state; none without a head.
  std::optional<std::int64_t> base_created_at_ns() const { return base_created_at_ns_; }

  // Stores `bytes` as a deposit named by their BLAKE3 hash. An existing deposit is verified and
  // rewritten when damaged.
  [[nodiscard]] std::expected<BlobHash, IngestError> put_blob(std::string_view bytes);
  // Stores a fact blob and adds it to the pending state. `body_json` is a JSON object whose
  // numbers are all integers.
  [[nodiscard]] std::expected<void, IngestError> add_fact(std::string_view kind,
                                                          std::string_view entry,
                                                          std::string_view body_json);
  std::size_t pending_facts() const { return facts_.size(); }

  // Appends the pending facts as one state created at `created_at_ns` (moved just past the
  // head's instant when not later than it) and moves the head to it. Nothing is written when no
  // fact is pending; the result is then none. Conflict when the head pinax changed under the
  // lock (a writer that does not lock): nothing moves.
  [[nodiscard]] std::expected<std::optional<BlobHash>, IngestError> commit(
      std::int64_t created_at_ns);

 private:
  StateWriter(std::string root, VaultLock lock, bool durable)
      : root_(std::move(root)), lock_(std::move(lock)), durable_(durable) {}

  std::string root_;
  VaultLock lock_;
  bool durable_;
  std::optional<BlobHash> base_head_;
  std::optional<std::int64_t> base_created_at_ns_;
  std::vector<BlobHash> facts_;
  std::vector<std::string> fact_bytes_;
};

}  // namespace ingest
