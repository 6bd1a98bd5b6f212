/*
 * Tests the calendar arithmetic, the text forms of instants and durations, strftime and strptime,
 * the arithmetic rules for temporal operands, and the temporal functions that work on values. Most
 * tests are tables, and rows that parse are also formatted and parsed again, so each display form
 * must read back as the same seconds and nanoseconds. Instants come from the at helper, which
 * records a failure instead of stopping the test. This lets one bad row report itself while the
 * rest of the table still runs.
 */
#include "brask/src/value/temporal.h"

#include <gtest/gtest.h>

#include <limits>

#include "brask/src/function/temporal_functions.h"

namespace brask {
namespace {

// The extreme second counts, used to check that conversions saturate or still yield a value
// instead of overflowing.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// When the text does not parse, ADD_FAILURE marks the test failed but lets it go on, and the
// default Instant is returned.
Instant at(const char* text) {
  auto i = parse_instant_text(text);
  if (!i) ADD_FAILURE() << "not an instant: " << text;
  return i.value_or(Instant{});
}

Value T(std::string s) { return Value::of_text(std::move(s)); }
Value I(int64_t i) { return Value::of_int(i); }
Value F(double d) { return Value::of_float(d); }
Value Dur(int64_t s, uint32_t ns = 0) { return Value::of_duration({s, ns}); }
// Inst parses through at, so text that does not parse fails the test and yields the default
// Instant.
Value Inst(const char* text) { return Value::of_instant(at(text)); }

TEST(Calendar, CivilDatesRoundTripAcrossEras) {
  // Steps of seven days over ±800000 days, about ±2190 years, go from seconds to a civil date and
  // back to a day count, which must be the starting day; this covers negative days and years
  // before year 1.
  for (int64_t day = -800'000; day <= 800'000; day += 7) {
    const CivilTime c = civil_from_seconds(day * 86400);
    ASSERT_EQ(days_from_civil(c.year, c.month, c.day), day);
  }
  // Years are proleptic Gregorian and include a year 0, so the second before 0000-01-01 falls in
  // year -1.
  struct Case {
    int64_t seconds;
    CivilTime civil;
  } cases[] = {
      {0, {1970, 1, 1, 0, 0, 0}},
      {-1, {1969, 12, 31, 23, 59, 59}},
      {951782400, {2000, 2, 29, 0, 0, 0}},
      {1709210096, {2024, 2, 29, 12, 34, 56}},
      {-62167219200, {0, 1, 1, 0, 0, 0}},
      {-62167219201, {-1, 12, 31, 23, 59, 59}},
      {-62162035201, {0, 2, 29, 23, 59, 59}},  // year 0 is a leap year
      {253402300799, {9999, 12, 31, 23, 59, 59}},
  };
  for (const auto& c : cases) {
    const CivilTime got = civil_from_seconds(c.seconds);
    // Comparing tuples gives one failure message that shows all six fields.
    EXPECT_EQ(std::tuple(got.year, got.month, got.day, got.hour, got.minute, got.second),
              std::tuple(c.civil.year, c.civil.month, c.civil.day, c.civil.hour, c.civil.minute,
                         c.civil.second))
        << c.seconds;
  }
  // The extremes of the seconds range do not overflow.
  EXPECT_EQ(civil_from_seconds(kMax).second, 7);
  EXPECT_EQ(civil_from_seconds(kMin).second, 52);
}

// An ISO week starts on Monday and belongs to the year that holds its Thursday. So 2021-01-03, a
// Sunday, is week 53 of 2020, and 2024-12-30 is week 1 of 2025. iso_weekday runs from Monday 1 to
// Sunday 7, and day_of_year counts from 1, reaching 366 on 2024-12-31.
TEST(Calendar, IsoWeeks) {
  struct Case {
    const char* date;
    int64_t year;
    int week;
    int weekday;
    int yday;
  } cases[] = {
      {"2021-01-03", 2020, 53, 7, 3},  {"2021-01-04", 2021, 1, 1, 4},
      {"2024-12-30", 2025, 1, 1, 365}, {"2008-12-29", 2009, 1, 1, 364},
      {"2010-01-03", 2009, 53, 7, 3},  {"2024-02-29", 2024, 9, 4, 60},
      {"2024-12-31", 2025, 1, 2, 366}, {"1970-01-01", 1970, 1, 4, 1},
      {"-001-01-01", -2, 53, 5, 1},
  };
  for (const auto& c : cases) {
    // Only the seconds of the parsed instant are used; these date-only texts give their midnight.
    const int64_t s = at(c.date).seconds;
    EXPECT_EQ(iso_week(s).year, c.year) << c.date;
    EXPECT_EQ(iso_week(s).week, c.week) << c.date;
    EXPECT_EQ(iso_weekday(s), c.weekday) << c.date;
    EXPECT_EQ(day_of_year(s), c.yday) << c.date;
  }
}

// Text may be a date alone, or a date with a time of at least hours and minutes, joined by T or a
// space. An offset may follow as Z, ±hh, ±hhmm or ±hh:mm. Display drops an all-zero time for an
// instant with no offset, writes a zero offset as Z, and trims trailing fraction zeros. Fraction
// digits past the ninth are cut off, and second 60 rolls over, so 23:59:60 shows as the next day.
TEST(InstantText, ParseAndDisplay) {
  struct Case {
    const char* text;
    // nullopt marks text that must be rejected; nanos and display are then unused.
    std::optional<int64_t> seconds;
    uint32_t nanos;
    const char* display;
  } cases[] = {
      {"2024-02-29", 1709164800, 0, "2024-02-29"},
      {"2023-02-29", std::nullopt, 0, ""},
      {"2024-04-31", std::nullopt, 0, ""},
      {"1900-02-29", std::nullopt, 0, ""},
      {"2000-02-29", 951782400, 0, "2000-02-29"},
      {"2024-01-15T10:30", 1705314600, 0, "2024-01-15T10:30:00"},
      {"2024-01-15T10", std::nullopt, 0, ""},
      {"2024-01-15Z", std::nullopt, 0, ""},
      {"2024-01-15T10:30:00+05:30", 1705294800, 0, "2024-01-15T10:30:00+05:30"},
      {"2024-01-15T10:30:00-0800", 1705343400, 0, "2024-01-15T10:30:00-08:00"},
      {"2024-01-15T10:30:00+05", 1705296600, 0, "2024-01-15T10:30:00+05:00"},
      {"2024-01-15T10:30+05:30", 1705294800, 0, "2024-01-15T10:30:00+05:30"},
      {"2024-01-15 10:30:00Z", 1705314600, 0, "2024-01-15T10:30:00Z"},
      {"2024-01-15T00:00:00", 1705276800, 0, "2024-01-15"},
      {"2024-01-15T00:00:00Z", 1705276800, 0, "2024-01-15T00:00:00Z"},
      {"2024-01-15T00:00:00z", 1705276800, 0, "2024-01-15T00:00:00Z"},
      {"2024-01-15T00:00:00+00:00", 1705276800, 0, "2024-01-15T00:00:00Z"},
      {"2024-01-15T00:00:00.123456789123", 1705276800, 123456789, "2024-01-15T00:00:00.123456789"},
      {"2024-01-15T00:00:00.5", 1705276800, 500000000, "2024-01-15T00:00:00.5"},
      {"2024-01-15T23:59:60", 1705363200, 0, "2024-01-16"},
      {"2024-01-15T00:00:00.", std::nullopt, 0, ""},
      {"2024-01-15T10:30.5", std::nullopt, 0, ""},
      {"2024-01-15T24:00", std::nullopt, 0, ""},
      {"2024-01-15T10:60", std::nullopt, 0, ""},
      {"2024-01-15T10:30:61", std::nullopt, 0, ""},
      {"2024-01-15T10:30:00+24:00", std::nullopt, 0, ""},
      {"2024-01-15T10:30:00+05:60", std::nullopt, 0, ""},
      {"2024-01-15T10:30:00+5", std::nullopt, 0, ""},
      {"2024-01-15T10:30:00Z ", std::nullopt, 0, ""},
      {"2024-01-15t10:30", std::nullopt, 0, ""},
      {"2024-1-15", std::nullopt, 0, ""},
      {"24-01-15", std::nullopt, 0, ""},
      {"-001-03-01", -62193657600, 0, "-001-03-01"},
      {"+999-01-01", -30641760000, 0, "0999-01-01"},
      {"2024-13-01", std::nullopt, 0, ""},
      {"2024-00-01", std::nullopt, 0, ""},
      {"", std::nullopt, 0, ""},
  };
  for (const auto& c : cases) {
    auto i = parse_instant_text(c.text);
    // ASSERT stops at the first row whose success disagrees, because the checks below dereference
    // the result.
    ASSERT_EQ(i.has_value(), c.seconds.has_value()) << c.text;
    if (!i) continue;
    EXPECT_EQ(i->seconds, *c.seconds) << c.text;
    EXPECT_EQ(i->nanos, c.nanos) << c.text;
    EXPECT_EQ(format_instant(*i), c.display) << c.text;
    // The display reads back as the same instant.
    auto back = parse_instant_text(format_instant(*i));
    ASSERT_TRUE(back.has_value()) << c.text;
    EXPECT_EQ(back->seconds, i->seconds);
    EXPECT_EQ(back->nanos, i->nanos);
  }
}

// One day before 0000-01-01 shows as -001-12-31, a negative year padded to three digits, and a
// single nanosecond is written with all nine digits.
TEST(InstantText, DisplayOfExtremesAndNegativeYears) {
  EXPECT_EQ(format_instant({-62167219200 - 86400, 0, false, 0}), "-001-12-31");
  EXPECT_EQ(format_instant({-1, 0, false, 0}), "1969-12-31T23:59:59");
  EXPECT_EQ(format_instant({0, 1, false, 0}), "1970-01-01T00:00:00.000000001");
  // Shifting by the offset saturates instead of overflowing.
  EXPECT_FALSE(format_instant({kMax, 0, true, 600}).empty());
  EXPECT_FALSE(format_instant({kMin, 0, true, -600}).empty());
}

// The ISO form takes D, H, M and S, and W for seven days, in any letter case. It allows fractions
// and a leading minus, and a repeated unit adds up, as PT1H1H is two hours. Y and M before T are
// rejected. A second form joins number-unit pairs with no spaces, using units such as h, min, ms,
// us, ns, weeks and day. A negative value keeps floored seconds plus positive nanos, so -1.5 s is
// -2 s plus 500000000 ns.
TEST(DurationText, ParseAndDisplay) {
  struct Case {
    const char* text;
    // nullopt marks text that must be rejected.
    std::optional<std::pair<int64_t, uint32_t>> value;
    const char* display;
  } cases[] = {
      {"PT0S", std::pair(0, 0u), "PT0S"},
      {"PT90S", std::pair(90, 0u), "PT1M30S"},
      {"P1D", std::pair(86400, 0u), "P1D"},
      {"PT26H", std::pair(93600, 0u), "P1DT2H"},
      {"PT1.5S", std::pair(1, 500000000u), "PT1.5S"},
      {"-PT30M", std::pair(-1800, 0u), "-PT30M"},
      {"-PT1.5S", std::pair(-2, 500000000u), "-PT1.5S"},
      {"P1W", std::pair(604800, 0u), "P7D"},
      {"PT90M", std::pair(5400, 0u), "PT1H30M"},
      {"p1dt1h", std::pair(90000, 0u), "P1DT1H"},
      {"P1DT", std::pair(86400, 0u), "P1D"},
      {"PT1H1H", std::pair(7200, 0u), "PT2H"},
      {"PT.5M", std::pair(30, 0u), "PT30S"},
      {"PT1.M", std::pair(60, 0u), "PT1M"},
      {"P1M", std::nullopt, ""},
      {"P1Y", std::nullopt, ""},
      {"PT1D", std::nullopt, ""},
      {"P", std::nullopt, ""},
      {"PT", std::nullopt, ""},
      {"P1DTT1H", std::nullopt, ""},
      {"P.D", std::nullopt, ""},
      {"P1.2.3D", std::nullopt, ""},
      {"P1D ", std::nullopt, ""},
      {"1h30min", std::pair(5400, 0u), "PT1H30M"},
      {"1.5h", std::pair(5400, 0u), "PT1H30M"},
      {"90min", std::pair(5400, 0u), "PT1H30M"},
      {"250ms", std::pair(0, 250000000u), "PT0.25S"},
      {"1ns", std::pair(0, 1u), "PT0.000000001S"},
      {"1.5us", std::pair(0, 1500u), "PT0.0000015S"},
      {"2weeks1day", std::pair(15 * 86400, 0u), "P15D"},
      {"0.1234567891234567891s", std::pair(0, 123456789u), "PT0.123456789S"},
      {"1h30m", std::nullopt, ""},
      {"5 min", std::nullopt, ""},
      {"5mins", std::nullopt, ""},
      {"5hrs", std::nullopt, ""},
      {"5secs", std::nullopt, ""},
      {"5Min", std::nullopt, ""},
      {"h", std::nullopt, ""},
      {"5", std::nullopt, ""},
      {"-5s", std::nullopt, ""},
      {"", std::nullopt, ""},
      // The Duration range: about 2^63 seconds.
      {"PT9223372036854775807S", std::pair(kMax, 0u), "P106751991167300DT15H30M7S"},
      {"-PT9223372036854775808S", std::pair(kMin, 0u), "-P106751991167300DT15H30M8S"},
      {"PT9223372036854775808S", std::nullopt, ""},
      {"99999999999999999999999999999999999999999999d", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    auto d = parse_duration_text(c.text);
    ASSERT_EQ(d.has_value(), c.value.has_value()) << c.text;
    if (!d) continue;
    EXPECT_EQ(std::pair(d->seconds, d->nanos), *c.value) << c.text;
    EXPECT_EQ(format_duration(*d), c.display) << c.text;
    // The displayed form must parse back to the same pair, even at kMin, whose display needs a
    // magnitude of 2^63 seconds.
    auto back = parse_duration_text(format_duration(*d));
    ASSERT_TRUE(back.has_value()) << c.text;
    EXPECT_EQ(std::pair(back->seconds, back->nanos), *c.value) << c.text;
  }
}

TEST(DurationText, FromDoubleSeconds) {
  struct Case {
    double x;
    int64_t seconds;
    uint32_t nanos;
  } cases[] = {
      {1.5, 1, 500000000},
      {-1.5, -2, 500000000},
      {1e300, kMax, 0},
      {-1e300, kMin, 0},
      {std::numeric_limits<double>::quiet_NaN(), 0, 0},
      {std::numeric_limits<double>::infinity(), kMax, 0},
      {-1e-12, -1, 999999999},  // the fraction does not reach a whole second
  };
  for (const auto& c : cases) {
    const Duration d = duration_from_double_seconds(c.x);
    EXPECT_EQ(d.seconds, c.seconds) << c.x;
    EXPECT_EQ(d.nanos, c.nanos) << c.x;
  }
  // Nanos never leave 0..999999999, also when the fraction rounds up.
  const Duration d = duration_from_double_seconds(-1e-17);
  EXPECT_LT(d.nanos, 1'000'000'000u);
}

TEST(Strftime, EveryDirective) {
  const Instant zoned = at("2024-03-05T09:07:03+05:30");
  const Instant afternoon = at("2023-12-31T15:04:05");
  struct Case {
    const Instant* instant;
    const char* format;
    const char* output;
  } cases[] = {
      {&zoned, "%Y-%m-%d %H:%M:%S", "2024-03-05 09:07:03"},
      {&zoned, "%C %y %G %g %V", "20 24 2024 24 10"},
      {&zoned, "%B %b %A %a", "March Mar Tuesday Tue"},
      {&zoned, "[%e] %j %u %w", "[ 5] 065 2 2"},
      {&zoned, "%I %p", "09 AM"},
      {&zoned, "%s", "1709609823"},
      {&zoned, "%z|%Z", "+0530|"},
      {&zoned, "%F %D %T %R", "2024-03-05 03/05/24 09:07:03 09:07"},
      {&zoned, "a%nb%tc%%d", "a\nb\tc%d"},
      {&zoned, "%Q %", "%Q %"},
      {&zoned, "ünï %Y", "ünï 2024"},
      {&afternoon, "%I %p %u %w %a", "03 PM 7 0 Sun"},
      {&afternoon, "%G-W%V %j", "2023-W52 365"},
      {&afternoon, "%z %Z", "+0000 UTC"},
  };
  for (const auto& c : cases) EXPECT_EQ(strftime(*c.instant, c.format), c.output) << c.format;
  EXPECT_EQ(strftime(at("2024-01-15T00:30"), "%I %p"), "12 AM");
  EXPECT_EQ(strftime(at("2024-01-15T12:30"), "%I %p"), "12 PM");
  EXPECT_EQ(strftime(at("2024-01-15T00:00:00Z"), "%Z %z"), "UTC +0000");
  // Local midnight at -01:30 is 01:30 UTC, so %s is 1705276800 + 5400 = 1705282200.
  EXPECT_EQ(strftime(at("2024-01-15T00:00:00-01:30"), "%z %s"), "-0130 1705282200");
  // Century and two-digit year use floored division: -50 gives century -1 and year 50, since -1 *
  // 100 + 50 = -50.
  EXPECT_EQ(strftime(at("-050-06-01"), "%Y %C %y"), "-050 -1 50");
  // Negative epoch seconds print with their sign.
  EXPECT_EQ(strftime(Instant{-1, 0, false, 0}, "%s"), "-1");
}

TEST(Strptime, Table) {
  struct Case {
    const char* text;
    const char* format;
    // Compared with format_instant of the result, so rows state the canonical display rather than
    // the input text.
    const char* instant;  // display of the result, or nullptr for no value
  } cases[] = {
      {"11/05/23", "%D", "2023-11-05"},
      {"11/05/70", "%D", "1970-11-05"},
      {"11/05/68", "%D", "2068-11-05"},
      {"10:30", "%H:%M", "1970-01-01T10:30:00"},
      {"2024-02-29T10:30:00", "%Y-%m-%dT%H:%M:%S", "2024-02-29T10:30:00"},
      {"2024-02-30", "%F", nullptr},
      {"2024-2-3", "%F", "2024-02-03"},
      {"2024/02/03", "%F", nullptr},
      {" 5 Mar 2024", "%e %b %Y", "2024-03-05"},
      {"  5 Mar 2024", "%e %b %Y", nullptr},
      {"05 MARCH 2024", "%d %B %Y", "2024-03-05"},
      {"tuesday 5 mar 2024", "%A %d %b %Y", "2024-03-05"},
      {"Tue 5 Mar 2024", "%a %d %b %Y", "2024-03-05"},
      {"Tues 5", "%a %d", nullptr},
      {"12:15 AM", "%I:%M %p", "1970-01-01T00:15:00"},
      {"12:15 pm", "%I:%M %p", "1970-01-01T12:15:00"},
      {"01:15 PM", "%I:%M %p", "1970-01-01T13:15:00"},
      {"13:15 PM", "%I:%M %p", nullptr},
      {"00:15", "%I:%M", nullptr},
      {"07:15", "%I:%M", "1970-01-01T07:15:00"},
      {"1700000000", "%s", "2023-11-14T22:13:20"},
      {"-1", "%s", "1969-12-31T23:59:59"},
      {"253402300800", "%s", nullptr},
      {"-62167219200", "%s", "0000-01-01"},
      {"1700000000 +0100", "%s %z", "2023-11-14T23:13:20+01:00"},
      {"2024-01-15 10:30 +05:30", "%F %R %z", "2024-01-15T10:30:00+05:30"},
      {"2024-01-15 10:30 Z", "%F %R %z", "2024-01-15T10:30:00Z"},
      {"2024-01-15 10:30 +2400", "%F %R %z", nullptr},
      {"20 24", "%C %y", "2024-01-01"},
      {"19", "%C", "1970-01-01"},
      {"20", "%C", "2070-01-01"},
      {"23:59:60", "%T", "1970-01-02"},
      {"23:59:61", "%T", nullptr},
      {"2024\t\u00a0 01", "%Y %m", "2024-01-01"},
      {"202401", "%Y %m", "2024-01-01"},  // %Y takes at most four digits
      {"2024-01-15  ", "%F", "2024-01-15"},
      {"2024-01-15 x", "%F", nullptr},
      {"50%", "%d%%", nullptr},  // day 50 is out of range
      {"5%", "%d%%", "1970-01-05"},
      {"5", "%d%", nullptr},
      {"5", "%d%Q", nullptr},
      {"a\nb", "a%nb", "1970-01-01"},
  };
  for (const auto& c : cases) {
    auto i = strptime(c.text, c.format);
    ASSERT_EQ(i.has_value(), c.instant != nullptr) << c.text << " with " << c.format;
    if (i) {
      EXPECT_EQ(format_instant(*i), c.instant) << c.text << " with " << c.format;
    }
  }
}

// Besides leaving a pair to other rules, temporal_arith may handle it and give the default Value.
// It does so when a result would overflow, for instant plus int, instant plus instant, duration
// minus instant, and // or % on durations. It does the same when dividing by zero, by negative
// zero or by null. Nanoseconds carry, so 1.6 s plus 1.6 s is 3 s plus 200000000 ns. Texts are read
// as instants or durations only beside a temporal operand, and * reads a numeric text but not a
// duration text.
TEST(TemporalArith, Rules) {
  using A = ArithOp;
  struct Case {
    A op;
    Value a, b;
    std::optional<Value> result;  // no value: the pair is left to the other rules
  } cases[] = {
      // Instant minus instant counts real elapsed time across zones.
      {A::Sub, Inst("2024-01-15T10:30:00+05:30"), Inst("2024-01-15T05:00:00Z"), Dur(0)},
      {A::Sub, Inst("2024-01-16"), Inst("2024-01-15T12:00"), Dur(43200)},
      {A::Sub, Inst("2024-01-15"), Inst("2024-01-16"), Dur(-86400)},
      {A::Add, Inst("2024-01-15"), Dur(3600), Inst("2024-01-15T01:00")},
      {A::Add, Dur(3600), Inst("2024-01-15"), Inst("2024-01-15T01:00")},
      {A::Sub, Inst("2024-01-15"), Dur(1, 500000000), Inst("2024-01-14T23:59:58.5")},
      {A::Add, Inst("2024-01-15T10:00+02:00"), Dur(60), Inst("2024-01-15T10:01+02:00")},
      {A::Add, Dur(1, 600000000), Dur(1, 600000000), Dur(3, 200000000)},
      {A::Sub, Dur(1), Dur(2, 500000000), Dur(-2, 500000000)},
      {A::Add, Dur(kMax), Dur(1), Value()},
      {A::Sub, Dur(kMin), Dur(1), Value()},
      {A::Add, Value::of_instant({kMax, 0, false, 0}), Dur(1), Value()},
      {A::Mul, Dur(90), I(2), Dur(180)},
      {A::Mul, F(0.5), Dur(90), Dur(45)},
      {A::Mul, Dur(90), T(" 2 "), Dur(180)},
      {A::Mul, Dur(1), F(1e300), Dur(kMax)},
      {A::Mul, Dur(1), F(std::numeric_limits<double>::quiet_NaN()), Dur(0)},
      {A::Mul, Dur(1), T("x"), std::nullopt},
      {A::Mul, Dur(1), Dur(1), std::nullopt},
      {A::Mul, Dur(1), Value(), std::nullopt},
      {A::Mul, Dur(1), Value::of_bool(true), std::nullopt},
      {A::Mul, Dur(90), T("PT1S"), std::nullopt},  // * reads no texts
      {A::Div, Dur(90), I(2), Dur(45)},
      {A::Div, Dur(3), I(2), Dur(1, 500000000)},
      {A::Div, Dur(90), T("4"), Dur(22, 500000000)},
      {A::Div, Dur(90), I(0), Value()},
      {A::Div, Dur(90), F(-0.0), Value()},
      {A::Div, Dur(90), Value(), Value()},
      {A::Div, Dur(90), T("x"), std::nullopt},
      {A::Div, Dur(90), Dur(1), std::nullopt},
      {A::Div, I(90), Dur(1), Value()},
      {A::Div, T("PT1M"), Dur(1), std::nullopt},  // read as duration div duration
      {A::Add, Inst("2024-01-15"), I(5), Value()},
      {A::Add, Inst("2024-01-15"), Inst("2024-01-15"), Value()},
      {A::Sub, Dur(5), Inst("2024-01-15"), Value()},
      {A::IDiv, Dur(5), I(2), Value()},
      {A::Mod, Dur(5), I(2), Value()},
      {A::Add, Dur(5), Value::of_quantity(*parse_quantity_text("3 kg")), Value()},
      // Texts beside a temporal operand are read.
      {A::Sub, Inst("2024-01-16"), T("2024-01-15"), Dur(86400)},
      {A::Sub, T("2024-01-16"), Inst("2024-01-15"), Dur(86400)},
      {A::Add, Inst("2024-01-15"), T("1h"), Inst("2024-01-15T01:00")},
      {A::Add, T("PT1H"), Dur(60), Dur(3660)},
      {A::Add, Dur(60), T("nonsense"), Value()},
      {A::Add, I(1), I(2), std::nullopt},
      {A::Add, T("2024-01-15"), T("1h"), std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = temporal_arith(c.op, c.a, c.b);
    // The failure message spells out the operation from the operands' literal text and the
    // operator text.
    const std::string what =
        literal_text(c.a) + " " + std::string(op_text(c.op)) + " " + literal_text(c.b);
    ASSERT_EQ(r.has_value(), c.result.has_value()) << what;
    if (r) {
      EXPECT_TRUE(identical(*r, *c.result)) << what << " gave " << literal_text(*r);
    }
  }
}

// datetime keeps the text's offset. isoformat, hour, minute and epoch convert to UTC, so
// 10:30+05:30 is 05:00 UTC, giving hour 5 and minute 0. date of 23:59:59-05:00 is likewise
// 2024-01-16. Numbers are epoch seconds, floored by epoch, so -1.5 gives -2. A time of exactly
// midnight shows as the date alone, and weekday 1 is Monday.
TEST(TemporalFunctions, BuiltIns) {
  const Value zoned = T("2024-01-15T10:30:00+05:30");
  EXPECT_EQ(display_text(fn_datetime(zoned)), "2024-01-15T10:30:00+05:30");
  EXPECT_EQ(display_text(fn_isoformat(zoned)), "2024-01-15T05:00:00");
  EXPECT_EQ(display_text(fn_isoformat(T("2024-01-15T00:00:00Z"))), "2024-01-15");
  EXPECT_TRUE(identical(fn_hour(zoned), I(5)));
  EXPECT_TRUE(identical(fn_minute(zoned), I(0)));
  EXPECT_TRUE(identical(fn_year(zoned), I(2024)));
  EXPECT_TRUE(identical(fn_month(zoned), I(1)));
  EXPECT_TRUE(identical(fn_day(zoned), I(15)));
  EXPECT_TRUE(identical(fn_second(T("2024-01-15T10:30:42")), I(42)));
  EXPECT_TRUE(identical(fn_weekday(zoned), I(1)));
  EXPECT_TRUE(identical(fn_epoch(zoned), I(1705294800)));
  EXPECT_TRUE(identical(fn_epoch(F(1.9)), I(1)));
  EXPECT_TRUE(identical(fn_epoch(F(-1.5)), I(-2)));
  EXPECT_EQ(display_text(fn_date(T("2024-01-15T23:59:59-05:00"))), "2024-01-16");
  EXPECT_EQ(display_text(fn_date(I(-1))), "1969-12-31");
  EXPECT_EQ(display_text(fn_datetime(I(86400))), "1970-01-02");
  EXPECT_EQ(display_text(fn_datetime(F(1.25))), "1970-01-01T00:00:01.25");
  EXPECT_EQ(display_text(fn_isodate(zoned)), "2024-01-15");
  EXPECT_EQ(display_text(fn_isomonth(zoned)), "2024-01");
  EXPECT_EQ(display_text(fn_isoweek(T("2021-01-03"))), "2020-W53");
  EXPECT_EQ(display_text(fn_strftime(Value::of_instant(at("2024-01-15T10:30:00+05:30")))),
            "2024-01-15T10:30:00");
  EXPECT_EQ(display_text(fn_strftime(zoned, "%H:%M %Z")), "05:00 UTC");  // texts lose the zone
  EXPECT_EQ(display_text(fn_strftime(I(0), "%F")), "1970-01-01");
  EXPECT_EQ(display_text(fn_strptime(T("2024-01-15T10:30:00"))), "2024-01-15T10:30:00");
  EXPECT_EQ(display_text(fn_strptime(T("15.01.2024"), "%d.%m.%Y")), "2024-01-15");
  // kMin seconds has no date and gives null, while kMax still shows a date in year 292277026596.
  EXPECT_TRUE(fn_date(I(kMin)).is_null());
  EXPECT_EQ(display_text(fn_date(I(kMax))), "292277026596-12-04");
  EXPECT_TRUE(fn_strptime(I(5)).is_null());
  EXPECT_TRUE(fn_strptime(T("x")).is_null());
  EXPECT_TRUE(identical(fn_duration(I(90)), Dur(90)));
  EXPECT_TRUE(identical(fn_duration(F(-1.5)), Dur(-2, 500000000)));
  EXPECT_TRUE(identical(fn_duration(T("1h30min")), Dur(5400)));
  EXPECT_TRUE(identical(fn_duration(Dur(7)), Dur(7)));
  // Infinity gives null here, although duration_from_double_seconds saturates it to kMax.
  EXPECT_TRUE(fn_duration(F(std::numeric_limits<double>::infinity())).is_null());
  EXPECT_TRUE(fn_duration(T("2 min")).is_null());
  EXPECT_TRUE(identical(fn_seconds(I(5)), Dur(5)));
  // The unit functions scale their number by the unit, so 1.5 minutes is 90 seconds, and a numeric
  // text such as "2" is read as a number.
  EXPECT_TRUE(identical(fn_minutes(F(1.5)), Dur(90)));
  EXPECT_TRUE(identical(fn_hours(T("2")), Dur(7200)));
  EXPECT_TRUE(identical(fn_days(I(1)), Dur(86400)));
  EXPECT_TRUE(fn_days(T("x")).is_null());
  // Null, a boolean, unreadable text, a duration, a list and NaN each give null from datetime,
  // year, isoweek and strftime.
  for (const Value& bad : {Value(), Value::of_bool(true), T("nonsense"), Dur(5), Value::of_list({}),
                           F(std::numeric_limits<double>::quiet_NaN())}) {
    EXPECT_TRUE(fn_datetime(bad).is_null()) << literal_text(bad);
    EXPECT_TRUE(fn_year(bad).is_null()) << literal_text(bad);
    EXPECT_TRUE(fn_isoweek(bad).is_null()) << literal_text(bad);
    EXPECT_TRUE(fn_strftime(bad).is_null()) << literal_text(bad);
  }
}

}  // namespace
}  // namespace brask
