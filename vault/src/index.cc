#include "vault/src/index.h"

#include <simdjson.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <unordered_set>

#include "base/src/error.h"
#include "base/src/fault.h"
#include "base/src/interrupt.h"
#include "vault/src/index_sql.h"
#include "vault/src/json_member.h"

namespace vault {

namespace {

struct IndexedHead {
  std::string hash;
  std::int64_t fact_count;
};

std::expected<std::optional<IndexedHead>, VaultError> read_indexed_head(Connection& db) {
  auto stmt = TRY(db.prepare(sql::kReadHead));
  auto row = TRY(stmt.step());
  if (!row) return std::nullopt;
  return IndexedHead{std::string(stmt.column_text(0)), stmt.column_int64(1)};
}

using simdjson::dom::element_type;

// A member of a fact body; when the name is repeated, the last one counts.
std::optional<std::string_view> as_string(simdjson::dom::object body, std::string_view key) {
  auto value = member(body, key);
  if (!value || value->type() != element_type::STRING) return std::nullopt;
  return value->get_string().value_unsafe();
}

// Integers count only within the signed 64-bit range.
std::optional<std::int64_t> as_int64(simdjson::dom::object body, std::string_view key) {
  auto value = member(body, key);
  if (!value || value->type() != element_type::INT64) return std::nullopt;
  return value->get_int64().value_unsafe();
}

std::expected<void, VaultError> apply_path(Connection& db, std::string_view entry,
                                           simdjson::dom::object body, std::int64_t state_ns) {
  const auto path = as_string(body, "path");
  const auto linked = member(body, "linked");
  if (!path || !linked || linked->type() != element_type::BOOL) return {};
  const bool is_linked = linked->get_bool().value_unsafe();
  auto stmt = TRY(db.prepare(is_linked ? sql::kLinkPath : sql::kUnlinkPath));
  TRY_VOID(stmt.bind_all(*path, entry));
  if (is_linked) {
    TRY_VOID(stmt.bind(3, state_ns));
  }
  return stmt.run();
}

std::expected<void, VaultError> apply_mime(Connection& db, std::string_view entry,
                                           simdjson::dom::object body, std::int64_t state_ns) {
  const auto mime = as_string(body, "mime_type");
  if (!mime) return {};
  auto stmt = TRY(db.prepare(sql::kSetMime));
  TRY_VOID(stmt.bind_all(entry, *mime, state_ns));
  return stmt.run();
}

std::expected<void, VaultError> apply_fs_metadata(Connection& db, std::string_view entry,
                                                  simdjson::dom::object body) {
  auto stmt = TRY(db.prepare(sql::kSetFsMetadata));
  const auto source = as_string(body, "source_path");
  TRY_VOID(stmt.bind_all(entry, as_int64(body, "ctime_ns"), as_int64(body, "mtime_ns"),
                         as_int64(body, "birthtime_ns"), as_int64(body, "mode")));
  TRY_VOID(source ? stmt.bind(6, *source) : stmt.bind_null(6));
  return stmt.run();
}

std::expected<void, VaultError> apply_blob_ref(Connection& db, std::string_view entry,
                                               simdjson::dom::object body, std::int64_t state_ns) {
  const auto blob = as_string(body, "blob");
  const auto size = as_int64(body, "size");
  if (!blob || !size) return {};
  auto stmt = TRY(db.prepare(sql::kSetBlob));
  TRY_VOID(stmt.bind_all(entry, *blob, *size, state_ns));
  return stmt.run();
}

}  // namespace

std::expected<void, VaultError> prepare_schema(Connection& db, bool reset) {
  // One transaction for the whole batch: one sync instead of one per statement, and on a
  // current index nothing is written at all.
  auto transaction = TRY(Transaction::begin(db, Transaction::Mode::deferred));
  if (reset) {
    TRY_VOID(db.exec(std::string(sql::kReset)));
  }
  TRY_VOID(db.exec(std::string(sql::kSchema)));
  auto version = TRY(db.user_version());
  if (version != sql::kSchemaVersion) {
    TRY_VOID(db.set_user_version(sql::kSchemaVersion));
  }
  return transaction.commit();
}

std::expected<std::vector<ChainLink>, VaultError> walk_chain(const BlobStore& store,
                                                             const BlobHash& start) {
  std::vector<ChainLink> chain;
  std::unordered_set<BlobHash, blobstore::BlobHashHasher> seen;
  std::optional<BlobHash> current = start;
  while (current) {
    base::poll_interrupt();
    if (!seen.insert(*current).second) {
      return std::unexpected(state_chain_cycle(*current));
    }
    auto state = TRY(load_state(store, *current));
    std::optional<BlobHash> previous = state.previous;
    chain.push_back(ChainLink{*current, std::move(state)});
    current = previous;
  }
  return chain;
}

namespace {

// Adds one fact's row and applies the four indexed core kinds; `state_ns` is the state's
// instant. An entry in `entered` already has its row in this transaction, which an insert that
// ignores existing rows would leave as it is.
std::expected<void, VaultError> apply_fact(Connection& db, const IndexFact& fact,
                                           std::int64_t state_ns,
                                           std::unordered_set<EntryId, EntryIdHash>& entered) {
  const std::string entry = entry_id_text(fact.entry);
  if (entered.insert(fact.entry).second) {
    auto stmt = TRY(db.prepare(sql::kInsertEntry));
    TRY_VOID(stmt.bind_all(std::string_view(entry), state_ns));
    TRY_VOID(stmt.run());
  }
  {
    auto stmt = TRY(db.prepare(sql::kInsertFact));
    TRY_VOID(stmt.bind_all(std::string_view(entry), std::string_view(fact.kind),
                           std::string_view(fact.body_text), state_ns));
    TRY_VOID(stmt.run());
  }
  if (fact.kind == "core/path") return apply_path(db, entry, fact.body, state_ns);
  if (fact.kind == "core/mime") return apply_mime(db, entry, fact.body, state_ns);
  if (fact.kind == "core/fs-metadata") return apply_fs_metadata(db, entry, fact.body);
  if (fact.kind == "core/blob-ref") return apply_blob_ref(db, entry, fact.body, state_ns);
  return {};
}

}  // namespace

namespace {

// apply_state with the fact blobs supplied by `fact_bytes(i)`, the bytes of the i-th added fact
// (or the error that reading them gave).
template <class FactBytes>
std::expected<void, VaultError> apply_state_with(Connection& db, const BlobHash& hash,
                                                 const StateRecord& state, SyncStats& stats,
                                                 FactBytes&& fact_bytes) {
  auto transaction = TRY(Transaction::begin(db));
  // Another process may have advanced or rebuilt the index since this one chose what to replay.
  // A state applies only on top of its predecessor; otherwise it would be replayed twice.
  auto indexed = TRY(read_indexed_head(db));
  const std::string* indexed_hash = indexed ? &indexed->hash : nullptr;
  if (state.previous.has_value() != (indexed_hash != nullptr) ||
      (indexed_hash && *indexed_hash != blobstore::hash_to_hex(*state.previous))) {
    return std::unexpected(VaultError::conflict());
  }
  simdjson::dom::parser parser;
  // The entries whose row exists already: a state's facts mostly come several per entry, and no
  // statement of a replay deletes an entries row.
  std::unordered_set<EntryId, EntryIdHash> entered;
  std::uint64_t applied = 0;
  std::uint64_t skipped = 0;
  for (std::size_t i = 0; i < state.added_facts.size(); ++i) {
    base::poll_interrupt();
    if (stats.observer && ++stats.progress.facts_done % kSyncProgressFacts == 0) {
      stats.observer(stats.progress);
    }
    const std::string bytes = TRY(fact_bytes(i));
    auto fact = parse_fact_for_index(parser, bytes);
    if (!fact) {
      ++skipped;
      continue;
    }
    TRY_VOID(apply_fact(db, *fact, state.created_at_ns, entered));
    ++applied;
  }
  std::int64_t previous_count = indexed ? indexed->fact_count : 0;
  {
    auto stmt = TRY(db.prepare(sql::kSetHead));
    const std::string head = blobstore::hash_to_hex(hash);
    const std::int64_t fact_count =
        previous_count + static_cast<std::int64_t>(state.added_facts.size());
    TRY_VOID(stmt.bind_all(std::string_view(head), state.created_at_ns, fact_count));
    TRY_VOID(stmt.run());
  }
  TRY_VOID(transaction.commit());
  ++stats.states_applied;
  ++stats.transactions;
  stats.facts_applied += applied;
  stats.facts_skipped += skipped;
  if (stats.observer) {
    ++stats.progress.states_done;
    stats.observer(stats.progress);
  }
  return {};
}

}  // namespace

std::expected<void, VaultError> apply_state(Connection& db, const BlobStore& store,
                                            const BlobHash& hash, const StateRecord& state,
                                            SyncStats& stats) {
  return apply_state_with(db, hash, state, stats, [&](std::size_t i) {
    return load_fact_bytes(store, state.added_facts[i]);
  });
}

std::expected<void, VaultError> apply_written_state(Connection& db, const BlobHash& hash,
                                                    const StateRecord& state,
                                                    const std::vector<std::string>& fact_bytes,
                                                    SyncStats& stats) {
  if (fact_bytes.size() != state.added_facts.size()) {
    throw base::Fault("apply_written_state: one blob per added fact is required");
  }
  return apply_state_with(db, hash, state, stats, [&](std::size_t i) {
    return std::expected<std::string, VaultError>(fact_bytes[i]);
  });
}

namespace {

// Starts counting a pass over `links` and tells the observer.
void start_pass(SyncStats& stats, bool rebuilding, const std::vector<ChainLink>& links) {
  if (!stats.observer) return;
  SyncProgress p;
  p.rebuilding = rebuilding;
  p.states_total = links.size();
  for (const ChainLink& link : links) p.facts_total += link.state.added_facts.size();
  stats.progress = p;
  stats.observer(stats.progress);
}

}  // namespace

namespace {

// Empties the index and replays `chain` (a whole chain, newest state first), oldest first.
std::expected<void, VaultError> rebuild_from(Connection& db, const BlobStore& store,
                                             const std::vector<ChainLink>& chain,
                                             SyncStats& stats) {
  stats.rebuilt = true;
  TRY_VOID(prepare_schema(db, true));
  start_pass(stats, true, chain);
  for (auto link = chain.rbegin(); link != chain.rend(); ++link) {
    TRY_VOID(apply_state(db, store, link->hash, link->state, stats));
  }
  return {};
}

// True when `head` lies on the chain behind the indexed head. Walks back from the indexed head
// until it meets `head` (ahead), a state of `chain` (the states from `head` back to the first
// one: the two chains part below `head`), a first state, or a state it cannot read.
bool index_is_ahead(const BlobStore& store, const std::string& indexed_head, const BlobHash& head,
                    const std::unordered_set<BlobHash, blobstore::BlobHashHasher>& chain) {
  auto start = blobstore::parse_hash(indexed_head);
  if (!start) return false;
  std::unordered_set<BlobHash, blobstore::BlobHashHasher> seen;
  BlobHash current = *start;
  for (;;) {
    base::poll_interrupt();
    if (current == head) return true;
    if (chain.contains(current) || !seen.insert(current).second) return false;
    auto state = load_state(store, current);
    if (!state || !state->previous) return false;
    current = *state->previous;
  }
}

std::expected<void, VaultError> sync_once(Connection& db, const BlobStore& store,
                                          const BlobHash& head, SyncStats& stats) {
  auto indexed = TRY(read_indexed_head(db));
  const std::string head_text = blobstore::hash_to_hex(head);
  if (indexed && indexed->hash == head_text) return {};

  // Walk back until the indexed head. A cycle would make this walk endless, so it is detected
  // here as in walk_chain.
  std::vector<ChainLink> pending;
  std::unordered_set<BlobHash, blobstore::BlobHashHasher> seen;
  BlobHash current = head;
  for (;;) {
    base::poll_interrupt();
    if (indexed && indexed->hash == blobstore::hash_to_hex(current)) break;
    if (!seen.insert(current).second) {
      return std::unexpected(state_chain_cycle(current));
    }
    auto state = TRY(load_state(store, current));
    std::optional<BlobHash> previous = state.previous;
    pending.push_back(ChainLink{current, std::move(state)});
    if (!previous) {
      // The walk reached the first state without meeting the indexed head. When another process
      // has already carried the index past `head`, it holds this state and more: rebuilding it
      // backwards would pull it from under that process's readers.
      if (indexed && index_is_ahead(store, indexed->hash, head, seen)) return {};
      // `pending` is the whole chain: it is replayed without reading its states again.
      return rebuild_from(db, store, pending, stats);
    }
    current = *previous;
  }
  start_pass(stats, false, pending);
  for (auto link = pending.rbegin(); link != pending.rend(); ++link) {
    TRY_VOID(apply_state(db, store, link->hash, link->state, stats));
  }
  return {};
}

// A catch-up that finds the index changed under it by another process starts over from what
// the index now holds; each such restart means the other process made progress.
constexpr int kSyncAttempts = 16;

}  // namespace

std::expected<void, VaultError> sync_index(Connection& db, const BlobStore& store,
                                           const BlobHash& head, SyncStats& stats) {
  for (int attempt = 1;; ++attempt) {
    auto done = sync_once(db, store, head, stats);
    if (done || done.error().kind != VaultError::Kind::Conflict || attempt == kSyncAttempts) {
      return done;
    }
  }
}

}  // namespace vault
