// JSON documents to query values, through simdjson's DOM (which validates the whole text and
// keeps member order), walked with an explicit stack.

#include <simdjson.h>

#include <new>
#include <string>
#include <vector>

#include "brask/src/decode.h"
#include "brask/src/decode_builder.h"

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

// Places a scalar, or opens a container and pushes its cursor. False when the document is too
// deep.
bool visit(dom::element element, DocumentBuilder& builder, std::vector<Cursor>& cursors) {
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
      return builder.add(Value::of_int(element.get_int64().value_unsafe()));
    case dom::element_type::UINT64:
      return builder.add(Value::of_float(static_cast<double>(element.get_uint64().value_unsafe())));
    case dom::element_type::DOUBLE:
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

// simdjson refuses integer literals beyond 64 bits, which the conversion wants as floats. This
// rewrites every integer literal of 20 digits or more outside strings with a ".0" appended, so
// that it parses as a floating-point number; no value if there is none.
std::optional<std::string> long_integers_as_floats(std::string_view text) {
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  std::string out;
  bool changed = false;
  bool in_string = false;
  size_t copied = 0;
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
    if (!is_digit(c) ||
        (i > 0 && (is_digit(text[i - 1]) || text[i - 1] == '.' || text[i - 1] == 'e' ||
                   text[i - 1] == 'E' || text[i - 1] == '+'))) {
      continue;
    }
    size_t end = i;
    while (end < text.size() && is_digit(text[end])) ++end;
    const bool integer =
        end == text.size() || (text[end] != '.' && text[end] != 'e' && text[end] != 'E');
    if (integer && end - i >= 20) {
      out.append(text.substr(copied, end - copied));
      out += ".0";
      copied = end;
      changed = true;
    }
    i = end - 1;
  }
  if (!changed) return std::nullopt;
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
  if (!parse(parser, text, root)) {
    rewritten = long_integers_as_floats(text);
    if (!rewritten || !parse(parser, *rewritten, root)) return std::nullopt;
  }

  DocumentBuilder builder;
  std::vector<Cursor> cursors;
  if (!visit(root, builder, cursors)) return std::nullopt;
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
    if (!visit(next, builder, cursors)) return std::nullopt;
  }
  return builder.finish();
}

}  // namespace brask
