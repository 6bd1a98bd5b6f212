/*
 * Checks the document decoders for JSON, YAML, TOML and XML, and decode_value, which applies them
 * to a value. Most tests are tables of DocCase rows run by expect_cases, which decodes each input
 * and compares it with a Value built from the short helpers below using identical. Every format is
 * also driven to the limits kMaxDocumentDepth and kMaxAliasBytes, and the tests check that the
 * decoder just accepts the input at a limit and refuses it one step beyond. The XML writer
 * append_xml is checked by decoding its output again.
 */
#include "brask/src/function/decode/decode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "brask/src/function/stdlib.h"

namespace brask {
namespace {

// Short builders for expected values, one per kind of Value, so each row reads close to the
// document it decodes; L and R take brace lists of values and record entries.
Value T(std::string s) { return Value::of_text(std::move(s)); }
Value I(int64_t i) { return Value::of_int(i); }
Value F(double d) { return Value::of_float(d); }
Value B(bool b) { return Value::of_bool(b); }
Value N() { return Value::null(); }
Value L(std::initializer_list<Value> items) { return Value::of_list(List(items)); }
Value R(std::initializer_list<RecordEntry> entries) { return Value::of_record(Record(entries)); }

// Expected instants come from the library's own parser, so the TOML rows match whatever that
// parser makes; a rejected text is reported as a failure but still yields a default Instant, so
// the table keeps running.
Instant instant_of(std::string_view text) {
  auto i = parse_instant_text(text);
  if (!i) ADD_FAILURE() << "instant text rejected: " << text;
  return i.value_or(Instant{});
}

struct DocCase {
  std::string input;
  // Empty means the decoder must refuse the input and return no value.
  std::optional<Value> expected;  // no value: the decode fails
};

// Takes any decoder of this signature; an expected failure only checks that nothing came back,
// otherwise the result must exist and be identical to the expected value, with both printed
// through literal_text on a mismatch.
void expect_cases(std::optional<Value> (*decode)(std::string_view),
                  std::initializer_list<DocCase> cases) {
  for (const DocCase& c : cases) {
    const std::optional<Value> got = decode(c.input);
    if (!c.expected) {
      // The streamed message is only evaluated when the expectation fails, which is when got holds
      // a value, so *got is read only then.
      EXPECT_FALSE(got.has_value()) << "input: " << c.input << "\ngot: " << literal_text(*got);
      continue;
    }
    // An ASSERT returns from expect_cases, so when one row fails to decode, the rows after it in
    // the same table are not run.
    ASSERT_TRUE(got.has_value()) << "input: " << c.input;
    EXPECT_TRUE(identical(*got, *c.expected))
        << "input: " << c.input << "\ngot:      " << literal_text(*got)
        << "\nexpected: " << literal_text(*c.expected);
  }
}

// Builds s n times in one reserved buffer; with n zero it gives an empty string. The depth tests
// use it for long runs of brackets and tags.
std::string repeat(std::string_view s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// ---- JSON -----------------------------------------------------------------------------------

TEST(DecodeJsonTest, Conversion) {
  // Keys keep their written order (z, a, m) and a repeated key keeps both entries; -0 is the
  // integer 0 but 1e2 is the float 100. The int64 bounds stay integers, while one past the maximum
  // becomes a float. Trailing content, single quotes and empty input are refused.
  expect_cases(decode_json,
               {
                   {R"({"a": [1, 2.5, "x"]})", R({{"a", L({I(1), F(2.5), T("x")})}})},
                   {R"({"z": 1, "a": 2, "m": 3})", R({{"z", I(1)}, {"a", I(2)}, {"m", I(3)}})},
                   {R"({"k": 1, "k": 2})", R({{"k", I(1)}, {"k", I(2)}})},
                   {"[null, true, false, -0, 1e2, \"\\u00e9\\n\"]",
                    L({N(), B(true), B(false), I(0), F(100), T("é\n")})},
                   {"9223372036854775807", I(std::numeric_limits<int64_t>::max())},
                   {"-9223372036854775808", I(std::numeric_limits<int64_t>::min())},
                   {"9223372036854775808", F(9223372036854775808.0)},
                   {"18446744073709551615", F(18446744073709551615.0)},
                   {"  \"x\"  ", T("x")},
                   {"{}", R({})},
                   {"[]", L({})},
                   {"", std::nullopt},
                   {"{\"a\": }", std::nullopt},
                   {"[1, 2", std::nullopt},
                   {"[1] [2]", std::nullopt},
                   {"{'a': 1}", std::nullopt},
               });
}

// An integer with too many digits for int64 becomes the nearest float, both positive and negative;
// 1e-400 underflows to 0. A digit string in quotes stays text, and leading zeros are refused
// however long the number.
TEST(DecodeJsonTest, IntegersBeyond64BitsBecomeFloats) {
  expect_cases(decode_json,
               {
                   {"123456789012345678901234567890", F(123456789012345678901234567890.0)},
                   {"[-123456789012345678901234567890, \"12345678901234567890123\", 1e-400]",
                    L({F(-123456789012345678901234567890.0), T("12345678901234567890123"), F(0)})},
                   {"{\"a\\\"\": 100000000000000000000000.5e1}",
                    R({{"a\"", F(1.000000000000000000000005e24)}})},
                   {"[0000000000000000000001]", std::nullopt},
                   // Negative integers just beyond int64, down to the 20-digit ones.
                   {"-9223372036854775809", F(-9223372036854775809.0)},
                   {R"({"a": -9999999999999999999})", R({{"a", F(-1e19)}})},
                   {"[-10000000000000000000, 18446744073709551616]",
                    L({F(-1e19), F(18446744073709551616.0)})},
               });
}

// Magnitudes past the double range become signed infinities, and tiny ones become signed zeros
// (-1e-400 gives -0.0). The same spellings inside strings or keys stay text, and the plain 2
// beside them stays an integer.
TEST(DecodeJsonTest, NumbersBeyondTheDoubleRangeAreInfiniteOrZero) {
  const double inf = std::numeric_limits<double>::infinity();
  expect_cases(
      decode_json,
      {
          {"1e400", F(inf)},
          {"[1e400, -1.5E+400, 1e-400, -1e-400, 2]", L({F(inf), F(-inf), F(0), F(-0.0), I(2)})},
          // Put back in place among the other numbers, strings and keys.
          {R"({"1e400": [1e999, "-1e999", 7, 1e-999, -1e999], "b": 1E999})",
           R({{"1e400", L({F(inf), T("-1e999"), I(7), F(0), F(-inf)})}, {"b", F(inf)}})},
          {"1" + std::string(400, '0'), F(inf)},
          {"[01e400]", std::nullopt},
          {"[1e400, -]", std::nullopt},
          {"[1e400 2]", std::nullopt},
      });
}

// limit brackets decode and limit + 1 do not; the same holds for objects, where each "{\"a\":"
// opens one level.
TEST(DecodeJsonTest, NestingIsLimited) {
  const size_t limit = kMaxDocumentDepth;
  EXPECT_TRUE(decode_json(repeat("[", limit) + repeat("]", limit)).has_value());
  EXPECT_FALSE(decode_json(repeat("[", limit + 1) + repeat("]", limit + 1)).has_value());
  EXPECT_FALSE(decode_json(repeat("{\"a\":", limit + 1) + "1" + repeat("}", limit + 1)));
  // A million unclosed brackets must be refused as well.
  EXPECT_FALSE(decode_json(repeat("[", 1'000'000)).has_value());
}

// ---- YAML -----------------------------------------------------------------------------------

TEST(DecodeYamlTest, CoreSchemaScalars) {
  // Core-schema scalars: three casings of null and booleans, but a mixed case such as tRue stays
  // text. 0o17 is 15 and 0x1F is 31, while 012 is decimal 12. yes, no, on, 0b1, 1_000 and 1:20
  // stay text. Values beyond int64 in any base become floats. !!int and !!float convert, !!bool x
  // and !!binary keep their text, and an unknown tag keeps the scalar as text.
  expect_cases(
      decode_yaml,
      {
          {"[~, null, Null, NULL, true, True, FALSE, tRue]",
           L({N(), N(), N(), N(), B(true), B(true), B(false), T("tRue")})},
          {"[0, -12, +7, 0o17, 0x1F, 0xff, 012]",
           L({I(0), I(-12), I(7), I(15), I(31), I(255), I(12)})},
          {"[1.5, -.5, 1e3, 2., 6.02E+23]", L({F(1.5), F(-0.5), F(1000), F(2), F(6.02e23)})},
          {"[.inf, -.Inf, +.INF]", L({F(std::numeric_limits<double>::infinity()),
                                      F(-std::numeric_limits<double>::infinity()),
                                      F(std::numeric_limits<double>::infinity())})},
          {"[yes, no, on, 0b1, 1_000, 1:20, 0o8, 0x]",
           L({T("yes"), T("no"), T("on"), T("0b1"), T("1_000"), T("1:20"), T("0o8"), T("0x")})},
          {"['1', \"true\", !!str 12, ! 3, \"\"]", L({T("1"), T("true"), T("12"), T("3"), T("")})},
          {"9223372036854775808", F(9223372036854775808.0)},
          {"0xFFFFFFFFFFFFFFFF", F(18446744073709551615.0)},
          {"[1e400, -1e400, 1e-400, -9223372036854775809, 0x1FFFFFFFFFFFFFFFF, "
           "0o7777777777777777777777]",
           L({F(std::numeric_limits<double>::infinity()),
              F(-std::numeric_limits<double>::infinity()), F(0), F(-9223372036854775809.0),
              F(36893488147419103231.0), F(73786976294838206463.0)})},
          {"[!!int '12', !!float 1, !!bool x, !!null '', !!binary aGk=, !custom 5]",
           L({I(12), F(1), T("x"), N(), T("aGk="), T("5")})},
      });
  // .NaN is checked outside the table, by its kind and with isnan; as a double, NaN compares
  // unequal to itself.
  const auto nan = decode_yaml(".NaN");
  ASSERT_TRUE(nan && nan->is(Kind::Float));
  EXPECT_TRUE(std::isnan(nan->float_value()));
}

// Scalar keys keep their source text ("1", "true", "0x10") rather than the converted value, and a
// key with no value maps to null. A literal block keeps its last newline, an empty or comment-only
// document is null, and a second document is refused.
TEST(DecodeYamlTest, Structure) {
  expect_cases(
      decode_yaml,
      {
          {"b: 1\na:\n  - x\n  - y: 2\nc:\n",
           R({{"b", I(1)}, {"a", L({T("x"), R({{"y", I(2)}})})}, {"c", N()}})},
          {"1: one\ntrue: t\n0x10: h", R({{"1", T("one")}, {"true", T("t")}, {"0x10", T("h")}})},
          {"text: |\n  line 1\n  line 2\n", R({{"text", T("line 1\nline 2\n")}})},
          {"---\na: 1\n...\n", R({{"a", I(1)}})},
          {"", N()},
          {"# only a comment\n", N()},
          {"a: 1\n---\nb: 2\n", std::nullopt},  // several documents
          {"a: [1, 2\n", std::nullopt},
          {"a: b: c", std::nullopt},
          {"? [1, 2]\n: x\n", std::nullopt},  // a key that is not a scalar
      });
}

// An alias copies the anchored value, and used as a key it takes that value's text. An unknown
// anchor, or an alias inside the node it names, is refused.
TEST(DecodeYamlTest, Aliases) {
  expect_cases(decode_yaml,
               {
                   {"a: &x [1, 2]\nb: *x\n", R({{"a", L({I(1), I(2)})}, {"b", L({I(1), I(2)})}})},
                   {"a: &k name\n*k : 3\n", R({{"a", T("name")}, {"name", I(3)}})},
                   {"a: *missing\n", std::nullopt},
                   {"a: &x [1, *x]\n", std::nullopt},  // an alias to a node still being built
               });
}

// Each level after a0 holds ten references to the level before, so the full expansion grows
// tenfold per level and must be refused rather than built.
TEST(DecodeYamlTest, HostileDocumentsFailCleanly) {
  // Nested aliases that would expand to 10^9 scalars.
  std::string laughs = "a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
  // The nine repeated "prev, " items plus the final prev make ten references on each level.
  for (int i = 1; i < 10; ++i) {
    const std::string prev = "*a" + std::to_string(i - 1);
    laughs += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [" + repeat(prev + ", ", 9) +
              prev + "]\n";
  }
  EXPECT_FALSE(decode_yaml(laughs).has_value());

  // Aliases of one large text are charged by its bytes, as values and as keys.
  const std::string big(1u << 20, 'x');
  // How many full copies of the 2^20-byte text fit within kMaxAliasBytes, rounded down; fit uses
  // decode and fit + 1 are refused.
  const size_t fit = kMaxAliasBytes / big.size();
  // Anchors big under key a, then lists n uses of the alias under key l.
  const auto aliases = [&](std::string_view use, size_t n) {
    return "a: &b " + big + "\nl:\n" + repeat(use, n);
  };
  EXPECT_TRUE(decode_yaml(aliases("- *b\n", fit)).has_value());
  EXPECT_FALSE(decode_yaml(aliases("- *b\n", fit + 1)).has_value());
  // The same budget applies when each alias is used as a record key instead of a list item.
  EXPECT_FALSE(decode_yaml("a: &b " + big + "\nm:\n" + repeat("  *b : 1\n", fit + 1)).has_value());
  // A record's keys count too.
  EXPECT_FALSE(
      decode_yaml("a: &r {" + big + ": 1}\nl: [" + repeat("*r, ", fit) + "*r]\n").has_value());

  // YAML flow sequences meet the same depth limit as JSON.
  EXPECT_TRUE(decode_yaml(repeat("[", kMaxDocumentDepth) + repeat("]", kMaxDocumentDepth)));
  EXPECT_FALSE(
      decode_yaml(repeat("[", kMaxDocumentDepth + 1) + repeat("]", kMaxDocumentDepth + 1)));
  EXPECT_FALSE(decode_yaml(repeat("[", 200'000)).has_value());
  // An alias may not carry a deep value deeper than the limit.
  const std::string deep = repeat("[", kMaxDocumentDepth - 1) + repeat("]", kMaxDocumentDepth - 1);
  EXPECT_TRUE(decode_yaml("- &d " + deep + "\n"));
  EXPECT_FALSE(decode_yaml("- &d " + deep + "\n- [*d]\n"));
}

// ---- TOML -----------------------------------------------------------------------------------

TEST(DecodeTomlTest, Conversion) {
  // Keys keep their written order within tables, [s.u] and dotted keys build nested records, and
  // [[a]] appends one record per header. The newline after the opening """ is dropped, an empty
  // document is an empty record, and a repeated key is refused. 62 binary ones give 2^62 - 1.
  expect_cases(
      decode_toml,
      {
          {"z = 1\na = \"x\"\nm = [1.5, true]\n",
           R({{"z", I(1)}, {"a", T("x")}, {"m", L({F(1.5), B(true)})}})},
          {"[t]\nb = 2\na = 1\n[s.u]\nv = 'lit'\n",
           R({{"t", R({{"b", I(2)}, {"a", I(1)}})}, {"s", R({{"u", R({{"v", T("lit")}})}})}})},
          {"p.q = 1\ninl = { y = 2, x = { w = 3 } }\n",
           R({{"p", R({{"q", I(1)}})}, {"inl", R({{"y", I(2)}, {"x", R({{"w", I(3)}})}})}})},
          {"[[a]]\nn = 1\n[[a]]\nn = 2\n", R({{"a", L({R({{"n", I(1)}}), R({{"n", I(2)}})})}})},
          {"s = \"\"\"\nmulti\nline\"\"\"\n", R({{"s", T("multi\nline")}})},
          {"big = 9223372036854775807\nhex = 0xff\n",
           R({{"big", I(std::numeric_limits<int64_t>::max())}, {"hex", I(255)}})},
          {"", R({})},
          {"a = ", std::nullopt},
          {"a = 1\na = 2\n", std::nullopt},
          {"a = 0b" + std::string(62, '1') + "\n", R({{"a", I(4611686018427387903)}})},
          {"a = -9223372036854775808\nb = 0x7fffffffffffffff\nc = 1_000\nd = 1e3\n",
           R({{"a", I(std::numeric_limits<int64_t>::min())},
              {"b", I(std::numeric_limits<int64_t>::max())},
              {"c", I(1000)},
              {"d", F(1000)}})},
          {"a = [1, 2\n", std::nullopt},
          {"[a\n", std::nullopt},
      });
}

// 99_999_999_999_999_999_999 is 1e20 - 1, whose nearest double is 1e20. 0x1 followed by sixteen
// hex zeros and 0b1 followed by 64 zeros are both 2^64. The refused rows cover a leading zero, a
// trailing or doubled underscore, a negative hex literal, a leading zero before an exponent and
// two exponents.
TEST(DecodeTomlTest, NumbersBeyondTheirRangesFollowTheOneRule) {
  const double inf = std::numeric_limits<double>::infinity();
  expect_cases(decode_toml,
               {
                   // Integers beyond int64 become the nearest float, in every base.
                   {"a = 99_999_999_999_999_999_999\n", R({{"a", F(1e20)}})},
                   {"a = -9223372036854775809\n", R({{"a", F(-9223372036854775809.0)}})},
                   {"a = [0x1_0000_0000_0000_0000]\n", R({{"a", L({F(18446744073709551616.0)})}})},
                   {"a = 0o1777777777777777777777\n", R({{"a", F(18446744073709551615.0)}})},
                   {"a = 0b1" + std::string(64, '0') + "\n", R({{"a", F(18446744073709551616.0)}})},
                   {"a = 1" + std::string(400, '0') + "\n", R({{"a", F(inf)}})},
                   // Long binary literals that fit stay integers.
                   {"a = 0b" + std::string(63, '1') + "\n", R({{"a", I(INT64_MAX)}})},
                   {"a = 0b" + std::string(70, '0') + "1\n", R({{"a", I(1)}})},
                   // Floats beyond the double range are infinite, below it zero.
                   {"a = 1e400\nb = [-1.5E+4_00, 1e-400]\nc = { d = +1e999 }\n",
                    R({{"a", F(inf)}, {"b", L({F(-inf), F(0)})}, {"c", R({{"d", F(inf)}})}})},
                   {"s = '1e400'\n\"1e400\" = 1\n", R({{"s", T("1e400")}, {"1e400", I(1)}})},
                   // Malformed literals are still refused.
                   {"a = 0999999999999999999999\n", std::nullopt},
                   {"a = 9_9999999999999999999_\n", std::nullopt},
                   {"a = -0x1_0000_0000_0000_0000\n", std::nullopt},
                   {"a = 0b1__" + std::string(64, '0') + "\n", std::nullopt},
                   {"a = 01e400\n", std::nullopt},
                   {"a = 1e400e1\n", std::nullopt},
               });
}

// Commas inside each kind of string are not separators, and a comment and a newline may appear
// between array items.
TEST(DecodeTomlTest, LongArrayLinesAndLongInlineTables) {
  expect_cases(
      decode_toml,
      {
          {"a = [\"x,y\", 'p,q', \"\"\"m,n\"\"\", [1, 2], # c\n 3]\nb = {c = [4, 5], d = 6}",
           R({{"a", L({T("x,y"), T("p,q"), T("m,n"), L({I(1), I(2)}), I(3)})},
              {"b", R({{"c", L({I(4), I(5)})}, {"d", I(6)}})}})},
      });
  // An array line of many values is read as one value per line.
  std::string line = "a = [";
  // 20,000 numbered items plus the closing 0 give the 20,001 checked below.
  for (int i = 0; i < 20'000; ++i) line += std::to_string(i) + ", ";
  line += "0]\n";
  const auto got = decode_toml(line);
  ASSERT_TRUE(got && got->is(Kind::Record));
  // The only entry of the root record is the array under key a.
  EXPECT_EQ(got->record()[0].value.list().size(), 20'001u);
  // An inline table must stay on its line; one that long is refused rather than read slowly.
  std::string table = "a = {";
  for (int i = 0; i < 100'000; ++i)
    table += "k" + std::to_string(i) + " = " + std::to_string(i) + ", ";
  table += "z = 0}\n";
  EXPECT_FALSE(decode_toml(table).has_value());
}

// Offset date-times, local date-times and local dates become instants through parse_instant_text;
// a local time without a date stays text.
TEST(DecodeTomlTest, DateTimesBecomeInstantsWhereTheParserAcceptsThem) {
  expect_cases(decode_toml,
               {
                   {"d = 1979-05-27T07:32:00Z",
                    R({{"d", Value::of_instant(instant_of("1979-05-27T07:32:00Z"))}})},
                   {"d = 1979-05-27T00:32:00.999999-07:00",
                    R({{"d", Value::of_instant(instant_of("1979-05-27T00:32:00.999999-07:00"))}})},
                   {"d = 1979-05-27T07:32:00",
                    R({{"d", Value::of_instant(instant_of("1979-05-27T07:32:00"))}})},
                   {"d = 1979-05-27", R({{"d", Value::of_instant(instant_of("1979-05-27"))}})},
                   {"t = 07:32:00", R({{"t", T("07:32:00")}})},
                   {"t = 00:32:00.5", R({{"t", T("00:32:00.5")}})},
               });
}

TEST(DecodeTomlTest, NestingIsLimitedBeforeParsing) {
  const size_t limit = kMaxDocumentDepth;
  // The root table is one level, so an array value can open limit - 1 brackets.
  EXPECT_TRUE(decode_toml("a = " + repeat("[", limit - 1) + repeat("]", limit - 1)));
  EXPECT_FALSE(decode_toml("a = " + repeat("[", limit) + repeat("]", limit)));
  // Nesting through arrays, inline tables, dotted keys in a line, in a table header and inside an
  // inline table is counted; a million of each is refused.
  EXPECT_FALSE(decode_toml("a = " + repeat("[", 1'000'000)));
  EXPECT_FALSE(decode_toml("a = " + repeat("{b = ", 1'000'000)));
  EXPECT_FALSE(decode_toml(repeat("k.", 1'000'000) + "k = 1\n"));
  EXPECT_FALSE(decode_toml("[" + repeat("k.", 1'000'000) + "k]\n"));
  EXPECT_FALSE(decode_toml("a = {" + repeat("k.", 1'000'000) + "k = 1}\n"));
  // Brackets and dots inside strings and comments do not count.
  const std::string noise = repeat("[{.", 1000);
  EXPECT_TRUE(decode_toml("a = \"" + noise + "\"\nb = '" + noise + "'\n# " + noise +
                          "\nc = \"\"\"\n" + noise + "\"\"\"\n\"" + noise + "\" = 1\n"));
  // Many wide dotted keys and many floats are not depth.
  std::string wide = "x = [" + repeat("1.5, ", 2000) + "1.5]\n";
  for (int i = 0; i < 500; ++i) wide += "t" + std::to_string(i) + ".a.b = 1\n";
  EXPECT_TRUE(decode_toml(wide));
}

TEST(DecodeTomlTest, IllFormedUtf8FailsCleanly) {
  // Ill-formed bytes in literal strings (keys and values), basic strings and comments.
  for (const char* text : {"a = '\xff'\n", "[t]\n'\xd9\xd9' = 1\n", "a = \"\xc3\"\n",
                           "a = 1 # \x80\n", "a = '''\n\xed\xa0\x80'''\n"}) {
    // Every text is refused as a whole; no partial document comes back.
    EXPECT_FALSE(decode_toml(text).has_value()) << text;
  }
}

// ---- XML ------------------------------------------------------------------------------------

TEST(DecodeXmlTest, Conversion) {
  // The root element's name is dropped: attributes become "@name" entries, repeated children
  // gather into a list and text beside children goes under "#text". An element holding only text
  // becomes that text, and an empty one becomes "". Predefined and numeric references are decoded,
  // but &nbsp; and &#0; are refused, as is a second root. Whitespace between children is dropped,
  // and prefixes are kept as written.
  expect_cases(
      decode_xml,
      {
          {R"(<a x="1"><b>2</b><b>3</b>t</a>)",
           R({{"@x", T("1")}, {"b", L({T("2"), T("3")})}, {"#text", T("t")}})},
          {"<a/>", T("")},
          {"<a>1</a><c/>", std::nullopt},
          {"<a>1</a><a>2</a>", std::nullopt},
          {"", std::nullopt},
          {"<a>x &lt;&gt;&amp;&apos;&quot; &#233;&#x41;</a>", T("x <>&'\" éA")},
          {R"(<a q="&lt;&#x41;"/>)", R({{"@q", T("<A")}})},
          {"<a><![CDATA[<raw>]]></a>", T("<raw>")},
          {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<!-- c -->\n<a>é<?pi x?></a>\n",
           T("é")},
          {"<a>\n  <b>1</b>\n  <c/>\n  <b>2</b>\n</a>",
           R({{"b", L({T("1"), T("2")})}, {"c", T("")}})},
          {"<a><b><c>1</c></b><b/></a>", R({{"b", L({R({{"c", T("1")}}), T("")})}})},
          {R"(<a y="2" x="1"><y>3</y></a>)", R({{"@y", T("2")}, {"@x", T("1")}, {"y", T("3")}})},
          {"<ns:a xmlns:ns=\"u\"><ns:b>1</ns:b></ns:a>",
           R({{"@xmlns:ns", T("u")}, {"ns:b", T("1")}})},
          {"<a><b></a>", std::nullopt},
          {"<a>", std::nullopt},
          {"<a>&nbsp;</a>", std::nullopt},
          {"<a>&#0;</a>", std::nullopt},
          {"text", std::nullopt},
      });
}

// Entities in the document type declaration are never expanded: a reference to one is refused in
// text, attributes, attribute defaults and other entities, while the declarations alone are
// skipped. In the row expecting "&e; <y>&", CDATA keeps &e; literally while the comment and
// processing instruction are dropped. A quoted "]>" inside the declaration does not end it.
TEST(DecodeXmlTest, EntitiesAreNeverExpanded) {
  expect_cases(
      decode_xml,
      {
          {"<!DOCTYPE a [<!ELEMENT a ANY>]><a>1</a>", T("1")},
          {"<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", std::nullopt},
          {"<!DOCTYPE a SYSTEM \"file:///etc/passwd\"><a>&ext;</a>", std::nullopt},
          {"<!DOCTYPE a [<!ENTITY ext SYSTEM \"file:///etc/passwd\">]><a>&ext;</a>", std::nullopt},
          // Declarations alone are ignored; references are refused wherever they would be read.
          {"<!DOCTYPE a [<!ENTITY e \"x\">]><a>y</a>", T("y")},
          {"<!DOCTYPE a [<!ENTITY ext SYSTEM \"file:///etc/passwd\">]><a>1</a>", T("1")},
          {"<!DOCTYPE a [<!ENTITY % p \"x\"><!ENTITY n SYSTEM \"u\" NDATA gif>]><a>1</a>", T("1")},
          {"<!DOCTYPE a [<!ENTITY e \"x\">]><a q=\"&e;\">y</a>", std::nullopt},
          {"<!DOCTYPE a [<!ENTITY e \"x\"><!ATTLIST a q CDATA \"&e;\">]><a>y</a>", std::nullopt},
          {"<!DOCTYPE a [<!ENTITY e \"x\"><!ENTITY f \"&e;\">]><a><b/>&f;</a>", std::nullopt},
          {"<!DOCTYPE a [<!ENTITY e \"x\"><!ENTITY f \"&e;&e;\"><!-- &e; --><?p &e;?>]>"
           "<a><!-- &e; --><![CDATA[&e;]]><?pi &e;?> &lt;y&gt;&#38;</a>",
           T("&e; <y>&")},
          {"<!DOCTYPE a SYSTEM \"]>&e;\" [<!ENTITY e \"x\"><!ATTLIST a q CDATA '\"&gt;'>]>"
           "<a x='\"&gt;&amp;'>y</a>",
           R({{"@x", T("\">&")}, {"#text", T("y")}})},
          // Parameter entities are never read, and what they would declare stays undeclared.
          {"<!DOCTYPE a [<!ENTITY % p SYSTEM \"http://x/\"> %p;]><a/>", T("")},
          {"<!DOCTYPE a [<!ENTITY % p \"<!ENTITY e 'x'>\"> %p;]><a>&e;</a>", std::nullopt},
          // Attribute defaults of the document type declaration are not applied.
          {"<!DOCTYPE a [<!ATTLIST a d CDATA \"def\">]><a>1</a>", T("1")},
      });
  // Ten entities, each holding ten references to the one before.
  std::string laughs = "<!DOCTYPE l [<!ENTITY l0 \"lol\">";
  for (int i = 1; i < 10; ++i) {
    laughs += "<!ENTITY l" + std::to_string(i) + " \"" +
              repeat("&l" + std::to_string(i - 1) + ";", 10) + "\">";
  }
  // The same references are refused in text, in an attribute and in an attribute default, while
  // the same declaration with no reference decodes.
  EXPECT_FALSE(decode_xml(laughs + "]><l>&l9;</l>").has_value());
  EXPECT_FALSE(decode_xml(laughs + "]><l a=\"&l9;\"/>").has_value());
  EXPECT_FALSE(decode_xml(laughs + "<!ATTLIST l a CDATA \"&l9;\">]><l/>").has_value());
  EXPECT_TRUE(identical(*decode_xml(laughs + "]><l>lol</l>"), T("lol")));
}

TEST(DecodeXmlTest, NestingIsLimited) {
  EXPECT_FALSE(decode_xml(repeat("<a>", 1'000'000)).has_value());
  EXPECT_FALSE(decode_xml(repeat("<a>", 100'000) + repeat("</a>", 100'000)).has_value());
  // A repeated child adds a list level between records: n levels of <a><a/>... nest 2n - 1
  // containers deep.
  const size_t n = kMaxDocumentDepth / 2;
  EXPECT_TRUE(decode_xml(repeat("<a><a/>", n) + repeat("</a>", n)));
  EXPECT_FALSE(decode_xml(repeat("<a><a/>", n + 1) + repeat("</a>", n + 1)));
}

// Names c0 to c999 each appear three times (i, i + 1000, i + 2000), so the root record has 1000
// entries in first-seen order, and c999 lists 999, 1999 and 2999.
TEST(DecodeXmlTest, ManyDistinctChildren) {
  std::string doc = "<r>";
  for (int i = 0; i < 3000; ++i)
    doc += "<c" + std::to_string(i % 1000) + ">" + std::to_string(i) + "</c" +
           std::to_string(i % 1000) + ">";
  doc += "</r>";
  const auto got = decode_xml(doc);
  ASSERT_TRUE(got && got->is(Kind::Record));
  ASSERT_EQ(got->record().size(), 1000u);
  EXPECT_EQ(got->record()[999].name, "c999");
  EXPECT_TRUE(identical(got->record()[999].value, L({T("999"), T("1999"), T("2999")})));
}

TEST(DecodeXmlTest, RoundTripsThroughTheXmlWriter) {
  // The writer drops the root element's name; everything below it survives the round trip.
  const struct {
    std::string doc;
    std::string written;
  } cases[] = {
      {R"(<a x="1">t</a>)", R"(<item x="1">t</item>)"},
      {R"(<a x="&lt;&amp;"><b>2</b><b>3</b><c><d>4</d></c>t</a>)",
       R"(<item x="&lt;&amp;"><b>2</b><b>3</b><c><d>4</d></c>t</item>)"},
      {"<a>x &amp; y</a>", "<item>x &amp; y</item>"},
  };
  for (const auto& c : cases) {
    const auto value = decode_xml(c.doc);
    ASSERT_TRUE(value.has_value()) << c.doc;
    std::string out;
    // The value is written under the element name "item", with special characters escaped again in
    // attributes and text.
    append_xml(out, *value, "item");
    EXPECT_EQ(out, c.written) << c.doc;
    // Decoding the written text must give the same value back.
    EXPECT_TRUE(identical(*decode_xml(out), *value)) << c.doc;
  }
}

// ---- decode over values ---------------------------------------------------------------------

TEST(DecodeValueTest, ReadsTheDisplayTextOfTheTopic) {
  // A text topic is decoded in the given format; the integer 42 yields 42 under both JSON and
  // YAML. A failed decode gives null, unlike <a/>, which gives empty text.
  EXPECT_TRUE(identical(decode_value(T(R"({"a": [1, 2.5, "x"]})"), DecodeFormat::Json),
                        R({{"a", L({I(1), F(2.5), T("x")})}})));
  EXPECT_TRUE(identical(decode_value(I(42), DecodeFormat::Json), I(42)));
  EXPECT_TRUE(identical(decode_value(I(42), DecodeFormat::Yaml), I(42)));
  EXPECT_TRUE(decode_value(T("{"), DecodeFormat::Json).is_null());
  EXPECT_TRUE(decode_value(T("<a>"), DecodeFormat::Xml).is_null());
  EXPECT_TRUE(decode_value(T("a ="), DecodeFormat::Toml).is_null());
  EXPECT_TRUE(identical(decode_value(T("<a/>"), DecodeFormat::Xml), T("")));
}

}  // namespace
}  // namespace brask
