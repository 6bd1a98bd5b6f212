#pragma once
// Fact blobs: one fact about one entry, with a kind and a JSON body of integers, texts, lists and
// maps.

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

// A fact kind is two non-empty parts joined by one '/', each of ASCII letters, digits and '-'.
[[nodiscard]] bool is_valid_fact_kind(std::string_view kind);

// Parses and checks a fact blob. Every failure is Malformed.
[[nodiscard]] std::expected<FactRecord, VaultError> parse_fact(std::string_view bytes);

// As above, reusing `parser`'s buffers across many facts.
[[nodiscard]] std::expected<FactRecord, VaultError> parse_fact(simdjson::dom::parser& parser,
                                                               std::string_view bytes);

}  // namespace vault
