/*
 * Walks the chain back from `state`, then replays it through apply_state into a fresh in-memory
 * database, the way a rebuild of the on-disk index does.
 */
#include "vault/src/historical_view.h"

#include "base/src/error.h"
#include "vault/src/index.h"

namespace vault {

std::expected<HistoricalView, VaultError> open_historical_view(const Vault& vault,
                                                               const BlobHash& state) {
  auto db = TRY(Connection::open(":memory:"));
  TRY_VOID(prepare_schema(db, false));
  const BlobStore& store = vault.blob_store();
  auto chain = TRY(walk_chain(store, state));
  SyncStats stats;
  // walk_chain lists states newest first; replaying in reverse lets each state pass apply_state's
  // predecessor check.
  for (auto link = chain.rbegin(); link != chain.rend(); ++link) {
    TRY_VOID(apply_state(db, store, link->hash, link->state, stats));
  }
  return HistoricalView(std::move(db), store, state);
}

}  // namespace vault
