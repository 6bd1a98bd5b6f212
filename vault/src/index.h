#pragma once
// The index database: bringing it up to the head of the state chain, and how each state and fact
// changes it. The index is derived data; the chain in `cella/` is authoritative.

#include <cstdint>
#include <expected>
#include <functional>
#include <vector>

#include "vault/src/fact.h"
#include "vault/src/sqlite.h"
#include "vault/src/state.h"

namespace vault {

// How far one pass of a catch-up has got: the states and facts it has replayed so far and the
// number it will replay in all. A rebuild replays the whole chain; a catch-up the states behind
// the indexed head; a pass that starts over (another process changed the index) starts at zero.
struct SyncProgress {
  bool rebuilding = false;
  std::uint64_t states_done = 0;
  std::uint64_t states_total = 0;
  std::uint64_t facts_done = 0;
  std::uint64_t facts_total = 0;
};

// Told about progress when a pass starts, after every state it commits and after every
// kSyncProgressFacts facts inside a state, so that even one huge state shows movement. It runs on
// the catching-up thread; what it throws unwinds the catch-up, whose open transaction then rolls
// back (the states committed before stay).
using SyncObserver = std::function<void(const SyncProgress&)>;
inline constexpr std::uint64_t kSyncProgressFacts = 1024;

// What a catch-up did; an index that was already current shows all zeros.
struct SyncStats {
  bool rebuilt = false;
  std::uint64_t states_applied = 0;
  std::uint64_t facts_applied = 0;  // fact rows inserted
  std::uint64_t facts_skipped = 0;  // fact blobs that failed to parse
  std::uint64_t transactions = 0;   // committed state transactions
  // Who is told about progress (may be empty), and what it is told.
  SyncObserver observer;
  SyncProgress progress;
};

struct ChainLink {
  BlobHash hash;
  StateRecord state;
};

// Creates the tables and indexes (after dropping them all when `reset`) and sets user_version 2,
// in one transaction.
[[nodiscard]] std::expected<void, VaultError> prepare_schema(Connection& db, bool reset);

// The states from `start` back to the first state, newest first. A hash met twice is
// Integrity "state chain cycle at {}".
[[nodiscard]] std::expected<std::vector<ChainLink>, VaultError> walk_chain(const BlobStore& store,
                                                                           const BlobHash& start);

// Applies every fact the state added and records the state as the indexed head, all in one
// transaction: a state is in the index completely or not at all. Fact blobs that fail to parse
// are skipped but counted in fact_count; a missing or damaged fact blob fails the state. The
// state must follow the indexed head (no head for a first state); when another process changed
// the index in between, nothing is applied and the result is Conflict.
[[nodiscard]] std::expected<void, VaultError> apply_state(Connection& db, const BlobStore& store,
                                                          const BlobHash& hash,
                                                          const StateRecord& state,
                                                          SyncStats& stats);

// apply_state for a state whose fact blobs a writer has just stored and still holds:
// `fact_bytes[i]` are the bytes of `state.added_facts[i]`. The index ends exactly as a replay
// from the blobs would leave it.
[[nodiscard]] std::expected<void, VaultError> apply_written_state(
    Connection& db, const BlobHash& hash, const StateRecord& state,
    const std::vector<std::string>& fact_bytes, SyncStats& stats);

// Brings the index up to `head`: nothing when current; the missing states, oldest first, when
// the indexed head is an ancestor of `head`; a rebuild otherwise. A failure keeps the states
// applied before it. When other processes change the index meanwhile it starts over, up to a
// fixed number of times; then the result is Conflict.
[[nodiscard]] std::expected<void, VaultError> sync_index(Connection& db, const BlobStore& store,
                                                         const BlobHash& head, SyncStats& stats);

}  // namespace vault
