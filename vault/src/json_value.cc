#include "vault/src/json_value.h"

#include <simdjson.h>

#include "base/src/json_write.h"

namespace vault {

static_assert(simdjson::DEFAULT_MAX_DEPTH == kMaxJsonDepth);

namespace {

// Recursion is bounded: the reader refuses documents nested deeper than kMaxJsonDepth.
JsonValue convert(const simdjson::dom::element& element, std::string* first_float) {
  using simdjson::dom::element_type;
  switch (element.type()) {
    case element_type::NULL_VALUE:
      return {nullptr};
    case element_type::BOOL:
      return {bool(element.get_bool().value_unsafe())};
    case element_type::INT64:
      return {element.get_int64().value_unsafe()};
    case element_type::UINT64:
      return {element.get_uint64().value_unsafe()};
    case element_type::DOUBLE:
      if (first_float != nullptr && first_float->empty()) {
        *first_float = simdjson::minify(element);
      }
      return {element.get_double().value_unsafe()};
    case element_type::STRING:
      return {std::string(element.get_string().value_unsafe())};
    case element_type::ARRAY: {
      JsonArray array;
      simdjson::dom::array source = element.get_array().value_unsafe();
      array.reserve(source.size());
      for (auto item : source) {
        array.push_back(convert(item, first_float));
        if (first_float != nullptr && !first_float->empty()) break;
      }
      return {std::move(array)};
    }
    case element_type::OBJECT: {
      JsonObject object;
      simdjson::dom::object source = element.get_object().value_unsafe();
      for (auto field : source) {
        object.insert_or_assign(std::string(field.key), convert(field.value, first_float));
        if (first_float != nullptr && !first_float->empty()) break;
      }
      return {std::move(object)};
    }
  }
  return {nullptr};
}

void write(base::JsonWriter& w, const JsonValue& value);

void write_object(base::JsonWriter& w, const JsonObject& object) {
  w.begin_object();
  for (const auto& [key, member] : object) {
    w.key(key);
    write(w, member);
  }
  w.end_object();
}

// Recursion is bounded by the depth of values built from parsed documents.
void write(base::JsonWriter& w, const JsonValue& value) {
  std::visit(
      [&w](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::nullptr_t>) {
          w.null();
        } else if constexpr (std::is_same_v<T, bool>) {
          w.boolean(v);
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          w.int64(v);
        } else if constexpr (std::is_same_v<T, std::uint64_t>) {
          w.uint64(v);
        } else if constexpr (std::is_same_v<T, double>) {
          w.number(v);
        } else if constexpr (std::is_same_v<T, std::string>) {
          w.string(v);
        } else if constexpr (std::is_same_v<T, JsonArray>) {
          w.begin_array();
          for (const auto& item : v) write(w, item);
          w.end_array();
        } else {
          write_object(w, v);
        }
      },
      value.value);
}

}  // namespace

JsonValue json_from_element(const simdjson::dom::element& element, std::string* first_float) {
  return convert(element, first_float);
}

std::string to_compact_json(const JsonObject& object) {
  std::string out;
  base::JsonWriter w(out);
  write_object(w, object);
  return out;
}

void write_compact_json(std::string& out, const JsonValue& value) {
  base::JsonWriter w(out);
  write(w, value);
}

}  // namespace vault
