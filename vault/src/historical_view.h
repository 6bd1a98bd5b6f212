#pragma once
// A historical view: the index of one past state, rebuilt in an in-memory database, read with
// the same VaultReader operations as the vault itself. Content comes from the vault's `cella/`.

#include <expected>

#include "vault/src/reader.h"
#include "vault/src/vault.h"

namespace vault {

class HistoricalView : public VaultReader {
 public:
  // The state this view shows.
  const BlobHash& state() const { return state_; }

 private:
  friend std::expected<HistoricalView, VaultError> open_historical_view(const Vault& vault,
                                                                        const BlobHash& state);
  HistoricalView(Connection db, BlobStore store, BlobHash state)
      : VaultReader(std::move(db), std::move(store)), state_(state) {}

  BlobHash state_;
};

// Replays the chain from its first state up to `state` into a fresh in-memory index. Nothing is
// written to disk; states newer than `state` are never read.
[[nodiscard]] std::expected<HistoricalView, VaultError> open_historical_view(const Vault& vault,
                                                                             const BlobHash& state);

}  // namespace vault
