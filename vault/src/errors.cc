/*
 * Builds every text a user reads from a VaultError. display puts the kind's fixed prefix before
 * the detail. Each named builder picks a kind and assembles the detail with cat, using role_word
 * wherever the text names a blob role. The builders keep no state, so the only link between them
 * and display is the kind each one chooses; bad_entry_id_in_index nests a whole other error's
 * display text inside its own detail.
 */
#include "vault/src/errors.h"

#include <initializer_list>

namespace vault {
namespace {

// Any role other than State reads "fact"; blob_wrong_type uses the word twice, once plain and once
// inside quotes.
std::string_view role_word(BlobRole role) { return role == BlobRole::State ? "state" : "fact"; }

// The pieces of a text joined.
std::string cat(std::initializer_list<std::string_view> pieces) {
  // Appends the pieces in order with no separator, so every space or colon must be passed as a
  // piece of its own; an empty list gives an empty string.
  std::string out;
  for (std::string_view piece : pieces) out += piece;
  return out;
}

}  // namespace

std::string VaultError::display() const {
  // Each case adds its kind's prefix. For AmbiguousPrefix, text holds the prefix asked for and
  // each candidate follows after one space: prefix ab12cd34 with candidates h1 and h2 shows
  // "ambiguous prefix ab12cd34: matches h1 h2", and an empty candidate list leaves the text ending
  // in "matches".
  switch (kind) {
    case Kind::NotFound:
      return "not found: " + text;
    case Kind::AmbiguousPrefix: {
      std::string out = "ambiguous prefix " + text + ": matches";
      for (const auto& c : candidates) out += " " + c;
      return out;
    }
    // Conflict carries no detail, so its text is fixed whatever the text field holds.
    case Kind::Conflict:
      return "head moved concurrently (conflict)";
    case Kind::Malformed:
      return "malformed: " + text;
    case Kind::Integrity:
      return "integrity error: " + text;
    case Kind::Substrate:
      return "substrate error: " + text;
    case Kind::Index:
      return "index error: " + text;
    // The text field is ignored here and no prefix is added; only the operating system's text is
    // shown.
    case Kind::Io:
      return io.text;
  }
  // Reached only when kind holds a value that no case names, for instance one cast from an
  // integer; the detail then shows with no prefix.
  return text;
}

// ---- state and fact blobs ----

VaultError blob_not_found(BlobRole role, const blobstore::BlobHash& hash) {
  // Gives the same detail as blob_damaged and differs only in kind, so display shows "not found:
  // fact <hex>" against "integrity error: fact <hex>".
  return VaultError::not_found(cat({role_word(role), " ", blobstore::hash_to_hex(hash)}));
}

VaultError blob_damaged(BlobRole role, const blobstore::BlobHash& hash) {
  return VaultError::integrity(cat({role_word(role), " ", blobstore::hash_to_hex(hash)}));
}

VaultError blob_not_json(BlobRole role, std::string_view why) {
  return VaultError::malformed(cat({role_word(role), " blob is not JSON: ", why}));
}

VaultError blob_not_object(BlobRole role) {
  return VaultError::malformed(cat({role_word(role), " blob is not an object"}));
}

VaultError blob_wrong_type(BlobRole role) {
  return VaultError::malformed(cat({role_word(role), " blob: type != \"", role_word(role), "\""}));
}

VaultError blob_wrong_version(BlobRole role) {
  return VaultError::malformed(cat({role_word(role), " blob: version != 1"}));
}

VaultError fact_missing_kind() { return VaultError::malformed("fact blob: missing kind"); }

VaultError invalid_fact_kind(std::string_view kind) {
  return VaultError::malformed(cat({"invalid fact kind: ", kind}));
}

VaultError fact_bad_entry_id() { return VaultError::malformed("fact blob: bad entry id"); }

VaultError fact_body_not_object() {
  return VaultError::malformed("fact blob: body is not an object");
}

VaultError fact_body_non_integer(std::string_view number) {
  return VaultError::malformed(cat({"fact blob: non-integer number in body: ", number}));
}

VaultError state_missing_previous() {
  return VaultError::malformed("state blob: missing previous");
}

VaultError state_bad_previous(const blobstore::HashTextError& error) {
  return VaultError::malformed(cat({"state blob: bad previous: ", error.display()}));
}

VaultError state_missing_added_facts() {
  return VaultError::malformed("state blob: missing added_facts");
}

VaultError state_fact_hash_not_text() {
  return VaultError::malformed("state blob: non-string fact hash");
}

VaultError state_bad_fact_hash(const blobstore::HashTextError& error) {
  return VaultError::malformed(cat({"state blob: bad fact hash: ", error.display()}));
}

VaultError state_missing_created_at() {
  return VaultError::malformed("state blob: missing created_at_ns");
}

// ---- the head and the chain of states ----

VaultError head_missing() { return VaultError::not_found("head pinax (not a vault?)"); }

VaultError head_not_a_hash() {
  return VaultError::integrity("head pinax bytes are not 64 lowercase hex digits");
}

VaultError state_chain_cycle(const blobstore::BlobHash& at) {
  return VaultError::integrity("state chain cycle at " + blobstore::hash_to_hex(at));
}

VaultError no_vault_at(std::string_view root) {
  return VaultError::not_found(cat({"no vault at ", root, " (missing cella/)"}));
}

// ---- state references and instants ----

VaultError not_a_stateref(std::string_view text) {
  return VaultError::malformed(cat({"not a stateref: ", text}));
}

VaultError bad_relative_stateref(std::string_view text) {
  return VaultError::malformed(cat({"bad relative stateref: ", text}));
}

VaultError bad_hash_prefix(std::string_view text) {
  return VaultError::malformed(
      cat({"hash prefix must be 8..=63 hex digits (or 64 for a full hash): ", text}));
}

VaultError chain_too_short(std::uint64_t steps) {
  // The count is written in decimal: steps 3 displays as "not found: chain has no 3 predecessors".
  return VaultError::not_found("chain has no " + std::to_string(steps) + " predecessors");
}

VaultError no_state_with_prefix(std::string_view prefix) {
  return VaultError::not_found(cat({"no state matches prefix ", prefix}));
}

VaultError no_state_at_or_before(std::string_view text) {
  return VaultError::not_found(cat({"no state at or before ", text}));
}

VaultError not_an_instant(std::string_view text) {
  return VaultError::malformed(cat({"not an ISO-8601 date or date-time: ", text}));
}

// ---- entries, paths and the index ----

VaultError not_an_entry_id(std::string_view text) {
  return VaultError::malformed(cat({"not a UUID v7 entry id: ", text}));
}

VaultError empty_path() { return VaultError::malformed("empty path"); }

VaultError path_has_nul() { return VaultError::malformed("path contains NUL"); }

VaultError no_such_entry(std::string_view entry) {
  return VaultError::not_found(cat({"entry ", entry}));
}

VaultError no_such_path(std::string_view path) {
  return VaultError::not_found(cat({"path ", path}));
}

VaultError no_content_blob(std::string_view entry) {
  return VaultError::not_found(cat({"no content blob for entry ", entry}));
}

VaultError stored_body_not_json(std::string_view why) {
  return VaultError::index(cat({"fact body from JSON: ", why}));
}

VaultError stored_body_not_object() { return VaultError::index("fact body is not an object"); }

VaultError bad_entry_id_in_index(const VaultError& error) {
  // The inner error's whole display, prefix included, is nested: a Malformed inner error for text
  // xyz becomes "integrity error: bad entry id in index: malformed: not a UUID v7 entry id: xyz".
  return VaultError::integrity(cat({"bad entry id in index: ", error.display()}));
}

VaultError bad_blob_hash_in_index(const blobstore::HashTextError& error) {
  return VaultError::integrity(cat({"bad blob hash in index: ", error.display()}));
}

VaultError content_blob_missing(std::string_view hash, std::string_view entry) {
  return VaultError::integrity(
      cat({"blob ", hash, " referenced by entry ", entry, " is missing from the cella"}));
}

VaultError content_blob_damaged(std::string_view hash) {
  // Shaped like blob_damaged but without a role word, so it displays as "integrity error: blob
  // <hash>".
  return VaultError::integrity(cat({"blob ", hash}));
}

}  // namespace vault
