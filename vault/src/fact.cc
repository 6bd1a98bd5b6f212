/*
 * Checks a fact blob's JSON field by field and then hands its object body on in one of two forms.
 * parse_fact turns the body into JsonValue members for a FactRecord. parse_fact_for_index keeps
 * the simdjson body element together with a compact text of it. Both refuse a body that holds a
 * non-integer number and name the first such number. The caller's parser owns the parsed document,
 * so an IndexFact's body element stays usable only until that parser parses again.
 */
#include "vault/src/fact.h"

#include <simdjson.h>

#include "base/src/error.h"
#include "vault/src/json_member.h"

namespace vault {

namespace {

// Accepts one or more ASCII letters, digits or hyphens, so an empty part fails: "core/" and
// "/path" are both refused.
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
  // The split is at the first slash, so any later slash falls into the second part and fails
  // there: "core/path" passes, "a/b/c" does not.
  std::size_t slash = kind.find('/');
  if (slash == std::string_view::npos) return false;
  return is_kind_part(kind.substr(0, slash)) && is_kind_part(kind.substr(slash + 1));
}

// The record holds converted values rather than the element, so nothing points into this local
// parser once it is gone.
std::expected<FactRecord, VaultError> parse_fact(std::string_view bytes) {
  simdjson::dom::parser parser;
  return parse_fact(parser, bytes);
}

namespace {

struct FactHead {
  std::string kind;
  EntryId entry;
  simdjson::dom::element body;
};

// The checks of a fact blob up to its body, which is an object.
std::expected<FactHead, VaultError> parse_head(simdjson::dom::parser& parser,
                                               std::string_view bytes) {
  simdjson::dom::element root;
  // A blob with several faults reports the first one met, in this order: not JSON, not an object,
  // type, version, kind, entry, body.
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

  FactHead head;
  auto kind = member(object, "kind");
  if (!kind || !kind->is_string()) {
    return std::unexpected(fact_missing_kind());
  }
  head.kind = std::string(kind->get_string().value_unsafe());
  if (!is_valid_fact_kind(head.kind)) {
    return std::unexpected(invalid_fact_kind(head.kind));
  }

  auto entry = member(object, "entry");
  std::optional<EntryId> id;
  // A missing entry, a non-string entry and a text that parse_entry_id refuses all give the same
  // error.
  if (entry && entry->is_string()) id = parse_entry_id(entry->get_string().value_unsafe());
  if (!id) return std::unexpected(fact_bad_entry_id());
  head.entry = *id;

  auto body = member(object, "body");
  if (!body || !body->is_object()) {
    return std::unexpected(fact_body_not_object());
  }
  head.body = *body;
  return head;
}

}  // namespace

std::expected<FactRecord, VaultError> parse_fact(simdjson::dom::parser& parser,
                                                 std::string_view bytes) {
  FactHead head = TRY(parse_head(parser, bytes));
  std::string first_float;
  JsonValue value = json_from_element(head.body, &first_float);
  if (!first_float.empty()) return std::unexpected(fact_body_non_integer(first_float));
  FactRecord record;
  record.kind = std::move(head.kind);
  record.entry = head.entry;
  // The get relies on parse_head having checked that the body is an object.
  record.body = std::move(std::get<JsonObject>(value.value));
  return record;
}

std::expected<IndexFact, VaultError> parse_fact_for_index(simdjson::dom::parser& parser,
                                                          std::string_view bytes) {
  FactHead head = TRY(parse_head(parser, bytes));
  IndexFact fact;
  fact.body_text.reserve(bytes.size());
  std::string first_float;
  // The direct write fails on a non-integer number, which is reported as such, or otherwise falls
  // back to building the text through JsonValue.
  if (!write_compact_json_direct(fact.body_text, head.body, &first_float)) {
    if (!first_float.empty()) return std::unexpected(fact_body_non_integer(first_float));
    // A repeated member: the body as values keeps its first position and its last value.
    JsonValue value = json_from_element(head.body, &first_float);
    if (!first_float.empty()) return std::unexpected(fact_body_non_integer(first_float));
    fact.body_text = to_compact_json(std::get<JsonObject>(value.value));
  }
  fact.kind = std::move(head.kind);
  fact.entry = head.entry;
  fact.body = head.body.get_object().value_unsafe();
  return fact;
}

}  // namespace vault
