/*
 * Reads the state chain from a blob store. read_head takes the newest state's hash from the `head`
 * pinax, load_state fetches a state blob and parse_state checks its JSON shape, and
 * load_fact_bytes fetches a fact blob's bytes. Store failures go through load_blob, which maps
 * them to VaultErrors naming the blob's role. Callers can therefore tell a missing blob from a
 * damaged one.
 */
#include "vault/src/state.h"

#include <simdjson.h>

#include "base/src/error.h"
#include "base/src/hex.h"
#include "blobstore/src/apotheca.h"
#include "vault/src/json_member.h"

namespace vault {

namespace {

// Reads blob `hash`; `role` names it in not-found and integrity errors.
std::expected<std::string, VaultError> load_blob(const BlobStore& store, const BlobHash& hash,
                                                 BlobRole role) {
  auto bytes = store.get(hash);
  if (bytes) return std::move(*bytes);
  // A missing blob and one that fails its integrity check get role-specific errors; every other
  // store failure becomes a substrate error carrying the store's own text.
  switch (bytes.error().kind) {
    case blobstore::BlobError::Kind::NotFound:
      return std::unexpected(blob_not_found(role, hash));
    case blobstore::BlobError::Kind::Integrity:
      return std::unexpected(blob_damaged(role, hash));
    default:
      return std::unexpected(VaultError::substrate(bytes.error().display()));
  }
}

}  // namespace

std::expected<BlobHash, VaultError> read_head(const BlobStore& store) {
  // 64 bytes are a head; one more tells a longer file from one of the right length.
  auto content = blobstore::read_pinax(store.root(), "head", 65);
  if (!content) {
    // Only a missing `head` is reported as such; other read failures keep the store's message.
    if (content.error().kind == blobstore::ApothecaError::Kind::NotFound) {
      return std::unexpected(head_missing());
    }
    return std::unexpected(VaultError::substrate(content.error().display()));
  }
  auto hash = blobstore::parse_hash(*content);
  if (!hash) {
    // Any content parse_hash rejects gets this one error, whatever the reason.
    return std::unexpected(head_not_a_hash());
  }
  return *hash;
}

std::expected<StateRecord, VaultError> parse_state(std::string_view bytes) {
  using simdjson::dom::element_type;
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  if (auto error = parse_json(parser, bytes, root)) {
    return std::unexpected(blob_not_json(BlobRole::State, simdjson::error_message(error)));
  }
  if (!root.is_object()) return std::unexpected(blob_not_object(BlobRole::State));
  // value_unsafe is sound here because is_object was just checked.
  auto object = root.get_object().value_unsafe();

  auto type = member(object, "type");
  // `type` must be present, a string, and exactly "state".
  if (!type || !type->is_string() || type->get_string().value_unsafe() != "state") {
    return std::unexpected(blob_wrong_type(BlobRole::State));
  }
  if (!is_int64_equal(member(object, "version"), 1)) {
    return std::unexpected(blob_wrong_version(BlobRole::State));
  }

  StateRecord record;
  auto previous = member(object, "previous");
  // `previous` must be present: null marks the first state and a string gives a hash. A missing
  // member or any other type gets the same error.
  if (!previous || !(previous->is_null() || previous->is_string())) {
    return std::unexpected(state_missing_previous());
  }
  if (previous->is_string()) {
    auto hash = blobstore::parse_hash(previous->get_string().value_unsafe());
    if (!hash) {
      return std::unexpected(state_bad_previous(hash.error()));
    }
    record.previous = *hash;
  }

  auto added = member(object, "added_facts");
  if (!added || !added->is_array()) {
    return std::unexpected(state_missing_added_facts());
  }
  auto array = added->get_array().value_unsafe();
  record.added_facts.reserve(array.size());
  // The first item that is not text or not a hash stops the parse with its own error.
  for (auto item : array) {
    if (!item.is_string()) {
      return std::unexpected(state_fact_hash_not_text());
    }
    auto hash = blobstore::parse_hash(item.get_string().value_unsafe());
    if (!hash) {
      return std::unexpected(state_bad_fact_hash(hash.error()));
    }
    record.added_facts.push_back(*hash);
  }

  auto created = member(object, "created_at_ns");
  // Only simdjson's INT64 type is accepted, so a decimal, or an integer above the int64 range that
  // simdjson stores as UINT64, is rejected.
  if (!created || created->type() != element_type::INT64) {
    return std::unexpected(state_missing_created_at());
  }
  record.created_at_ns = created->get_int64().value_unsafe();
  return record;
}

std::expected<StateRecord, VaultError> load_state(const BlobStore& store, const BlobHash& hash) {
  auto bytes = TRY(load_blob(store, hash, BlobRole::State));
  // Both the read's errors and the parse's errors come back under the State role.
  return parse_state(bytes);
}

std::expected<std::string, VaultError> load_fact_bytes(const BlobStore& store,
                                                       const BlobHash& hash) {
  return load_blob(store, hash, BlobRole::Fact);
}

}  // namespace vault
