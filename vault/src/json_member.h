#pragma once
// Parsing and member lookup of JSON documents, shared by the state and fact blob readers.

#include <simdjson.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace vault {

// Parses `bytes` as one JSON document into `root`, which lives in `parser` until its next parse.
// An integer beyond the 64-bit ranges is valid JSON that the reader cannot hold as an integer:
// it is read as the floating-point number nearest to it, so that it is a wrong value where an
// integer is required rather than a broken document. Numbers beyond the floating-point range
// still fail. (Defined in json_value.cc.)
[[nodiscard]] simdjson::error_code parse_json(simdjson::dom::parser& parser, std::string_view bytes,
                                              simdjson::dom::element& root);

// The value of member `key`; when the key is repeated, the last one counts.
[[nodiscard]] inline std::optional<simdjson::dom::element> member(simdjson::dom::object object,
                                                                  std::string_view key) {
  std::optional<simdjson::dom::element> found;
  for (auto field : object) {
    if (field.key == key) found = field.value;
  }
  return found;
}

// True when `value` is a signed 64-bit integer equal to `expected` (a float never is).
[[nodiscard]] inline bool is_int64_equal(const std::optional<simdjson::dom::element>& value,
                                         std::int64_t expected) {
  return value && value->type() == simdjson::dom::element_type::INT64 &&
         value->get_int64().value_unsafe() == expected;
}

}  // namespace vault
