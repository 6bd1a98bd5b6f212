/*
 * Checks that element text escapes only the five markup characters, while attribute values also
 * write tab, newline and CR as character references and turn NUL and other C0 controls into
 * U+FFFD, leaving DEL alone.
 */
#include "base/src/xml_escape.h"

#include <gtest/gtest.h>

#include <string>

namespace base {
namespace {

TEST(XmlEscape, MarkupEverywhereControlsOnlyInAttributeValues) {
  struct Case {
    std::string_view in, escaped, attribute;
  };
  const Case cases[] = {
      {"plain é", "plain é", "plain é"},
      {"a&b<c>\"d'", "a&amp;b&lt;c&gt;&quot;d&apos;", "a&amp;b&lt;c&gt;&quot;d&apos;"},
      {"\t\n\r", "\t\n\r", "&#9;&#10;&#13;"},
      {std::string_view("\0\x1f\x7f", 3), std::string_view("\0\x1f\x7f", 3),
       "\xEF\xBF\xBD\xEF\xBF\xBD\x7f"},
  };
  for (const auto& c : cases) {
    // Starting from "<" shows both functions append to the string.
    std::string escaped = "<", attribute = "<";
    append_xml_escaped(escaped, c.in);
    append_xml_attribute_value(attribute, c.in);
    EXPECT_EQ(escaped, "<" + std::string(c.escaped));
    EXPECT_EQ(attribute, "<" + std::string(c.attribute));
  }
}

}  // namespace
}  // namespace base
