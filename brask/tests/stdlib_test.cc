/*
 * Runs the standard library's per-capsa functions and aggregates through tables of cases. Each row
 * names a function, a topic or value list, argument expressions and the wanted value. A small
 * runner calls call_per_capsa or call_aggregate and compares the result with identical(), so the
 * kind must match as well as the content. One test calls every catalog entry with awkward topics
 * and argument lists, and each such call must give exactly one value. The XML tests call
 * xml_escape, xml_element_name and append_xml directly.
 */
#include "brask/src/function/stdlib.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "brask/src/function/catalog.h"
#include "brask/src/function/text.h"
#include "brask/src/value/regex.h"

namespace brask {
namespace {

// Builders that keep the table rows short; N() is the default-constructed Value, which the rows
// use wherever a call gives no value.
Value N() { return Value(); }
Value B(bool b) { return Value::of_bool(b); }
Value I(int64_t i) { return Value::of_int(i); }
Value F(double d) { return Value::of_float(d); }
Value T(std::string s) { return Value::of_text(std::move(s)); }
Value L(List items) { return Value::of_list(std::move(items)); }
Value R(Record entries) { return Value::of_record(std::move(entries)); }
// A duration from whole seconds plus nanoseconds, with the nanoseconds defaulting to 0.
Value Dur(int64_t s, uint32_t ns = 0) { return Value::of_duration({s, ns}); }
// The parse result is dereferenced without a check, so Q may only be given text that parses as a
// quantity.
Value Q(std::string_view text) { return Value::of_quantity(*parse_quantity_text(text)); }
// Lit wraps a value as a literal argument; Topic() is a non-literal argument, which several rows
// use to show that such an argument is treated as absent.
Expr Lit(Value v) { return Expr{LiteralExpr{std::move(v)}}; }
Expr Topic() { return Expr{TopicExpr{}}; }

// The int64 extremes, used where results clamp to that range, and for abs(kMin), which stays kMin
// because its negation cannot be represented.
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// One per-capsa call: the function, the topic, the arguments after it, the single result.
struct Call {
  std::string name;
  Value topic;
  // An empty list makes the function use its default, such as the comma separator for split.
  std::vector<Expr> args;
  // Compared with identical(), so the int 3 and the float 3.0 count as different results.
  Value want;
};

// ASSERT_EQ returns from run_calls, so a call that gives more or fewer than one value skips every
// later row; got[0] is only read after that check.
void run_calls(const std::vector<Call>& calls) {
  for (const Call& c : calls) {
    std::vector<Value> got = call_per_capsa(c.name, c.topic, c.args);
    ASSERT_EQ(got.size(), 1u) << c.name;
    // Kind names are printed beside the literal text because two values of different kinds can
    // print alike.
    EXPECT_TRUE(identical(got[0], c.want))
        << c.name << "(" << literal_text(c.topic) << ") gave " << kind_name(got[0].kind()) << ' '
        << literal_text(got[0]) << ", want " << kind_name(c.want.kind()) << ' '
        << literal_text(c.want);
  }
}

// ---- text -----------------------------------------------------------------------------------

TEST(StdlibText, CaseTrimAndCounts) {
  // Non-text topics are turned into their display text first: upper of 2.5 gives "2.5", upper of
  // null gives empty text, and chars of -12 counts the three characters of "-12". Case mapping can
  // change length, as ß upper-cases to SS, and trim and wc treat ideographic, em and no-break
  // spaces as white space.
  run_calls({
      {"upper", T("héllo ß"), {}, T("HÉLLO SS")},
      {"upper", F(2.5), {}, T("2.5")},
      {"upper", N(), {}, T("")},
      {"lower", T("ΟΔΟΣ İ"), {}, T("οδος i\u0307")},  // final sigma, dotted capital I
      {"trim", T("\u3000\t a b \u00a0\n"), {}, T("a b")},
      {"trim", I(7), {}, T("7")},
      {"chars", T("héllo"), {}, I(5)},
      {"chars", T(""), {}, I(0)},
      {"chars", I(-12), {}, I(3)},
      {"wc", T("  a  b "), {}, I(2)},
      {"wc", T("a\u2003b\u3000c"), {}, I(3)},
      {"wc", T(" \t "), {}, I(0)},
      {"wc", L({T("a b"), T("c")}), {}, I(3)},  // the display text "a b, c"
  });
}

// lines breaks only at \n and \r\n: a lone \r stays in the line, a final newline adds no empty
// line, and empty text gives no lines at all. split keeps the empty pieces instead: empty text
// gives one empty piece, and an empty separator cuts around every character, so "hé" gives "",
// "h", "é", "".
TEST(StdlibText, LinesWordsSplit) {
  run_calls({
      {"lines", T("a\r\nb\n\nc\n"), {}, L({T("a"), T("b"), T(""), T("c")})},
      {"lines", T("a\rb\r"), {}, L({T("a\rb\r")})},
      {"lines", T("\n"), {}, L({T("")})},
      {"lines", T(""), {}, L({})},
      {"words",
       T(" one  two\tthree\u00a0four "),
       {},
       L({T("one"), T("two"), T("three"), T("four")})},
      {"words", T(""), {}, L({})},
      {"split", T("a,b,,c"), {}, L({T("a"), T("b"), T(""), T("c")})},
      {"split", T(",a,"), {}, L({T(""), T("a"), T("")})},
      {"split", T("a;b,c"), {Lit(T(";"))}, L({T("a"), T("b,c")})},
      {"split", T("a::b"), {Lit(T("::"))}, L({T("a"), T("b")})},
      {"split", T(""), {}, L({T("")})},
      {"split", T("hé"), {Lit(T(""))}, L({T(""), T("h"), T("é"), T("")})},
      // Only a literal text is a separator; anything else counts as absent.
      {"split", T("a,b;c"), {Topic()}, L({T("a"), T("b;c")})},
      {"split", T("a1b,c"), {Lit(I(1))}, L({T("a1b"), T("c")})},
  });
}

// Replacements use $N, ${N} and ${name}. A bare $ followed by a name takes the longest run of name
// characters. A group that is missing or did not take part expands to nothing. "$$" gives a single
// dollar, and a dollar that starts no reference is copied as it is.
TEST(StdlibText, Substitution) {
  struct Case {
    std::string subject, pattern, replacement, mods, want;
  } cases[] = {
      {"aaa", "a", "b", "", "baa"},
      {"aaa", "a", "b", "g", "bbb"},
      {"Hello", "h", "J", "", "Hello"},
      {"Hello", "h", "J", "i", "Jello"},
      {"Hello", "L", "_", "gix", "He__o"},  // unknown modifier letters are ignored
      {"2024-05-06", "(\\d+)-(\\d+)-(\\d+)", "$3.$2.$1", "", "06.05.2024"},
      {"2024-05-06", "(?<y>\\d+)-(?<m>\\d+)", "${m}/${y}", "", "05/2024-06"},
      {"ab", "(a)(b)", "${2}${1}", "", "ba"},
      {"ab", "(a)", "$1x", "", "b"},  // "$1x" names the group "1x", which does not exist
      {"ab", "(a)", "${1}x", "", "axb"},
      {"ab", "(?<n>a)", "[$n_]", "", "[]b"},  // the longest name wins: "n_"
      {"ab", "a", "$$1", "", "$1b"},
      {"ab", "a", "$", "", "$b"},
      {"ab", "a", "${1", "", "${1b"},
      {"ab", "(x)?a", "[$1]", "", "[]b"},  // a group that did not take part
      {"ab", "a", "$9", "", "b"},          // a group that does not exist
      {"cost 5", "\\d", "$0$0", "", "cost 55"},
      {"baaac", "a*", "-", "g", "-b-c-"},
      {"héllo", "", "|", "g", "|h|é|l|l|o|"},
      {"héllo", "x*", "-", "", "-héllo"},
      {"a.b", ".", "x", "g", "xxx"},
      // After an empty match the search resumes at the same place for a non-empty one.
      {"aXbXc", "(?=X)|X", "", "g", "abc"},
      {"XX", "(?=X)|X", "-", "g", "---"},
      {"ab", "(?=b)|b", "-", "g", "a--"},
      {"abc", "(", "x", "g", "abc"},  // a pattern that does not compile leaves the text
  };
  // Every case runs once without a cache and once with the shared one, so no result may depend on
  // a cache being passed or on patterns that earlier cases left in it.
  RegexCache cache;
  for (const Case& c : cases) {
    for (RegexCache* with : {static_cast<RegexCache*>(nullptr), &cache}) {
      // The pattern, the replacement and the modifier letters go in as three literal text
      // arguments, in that order.
      std::vector<Expr> args{Lit(T(c.pattern)), Lit(T(c.replacement)), Lit(T(c.mods))};
      auto got = call_per_capsa("s", T(c.subject), args, with);
      ASSERT_EQ(got.size(), 1u);
      EXPECT_TRUE(identical(got[0], T(c.want)))
          << "s/" << c.pattern << "/" << c.replacement << "/" << c.mods << " on " << c.subject
          << " gave " << literal_text(got[0]);
    }
  }
  // A search that gives up at a limit gives no value, not a text with replacements missing.
  for (const char* mods : {"", "g"}) {
    // In "(a|a)*c" each of the thirty a's can be matched two ways, so a search has 2^30 paths to
    // try before the missing c fails it. The row wants the default Value both with and without g.
    run_calls({{"s",
                T(std::string(30, 'a') + "X"),
                {Lit(T("(a|a)*c|X")), Lit(T("")), Lit(T(mods))},
                Value()}});
  }
  // Numbers are substituted in their display text.
  run_calls({{"s", F(2.5), {Lit(T("\\.")), Lit(T(",")), Lit(T(""))}, T("2,5")}});
}

// ---- numbers --------------------------------------------------------------------------------

TEST(StdlibNumbers, RoundFloorCeilAbs) {
  // Without a digit count, round gives an int rounded half away from zero, so 2.5 gives 3 and -2.5
  // gives -3. It saturates at the int64 extremes and maps NaN to 0. With an int digit count it
  // gives a float, so round(15, -1) is 20.0. Quantities keep their unit, texts are trimmed and
  // then read, and abs of a numeric text gives a float.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  run_calls({
      {"round", F(2.5), {}, I(3)},
      {"round", F(-2.5), {}, I(-3)},
      {"round", F(2.4999), {}, I(2)},
      {"round", I(7), {}, I(7)},
      {"round", T(" 4.4 "), {}, I(4)},
      {"round", T("9007199254740993"), {}, I(9007199254740993)},
      {"round", T("x"), {}, N()},
      {"round", B(true), {}, N()},
      {"round", N(), {}, N()},
      {"round", F(nan), {}, I(0)},
      {"round", F(1e300), {}, I(kMax)},
      {"round", F(-1e300), {}, I(kMin)},
      {"round", F(2.345), {Lit(I(2))}, F(2.35)},
      {"round", F(-2.345), {Lit(I(2))}, F(-2.35)},
      {"round", I(15), {Lit(I(-1))}, F(20)},
      {"round", I(3), {Lit(I(2))}, F(3)},
      {"round", F(1e300), {Lit(I(100))}, F(1e300)},  // digits clamp to 30; scaling overflows
      {"round", F(0.5), {Lit(F(1.0))}, I(1)},        // a float literal is not a digit count
      {"round", Q("1.26 kg"), {Lit(I(1))}, Q("1.3 kg")},
      {"round", Q("1.5 km"), {}, Q("2 km")},
      {"floor", F(-1.5), {}, I(-2)},
      {"floor", T("3.9"), {}, I(3)},
      {"floor", Q("1.5 km"), {}, Q("1 km")},
      {"ceil", F(-1.5), {}, I(-1)},
      {"ceil", F(1.1), {}, I(2)},
      {"ceil", F(1e19), {}, I(kMax)},
      {"ceil", Dur(5), {}, N()},
      {"abs", I(-3), {}, I(3)},
      {"abs", I(kMin), {}, I(kMin)},
      {"abs", F(-2.5), {}, F(2.5)},
      {"abs", T(" -4 "), {}, F(4)},
      {"abs", Q("-3 kg"), {}, N()},
      {"abs", T("x"), {}, N()},
  });
}

// ---- other per-capsa functions --------------------------------------------------------------

TEST(StdlibPerCapsa, DefaultJsonAndUnknownNames) {
  // json writes keys in the order shown, with a space after each comma and each colon.
  const Value rec = R({{"n", I(1)}, {"tags", L({T("a"), T("b")})}});
  // default replaces only a null topic, so I(0) stays; a Topic() fallback on a null topic gives
  // null back. Unknown names, and the names record, sh, top and group, give the topic back
  // unchanged.
  run_calls({
      {"default", N(), {Lit(T("n/a"))}, T("n/a")},
      {"default", T("x"), {Lit(T("n/a"))}, T("x")},
      {"default", N(), {Topic()}, N()},
      {"default", I(0), {Lit(T("n/a"))}, I(0)},
      {"json", rec, {}, T(R"({"n": 1, "tags": ["a", "b"]})")},
      {"json", T("a\"b"), {}, T(R"("a\"b")")},
      {"json", N(), {}, T("null")},
      {"nosuch", T("x"), {}, T("x")},
      {"record", T("x"), {}, T("x")},
      {"sh", T("x"), {}, T("x")},
      {"top", L({I(1), I(2)}), {Lit(I(1))}, L({I(1), I(2)})},
      {"group", T("x"), {}, T("x")},
  });
}

// One call per function family checks that each name reaches its implementation. decode without a
// format argument gives null.
TEST(StdlibPerCapsa, FamiliesAreWired) {
  run_calls({
      {"sha256",
       T("abc"),
       {},
       T("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad")},
      {"hex", T("hi"), {}, T("6869")},
      {"base64", T("hi"), {}, T("aGk=")},
      {"decode", T("6869"), {Lit(T("hex"))}, T("hi")},
      {"dec", T("[1]"), {Lit(T("json"))}, L({I(1)})},
      {"decode", T("6869"), {}, N()},
      {"year", T("2024-05-06T07:08:09Z"), {}, I(2024)},
      {"strftime", T("2024-05-06T07:08:09Z"), {Lit(T("%d.%m.%Y"))}, T("06.05.2024")},
      {"tfmt", T("2024-05-06T07:08:09Z"), {}, T("2024-05-06T07:08:09")},
      {"convert", Q("1500 g"), {Lit(T("kg"))}, Q("1.5 kg")},
      {"quantity", T("3 kg"), {}, Q("3 kg")},
  });
  // A decoded XML document written back: the root element's name is not kept.
  auto doc = call_per_capsa("decode", T(R"(<a x="1">t</a>)"), std::vector<Expr>{Lit(T("xml"))});
  // The decoded document is reused as the topic of xml, whose top-level element is always written
  // as item.
  ASSERT_EQ(doc.size(), 1u);
  run_calls({{"xml", doc[0], {}, T(R"(<item x="1">t</item>)")}});
  auto td = call_per_capsa("td", T("PT1H"), {});
  ASSERT_EQ(td.size(), 1u);
  EXPECT_TRUE(identical(td[0], Dur(3600)));
}

// Here a list topic supplies the values to aggregate, and any other topic counts as a one-element
// list, so count of a text or of null is 1. sort and first give an empty list back unchanged.
// unique treats the text "1" and the int 1 as equal and keeps the first of them.
TEST(StdlibPerCapsa, AggregatesOverTheTopicsElements) {
  run_calls({
      {"count", L({T("a"), T("b"), T("c")}), {}, I(3)},
      {"count", T("a"), {}, I(1)},
      {"count", N(), {}, I(1)},
      {"count", L({}), {}, I(0)},
      {"sum", L({I(1), I(2)}), {}, I(3)},
      {"sum", I(5), {}, I(5)},
      {"sort", L({T("b"), T("a")}), {}, L({T("a"), T("b")})},
      {"sort", L({T("a")}), {}, T("a")},  // exactly one value: the value itself
      {"sort", L({}), {}, L({})},
      {"first", L({T("x"), T("y")}), {}, T("x")},
      {"first", L({}), {}, L({})},
      {"last", T("z"), {}, T("z")},
      {"reverse", L({I(1), I(2)}), {}, L({I(2), I(1)})},
      {"unique", L({T("1"), I(1), I(2)}), {}, L({T("1"), I(2)})},
      {"join", L({T("a"), T("b")}), {Lit(T("-"))}, T("a-b")},
  });
  // The words of a topic, counted.
  auto words = call_per_capsa("words", T("a b c"), {});
  // A list made by one call is passed as the topic of count, which counts its elements.
  ASSERT_EQ(words.size(), 1u);
  run_calls({{"count", words[0], {}, I(3)}});
}

// Each catalog function is called with each topic and each argument list, and must give exactly
// one value. The topics include the int64 and duration extremes, NaN, text with raw high bytes,
// nested lists and records, and an instant built from extreme field values.
TEST(StdlibPerCapsa, NothingRaisesOnAnyTopic) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Value> topics = {
      N(),
      B(false),
      I(kMin),
      I(kMax),
      F(nan),
      F(-1e308),
      T(""),
      T("a\xff\xc3"
        "b\xed\xa0\x80"),
      T("\r\n\n"),
      L({}),
      L({N(), L({I(1)}), R({{"@", N()}})}),
      R({}),
      Dur(kMin),
      Q("-0 kg"),
      Value::of_instant({kMax, 999'999'999, true, -1439}),
  };
  // The argument lists hold an empty text, the smallest int, a pattern that does not compile
  // together with modifier letters, and the topic itself.
  const std::vector<std::vector<Expr>> arg_lists = {
      {}, {Lit(T(""))}, {Lit(I(kMin))}, {Lit(T("(")), Lit(T("$")), Lit(T("gi"))}, {Topic()}};
  for (const BuiltinFunction& f : function_catalog())
    for (const Value& topic : topics)
      for (const auto& args : arg_lists)
        EXPECT_EQ(call_per_capsa(f.name, topic, args).size(), 1u) << f.name;
}

// ---- aggregates -----------------------------------------------------------------------------

struct Agg {
  std::string name;
  // The input values are given directly as a list; this path has no topic.
  List values;
  std::vector<Expr> args;
  Value want;
};

void run_aggs(const std::vector<Agg>& aggs) {
  for (const Agg& a : aggs) {
    // call_aggregate returns one Value rather than a vector, so no size check is needed.
    Value got = call_aggregate(a.name, a.values, a.args);
    EXPECT_TRUE(identical(got, a.want))
        << a.name << literal_text(Value::of_list(a.values)) << " gave " << kind_name(got.kind())
        << ' ' << literal_text(got) << ", want " << kind_name(a.want.kind()) << ' '
        << literal_text(a.want);
  }
}

// sum skips values that are not numbers, durations or quantities, and gives null when none remain.
// product starts from the int 1, so an empty or fully skipped list gives 1. An int overflow turns
// the total into a float, and it stays a float even when a later -1 brings it back into range. An
// int added to a duration counts as seconds, so 60 s plus 30 gives 90 s. Quantities of different
// dimensions give null.
TEST(StdlibAggregates, CountSumProduct) {
  run_aggs({
      {"count", {}, {}, I(0)},
      {"count", {N(), T("x"), L({})}, {}, I(3)},
      {"sum", {I(1), I(2), I(3)}, {}, I(6)},
      {"sum", {I(1), F(0.5)}, {}, F(1.5)},
      {"sum", {I(1), T(" 2 ")}, {}, F(3)},  // a numeric text is a number, not an int
      {"sum", {I(1), T("x"), N(), B(true)}, {}, I(1)},
      {"sum", {I(kMax), I(1)}, {}, F(9223372036854775808.0)},
      {"sum", {I(kMax), I(1), I(-1)}, {}, F(9223372036854775808.0)},
      {"sum", {}, {}, N()},
      {"sum", {T("x"), N()}, {}, N()},
      {"sum", {Dur(60), Dur(1, 500'000'000)}, {}, Dur(61, 500'000'000)},
      {"sum", {Dur(60), I(30)}, {}, Dur(90)},
      {"sum",
       {Q("2 kg"), Q("500 g")},
       {},
       Value::of_quantity(Quantity{intern_unit_text("kg"), 2.5, std::nullopt, 2.5})},
      {"sum", {Q("2 kg"), Q("3 m")}, {}, N()},
      {"product", {I(2), I(3), I(4)}, {}, I(24)},
      {"product", {I(2), F(0.5)}, {}, F(1)},
      {"product", {}, {}, I(1)},
      {"product", {N(), T("x")}, {}, I(1)},
      {"product", {I(kMax), I(2)}, {}, F(2.0 * 9223372036854775807.0)},
      {"product", {I(3), T("2")}, {}, F(6)},
  });
}

TEST(StdlibAggregates, MeanMedianSpread) {
  const List spread = {I(2), I(4), I(4), I(4), I(5), I(5), I(7), I(9)};
  run_aggs({
      {"mean", {I(1), I(2)}, {}, F(1.5)},
      {"avg", {I(1), T("x"), F(3)}, {}, F(2)},
      {"mean", {}, {}, N()},
      {"mean", {Dur(60), Dur(30)}, {}, Dur(45)},
      {"mean", {Dur(0), Dur(0, 1)}, {}, Dur(0)},
      {"median", {I(3), I(1), I(2)}, {}, I(2)},
      {"median", {I(4), I(1), I(3), I(2)}, {}, F(2.5)},
      {"median", {F(1.5), N()}, {}, F(1.5)},
      {"median", {}, {}, N()},
      {"median", {Dur(10), Dur(30), Dur(20)}, {}, Dur(20)},
      {"median", {Dur(10), Dur(20)}, {}, Dur(15)},
      {"variance", spread, {}, F(4)},
      {"stddev", spread, {}, F(2)},
      {"variance", {I(5)}, {}, F(0)},
      {"variance", {}, {}, N()},
      {"stddev", {T("x")}, {}, N()},
  });
}

// min and max compare numeric keys and skip values that have none, so min of "abc", null, false, 5
// and [1] is 5. Duration texts compare in seconds: PT2M is 120 and beats 60. join writes null as
// empty text and a list as its display text "x, y", and joins with no separator when no argument
// is given.
TEST(StdlibAggregates, MinMaxJoin) {
  run_aggs({
      {"min", {I(2), T("2.0")}, {}, T("2.0")},  // equal keys: the later value wins
      {"max", {T("2.0"), I(2)}, {}, I(2)},
      {"max", {Q("3 kg"), Q("2 m")}, {}, Q("3 kg")},
      {"min", {T("abc"), N(), B(false), I(5), L({I(1)})}, {}, I(5)},
      {"max", {Dur(60), I(59), T("PT2M")}, {}, T("PT2M")},
      {"min", {T("abc"), N()}, {}, N()},
      {"max", {}, {}, N()},
      {"join", {T("a"), T("b")}, {Lit(T(", "))}, T("a, b")},
      {"join", {T("a"), T("b")}, {}, T("ab")},
      {"join", {I(1), N(), F(2.5), L({T("x"), T("y")})}, {Lit(T("|"))}, T("1||2.5|x, y")},
      {"join", {}, {Lit(T(","))}, T("")},
  });
}

// The default order puts null first, then booleans, then values that read as numbers in numeric
// order, then other texts, so "9" comes before 10. Without a locale, "B" comes before "a". With
// the locale argument, "a" comes before both b and B. Values with equal keys keep their input
// order. top with no argument gives null.
TEST(StdlibAggregates, SelectionsOverPlainValues) {
  run_aggs({
      {"sort",
       {I(10), T("9"), T("abc"), B(true), N()},
       {},
       L({N(), B(true), T("9"), I(10), T("abc")})},
      {"sort", {T("b"), T("a"), T("B")}, {}, L({T("B"), T("a"), T("b")})},
      // Case is not compared with a locale, so b and B keep their order.
      {"sort", {T("b"), T("a"), T("B")}, {Lit(T("en"))}, L({T("a"), T("b"), T("B")})},
      {"sort", {I(1), F(1.0), T("1")}, {}, L({I(1), F(1.0), T("1")})},  // stable
      {"reverse", {I(1), I(2), I(3)}, {}, L({I(3), I(2), I(1)})},
      {"unique", {T("1"), I(1), T("a"), T("1")}, {}, L({T("1"), T("a")})},
      {"first", {I(1), I(2)}, {}, I(1)},
      {"last", {I(1), I(2)}, {}, I(2)},
      {"top", {I(1)}, {}, N()},
  });
}

// ---- XML ------------------------------------------------------------------------------------

TEST(StdlibXml, EscapingAndNames) {
  // All five markup characters are replaced, and existing entities are not spared, so "&amp;" is
  // escaped a second time.
  EXPECT_EQ(xml_escape(R"(a&b<c>"d"'e')"), "a&amp;b&lt;c&gt;&quot;d&quot;&apos;e&apos;");
  EXPECT_EQ(xml_escape("&amp;"), "&amp;amp;");
  // Names may use letters of any script, with digits, '_', '-', '.' and ':' allowed after the
  // first character. An empty name, a leading digit, '-' or '.', a space, '/', '@' or bytes that
  // form no whole character each turn the name into item.
  struct Case {
    std::string name, want;
  } cases[] = {
      {"a", "a"},     {"_x-1.b:c", "_x-1.b:c"}, {"été", "été"}, {"名前", "名前"},  {"x٣", "x٣"},
      {"", "item"},   {"1a", "item"},           {"-a", "item"}, {"a b", "item"},   {"a/b", "item"},
      {"@a", "item"}, {"\xff", "item"},         {".a", "item"}, {"a\xc3", "item"},
  };
  for (const Case& c : cases) EXPECT_EQ(xml_element_name(c.name), c.want) << c.name;
}

// A scalar becomes one escaped element and null an empty element. A list becomes one element per
// item under the same name, with nested lists flattened. In records, @ keys become attributes
// written before any child, #text becomes bare content, other keys become child elements, and a
// key that is not a valid name becomes an item element.
TEST(StdlibXml, Values) {
  struct Case {
    Value value;
    std::string want;
  } cases[] = {
      {T("a<b"), "<item>a&lt;b</item>"},
      {N(), "<item></item>"},
      {F(2.0), "<item>2</item>"},
      {L({I(1), I(2)}), "<item>1</item><item>2</item>"},
      {L({}), ""},
      {L({L({I(1)}), I(2)}), "<item>1</item><item>2</item>"},
      {R({{"@id", T("x\"y")}, {"name", T("n&m")}, {"#text", T("tail")}, {"@k", I(3)}}),
       R"(<item id="x&quot;y" k="3"><name>n&amp;m</name>tail</item>)"},
      {R({{"tag", L({T("a"), T("b")})}, {"bad name", I(1)}, {"r", R({{"#text", T("t")}})}}),
       "<item><tag>a</tag><tag>b</tag><item>1</item><r>t</r></item>"},
      {R({}), "<item></item>"},
      {R({{"l", L({R({{"@a", T("1")}}), T("x")})}}), R"(<item><l a="1"></l><l>x</l></item>)"},
      // Attribute names that are not valid names are left out, and so are repeated ones.
      {R({{"@x><y>z</y><w", T("1")},
          {"@a b", T("2")},
          {"@", T("3")},
          {"@1a", T("4")},
          {"@é:n-1", T("5")},
          {"@k", T("6")},
          {"@k", T("7")},
          {"c", T("8")}}),
       R"(<item é:n-1="5" k="6"><c>8</c></item>)"},
  };
  for (const Case& c : cases) {
    // append_xml appends to its string, so each case starts from an empty one.
    std::string out;
    append_xml(out, c.value, "item");
    EXPECT_EQ(out, c.want) << literal_text(c.value);
  }
  run_calls({{"xml", R({{"a", I(1)}}), {}, T("<item><a>1</a></item>")}});
  std::string named;
  // A name that is not valid, passed straight to append_xml, also falls back to item.
  append_xml(named, T("v"), "9bad");
  EXPECT_EQ(named, "<item>v</item>");
}

// The test builds 200000 nested records and writes them. Each level adds exactly "<a></a>", seven
// characters, to the plain "<item>x</item>".
TEST(StdlibXml, DeepNestingNeedsNoRecursion) {
  Value v = T("x");
  // The old value is moved into the new record, so each step wraps the previous value one level
  // deeper without copying it.
  for (int i = 0; i < 200000; ++i) v = R({{"a", std::move(v)}});
  std::string out;
  append_xml(out, v, "item");
  EXPECT_EQ(out.size(),
            std::string("<item>x</item>").size() + 200000 * std::string("<a></a>").size());
  // The first twelve characters show that the outer element is item and that the record levels are
  // a.
  EXPECT_EQ(out.substr(0, 12), "<item><a><a>");
  EXPECT_NE(out.find("<a><a>x</a></a>"), std::string::npos);
  EXPECT_TRUE(out.ends_with("</a></a></item>"));
}

}  // namespace
}  // namespace brask
