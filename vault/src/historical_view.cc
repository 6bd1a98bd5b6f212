#include "vault/src/historical_view.h"

#include "vault/src/index.h"

namespace vault {

std::expected<HistoricalView, VaultError> open_historical_view(const Vault& vault,
                                                               const BlobHash& state) {
  auto db = Connection::open(":memory:");
  if (!db) return std::unexpected(std::move(db.error()));
  if (auto ok = prepare_schema(*db, false); !ok) return std::unexpected(std::move(ok.error()));
  const BlobStore& store = vault.blob_store();
  auto chain = walk_chain(store, state);
  if (!chain) return std::unexpected(std::move(chain.error()));
  SyncStats stats;
  for (auto link = chain->rbegin(); link != chain->rend(); ++link) {
    if (auto ok = apply_state(*db, store, link->hash, link->state, stats); !ok) {
      return std::unexpected(std::move(ok.error()));
    }
  }
  return HistoricalView(std::move(*db), store, state);
}

}  // namespace vault
