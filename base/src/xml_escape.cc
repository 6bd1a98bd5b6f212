#include "base/src/xml_escape.h"

namespace base {

namespace {

// The replacement of a markup character, or empty when `c` is not one.
std::string_view markup_reference(char c) {
  switch (c) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '"':
      return "&quot;";
    case '\'':
      return "&apos;";
    default:
      return {};
  }
}

std::string_view control_reference(char c) {
  switch (c) {
    case '\t':
      return "&#9;";
    case '\n':
      return "&#10;";
    case '\r':
      return "&#13;";
    default:
      return static_cast<unsigned char>(c) < 0x20 ? "\xEF\xBF\xBD" : std::string_view();
  }
}

void append_escaped(std::string& out, std::string_view text, bool attribute) {
  std::size_t run = 0;  // start of the pending run of bytes copied as they are
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::string_view replacement = markup_reference(text[i]);
    if (replacement.empty() && attribute) replacement = control_reference(text[i]);
    if (replacement.empty()) continue;
    out.append(text.data() + run, i - run);
    out += replacement;
    run = i + 1;
  }
  out.append(text.data() + run, text.size() - run);
}

}  // namespace

void append_xml_escaped(std::string& out, std::string_view text) {
  append_escaped(out, text, false);
}

void append_xml_attribute_value(std::string& out, std::string_view text) {
  append_escaped(out, text, true);
}

}  // namespace base
