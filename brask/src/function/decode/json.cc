// JSON documents to query values, through simdjson's DOM (which validates the whole text and
// keeps member order), walked with an explicit stack.

#include <simdjson.h>

#include <cmath>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "brask/src/function/decode/builder.h"
#include "brask/src/function/decode/decode.h"

namespace brask {

namespace {

namespace dom = simdjson::dom;

// Where the walk stands inside one open array or object.
struct Cursor {
  bool is_object = false;
  dom::array::iterator array_at{};
  dom::array::iterator array_end{};
  dom::object::iterator object_at{};
  dom::object::iterator object_end{};
};

// Numbers that the reader cannot hold, each with its value, by the number's position among all
// numbers of the document (in document order, which is the walk's order).
struct NumberOverrides {
  std::vector<std::pair<size_t, double>> values;
  size_t next = 0;  // the next entry of `values` to place
  size_t seen = 0;  // numbers walked so far

  // The value of the number being walked, when it is one of the overridden ones.
  std::optional<double> take() {
    const size_t at = seen++;
    if (next < values.size() && values[next].first == at) return values[next++].second;
    return std::nullopt;
  }
};

// Places a scalar, or opens a container and pushes its cursor. False when the document is too
// deep.
bool visit(dom::element element, DocumentBuilder& builder, std::vector<Cursor>& cursors,
           NumberOverrides& overrides) {
  switch (element.type()) {
    case dom::element_type::ARRAY: {
      if (!builder.open_list()) return false;
      const dom::array array = element.get_array().value_unsafe();
      Cursor& cursor = cursors.emplace_back();
      cursor.array_at = array.begin();
      cursor.array_end = array.end();
      return true;
    }
    case dom::element_type::OBJECT: {
      if (!builder.open_record()) return false;
      const dom::object object = element.get_object().value_unsafe();
      Cursor& cursor = cursors.emplace_back();
      cursor.is_object = true;
      cursor.object_at = object.begin();
      cursor.object_end = object.end();
      return true;
    }
    case dom::element_type::INT64:
      if (auto d = overrides.take()) return builder.add(Value::of_float(*d));
      return builder.add(Value::of_int(element.get_int64().value_unsafe()));
    case dom::element_type::UINT64:
      if (auto d = overrides.take()) return builder.add(Value::of_float(*d));
      return builder.add(Value::of_float(static_cast<double>(element.get_uint64().value_unsafe())));
    case dom::element_type::DOUBLE:
      if (auto d = overrides.take()) return builder.add(Value::of_float(*d));
      return builder.add(Value::of_float(element.get_double().value_unsafe()));
    case dom::element_type::STRING:
      return builder.add(Value::of_text(std::string(element.get_string().value_unsafe())));
    case dom::element_type::BOOL:
      return builder.add(Value::of_bool(element.get_bool().value_unsafe()));
    case dom::element_type::NULL_VALUE:
      return builder.add(Value::null());
  }
  return false;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][-+]?[0-9]+)?, and whether it is an integer (no fraction, no
// exponent).
bool is_json_number(std::string_view s, bool& integer) {
  size_t i = 0;
  auto digits = [&] {
    const size_t from = i;
    while (i < s.size() && is_digit(s[i])) ++i;
    return i - from;
  };
  if (i < s.size() && s[i] == '-') ++i;
  if (i < s.size() && s[i] == '0') {
    ++i;
  } else if (digits() == 0) {
    return false;
  }
  integer = true;
  if (i < s.size() && s[i] == '.') {
    ++i;
    integer = false;
    if (digits() == 0) return false;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    integer = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == s.size();
}

// An integer literal within the int64 or uint64 range, which the reader holds itself.
bool fits_64_bits(std::string_view s) {
  const bool negative = s[0] == '-';
  if (negative) s.remove_prefix(1);
  unsigned __int128 magnitude = 0;
  for (char c : s) {
    magnitude = magnitude * 10 + static_cast<unsigned>(c - '0');
    if (magnitude > UINT64_MAX) return false;
  }
  return negative ? magnitude <= static_cast<unsigned __int128>(INT64_MAX) + 1 : true;
}

// The reader refuses numbers it cannot hold: integers beyond 64 bits (signed below zero,
// unsigned above) and numbers beyond the double range, all of which the conversion wants as
// the nearest float. This replaces each such number outside strings with 0 and notes its value
// for the walk to put back; no value if there is none.
std::optional<std::string> numbers_out_of_range(std::string_view text, NumberOverrides& overrides) {
  auto in_number = [](char c) {
    return is_digit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
  };
  std::string out;
  bool in_string = false;
  size_t copied = 0;
  size_t numbers = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
      continue;
    }
    if (!is_digit(c) && c != '-') continue;
    // Outside strings, a run of number characters is one number of a well-formed document; a
    // run that is not one makes the document fail however it is rewritten.
    size_t end = i;
    while (end < text.size() && in_number(text[end])) ++end;
    const std::string_view token = text.substr(i, end - i);
    const size_t ordinal = numbers++;
    i = end - 1;
    bool integer = false;
    if (!is_json_number(token, integer)) continue;
    if (integer && fits_64_bits(token)) continue;
    const std::optional<double> value = parse_float(token);
    if (!value || (!integer && std::isfinite(*value))) continue;
    out.append(text.substr(copied, static_cast<size_t>(token.data() - text.data()) - copied));
    out += '0';
    copied = end;
    overrides.values.emplace_back(ordinal, *value);
  }
  if (overrides.values.empty()) return std::nullopt;
  out.append(text.substr(copied));
  return out;
}

// False when the text is not a document within the limits. Running out of memory is not an
// answer about the text: it is thrown as the allocation failure it is.
bool parse(dom::parser& parser, std::string_view text, dom::element& root) {
  // simdjson gets one level of slack so that the builder's limit is the one that decides.
  simdjson::error_code error = parser.allocate(text.size(), kMaxDocumentDepth + 1);
  if (error == simdjson::SUCCESS) error = parser.parse(text.data(), text.size()).get(root);
  if (error == simdjson::MEMALLOC) throw std::bad_alloc();
  return error == simdjson::SUCCESS;
}

}  // namespace

std::optional<Value> decode_json(std::string_view text) {
  dom::parser parser;
  dom::element root;
  std::optional<std::string> rewritten;
  NumberOverrides overrides;
  if (!parse(parser, text, root)) {
    rewritten = numbers_out_of_range(text, overrides);
    if (!rewritten || !parse(parser, *rewritten, root)) return std::nullopt;
  }

  DocumentBuilder builder;
  std::vector<Cursor> cursors;
  if (!visit(root, builder, cursors, overrides)) return std::nullopt;
  while (!cursors.empty()) {
    Cursor& top = cursors.back();
    dom::element next;
    if (top.is_object) {
      if (top.object_at == top.object_end) {
        cursors.pop_back();
        builder.close();
        continue;
      }
      const dom::key_value_pair member = *top.object_at;
      ++top.object_at;
      builder.key(std::string(member.key));
      next = member.value;
    } else {
      if (top.array_at == top.array_end) {
        cursors.pop_back();
        builder.close();
        continue;
      }
      next = *top.array_at;
      ++top.array_at;
    }
    // `top` may dangle from here on: visit can grow the cursor stack.
    if (!visit(next, builder, cursors, overrides)) return std::nullopt;
  }
  return builder.finish();
}

}  // namespace brask
