/*
 * Keeps one vault open across calls and reuses what it built from it. current() compares the kept
 * vault's head with the head read from its blob store, and on a mismatch or failed read it
 * reopens, dropping the present arbor first. present_arbor builds the head's arbor lazily, and
 * past_arbor keeps historical views with their arbors in most-recently-used order. query, states
 * and head each begin with current(), so every call sees the head as it is now.
 */
#include "kiv/src/handle.h"

#include <unordered_set>

#include "base/src/error.h"
#include "base/src/interrupt.h"
#include "kiv/src/errors.h"
#include "vault/src/index.h"
#include "vault/src/state.h"

namespace kiv {

std::expected<std::unique_ptr<VaultHandle>, CallFailure> VaultHandle::open(
    const std::optional<std::string>& config, vault::SyncObserver observer) {
  auto resolved = TRY(resolve_config(config));
  std::unique_ptr<VaultHandle> handle(new VaultHandle(std::move(resolved)));
  handle->observer_ = std::move(observer);
  // Opening eagerly makes a vault that cannot be opened fail here rather than on the first query.
  TRY_VOID(handle->current());
  return handle;
}

std::expected<vault::Vault*, CallFailure> VaultHandle::current() {
  if (vault_) {
    // Reading the head pinax is the cheap check. When it fails, opening afresh reports what q
    // would report on this vault now.
    auto head = vault::read_head(vault_->blob_store());
    if (head && *head == vault_->head()) return vault_.get();
  }
  // The arbor of the old head goes before the new one is built, so that both are never held.
  present_.reset();
  vault_.reset();
  // observer_ is passed on every reopen, so it hears of each catch-up after the head moves.
  auto opened = TRY(open_configured_vault(config_, observer_));
  vault_ = std::make_unique<vault::Vault>(std::move(opened));
  return vault_.get();
}

std::expected<Arbor*, CallFailure> VaultHandle::present_arbor() {
  if (!present_) {
    present_ = TRY(load_arbor(*vault_));
    ++arbors_built_;
  }
  return present_.get();
}

std::expected<Arbor*, CallFailure> VaultHandle::past_arbor(const std::string& at) {
  auto state = TRY(resolve_at(*vault_, at));
  for (auto it = past_.begin(); it != past_.end(); ++it) {
    if (it->state != state) continue;
    // Moving a hit to the front keeps the list in order of use, so pop_back below drops the least
    // recently used.
    past_.splice(past_.begin(), past_, it);
    return past_.front().arbor.get();
  }
  auto owned = std::make_unique<vault::HistoricalView>(
      TRY_WITH(vault::open_historical_view(*vault_, state), vault_failure));
  auto built = TRY(load_arbor(*owned));
  ++arbors_built_;
  // With kPastArbors = 3, a fourth distinct state evicts one first, so the list never holds more
  // than three.
  if (past_.size() >= kPastArbors) past_.pop_back();
  past_.push_front(Past{state, std::move(owned), std::move(built)});
  return past_.front().arbor.get();
}

std::expected<QueryOutcome, CallFailure> VaultHandle::query(const std::string& expr,
                                                            const std::optional<std::string>& at,
                                                            const std::optional<std::string>& now) {
  // The steps and their failures in q's order: vault, state, load and protocol, now, query.
  TRY_VOID(current());
  auto arbor = TRY(at ? past_arbor(*at) : present_arbor());
  auto instant = TRY(pinned_now(now));
  return evaluate(*arbor, expr, instant);
}

std::expected<std::vector<StateSummary>, CallFailure> VaultHandle::states(
    std::optional<std::uint64_t> limit) {
  auto opened = TRY(current());
  const vault::BlobStore& store = opened->blob_store();
  std::vector<StateSummary> out;
  std::unordered_set<vault::BlobHash, blobstore::BlobHashHasher> seen;
  std::optional<vault::BlobHash> at = opened->head();
  // A limit of zero gives an empty list; no limit walks back until a state has no previous.
  while (at && (!limit || out.size() < *limit)) {
    base::poll_interrupt();
    // A hash met twice means the previous links loop; without this check an unlimited walk would
    // never end.
    if (!seen.insert(*at).second)
      return std::unexpected(vault_failure(vault::state_chain_cycle(*at)));
    auto state = TRY_WITH(vault::load_state(store, *at), vault_failure);
    out.push_back(StateSummary{*at, state.created_at_ns, state.added_facts.size()});
    at = state.previous;
  }
  return out;
}

std::expected<vault::BlobHash, CallFailure> VaultHandle::head() {
  auto opened = TRY(current());
  return opened->head();
}

}  // namespace kiv
