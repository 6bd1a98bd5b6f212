/*
 * Checks the JSON helpers against fixed expected text: string quoting under both short-escape
 * settings, formatting of doubles, and a JsonWriter turning begin/key/value/end calls into one
 * compact nested document.
 */
#include "base/src/json_write.h"

#include <gtest/gtest.h>

#include <limits>

namespace base {
namespace {

TEST(AppendJsonString, EscapesOnlyWhatJsonRequires) {
  struct Case {
    std::string_view in;
    std::string_view out;
    // With only tab, newline and carriage return written short; empty when the same as `out`.
    std::string_view out_few_short = {};
  };
  const Case cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")", R"("\u0008\u000c\n\r\t")"},
      {std::string_view("\0\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"/ \x7f é ✓", "\"/ \x7f é ✓\""},
  };
  for (const auto& c : cases) {
    std::string out;
    append_json_string(out, c.in);
    EXPECT_EQ(out, c.out);
    out.clear();
    append_json_string(out, c.in, ShortEscapes::tab_newline_return);
    EXPECT_EQ(out, c.out_few_short.empty() ? c.out : c.out_few_short);
  }
}

TEST(AppendJsonDouble, WritesShortestRoundTripWithAFraction) {
  struct Case {
    double in;
    std::string_view out;
  };
  // Whole numbers keep a ".0", -0.0 keeps its sign, exponents carry a sign and at least two
  // digits, and infinity becomes null.
  const Case cases[] = {
      {2.5, "2.5"},
      {1.0, "1.0"},
      {-0.0, "-0.0"},
      {0.1, "0.1"},
      {1e20, "1e+20"},
      {2.5e-7, "2.5e-07"},
      {std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) {
    std::string out;
    append_json_double(out, c.in);
    EXPECT_EQ(out, c.out);
  }
}

TEST(JsonWriter, WritesCompactNestedValuesInOrder) {
  std::string out;
  JsonWriter w(out);
  w.begin_object();
  w.key("z");
  w.int64(-3);
  w.key("a");
  w.begin_array();
  w.uint64(18446744073709551615u);
  w.boolean(true);
  w.null();
  w.begin_object();
  w.end_object();
  w.begin_array();
  w.end_array();
  w.string("x");
  w.end_array();
  w.key("f");
  w.number(0.5);
  w.end_object();
  // Commas fall only between siblings, and keys stay in call order (z before a).
  EXPECT_EQ(out, R"({"z":-3,"a":[18446744073709551615,true,null,{},[],"x"],"f":0.5})");
}

}  // namespace
}  // namespace base
