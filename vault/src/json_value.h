#pragma once
// JSON values as the vault keeps fact bodies: objects keep their members in document order (a
// repeated member keeps its first position and takes its last value), integers stay integers.

#include <tsl/ordered_map.h>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace simdjson::dom {
class element;
class parser;
}  // namespace simdjson::dom

namespace vault {

struct JsonValue;
using JsonArray = std::vector<JsonValue>;
using JsonObject =
    tsl::ordered_map<std::string, JsonValue, std::hash<std::string>, std::equal_to<std::string>,
                     std::allocator<std::pair<std::string, JsonValue>>,
                     std::vector<std::pair<std::string, JsonValue>>>;

struct JsonValue {
  // Fact bodies hold no `double`; a body read back from a hand-edited index may.
  std::variant<std::nullptr_t, bool, std::int64_t, std::uint64_t, double, std::string, JsonArray,
               JsonObject>
      value;
};

// The deepest nesting the JSON reader accepts; deeper documents fail to parse.
inline constexpr std::size_t kMaxJsonDepth = 1024;

// Converts a parsed element. When `first_float` is given, the conversion stops at the first
// non-integer number (depth first, members and elements in order) and stores its text as the
// JSON reader prints it there; the returned value is then incomplete.
[[nodiscard]] JsonValue json_from_element(const simdjson::dom::element& element,
                                          std::string* first_float = nullptr);

// Compact JSON: no blanks, members in order, integers in decimal.
[[nodiscard]] std::string to_compact_json(const JsonObject& object);
void write_compact_json(std::string& out, const JsonValue& value);

// Appends `element` as compact JSON straight from the parsed document, exactly as
// write_compact_json of json_from_element(element) would. Returns false, leaving `out`
// incomplete, at the first non-integer number (its text stored in `*first_float` as
// json_from_element stores it) or at an object with a repeated member (whose value form keeps the
// first position and the last value, unlike its text); convert the element then.
[[nodiscard]] bool write_compact_json_direct(std::string& out,
                                             const simdjson::dom::element& element,
                                             std::string* first_float);

}  // namespace vault
