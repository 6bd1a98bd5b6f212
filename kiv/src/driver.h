#pragma once
// One call of q without the host: the fixed sequence of steps from configuration to evaluation.
// Everything the call creates is owned by the returned outcome or released before returning.
//
// The steps are also offered one by one, for the vault handle that keeps what the first steps
// built between calls.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/src/error.h"
#include "brask/src/value/temporal.h"
#include "brask/src/value/value.h"
#include "kiv/src/config.h"
#include "kiv/src/errors.h"
#include "vault/src/reader.h"
#include "vault/src/vault.h"

namespace kiv {

class Arbor;

// The five arguments of q, already extracted as UTF-8 text; absent means None or not given.
struct QueryArgs {
  std::string expr;
  std::optional<std::string> config;
  std::optional<std::string> profile;
  std::optional<std::string> at;
  std::optional<std::string> now;
};

// What a successful call yields before conversion to host objects: the display strings of the
// result nodes, or the result values.
struct QueryOutcome {
  bool nodes_shaped = false;
  std::vector<std::string> nodes;
  std::vector<brask::Value> values;
};

// Runs steps 2 to 11 of a call. An expected failure comes back with the exact message of the
// ValueError the host raises; a broken invariant throws base::Fault.
[[nodiscard]] std::expected<QueryOutcome, CallFailure> run_query(const QueryArgs& args);

// ---- the steps ----

// Step 2: the configuration from `path`, or by default resolution.
[[nodiscard]] std::expected<Config, CallFailure> resolve_config(
    const std::optional<std::string>& path);

// Step 3: the vault the configuration names, its index brought up to the head.
// `observer`, when given, is told how catching the index up progresses (vault::SyncObserver).
[[nodiscard]] std::expected<vault::Vault, CallFailure> open_configured_vault(
    const Config& config, vault::SyncObserver observer = {});

// The failure q reports when the vault at `config` cannot be opened (or its head read) with
// `error`.
[[nodiscard]] CallFailure vault_open_failure(const Config& config, const vault::VaultError& error);

// A vault-store failure of the later steps (state resolution, views, loading).
[[nodiscard]] CallFailure vault_failure(const vault::VaultError& error);

// Step 4: the state `at` names.
[[nodiscard]] std::expected<vault::BlobHash, CallFailure> resolve_at(vault::Vault& vault,
                                                                     const std::string& at);

// Steps 5 to 7: loads the facts through `reader`, checks the protocol and builds the arbor. The
// arbor reads entry content through `reader`, which must outlive it. Its `now` is unset.
[[nodiscard]] std::expected<std::unique_ptr<Arbor>, CallFailure> load_arbor(
    vault::VaultReader& reader);

// Step 8: the instant now() yields.
[[nodiscard]] std::expected<brask::Instant, CallFailure> pinned_now(
    const std::optional<std::string>& text);

// Steps 9 to 11 over a built arbor, with `now` as the instant now() yields.
[[nodiscard]] std::expected<QueryOutcome, CallFailure> evaluate(Arbor& arbor,
                                                                const std::string& expr,
                                                                const brask::Instant& now);

}  // namespace kiv
