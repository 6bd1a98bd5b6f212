/*
 * Carries one query call from configuration to result, turning each expected failure into a
 * CallFailure with a class and a display message. run_query chains the steps in a fixed order: it
 * loads the config, opens its vault, optionally opens a historical view at a resolved state,
 * builds the arbor through that reader, pins the clock, then evaluates. The arbor reads content
 * through the reader by reference, so the reader must outlive it.
 */
#include "kiv/src/driver.h"

#include <chrono>

#include "base/src/error.h"
#include "base/src/fault.h"
#include "brask/src/value/temporal.h"
#include "kiv/src/arbor.h"
#include "kiv/src/arbor_query.h"
#include "kiv/src/errors.h"
#include "kiv/src/load.h"
#include "vault/src/historical_view.h"
#include "vault/src/stateref.h"

namespace kiv {
namespace {

std::unexpected<CallFailure> fail(FailureClass cls, std::string message) {
  return std::unexpected(CallFailure{cls, std::move(message)});
}

std::expected<void, AppError> check_protocol(const std::optional<std::string_view>& protocol) {
  if (!protocol) return std::unexpected(not_a_kiv_vault());
  // Exactly three protocol strings are accepted. A vault declaring no protocol is reported as not
  // a kiv vault rather than as unsupported.
  if (*protocol == "1.0-draft.5" || *protocol == "0.5" || *protocol == "0.4") return {};
  return std::unexpected(unsupported_protocol(*protocol));
}

}  // namespace

// A given path bypasses $KIV_CONFIG. Any config error is reported under the Config class by its
// display text.
std::expected<Config, CallFailure> resolve_config(const std::optional<std::string>& path) {
  auto config = path ? load_config_from(*path) : load_config_default();
  if (!config) return fail(FailureClass::Config, config.error().display());
  return std::move(*config);
}

CallFailure vault_open_failure(const Config& config, const vault::VaultError& error) {
  // A missing vault is named by its configured path, and every other error gets the general vault
  // translation.
  if (error.is_not_found()) return {FailureClass::Vault, no_vault_at(config.vault).display()};
  return vault_failure(error);
}

CallFailure vault_failure(const vault::VaultError& error) {
  return {FailureClass::Vault, from_vault_error(error).display()};
}

std::expected<vault::Vault, CallFailure> open_configured_vault(const Config& config,
                                                               vault::SyncObserver observer) {
  auto opened = vault::open_vault(config.vault, std::move(observer));
  if (!opened) return std::unexpected(vault_open_failure(config, opened.error()));
  return std::move(*opened);
}

std::expected<vault::BlobHash, CallFailure> resolve_at(vault::Vault& vault, const std::string& at) {
  return TRY_WITH(vault::resolve_stateref(vault, at), vault_failure);
}

std::expected<std::unique_ptr<Arbor>, CallFailure> load_arbor(vault::VaultReader& reader) {
  auto loaded = TRY_WITH(load_vault(reader), vault_failure);
  if (auto ok = check_protocol(loaded.protocol); !ok)
    return fail(FailureClass::Vault, ok.error().display());
  // The lambda captures `reader` by reference, so the reader must stay alive as long as the arbor.
  // A failed read becomes an absent value and its error detail is dropped.
  ContentReader read_content = [&reader](std::string_view entry) -> std::optional<std::string> {
    auto bytes = reader.read_entry_content(entry);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
  };
  return build_arbor(std::move(loaded), std::move(read_content), std::nullopt);
}

// The `now` text read as an instant (its offset dropped), or one read of the system clock.
std::expected<brask::Instant, CallFailure> pinned_now(const std::optional<std::string>& text) {
  if (text) {
    auto i = brask::parse_instant_text(*text);
    if (!i) return std::unexpected(bad_now_instant(*text));
    // Only the seconds and nanoseconds are kept; the remaining fields are set as for a clock
    // reading.
    return brask::Instant{i->seconds, i->nanos, false, 0};
  }
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  // A negative count would yield a negative remainder under C++ truncating division, so it faults
  // instead.
  if (ns < 0) base::fault("system clock before Unix epoch");
  // For example, 1'700'000'000'123'456'789 ns splits into 1'700'000'000 seconds and 123'456'789
  // nanoseconds.
  return brask::Instant{ns / 1'000'000'000, static_cast<uint32_t>(ns % 1'000'000'000), false, 0};
}

std::expected<QueryOutcome, CallFailure> evaluate(Arbor& arbor, const std::string& expr,
                                                  const brask::Instant& now) {
  // The instant is set before the query runs, so every now() in it yields the same value.
  arbor.set_now(now);

  // Data-aware macros expand over the arbor while the query is parsed.
  auto result = query_arbor(arbor, expr);
  if (!result) return std::unexpected(query_failure(result.error()));

  QueryOutcome out;
  out.nodes_shaped = result->nodes_shaped;
  // Nodes become display strings while the arbor is still alive; values are moved across
  // unchanged.
  if (result->nodes_shaped) {
    out.nodes.reserve(result->nodes.size());
    for (brask::NodeId n : result->nodes) out.nodes.push_back(arbor.display(n));
  } else {
    out.values = std::move(result->values);
  }
  return out;
}

std::expected<QueryOutcome, CallFailure> run_query(const QueryArgs& args) {
  auto config = TRY(resolve_config(args.config));

  vault::Vault vault = TRY(open_configured_vault(config));

  // Without `at`, the live vault itself is the reader.
  std::optional<vault::HistoricalView> view;
  if (args.at) {
    auto state = TRY(resolve_at(vault, *args.at));
    view.emplace(TRY_WITH(vault::open_historical_view(vault, state), vault_failure));
  }
  vault::VaultReader& reader = view ? static_cast<vault::VaultReader&>(*view) : vault;

  // Declared after the vault and the view, the arbor is destroyed before them, so its captured
  // reader stays valid.
  auto arbor = TRY(load_arbor(reader));

  auto now = TRY(pinned_now(args.now));

  return evaluate(*arbor, args.expr, now);
}

}  // namespace kiv
