/*
 * Table-driven test of glob_match. In these cases '*' matches any run of characters, including
 * none, and every other character must match literally over the whole name.
 */
#include "brask/src/value/glob.h"

#include <gtest/gtest.h>

namespace brask {
namespace {

TEST(Glob, Matches) {
  // The rows cover repeated stars, a multibyte UTF-8 prefix, backtracking over a repeated suffix
  // ('a*c' against 'abcbc') and near-miss suffixes such as '.mdx'.
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*", "", true},
      {"*", "abc", true},
      {"a*", "abc", true},
      {"a*", "ba", false},
      {"*c", "abc", true},
      {"a*c", "ac", true},
      {"a*c", "abcbc", true},
      {"a*c", "abcb", false},
      {"*b*", "abc", true},
      {"a**b", "ab", true},
      {"é*", "épée", true},
      {"a*b*c", "aXbYbZc", true},
      {"abc", "abc", true},
      {"abc", "abcd", false},
      {"*.md", "notes.md", true},
      {"*.md", "notes.mdx", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(glob_match(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
  }
}

}  // namespace
}  // namespace brask
