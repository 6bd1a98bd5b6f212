#pragma once
// Fact blobs: one fact about one entry, with a kind and a JSON body of integers, texts, lists and
// maps.

#include <simdjson.h>

#include <expected>
#include <string>
#include <string_view>

#include "vault/src/entry_id.h"
#include "vault/src/errors.h"
#include "vault/src/json_value.h"

namespace vault {

struct FactRecord {
  std::string kind;
  EntryId entry;
  JsonObject body;  // members in blob order
};

// A fact as the index stores it: the body as compact JSON text (exactly what `to_compact_json` of
// `parse_fact`'s body gives) and as the parsed object, which lives in the parser until its next
// parse.
struct IndexFact {
  std::string kind;
  EntryId entry;
  std::string body_text;
  simdjson::dom::object body;
};

// A fact kind is two non-empty parts joined by one '/', each of ASCII letters, digits and '-'.
[[nodiscard]] bool is_valid_fact_kind(std::string_view kind);

// Parses and checks a fact blob. Every failure is Malformed.
[[nodiscard]] std::expected<FactRecord, VaultError> parse_fact(std::string_view bytes);

// As above, reusing `parser`'s buffers across many facts.
[[nodiscard]] std::expected<FactRecord, VaultError> parse_fact(simdjson::dom::parser& parser,
                                                               std::string_view bytes);

// parse_fact's checks and errors, with the body written as text straight from the parsed document
// instead of held as values.
[[nodiscard]] std::expected<IndexFact, VaultError> parse_fact_for_index(
    simdjson::dom::parser& parser, std::string_view bytes);

}  // namespace vault
