#include "vault/src/state.h"

#include <simdjson.h>

#include "base/src/error.h"
#include "base/src/hex.h"
#include "blobstore/src/apotheca.h"
#include "vault/src/json_member.h"

namespace vault {

namespace {

// Reads blob `hash`; `what` is "state" or "fact", naming it in not-found and integrity errors.
std::expected<std::string, VaultError> load_blob(const BlobStore& store, const BlobHash& hash,
                                                 std::string_view what) {
  auto bytes = store.get(hash);
  if (bytes) return std::move(*bytes);
  std::string label = std::string(what) + " " + blobstore::hash_to_hex(hash);
  switch (bytes.error().kind) {
    case blobstore::BlobError::Kind::NotFound:
      return std::unexpected(VaultError::not_found(std::move(label)));
    case blobstore::BlobError::Kind::Integrity:
      return std::unexpected(VaultError::integrity(std::move(label)));
    default:
      return std::unexpected(VaultError::substrate(bytes.error().display()));
  }
}

}  // namespace

std::expected<BlobHash, VaultError> read_head(const BlobStore& store) {
  // 64 bytes are a head; one more tells a longer file from one of the right length.
  auto content = blobstore::read_pinax(store.root(), "head", 65);
  if (!content) {
    if (content.error().kind == blobstore::ApothecaError::Kind::NotFound) {
      return std::unexpected(VaultError::not_found("head pinax (not a vault?)"));
    }
    return std::unexpected(VaultError::substrate(content.error().display()));
  }
  auto hash = blobstore::parse_hash(*content);
  if (!hash) {
    return std::unexpected(
        VaultError::integrity("head pinax bytes are not 64 lowercase hex digits"));
  }
  return *hash;
}

std::expected<StateRecord, VaultError> parse_state(std::string_view bytes) {
  using simdjson::dom::element_type;
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  if (auto error = parse_json(parser, bytes, root)) {
    return std::unexpected(VaultError::malformed(std::string("state blob is not JSON: ") +
                                                 simdjson::error_message(error)));
  }
  if (!root.is_object())
    return std::unexpected(VaultError::malformed("state blob is not an object"));
  auto object = root.get_object().value_unsafe();

  auto type = member(object, "type");
  if (!type || !type->is_string() || type->get_string().value_unsafe() != "state") {
    return std::unexpected(VaultError::malformed("state blob: type != \"state\""));
  }
  if (!is_int64_equal(member(object, "version"), 1)) {
    return std::unexpected(VaultError::malformed("state blob: version != 1"));
  }

  StateRecord record;
  auto previous = member(object, "previous");
  if (!previous || !(previous->is_null() || previous->is_string())) {
    return std::unexpected(VaultError::malformed("state blob: missing previous"));
  }
  if (previous->is_string()) {
    auto hash = blobstore::parse_hash(previous->get_string().value_unsafe());
    if (!hash) {
      return std::unexpected(VaultError::malformed("state blob: bad previous: " +
                                                   std::string(hash.error().display())));
    }
    record.previous = *hash;
  }

  auto added = member(object, "added_facts");
  if (!added || !added->is_array()) {
    return std::unexpected(VaultError::malformed("state blob: missing added_facts"));
  }
  auto array = added->get_array().value_unsafe();
  record.added_facts.reserve(array.size());
  for (auto item : array) {
    if (!item.is_string()) {
      return std::unexpected(VaultError::malformed("state blob: non-string fact hash"));
    }
    auto hash = blobstore::parse_hash(item.get_string().value_unsafe());
    if (!hash) {
      return std::unexpected(VaultError::malformed("state blob: bad fact hash: " +
                                                   std::string(hash.error().display())));
    }
    record.added_facts.push_back(*hash);
  }

  auto created = member(object, "created_at_ns");
  if (!created || created->type() != element_type::INT64) {
    return std::unexpected(VaultError::malformed("state blob: missing created_at_ns"));
  }
  record.created_at_ns = created->get_int64().value_unsafe();
  return record;
}

std::expected<StateRecord, VaultError> load_state(const BlobStore& store, const BlobHash& hash) {
  auto bytes = TRY(load_blob(store, hash, "state"));
  return parse_state(bytes);
}

std::expected<std::string, VaultError> load_fact_bytes(const BlobStore& store,
                                                       const BlobHash& hash) {
  return load_blob(store, hash, "fact");
}

}  // namespace vault
