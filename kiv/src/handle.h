#pragma once
// A vault kept open between queries. The handle resolves the configuration once, keeps the
// opened vault and the arbor of its head, and rebuilds them only when the head moves; arbors of
// past states (the `at` argument) are kept in a small cache keyed by the state they show. Each
// query gives exactly what one call of q with the same arguments gives, failures included.
//
// A handle is not synchronised: its owner serialises calls. A call that throws (a fault, an
// interrupt) leaves the handle usable: what it was building is dropped and what was kept stays.

#include <cstdint>
#include <expected>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kiv/src/arbor.h"
#include "kiv/src/config.h"
#include "kiv/src/driver.h"
#include "vault/src/historical_view.h"
#include "vault/src/vault.h"

namespace kiv {

// One state of the chain as Vault.states lists it.
struct StateSummary {
  vault::BlobHash hash;
  std::int64_t created_at_ns = 0;
  std::uint64_t facts = 0;  // the facts the state added
};

class VaultHandle {
 public:
  // How many arbors of past states are kept; the least recently used one goes first.
  static constexpr std::size_t kPastArbors = 3;

  // Resolves the configuration (`config` as q's argument) and opens the vault it names,
  // failing as q would on the same vault. `observer`, when given, is told how catching the
  // index up progresses, now and whenever a later call finds the head moved.
  [[nodiscard]] static std::expected<std::unique_ptr<VaultHandle>, CallFailure> open(
      const std::optional<std::string>& config, vault::SyncObserver observer = {});

  VaultHandle(const VaultHandle&) = delete;
  VaultHandle& operator=(const VaultHandle&) = delete;

  // What q(expr, at=at, now=now) with this handle's configuration gives.
  [[nodiscard]] std::expected<QueryOutcome, CallFailure> query(
      const std::string& expr, const std::optional<std::string>& at,
      const std::optional<std::string>& now);

  // The state chain from the head back, newest first, at most `limit` states.
  [[nodiscard]] std::expected<std::vector<StateSummary>, CallFailure> states(
      std::optional<std::uint64_t> limit);

  // The vault's current head.
  [[nodiscard]] std::expected<vault::BlobHash, CallFailure> head();

  [[nodiscard]] const Config& config() const { return config_; }
  // Arbors built so far, of the head and of past states; tests use it to show what was reused.
  [[nodiscard]] std::uint64_t arbors_built() const { return arbors_built_; }

 private:
  explicit VaultHandle(Config config) : config_(std::move(config)) {}

  // The opened vault, its index at the current head: the kept one while the head is where it
  // was, else opened afresh (dropping the arbor of the old head).
  [[nodiscard]] std::expected<vault::Vault*, CallFailure> current();
  [[nodiscard]] std::expected<Arbor*, CallFailure> present_arbor();
  [[nodiscard]] std::expected<Arbor*, CallFailure> past_arbor(const std::string& at);

  struct Past {
    vault::BlobHash state;
    std::unique_ptr<vault::HistoricalView> view;
    std::unique_ptr<Arbor> arbor;  // reads through `view`
  };

  Config config_;
  vault::SyncObserver observer_;
  std::unique_ptr<vault::Vault> vault_;
  std::unique_ptr<Arbor> present_;  // of vault_'s head, reads through vault_
  std::list<Past> past_;            // most recently used first
  std::uint64_t arbors_built_ = 0;
};

}  // namespace kiv
