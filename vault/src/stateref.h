#pragma once
// State references: the `at` texts that name one state of the chain, and their resolution.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "vault/src/errors.h"
#include "vault/src/state.h"
#include "vault/src/vault.h"

namespace vault {

struct StateRefCurrent {
  friend bool operator==(const StateRefCurrent&, const StateRefCurrent&) = default;
};
struct StateRefRelative {
  std::uint64_t steps;
  friend bool operator==(const StateRefRelative&, const StateRefRelative&) = default;
};
struct StateRefFullHash {
  BlobHash hash;
  friend bool operator==(const StateRefFullHash&, const StateRefFullHash&) = default;
};
struct StateRefPrefix {
  std::string prefix;
  friend bool operator==(const StateRefPrefix&, const StateRefPrefix&) = default;
};
struct StateRefInstant {
  std::int64_t ns;  // since the Unix epoch, UTC
  friend bool operator==(const StateRefInstant&, const StateRefInstant&) = default;
};

using StateRef = std::variant<StateRefCurrent, StateRefRelative, StateRefFullHash, StateRefPrefix,
                              StateRefInstant>;

// "current", "~", "~n", "~+n", 64 hex digits, 8 to 63 hex digits, or an ISO-8601 instant.
// Every failure is Malformed.
[[nodiscard]] std::expected<StateRef, VaultError> parse_stateref(std::string_view text);

// The hash of the state `text` names, among the states reachable from the vault's head (a full
// hash may name any loadable state).
[[nodiscard]] std::expected<BlobHash, VaultError> resolve_stateref(Vault& vault,
                                                                   std::string_view text);

// As above, against the chain of the vault whose blob store is `store`.
[[nodiscard]] std::expected<BlobHash, VaultError> resolve_stateref(const BlobStore& store,
                                                                   std::string_view text);

}  // namespace vault
