#pragma once
// The vault store's error value and every text a user reads from it, kept together in
// errors.cc: the texts are part of the interface (kiv shows them inside its own messages,
// callers and tests compare them byte for byte).
//
// VaultError is the error of every vault-store operation. Its display text is the kind's fixed
// prefix followed by the detail; the details are built by the named builders below, each quoted
// in its comment. The kind factories (`VaultError::index(...)` and the others) only wrap a text
// that comes from elsewhere: SQLite's, ICU's or another library's error display.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/src/error.h"
#include "base/src/io.h"
#include "blobstore/src/blob_hash.h"
#include "blobstore/src/errors.h"

namespace vault {

struct VaultError {
  // In declaration order of their display texts.
  enum class Kind {
    NotFound,
    AmbiguousPrefix,
    Conflict,
    Malformed,
    Integrity,
    Substrate,
    Index,
    Io
  };

  Kind kind;
  std::string text;                     // the detail; the prefix for AmbiguousPrefix
  std::vector<std::string> candidates;  // AmbiguousPrefix only: matching hashes in order
  base::IoError io;                     // Io only

  static VaultError not_found(std::string text) {
    return {Kind::NotFound, std::move(text), {}, {}};
  }
  static VaultError ambiguous_prefix(std::string prefix, std::vector<std::string> candidates) {
    return {Kind::AmbiguousPrefix, std::move(prefix), std::move(candidates), {}};
  }
  static VaultError conflict() { return {Kind::Conflict, {}, {}, {}}; }
  static VaultError malformed(std::string text) {
    return {Kind::Malformed, std::move(text), {}, {}};
  }
  static VaultError integrity(std::string text) {
    return {Kind::Integrity, std::move(text), {}, {}};
  }
  static VaultError substrate(std::string text) {
    return {Kind::Substrate, std::move(text), {}, {}};
  }
  static VaultError index(std::string text) { return {Kind::Index, std::move(text), {}, {}}; }
  static VaultError io_error(base::IoError io) { return {Kind::Io, {}, {}, std::move(io)}; }

  // "not found: {}", "ambiguous prefix {}: matches {} {}", "head moved concurrently (conflict)",
  // "malformed: {}", "integrity error: {}", "substrate error: {}", "index error: {}", or the
  // operating system's text alone for Io.
  [[nodiscard]] std::string display() const;

  // True for NotFound, and for an Io failure whose operating-system error is "not found".
  [[nodiscard]] bool is_not_found() const {
    return kind == Kind::NotFound || (kind == Kind::Io && io.is_not_found());
  }
};
static_assert(base::ErrorValue<VaultError>);

// ---- state and fact blobs ----

// Which kind of blob a text names.
enum class BlobRole { State, Fact };

// A blob missing from the cella: NotFound "state {hash}" or "fact {hash}".
[[nodiscard]] VaultError blob_not_found(BlobRole role, const blobstore::BlobHash& hash);
// A blob whose bytes do not match its hash: Integrity "state {hash}" or "fact {hash}".
[[nodiscard]] VaultError blob_damaged(BlobRole role, const blobstore::BlobHash& hash);
// The rest are Malformed, "state blob ..." or "fact blob ...":
// "{role} blob is not JSON: {why}"
[[nodiscard]] VaultError blob_not_json(BlobRole role, std::string_view why);
// "{role} blob is not an object"
[[nodiscard]] VaultError blob_not_object(BlobRole role);
// "{role} blob: type != \"{role}\""
[[nodiscard]] VaultError blob_wrong_type(BlobRole role);
// "{role} blob: version != 1"
[[nodiscard]] VaultError blob_wrong_version(BlobRole role);
// "fact blob: missing kind"
[[nodiscard]] VaultError fact_missing_kind();
// "invalid fact kind: {kind}" (also for a kind asked for by a reader)
[[nodiscard]] VaultError invalid_fact_kind(std::string_view kind);
// "fact blob: bad entry id"
[[nodiscard]] VaultError fact_bad_entry_id();
// "fact blob: body is not an object"
[[nodiscard]] VaultError fact_body_not_object();
// "fact blob: non-integer number in body: {number}"
[[nodiscard]] VaultError fact_body_non_integer(std::string_view number);
// "state blob: missing previous"
[[nodiscard]] VaultError state_missing_previous();
// "state blob: bad previous: {hash error}"
[[nodiscard]] VaultError state_bad_previous(const blobstore::HashTextError& error);
// "state blob: missing added_facts"
[[nodiscard]] VaultError state_missing_added_facts();
// "state blob: non-string fact hash"
[[nodiscard]] VaultError state_fact_hash_not_text();
// "state blob: bad fact hash: {hash error}"
[[nodiscard]] VaultError state_bad_fact_hash(const blobstore::HashTextError& error);
// "state blob: missing created_at_ns"
[[nodiscard]] VaultError state_missing_created_at();

// ---- the head and the chain of states ----

// NotFound "head pinax (not a vault?)"
[[nodiscard]] VaultError head_missing();
// Integrity "head pinax bytes are not 64 lowercase hex digits"
[[nodiscard]] VaultError head_not_a_hash();
// A chain of states that comes back to `at`: Integrity "state chain cycle at {hash}".
[[nodiscard]] VaultError state_chain_cycle(const blobstore::BlobHash& at);
// NotFound "no vault at {root} (missing cella/)", with `root` as given.
[[nodiscard]] VaultError no_vault_at(std::string_view root);

// ---- state references and instants ----

// Malformed "not a stateref: {text}"
[[nodiscard]] VaultError not_a_stateref(std::string_view text);
// Malformed "bad relative stateref: {text}"
[[nodiscard]] VaultError bad_relative_stateref(std::string_view text);
// Malformed "hash prefix must be 8..=63 hex digits (or 64 for a full hash): {text}"
[[nodiscard]] VaultError bad_hash_prefix(std::string_view text);
// NotFound "chain has no {steps} predecessors"
[[nodiscard]] VaultError chain_too_short(std::uint64_t steps);
// NotFound "no state matches prefix {prefix}"
[[nodiscard]] VaultError no_state_with_prefix(std::string_view prefix);
// NotFound "no state at or before {text}"
[[nodiscard]] VaultError no_state_at_or_before(std::string_view text);
// Malformed "not an ISO-8601 date or date-time: {text}"
[[nodiscard]] VaultError not_an_instant(std::string_view text);

// ---- entries, paths and the index ----

// Malformed "not a UUID v7 entry id: {text}"
[[nodiscard]] VaultError not_an_entry_id(std::string_view text);
// Malformed "empty path"
[[nodiscard]] VaultError empty_path();
// Malformed "path contains NUL"
[[nodiscard]] VaultError path_has_nul();
// NotFound "entry {entry id}"
[[nodiscard]] VaultError no_such_entry(std::string_view entry);
// NotFound "path {path}", the path as asked for
[[nodiscard]] VaultError no_such_path(std::string_view path);
// NotFound "no content blob for entry {entry id}"
[[nodiscard]] VaultError no_content_blob(std::string_view entry);
// Index "fact body from JSON: {why}"
[[nodiscard]] VaultError stored_body_not_json(std::string_view why);
// Index "fact body is not an object"
[[nodiscard]] VaultError stored_body_not_object();
// Integrity "bad entry id in index: {error display}"
[[nodiscard]] VaultError bad_entry_id_in_index(const VaultError& error);
// Integrity "bad blob hash in index: {hash error}"
[[nodiscard]] VaultError bad_blob_hash_in_index(const blobstore::HashTextError& error);
// Integrity "blob {hash} referenced by entry {entry id} is missing from the cella"
[[nodiscard]] VaultError content_blob_missing(std::string_view hash, std::string_view entry);
// Integrity "blob {hash}", for a content blob whose bytes do not match its hash
[[nodiscard]] VaultError content_blob_damaged(std::string_view hash);

}  // namespace vault
