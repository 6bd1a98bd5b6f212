#include "vault/src/fact.h"

#include <simdjson.h>

#include "vault/src/json_member.h"

namespace vault {

namespace {

bool is_kind_part(std::string_view part) {
  if (part.empty()) return false;
  for (char c : part) {
    bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

bool is_valid_fact_kind(std::string_view kind) {
  std::size_t slash = kind.find('/');
  if (slash == std::string_view::npos) return false;
  return is_kind_part(kind.substr(0, slash)) && is_kind_part(kind.substr(slash + 1));
}

std::expected<FactRecord, VaultError> parse_fact(std::string_view bytes) {
  simdjson::dom::parser parser;
  return parse_fact(parser, bytes);
}

std::expected<FactRecord, VaultError> parse_fact(simdjson::dom::parser& parser,
                                                 std::string_view bytes) {
  simdjson::dom::element root;
  if (auto error = parse_json(parser, bytes, root)) {
    return std::unexpected(blob_not_json(BlobRole::Fact, simdjson::error_message(error)));
  }
  if (!root.is_object()) return std::unexpected(blob_not_object(BlobRole::Fact));
  auto object = root.get_object().value_unsafe();

  auto type = member(object, "type");
  if (!type || !type->is_string() || type->get_string().value_unsafe() != "fact") {
    return std::unexpected(blob_wrong_type(BlobRole::Fact));
  }
  if (!is_int64_equal(member(object, "version"), 1)) {
    return std::unexpected(blob_wrong_version(BlobRole::Fact));
  }

  FactRecord record;
  auto kind = member(object, "kind");
  if (!kind || !kind->is_string()) {
    return std::unexpected(fact_missing_kind());
  }
  record.kind = std::string(kind->get_string().value_unsafe());
  if (!is_valid_fact_kind(record.kind)) {
    return std::unexpected(invalid_fact_kind(record.kind));
  }

  auto entry = member(object, "entry");
  std::optional<EntryId> id;
  if (entry && entry->is_string()) id = parse_entry_id(entry->get_string().value_unsafe());
  if (!id) return std::unexpected(fact_bad_entry_id());
  record.entry = *id;

  auto body = member(object, "body");
  if (!body || !body->is_object()) {
    return std::unexpected(fact_body_not_object());
  }
  std::string first_float;
  JsonValue value = json_from_element(*body, &first_float);
  if (!first_float.empty()) {
    return std::unexpected(fact_body_non_integer(first_float));
  }
  record.body = std::move(std::get<JsonObject>(value.value));
  return record;
}

}  // namespace vault
