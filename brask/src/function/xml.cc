// The XML form of values: no declaration, no white space between elements, element names
// checked (invalid ones become "item"), attribute names checked (invalid and repeated ones are
// left out), text escaped. Written with an explicit work list, so
// deeply nested values cannot exhaust the stack.

#include <unicode/uchar.h>

#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/src/utf8.h"
#include "base/src/xml_escape.h"
#include "brask/src/function/stdlib.h"

namespace brask {
namespace {

bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_name_start(char32_t c) {
  return is_ascii_letter(c) || c == '_' || u_isUAlphabetic(static_cast<UChar32>(c));
}

bool is_name_char(char32_t c) {
  if (is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':' ||
      c == '_') {
    return true;
  }
  const auto cp = static_cast<UChar32>(c);
  return u_isUAlphabetic(cp) || (U_GET_GC_MASK(cp) & U_GC_N_MASK) != 0;
}

void append_escaped_display(std::string& out, const Value& v) {
  if (v.is(Kind::Text)) {
    base::append_xml_escaped(out, v.text());
  } else {
    base::append_xml_escaped(out, display_text(v));
  }
}

// One piece of pending output.
struct Task {
  enum class Op { Write, Text, Close } op = Op::Write;
  const Value* value = nullptr;  // Write, Text
  std::string_view name;         // Write: the requested name; Close: the checked name
};

}  // namespace

std::string xml_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  base::append_xml_escaped(out, text);
  return out;
}

bool is_xml_name(std::string_view name) {
  if (name.empty()) return false;
  size_t pos = 0;
  if (!is_name_start(base::decode_utf8(name, pos))) return false;
  while (pos < name.size())
    if (!is_name_char(base::decode_utf8(name, pos))) return false;
  return true;
}

std::string_view xml_element_name(std::string_view name) {
  return is_xml_name(name) ? name : "item";
}

void append_xml(std::string& out, const Value& value, std::string_view name) {
  std::vector<Task> tasks{{Task::Op::Write, &value, name}};
  std::unordered_set<std::string_view> attributes;  // of the element being opened
  while (!tasks.empty()) {
    const Task task = tasks.back();
    tasks.pop_back();
    if (task.op == Task::Op::Close) {
      out += "</";
      out += task.name;
      out += '>';
      continue;
    }
    if (task.op == Task::Op::Text) {
      append_escaped_display(out, *task.value);
      continue;
    }
    const Value& v = *task.value;
    if (v.is(Kind::List)) {
      const List& items = v.list();
      for (auto it = items.rbegin(); it != items.rend(); ++it)
        tasks.push_back({Task::Op::Write, &*it, task.name});
      continue;
    }
    const std::string_view element = xml_element_name(task.name);
    out += '<';
    out += element;
    if (!v.is(Kind::Record)) {
      out += '>';
      append_escaped_display(out, v);
      out += "</";
      out += element;
      out += '>';
      continue;
    }
    const Record& entries = v.record();
    // Attribute names come from record keys. One that is not a valid name is left out: written
    // as it stands it could end the tag and inject markup, and no renaming of it is safe from
    // clashing with another key. A name written already is left out too, as an element cannot
    // carry one attribute twice.
    attributes.clear();
    for (const RecordEntry& e : entries) {
      if (e.name.empty() || e.name[0] != '@') continue;
      const std::string_view attribute = std::string_view(e.name).substr(1);
      if (!is_xml_name(attribute) || !attributes.insert(attribute).second) continue;
      out += ' ';
      out += attribute;
      out += "=\"";
      append_escaped_display(out, e.value);
      out += '"';
    }
    out += '>';
    tasks.push_back({Task::Op::Close, nullptr, element});
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
      if (it->name == "#text") {
        tasks.push_back({Task::Op::Text, &it->value, {}});
      } else if (it->name.empty() || it->name[0] != '@') {
        tasks.push_back({Task::Op::Write, &it->value, it->name});
      }
    }
  }
}

}  // namespace brask
