/*
 * Tests the value layer with table-driven cases: each table pairs inputs with the expected result,
 * and a loop compares them, printing the literal form of the inputs on failure. The tests cover
 * the kind enumeration and payload sharing, float and value rendering, truthiness, reading texts
 * as numbers, equality, ordering, regex and containment matching, arithmetic, negation and the
 * retyping of literal texts. One-letter helpers build each kind of Value to keep the tables short.
 */
#include "brask/src/value/value.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <random>

#include "brask/src/value/regex.h"

namespace brask {
namespace {

Value N() { return Value(); }
Value B(bool b) { return Value::of_bool(b); }
Value I(int64_t i) { return Value::of_int(i); }
Value F(double d) { return Value::of_float(d); }
Value T(std::string s) { return Value::of_text(std::move(s)); }
Value L(List items) { return Value::of_list(std::move(items)); }
Value R(Record entries) { return Value::of_record(std::move(entries)); }
Value Dur(int64_t s, uint32_t ns = 0) { return Value::of_duration({s, ns}); }
Value Inst(int64_t s, uint32_t ns = 0) { return Value::of_instant({s, ns, false, 0}); }
// Q dereferences the parse result unchecked, so it must only be given texts that parse as
// quantities.
Value Q(std::string_view text) { return Value::of_quantity(*parse_quantity_text(text)); }

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

TEST(ValueModel, KindsInDeclarationOrderAndCheapCopies) {
  // These numbers pin the order of the Kind enumerators: null first, quantity at 9.
  EXPECT_EQ(int(N().kind()), 0);
  EXPECT_EQ(int(Q("3 kg").kind()), 9);
  EXPECT_EQ(kind_name(Kind::Duration), "duration");
  EXPECT_LE(sizeof(Value), 40u);
  Value list = L({T("a"), L({I(1)})});
  Value copy = list;
  // Equal addresses show that the copy shares the list payload.
  EXPECT_EQ(&copy.list(), &list.list());  // shared immutable payload
  EXPECT_TRUE(identical(copy, list));
  EXPECT_THROW((void)I(1).text(), base::Fault);
  Value moved = std::move(copy);
  EXPECT_TRUE(copy.is_null());  // NOLINT(bugprone-use-after-move): moved-from values are null
  EXPECT_TRUE(identical(moved, list));
  // A record keeps both entries of a duplicate key, and field() returns the first; a missing field
  // gives nullptr.
  Value rec = R({{"n", I(1)}, {"n", I(2)}});
  ASSERT_NE(rec.field("n"), nullptr);
  EXPECT_TRUE(identical(*rec.field("n"), I(1)));
  EXPECT_EQ(rec.field("x"), nullptr);
}

// format_float never uses exponent notation: large and tiny values are written out in full, and
// 2^63 prints as 9223372036854776000, not as its exact digits.
TEST(FloatDisplay, Table) {
  struct Case {
    double d;
    std::string text;
  } cases[] = {
      {3.0, "3"},
      {2.0, "2"},
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {1e21, "1000000000000000000000"},
      {1e-7, "0.0000001"},
      {-0.0, "-0"},
      {0.0, "0"},
      {123456.789, "123456.789"},
      {1.5e300, "15" + std::string(299, '0')},
      {5e-324, "0." + std::string(323, '0') + "5"},
      {9223372036854775808.0, "9223372036854776000"},
      {kNaN, "NaN"},
      {kInf, "inf"},
      {-kInf, "-inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_float(c.d), c.text) << c.d;
}

// Every finite double displays as digits that read back as the same bits. Failures are
// collected in the loop and reported once, so the million checks stay cheap.
TEST(FloatDisplay, RandomRoundTrip) {
  // A fixed seed keeps the million inputs the same on every run.
  std::mt19937_64 rng(20240229);
  std::string text;
  std::string first_failure;
  int checked = 0, failed = 0;
  for (int i = 0; i < 1'000'000; ++i) {
    // Reinterpreting random 64-bit patterns reaches every exponent, including subnormals and
    // negative zero.
    const double d = std::bit_cast<double>(rng());
    // Patterns with an all-ones exponent, about 1 in 2048 or roughly 490 per million, are NaN or
    // infinite and are skipped, hence the final bound of 990,000.
    if (!std::isfinite(d)) continue;
    text.clear();
    append_float(text, d);
    double back = 0;
    auto res = std::from_chars(text.data(), text.data() + text.size(), back);
    // A pass needs from_chars to consume the whole text, give back the exact bits (so the sign of
    // zero counts) and find no exponent marker.
    const bool ok = res.ec == std::errc() && res.ptr == text.data() + text.size() &&
                    std::bit_cast<uint64_t>(back) == std::bit_cast<uint64_t>(d) &&
                    text.find('e') == std::string::npos;
    // The post-increment tests the old count, so only the first failing text is kept.
    if (!ok && failed++ == 0) first_failure = text;
    ++checked;
  }
  EXPECT_EQ(failed, 0) << "first failure: " << first_failure;
  EXPECT_GT(checked, 990'000);
}

TEST(Renderings, DisplayAndLiteral) {
  struct Case {
    Value v;
    const char* display;
    const char* literal;
  } cases[] = {
      {N(), "", "null"},
      {B(true), "true", "true"},
      {I(-42), "-42", "-42"},
      {F(2.0), "2", "2"},
      {T("a\"b\\c\td\x01"), "a\"b\\c\td\x01", "\"a\\\"b\\\\c\\td\\u0001\""},
      {T("é\n"), "é\n", "\"é\\n\""},
      {L({T("a"), T("b")}), "a, b", "[\"a\", \"b\"]"},
      {L({}), "", "[]"},
      {L({L({I(1), I(2)}), N()}), "1, 2, ", "[[1, 2], null]"},
      {R({{"n", I(1)}, {"tags", L({T("a"), T("b")})}}), "{\"n\": 1, \"tags\": [\"a\", \"b\"]}",
       "{\"n\": 1, \"tags\": [\"a\", \"b\"]}"},
      {L({R({{"k", T("v")}})}), "{\"k\": \"v\"}", "[{\"k\": \"v\"}]"},
      {Dur(90), "PT1M30S", "\"PT1M30S\""},
      {Inst(0), "1970-01-01", "\"1970-01-01\""},
      {Q("3 kg"), "3 kg", "\"3 kg\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(display_text(c.v), c.display) << literal_text(c.v);
    EXPECT_EQ(literal_text(c.v), c.literal);
  }
}

TEST(Renderings, DeepNestingNeedsNoRecursion) {
  Value v = I(1);
  // Each pass wraps the previous value in a one-item list: 100,000 '[' then '1' then 100,000 ']'
  // gives the 200,001 characters checked below.
  for (int i = 0; i < 100'000; ++i) v = L({v});
  const std::string text = literal_text(v);
  EXPECT_EQ(text.size(), 200'001u);
  EXPECT_EQ(display_text(v), "1");
  Value w = I(1);
  for (int i = 0; i < 100'000; ++i) w = L({w});
  // v and w are built separately, so identical must walk both full depths instead of finding a
  // shared payload.
  EXPECT_TRUE(identical(v, w));
}

// Zero-like values are false, including -0.0, empty text, list and record, a zero duration and a
// zero quantity; NaN, the text "0", a list holding null and the epoch instant are true.
TEST(Operations, Truthiness) {
  struct Case {
    Value v;
    bool truthy;
  } cases[] = {
      {N(), false},      {B(false), false},  {B(true), true},  {I(0), false},   {I(-1), true},
      {F(0.0), false},   {F(-0.0), false},   {F(kNaN), true},  {T(""), false},  {T("0"), true},
      {L({}), false},    {L({N()}), true},   {R({}), false},   {Inst(0), true}, {Dur(0), false},
      {Dur(0, 1), true}, {Q("0 kg"), false}, {Q("2 m"), true},
  };
  for (const auto& c : cases) EXPECT_EQ(truthy(c.v), c.truthy) << literal_text(c.v);
}

// as_number trims whitespace, including no-break and ideographic spaces, keeps texts within int64
// as integers and turns one past the maximum into a float. A lone sign, empty text, an
// out-of-range exponent, inf, nan, hex, two numbers or two signs give nothing.
TEST(Operations, TextAsNumber) {
  struct Case {
    const char* text;
    std::optional<Number> number;
  } cases[] = {
      {"42", Number(int64_t(42))},
      {" +7 ", Number(int64_t(7))},
      {"\u00a0-3\u3000", Number(int64_t(-3))},
      {"9223372036854775807", Number(kMax)},
      {"-9223372036854775808", Number(kMin)},
      {"9223372036854775808", Number(9223372036854775808.0)},
      {"1.5", Number(1.5)},
      {"-.5e1", Number(-5.0)},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"", std::nullopt},
      {"1e400", std::nullopt},
      {"inf", std::nullopt},
      {"nan", std::nullopt},
      {"0x10", std::nullopt},
      {"1 2", std::nullopt},
      {"+-1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(as_number(T(c.text)), c.number) << c.text;
  // Only texts are read as numbers here, though is_numeric still counts a quantity.
  EXPECT_EQ(as_number(B(true)), std::nullopt);
  EXPECT_EQ(as_number(Dur(1)), std::nullopt);
  EXPECT_TRUE(is_numeric(Q("3 kg")));
  EXPECT_TRUE(is_numeric(T(" 1e3 ")));
  EXPECT_FALSE(is_numeric(T("inf")));
  EXPECT_FALSE(is_numeric(N()));
}

// Unlike as_number, parse_float accepts exponents beyond the double range: too large gives a
// signed infinity, too small a signed zero, even with a fourteen-digit exponent.
TEST(Operations, FloatTextsBeyondTheDoubleRange) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* text;
    double value;
  } cases[] = {
      {"1e400", inf},         {"-1.5E+400", -inf},       {"123456.7e304", inf},
      {"1e-400", 0.0},        {"-1e-400", -0.0},         {"0.000001e-318", 0.0},
      {"4.9e-324", 4.9e-324}, {"1e99999999999999", inf}, {"0.0e99999999999999", 0.0},
  };
  for (const auto& c : cases) {
    const std::optional<double> got = parse_float(c.text);
    ASSERT_TRUE(got.has_value()) << c.text;
    EXPECT_EQ(*got, c.value) << c.text;
    // EXPECT_EQ treats 0.0 and -0.0 as equal, so the sign is checked separately.
    EXPECT_EQ(std::signbit(*got), std::signbit(c.value)) << c.text;
  }
}

// Numeric texts compare by value, so 1 equals "1.0"; a bool never equals 1, and null equals only
// null. An instant equals its ISO text in any offset (15:30+05:30 is 10:00Z), its epoch seconds
// and a float such as 1.5 for 1 s plus 500000000 ns. A quantity beside a plain number uses its
// base unit, so 1500 g equals 1.5.
TEST(Operations, Equality) {
  struct Case {
    Value a, b;
    bool equal;
  } cases[] = {
      {I(1), T("1.0"), true},
      {T("1"), T(" 1 "), true},
      {T("10"), T(" 10 "), true},
      {B(true), I(1), false},
      {N(), N(), true},
      {N(), I(0), false},
      {N(), T(""), false},
      {T("abc"), T("abc"), true},
      {T("abc"), T("abd"), false},
      {I(9007199254740993), I(9007199254740992), true},  // equal as doubles
      {F(kNaN), F(kNaN), false},
      {L({I(1)}), L({I(1)}), false},
      {B(false), B(false), true},
      {Inst(1705312800), T("2024-01-15T10:00:00Z"), true},
      {Inst(1705312800), T("2024-01-15T15:30:00+05:30"), true},
      {Inst(1705312800), I(1705312800), true},
      {Inst(1, 500000000), F(1.5), true},
      {Inst(0), Dur(0), false},
      {Inst(0), T("nonsense"), false},
      {Dur(90), T("PT1M30S"), true},
      {Dur(90), T("90s"), true},
      {Dur(90), I(90), true},
      {Dur(1, 500000000), F(1.5), true},
      {Q("3 kg"), T("3000 g"), true},
      {Q("1500 g"), F(1.5), true},
      {Q("5 kg"), I(5), true},
      {Q("3 kg"), Q("3 m"), false},
      {T("3 kg"), T("3000 g"), false},  // texts only compare as quantities beside one
  };
  // Each pair is checked in both orders, and Ne must be the exact negation of equality, so NaN !=
  // NaN holds.
  for (const auto& c : cases) {
    EXPECT_EQ(values_equal(c.a, c.b), c.equal) << literal_text(c.a) << " = " << literal_text(c.b);
    EXPECT_EQ(values_equal(c.b, c.a), c.equal) << literal_text(c.b) << " = " << literal_text(c.a);
    EXPECT_EQ(compare(c.a, CmpOp::Ne, c.b), !c.equal);
  }
  Value record = R({{"a", I(1)}});
  // A record is unequal even to itself, like the lists in the table.
  EXPECT_FALSE(values_equal(record, record));
}

// Two numeric texts order by value, so "10" is above "9"; other texts order byte-wise, putting "B"
// before "a" and a prefix before its extensions. Dur(-2, 500000000) is -2 s + 0.5 s = -1.5 s,
// below -1 s, and 1 km is 1000 m, below 1001.
TEST(Operations, Ordering) {
  using O = Ordering;
  struct Case {
    Value a, b;
    Ordering order;
  } cases[] = {
      {T("10"), T("9"), O::Greater},
      {T("abc"), T("abd"), O::Less},
      {T("B"), T("a"), O::Less},
      {T("ab"), T("abc"), O::Less},
      {T("\xc3\xa9"), T("z"), O::Greater},  // byte-wise: non-ASCII after ASCII
      {I(2), F(2.5), O::Less},
      {I(3), T(" 3.0"), O::Equal},
      {F(kNaN), I(1), O::Incomparable},
      {B(true), B(false), O::Incomparable},
      {N(), N(), O::Incomparable},
      {N(), I(1), O::Incomparable},
      {L({}), L({}), O::Incomparable},
      {T("x"), I(1), O::Incomparable},
      {Inst(10), Inst(10, 1), O::Less},
      {Inst(10), T("1970-01-01T00:00:09Z"), O::Greater},
      {Inst(10), Dur(10), O::Incomparable},
      {Dur(-2, 500000000), Dur(-1), O::Less},
      {Dur(60), T("1min"), O::Equal},
      {Q("1 km"), Q("999 m"), O::Greater},
      {Q("1 km"), T("2 km"), O::Less},
      {Q("1 km"), I(1001), O::Less},
      {Q("1 kg"), Q("1 m"), O::Incomparable},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compare_values(c.a, c.b), c.order)
        << literal_text(c.a) << " vs " << literal_text(c.b);
  }
  // An incomparable pair makes all four ordering operators false.
  for (CmpOp op : {CmpOp::Lt, CmpOp::Le, CmpOp::Gt, CmpOp::Ge}) {
    EXPECT_FALSE(compare(I(1), op, F(kNaN)));
    EXPECT_FALSE(compare(B(true), op, B(true)));
    EXPECT_FALSE(compare(N(), op, I(0)));
  }
  EXPECT_TRUE(compare(T("10"), CmpOp::Gt, T("9")));
  EXPECT_FALSE(compare(T("10"), CmpOp::Lt, T("9")));
  EXPECT_TRUE(compare(I(2), CmpOp::Le, I(2)));
  EXPECT_TRUE(compare(I(2), CmpOp::Ge, I(2)));
}

TEST(Operations, RegexAndContainment) {
  RegexCache cache;
  // Each check runs once without a cache and once with a shared one, so both paths must agree.
  for (RegexCache* c : {static_cast<RegexCache*>(nullptr), &cache}) {
    // A null on either side is never a match, which makes NotMatch true.
    EXPECT_FALSE(compare(N(), CmpOp::Match, T("a"), c));
    EXPECT_TRUE(compare(N(), CmpOp::NotMatch, T("a"), c));
    EXPECT_FALSE(compare(T("a"), CmpOp::Match, N(), c));
    EXPECT_TRUE(compare(T("a"), CmpOp::NotMatch, N(), c));
    // An invalid pattern makes both Match and NotMatch false.
    EXPECT_FALSE(compare(T("(("), CmpOp::Match, T("("), c));
    EXPECT_FALSE(compare(T("(("), CmpOp::NotMatch, T("("), c));
    EXPECT_TRUE(compare(T("Hello World"), CmpOp::Match, T("o W"), c));
    EXPECT_TRUE(compare(T("Hello"), CmpOp::Match, T("(?i)hello"), c));
    EXPECT_TRUE(compare(T("Hello"), CmpOp::NotMatch, T("^ello"), c));
    // Numbers are matched through their text, so 12345 matches 34.
    EXPECT_TRUE(compare(I(12345), CmpOp::Match, I(34), c));
    EXPECT_TRUE(compare(T("ÄÖ"), CmpOp::Match, T("^\\w\\w$"), c));
    // A search that gives up at its match limit is neither a match nor a non-match.
    const Value undecided = T(std::string(30, 'a') + "X");
    EXPECT_FALSE(compare(undecided, CmpOp::Match, T("(a|a)*c|X"), c));
    EXPECT_FALSE(compare(undecided, CmpOp::NotMatch, T("(a|a)*c|X"), c));
  }
  // The empty needle is found in any text, but a null on either side never contains anything.
  EXPECT_TRUE(compare(T("abc"), CmpOp::Contains, T(""), nullptr));
  EXPECT_FALSE(compare(N(), CmpOp::Contains, T(""), nullptr));
  EXPECT_FALSE(compare(T("abc"), CmpOp::Contains, N(), nullptr));
  EXPECT_TRUE(compare(I(123), CmpOp::Contains, I(2), nullptr));
  // A list's containment check finds "a, b", its display text.
  EXPECT_TRUE(compare(L({T("a"), T("b")}), CmpOp::Contains, T("a, b"), nullptr));
  EXPECT_FALSE(compare(T("abc"), CmpOp::Contains, T("abd"), nullptr));
}

// Integer results past int64 become floats: kMax + 1 gives 2^63. Div always yields a float, even
// for 6 / 2; IDiv truncates toward zero (-7 by 2 gives -3), and Mod keeps the dividend's sign (-7
// mod 2 is -1, 7 mod -2 is 1). Division or modulo by zero gives null.
TEST(Operations, Arithmetic) {
  using A = ArithOp;
  struct Case {
    A op;
    Value a, b, result;
  } cases[] = {
      {A::Add, I(kMax), I(1), F(9223372036854775808.0)},
      {A::Sub, I(kMin), I(1), F(-9223372036854775808.0)},
      {A::Mul, I(kMax), I(2), F(18446744073709551614.0)},
      {A::Add, I(2), I(3), I(5)},
      {A::Add, T("2"), I(3), I(5)},
      {A::Add, T(" 2.5 "), I(3), F(5.5)},
      {A::Div, I(7), I(2), F(3.5)},
      {A::Div, I(6), I(2), F(3.0)},
      {A::Div, I(6), I(0), N()},
      {A::IDiv, I(-7), I(2), I(-3)},
      {A::IDiv, I(kMin), I(-1), F(9223372036854775808.0)},
      {A::IDiv, I(5), I(0), N()},
      {A::Mod, I(-7), I(2), I(-1)},
      {A::Mod, I(7), I(-2), I(1)},
      {A::Mod, I(5), I(0), N()},
      {A::Mod, I(kMin), I(-1), I(0)},
      {A::Add, F(0.5), I(1), F(1.5)},
      {A::Div, F(1), F(0), N()},
      {A::Div, F(1), F(kNaN), F(kNaN)},
      {A::Mod, F(-7.5), F(2), F(-1.5)},
      {A::Mod, F(1), F(0), N()},
      {A::IDiv, F(5.5), I(0), N()},
      {A::IDiv, F(-7.5), I(2), I(-3)},
      {A::IDiv, F(9223372036854775808.0), I(1), I(kMax)},
      {A::IDiv, F(-9223372036854775808.0), I(1), I(kMin)},
      {A::IDiv, F(1e300), I(1), F(1e300)},
      {A::IDiv, F(kInf), I(1), F(kInf)},
      {A::Add, T("x"), I(1), N()},
      {A::Add, N(), I(1), N()},
      {A::Add, B(true), I(1), N()},
      {A::Mul, L({}), I(1), N()},
      // Quantities.
      {A::Mul, I(2), Q("3 kg"), Q("6 kg")},
      {A::Mul, Q("3 kg"), T("2"), Q("6 kg")},
      {A::Div, Q("3 kg"), I(0), N()},
      {A::Mul, Q("3 kg"), Q("3 kg"), N()},
      {A::Div, I(3), Q("3 kg"), N()},
      {A::IDiv, Q("3 kg"), I(2), N()},
      {A::Mod, Q("3 kg"), I(2), N()},
      {A::Add, Q("2 kg"), T("3 m"), N()},
      {A::Add, Q("2 kg"), I(3), N()},
  };
  // Float IDiv yields an int when the result fits, with 2^63 clamped to kMax, and stays a float
  // for 1e300 or inf.
  for (const auto& c : cases) {
    Value r = arith(c.op, c.a, c.b);
    EXPECT_TRUE(identical(r, c.result)) << literal_text(c.a) << ' ' << op_text(c.op) << ' '
                                        << literal_text(c.b) << " gave " << literal_text(r);
  }
  // Dividing a quantity by a plain number keeps its unit: 3 kg / 2 displays as 1.5 kg.
  Value half = arith(A::Div, Q("3 kg"), I(2));
  EXPECT_EQ(display_text(half), "1.5 kg");
}

TEST(Operations, QuantitySumsDisplayInBaseUnits) {
  // lit retypes each text with coerce_literal_text, so "2 kg" is a quantity before the arithmetic.
  auto lit = [](const char* t) { return coerce_literal_text(T(t)); };
  EXPECT_EQ(display_text(arith(ArithOp::Add, lit("2 kg"), lit("3 kg"))), "5 kg");
  // Mixed units sum in the base unit: 1 km + 500 m displays as 1500 m.
  EXPECT_EQ(display_text(arith(ArithOp::Add, lit("1 km"), lit("500 m"))), "1500 m");
  EXPECT_EQ(display_text(arith(ArithOp::Sub, lit("1 km"), lit("500 m"))), "500 m");
  EXPECT_TRUE(arith(ArithOp::Add, lit("2 kg"), lit("3 s")).is_null());
  EXPECT_EQ(display_text(arith(ArithOp::Mul, I(2), lit("3 kg"))), "6 kg");
  EXPECT_TRUE(arith(ArithOp::Div, lit("3 kg"), I(0)).is_null());
  // Texts from data are read as quantities beside a quantity, too.
  EXPECT_EQ(display_text(arith(ArithOp::Add, Q("1 kg"), T("500 g"))), "1.5 kg");
}

TEST(Operations, Negation) {
  EXPECT_TRUE(identical(negate(I(5)), I(-5)));
  // Negating kMin overflows int64, so the result is the float 2^63.
  EXPECT_TRUE(identical(negate(I(kMin)), F(9223372036854775808.0)));
  EXPECT_TRUE(identical(negate(F(0.0)), F(-0.0)));
  EXPECT_TRUE(identical(negate(T(" 3 ")), I(-3)));
  EXPECT_TRUE(identical(negate(T("1.5")), F(-1.5)));
  // Values with no plain numeric reading, durations and quantities included, negate to null.
  for (const Value& v : {N(), B(true), Dur(5), Q("3 kg"), T("x"), Inst(0)}) {
    EXPECT_TRUE(negate(v).is_null()) << literal_text(v);
  }
}

// Dates, ISO and unit durations and quantities are retyped, while "2 h" and ordinary words stay
// text and non-text values pass through unchanged.
TEST(Operations, LiteralTextsAreRetyped) {
  EXPECT_TRUE(coerce_literal_text(T("2024-01-15")).is(Kind::Instant));
  EXPECT_TRUE(coerce_literal_text(T("PT1H")).is(Kind::Duration));
  EXPECT_TRUE(coerce_literal_text(T("90min")).is(Kind::Duration));
  EXPECT_TRUE(coerce_literal_text(T("3 kg")).is(Kind::Quantity));
  EXPECT_TRUE(identical(coerce_literal_text(T("2 h")), T("2 h")));
  EXPECT_TRUE(identical(coerce_literal_text(T("hello")), T("hello")));
  EXPECT_TRUE(identical(coerce_literal_text(I(3)), I(3)));
}

}  // namespace
}  // namespace brask
