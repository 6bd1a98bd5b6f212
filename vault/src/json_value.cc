/*
 * Converts the JSON reader's parsed elements into owned JsonValue trees and writes either form as
 * compact JSON through base::JsonWriter. convert builds the owned tree and can stop at the first
 * floating-point number. write_direct writes straight from the parsed document and returns false
 * at a float or at an object with a repeated member name, so the caller can fall back to
 * converting and writing the value form. parse_json retries a document that failed with a number
 * error after with_big_integers_as_floats rewrites its oversized integers as floats.
 */
#include "vault/src/json_value.h"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <vector>

#include "base/src/json_write.h"
#include "vault/src/json_member.h"

namespace vault {

// Ties the documented depth bound to the reader's default, so a different library default fails
// the build.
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
      // Only the first float's text is kept; the empty check stops later ones from overwriting it.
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
        // Stops at the float just recorded, returning a partial array up the chain.
        if (first_float != nullptr && !first_float->empty()) break;
      }
      return {std::move(array)};
    }
    case element_type::OBJECT: {
      JsonObject object;
      simdjson::dom::object source = element.get_object().value_unsafe();
      for (auto field : source) {
        // insert_or_assign gives a repeated name its first position and its last value.
        object.insert_or_assign(std::string(field.key), convert(field.value, first_float));
        if (first_float != nullptr && !first_float->empty()) break;
      }
      return {std::move(object)};
    }
  }
  return {nullptr};
}

// `text` with ".0" after every integer literal outside strings that fits neither a signed nor an
// unsigned 64-bit integer; empty when there is none.
std::string with_big_integers_as_floats(std::string_view text) {
  std::string out;
  size_t copied = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (in_string) {
      // A backslash skips itself and the escaped character, so an escaped quote does not end the
      // string.
      if (c == '\\') {
        i += 2;
        continue;
      }
      if (c == '"') in_string = false;
      ++i;
      continue;
    }
    if (c == '"') {
      in_string = true;
      ++i;
      continue;
    }
    // Structural characters, blanks and the letters of true, false and null are passed over and
    // stay in the uncopied span.
    if (c != '-' && (c < '0' || c > '9')) {
      ++i;
      continue;
    }
    // A number: sign, integer digits, then a fraction or exponent makes it a float.
    const bool negative = c == '-';
    if (negative) ++i;
    const size_t digits_start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    const std::string_view digits = text.substr(digits_start, i - digits_start);
    const bool is_float = i < text.size() && (text[i] == '.' || text[i] == 'e' || text[i] == 'E');
    // Consumes the rest of the number token, exponent sign included, so its digits are not scanned
    // again as a new number.
    while (i < text.size() &&
           (text[i] == '.' || text[i] == 'e' || text[i] == 'E' || text[i] == '+' ||
            text[i] == '-' || (text[i] >= '0' && text[i] <= '9'))) {
      ++i;
    }
    // Floats and a lone '-' are left as they are.
    if (is_float || digits.empty()) continue;
    // 2^64 - 1 and 2^63 have 20 and 19 digits; compare equal-length texts.
    const std::string_view limit = negative ? "9223372036854775808" : "18446744073709551615";
    // Leading zeros are dropped before comparing lengths; all zeros leave an empty value that is
    // never too big. For "18446744073709551616" (20 digits, above the unsigned limit) too_big
    // holds and the text becomes "18446744073709551616.0".
    const size_t significant = digits.find_first_not_of('0');
    const std::string_view value =
        significant == std::string_view::npos ? std::string_view() : digits.substr(significant);
    const bool too_big =
        value.size() > limit.size() || (value.size() == limit.size() && value > limit);
    if (!too_big) continue;
    // Copies everything since the last rewrite up to the end of this number's digits, then the
    // added fraction.
    out.append(text.substr(copied, digits_start + digits.size() - copied));
    out.append(".0");
    copied = digits_start + digits.size();
  }
  // Empty means no integer was rewritten, which parse_json takes as no reason to retry.
  if (out.empty()) return out;
  out.append(text.substr(copied));
  return out;
}

// Declared ahead because write and write_object call each other.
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
  // Each alternative maps to one writer call; the final branch is JsonObject, written through
  // write_object.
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

// True when a member name of `object` is repeated. Short objects, the usual ones, are compared
// pairwise in place; long ones sorted.
bool has_repeated_member(simdjson::dom::object object) {
  constexpr size_t kShort = 16;
  std::array<std::string_view, kShort> few;
  size_t count = 0;
  for (auto field : object) {
    // The seventeenth member switches to sorting every key from the start, so the pairwise work
    // never exceeds 120 comparisons.
    if (count == kShort) {
      std::vector<std::string_view> keys;
      for (auto f : object) keys.push_back(f.key);
      std::sort(keys.begin(), keys.end());
      return std::adjacent_find(keys.begin(), keys.end()) != keys.end();
    }
    for (size_t j = 0; j < count; ++j)
      if (few[j] == field.key) return true;
    few[count++] = field.key;
  }
  return false;
}

// Recursion is bounded: the reader refuses documents nested deeper than kMaxJsonDepth.
bool write_direct(base::JsonWriter& w, const simdjson::dom::element& element,
                  std::string* first_float) {
  using simdjson::dom::element_type;
  switch (element.type()) {
    case element_type::NULL_VALUE:
      w.null();
      return true;
    case element_type::BOOL:
      w.boolean(element.get_bool().value_unsafe());
      return true;
    case element_type::INT64:
      w.int64(element.get_int64().value_unsafe());
      return true;
    case element_type::UINT64:
      w.uint64(element.get_uint64().value_unsafe());
      return true;
    // Unlike convert, first_float is written without a null check, so callers must pass one; the
    // first float always ends the walk, so its text is the first.
    case element_type::DOUBLE:
      *first_float = simdjson::minify(element);
      return false;
    case element_type::STRING:
      w.string(element.get_string().value_unsafe());
      return true;
    case element_type::ARRAY: {
      simdjson::dom::array source = element.get_array().value_unsafe();
      w.begin_array();
      for (auto item : source)
        if (!write_direct(w, item, first_float)) return false;
      w.end_array();
      return true;
    }
    case element_type::OBJECT: {
      simdjson::dom::object object = element.get_object().value_unsafe();
      // Checked before the object's opening brace is written.
      if (has_repeated_member(object)) return false;
      w.begin_object();
      for (auto field : object) {
        w.key(field.key);
        if (!write_direct(w, field.value, first_float)) return false;
      }
      w.end_object();
      return true;
    }
  }
  return false;
}

}  // namespace

// Appends to `out`; on false `out` keeps whatever was written before the stop.
bool write_compact_json_direct(std::string& out, const simdjson::dom::element& element,
                               std::string* first_float) {
  base::JsonWriter w(out);
  return write_direct(w, element, first_float);
}

simdjson::error_code parse_json(simdjson::dom::parser& parser, std::string_view bytes,
                                simdjson::dom::element& root) {
  auto error = parser.parse(bytes.data(), bytes.size()).get(root);
  // Only a number error is retried; other failures and successes return at once.
  if (error != simdjson::NUMBER_ERROR) return error;
  // The reader keeps no reference to its input once the document is parsed.
  const std::string widened = with_big_integers_as_floats(bytes);
  // Nothing was widened, so the number error came from something else and stands.
  if (widened.empty()) return error;
  return parser.parse(widened.data(), widened.size()).get(root);
}

JsonValue json_from_element(const simdjson::dom::element& element, std::string* first_float) {
  return convert(element, first_float);
}

std::string to_compact_json(const JsonObject& object) {
  std::string out;
  base::JsonWriter w(out);
  write_object(w, object);
  return out;
}

// Appends to `out`, unlike to_compact_json, which starts a fresh string.
void write_compact_json(std::string& out, const JsonValue& value) {
  base::JsonWriter w(out);
  write(w, value);
}

}  // namespace vault
