/*
 * Checks the text helpers: summarizing a first meaningful line, reducing HTML to plain text, and
 * cutting out a marked section.
 */
#include "kiv/src/entry_text.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

TEST(Summary, Cases) {
  const std::string eighty(80, 'x'), seventy_two(72, 'y');
  struct Case {
    std::string text, summary;
  } cases[] = {
      {eighty, std::string(72, 'x') + "\u2026"},
      {seventy_two, seventy_two},
      {"---\ntitle: x\n---\nBody here", "Body here"},
      {"---\n..a ::b\n", "---"},
      {"---\nreal line", "real line"},
      {"..tag ::cat Hello ??rest of it", "Hello"},
      {"..tag ::cat\nsecond", "second"},
      {"--", "--"},
      {"  \n\n", ""},
      {"a  b\tc", "a b c"},
      {"\u00e9" + std::string(80, 'e'), "\u00e9" + std::string(71, 'e') + "\u2026"},
  };
  for (const auto& c : cases) EXPECT_EQ(summarize_text(c.text), c.summary) << c.text;
}

TEST(Summary, HtmlReduction) {
  EXPECT_EQ(reduce_html("<p>A&amp;B</p>"), "A&B\n");
  EXPECT_EQ(reduce_html("a<br/>b<BR>c</Div>d<span>e</span>"), "a\nb\nc\nde");
  EXPECT_EQ(reduce_html("x &lt;y&gt; &quot;z&#39; <unclosed"), "x <y> \"z' ");
  // Entities decode only once.
  EXPECT_EQ(reduce_html("&amp;lt;"), "&lt;");
}

TEST(Section, Cases) {
  std::vector<std::string_view> marks = {"intro", "end"};
  // A section runs to the next listed mark, with \r\n made \n and a newline added; a mark followed
  // by a comma does not count.
  EXPECT_EQ(section_text("pre\n!!intro a\nb\r\n!!end c\nd", "intro", marks), "!!intro a\nb\n");
  EXPECT_EQ(section_text("pre\n!!intro a\nb\r\n!!end c\nd", "end", marks), "!!end c\nd\n");
  EXPECT_EQ(section_text("!!intro, x\n", "intro", marks), std::nullopt);
  EXPECT_EQ(section_text("!!intro\n!!other\n", "intro", marks), "!!intro\n!!other\n");
}

}  // namespace
}  // namespace kiv
