/*
 * Turns text naming a state into a state's hash. parse_stateref sorts the text into one of five
 * forms: "current", a relative "~N", a full 64-character hash, a hash prefix of 8 to 63
 * characters, or an instant. resolve_stateref parses the text first, then reads the head. It
 * answers "current" with the head itself, checks that a full hash loads, and walks back along
 * `previous` links for a relative form. Prefixes and instants are looked up in the chain that
 * walk_chain returns from the head.
 */
#include "vault/src/stateref.h"

#include <unordered_set>

#include "base/src/error.h"
#include "base/src/hex.h"
#include "base/src/interrupt.h"
#include "vault/src/index.h"
#include "vault/src/instant.h"

namespace vault {

namespace {

// Decimal digits only: no sign, and nothing on empty input or overflow.
std::optional<std::uint64_t> parse_u64(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Guarantees value * 10 + d fits: "18446744073709551615" is accepted, while
    // "18446744073709551616" fails at its last digit, where value 1844674407370955161 exceeds (max
    // - 6) / 10 = 1844674407370955160.
    if (value > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
    value = value * 10 + d;
  }
  return value;
}

std::expected<BlobHash, VaultError> step_back(const BlobStore& store, BlobHash head,
                                              std::uint64_t steps) {
  // A hash met twice is reported as a cycle rather than walked again.
  std::unordered_set<BlobHash, blobstore::BlobHashHasher> seen;
  BlobHash current = head;
  for (std::uint64_t i = 0; i < steps; ++i) {
    // Checked on every step, so a long walk can be interrupted.
    base::poll_interrupt();
    if (!seen.insert(current).second) {
      return std::unexpected(state_chain_cycle(current));
    }
    auto state = TRY(load_state(store, current));
    // Reaching the first state before the steps run out gives chain_too_short with the requested
    // count. Zero steps returns the head without loading anything.
    if (!state.previous) {
      return std::unexpected(chain_too_short(steps));
    }
    current = *state.previous;
  }
  return current;
}

}  // namespace

std::expected<StateRef, VaultError> parse_stateref(std::string_view text) {
  if (text.empty()) return std::unexpected(not_a_stateref(text));
  if (text == "current") return StateRefCurrent{};
  if (text.starts_with('~')) {
    // A bare "~" means one step back. "~+3" equals "~3", and "~-3" fails because '-' is not a
    // digit.
    if (text == "~") return StateRefRelative{1};
    if (text == "~+" || text == "~-") {
      return std::unexpected(bad_relative_stateref(text));
    }
    std::string_view digits = text.substr(1);
    if (digits.starts_with('+')) digits.remove_prefix(1);
    auto steps = parse_u64(digits);
    if (!steps) return std::unexpected(bad_relative_stateref(text));
    return StateRefRelative{*steps};
  }
  if (base::is_lower_hex(text)) {
    if (text.size() == 64) return StateRefFullHash{blobstore::parse_hash(text).value()};
    // Hex of 1 to 7 characters, or longer than 64, is a bad prefix.
    if (text.size() >= 8 && text.size() <= 63) return StateRefPrefix{std::string(text)};
    return std::unexpected(bad_hash_prefix(text));
  }
  if (text.find('-') != std::string_view::npos) {
    // Text with a '-' is tried as an instant, and parse_instant's error is returned as is. All-hex
    // text was classified above and never reaches this check.
    auto ns = TRY(parse_instant(text));
    return StateRefInstant{ns};
  }
  return std::unexpected(not_a_stateref(text));
}

std::expected<BlobHash, VaultError> resolve_stateref(Vault& vault, std::string_view text) {
  return resolve_stateref(vault.blob_store(), text);
}

std::expected<BlobHash, VaultError> resolve_stateref(const BlobStore& store,
                                                     std::string_view text) {
  // Text that does not parse fails before the head is read.
  auto ref = TRY(parse_stateref(text));
  auto head = TRY(read_head(store));

  if (std::holds_alternative<StateRefCurrent>(ref)) return head;
  if (auto* full = std::get_if<StateRefFullHash>(&ref)) {
    // Any failure to load the state, including damage or bad JSON, is reported as not found.
    if (!load_state(store, full->hash)) {
      return std::unexpected(blob_not_found(BlobRole::State, full->hash));
    }
    return full->hash;
  }
  if (auto* relative = std::get_if<StateRefRelative>(&ref)) {
    return step_back(store, head, relative->steps);
  }

  // Prefixes and instants match only states reachable from the head.
  auto chain = TRY(walk_chain(store, head));
  if (auto* prefix = std::get_if<StateRefPrefix>(&ref)) {
    std::vector<std::string> matches;
    for (const auto& link : chain) {
      std::string hex = blobstore::hash_to_hex(link.hash);
      // Every match is collected so that an ambiguous prefix can list them all.
      if (hex.starts_with(prefix->prefix)) matches.push_back(std::move(hex));
    }
    if (matches.empty()) {
      return std::unexpected(no_state_with_prefix(prefix->prefix));
    }
    if (matches.size() > 1) {
      return std::unexpected(VaultError::ambiguous_prefix(prefix->prefix, std::move(matches)));
    }
    return blobstore::parse_hash(matches.front()).value();
  }
  const auto& instant = std::get<StateRefInstant>(ref);
  for (const auto& link : chain) {
    // The first link in the chain's order created at or before the instant wins.
    if (link.state.created_at_ns <= instant.ns) return link.hash;
  }
  return std::unexpected(no_state_at_or_before(text));
}

}  // namespace vault
