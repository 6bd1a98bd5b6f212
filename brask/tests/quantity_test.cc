/*
 * Checks how unit text becomes a scale factor and a base-unit expression, how quantity text is
 * split into a number and a unit, and how the quantity functions compare, convert and round.
 * `resolve_symbol` takes one prefixed or plain symbol, while `resolve_unit` takes whole products,
 * quotients and powers. `parse_quantity_text` keeps the written number and unit and adds the
 * magnitude in base units. Base-unit texts are interned, so tests compare their storage by
 * pointer, including while several threads add entries. The function tests build values through
 * the `T` and `Q` helpers and compare shown text or magnitudes.
 */
#include "brask/src/value/quantity.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "brask/src/function/quantity_functions.h"

namespace brask {
namespace {

// Expected outcome of a resolution: the factor that takes the unit to its base unit, and the base
// unit's text as a literal so the case tables stay short.
struct Resolution {
  double factor;
  const char* base;
};

// Checks presence first and stops there when both are empty. `ASSERT_EQ` returns only from this
// helper, so a mismatch skips the field checks and the loop goes on to the next case. `what`
// labels every failure.
void expect_resolution(std::optional<UnitResolution> got, std::optional<Resolution> want,
                       std::string_view what) {
  ASSERT_EQ(got.has_value(), want.has_value()) << what;
  if (!got) return;
  EXPECT_DOUBLE_EQ(got->factor, want->factor) << what;
  EXPECT_EQ(got->base_unit, want->base) << what;
}

// A prefix applies once and is case-sensitive ("kkg" and "Km" fail). Bytes take decimal and binary
// prefixes but not "m" or "d", though "da" works. Bits scale to bytes: "Gb" is 1e9 / 8 = 125000000
// B.
TEST(Units, Symbols) {
  struct Case {
    const char* symbol;
    std::optional<Resolution> want;
  } cases[] = {
      {"kg", Resolution{1, "kg"}},
      {"kkg", std::nullopt},
      {"Mg", Resolution{1000, "kg"}},
      {"g", Resolution{0.001, "kg"}},
      {"mg", Resolution{1e-6, "kg"}},
      {"mol", Resolution{1, "mol"}},
      {"mmol", Resolution{0.001, "mol"}},
      {"kat", Resolution{1, "mol/s"}},
      {"min", Resolution{60, "s"}},
      {"mi", Resolution{1609.344, "m"}},
      {"cd", Resolution{1, "cd"}},
      {"Pa", Resolution{1, "kg/m/s^2"}},
      {"ft", Resolution{0.3048, "m"}},
      {"nmi", Resolution{1852, "m"}},
      {"ms", Resolution{0.001, "s"}},
      {"mm", Resolution{0.001, "m"}},
      {"km", Resolution{1000, "m"}},
      {"dam", Resolution{10, "m"}},
      {"dm", Resolution{0.1, "m"}},
      {"kWh", std::nullopt},
      {"GiB", Resolution{1073741824, "B"}},
      {"GB", Resolution{1e9, "B"}},
      {"Gb", Resolution{125000000, "B"}},
      {"daB", Resolution{10, "B"}},
      {"mB", std::nullopt},
      {"dB", std::nullopt},
      {"kMiB", std::nullopt},
      {"uV", Resolution{1e-6, "kg*m^2/A/s^3"}},
      {"YJ", Resolution{1e24, "kg*m^2/s^2"}},
      {"yL", Resolution{1e-27, "m^3"}},
      {"kohm", Resolution{1000, "kg*m^2/A^2/s^3"}},
      {"klm", Resolution{1000, "cd"}},
      {"Hz", Resolution{1, "1/s"}},
      {"S", Resolution{1, "A^2*s^3/kg/m^2"}},
      {"ks", Resolution{1000, "s"}},
      {"Km", std::nullopt},
      {"", std::nullopt},
      {"µm", std::nullopt},
  };
  for (const auto& c : cases) expect_resolution(resolve_symbol(c.symbol), c.want, c.symbol);
}

// Base units come out in one order: numerator factors joined by `*`, then each denominator factor
// after `/`, and "1" when everything cancels ("m/m"). Example: "g/cm^3" is 0.001 / 0.01^3 = 1000
// kg/m^3. A lone "h", "min" or "ms" fails here, though they resolve as symbols and "h" and "min"
// work inside "km/h" and "L/min". Exponents must be integers that fit an int, so 2^31 fails.
TEST(Units, Expressions) {
  struct Case {
    const char* expression;
    std::optional<Resolution> want;
  } cases[] = {
      {"km^2", Resolution{1e6, "m^2"}},
      {"1/s", Resolution{1, "1/s"}},
      {"m/m", Resolution{1, "1"}},
      {"L/min", Resolution{0.001 / 60, "m^3/s"}},
      {"km/h", Resolution{1000.0 / 3600, "m/s"}},
      {"N*m", Resolution{1, "kg*m^2/s^2"}},
      {"MiB/s", Resolution{1048576, "B/s"}},
      {"F", Resolution{1, "A^2*s^4/kg/m^2"}},
      {"m^-2", Resolution{1, "1/m^2"}},
      {"m/s^-1", Resolution{1, "m*s"}},
      {"m^12", Resolution{1, "m^12"}},
      {"s*m", Resolution{1, "m*s"}},
      {"kg*kg/kg", Resolution{1, "kg"}},
      {"W/m^2/K", Resolution{1, "kg/K/s^3"}},
      {"V*A", Resolution{1, "kg*m^2/s^3"}},
      {"g/cm^3", Resolution{1000, "kg/m^3"}},
      {"1", Resolution{1, "1"}},
      {"h", std::nullopt},
      {"min", std::nullopt},
      {"ms", std::nullopt},
      {"s/s*s", std::nullopt},
      {"", std::nullopt},
      {"*m", std::nullopt},
      {"m*", std::nullopt},
      {"m**s", std::nullopt},
      {"m ^2", std::nullopt},
      {"m^", std::nullopt},
      {"m^-", std::nullopt},
      {"m^x", std::nullopt},
      {"m^2.5", std::nullopt},
      {"2/s", std::nullopt},
      {"m^2147483648", std::nullopt},
      {"kWh", std::nullopt},
  };
  for (const auto& c : cases) expect_resolution(resolve_unit(c.expression), c.want, c.expression);
}

// Equal base-unit texts must share one interned buffer, so `data()` pointers are compared.
TEST(Units, BaseUnitsAreInternedAcrossThreads) {
  const std::string_view first = resolve_unit("kg*m/s^2")->base_unit;
  EXPECT_EQ(resolve_symbol("N")->base_unit.data(), first.data());
  std::vector<std::thread> threads;
  // Each thread writes only its own slot, so the writes never overlap.
  std::vector<const char*> seen(8);
  for (size_t t = 0; t < seen.size(); ++t) {
    threads.emplace_back([&seen, t] {
      for (int i = 0; i < 2000; ++i) {
        (void)intern_unit_text("m^" + std::to_string(i % 50 + 20));
        // "kN*m/J" is 1000 N·m per joule, whose dimensions cancel to the base unit "1". The
        // pointer must stay the same while the table grows.
        seen[t] = resolve_unit("kN*m/J")->base_unit.data();
      }
    });
  }
  for (auto& th : threads) th.join();
  // Read only after every thread is joined.
  for (const char* p : seen) EXPECT_EQ(p, intern_unit_text("1").data());
}

// A number with an optional leading `+` or `-` and an optional leading dot, optional spaces, then
// a unit. Outer spaces are trimmed. Text without a unit fails, and so do exponent notation, a
// detached sign, and dimensionless or negative-power units. Example: "-2.5 km/h" gives a base of
// -2.5 × 1000 / 3600 ≈ -0.694 m/s.
TEST(QuantityText, Parse) {
  struct Case {
    const char* text;
    bool ok;
    double written;
    const char* unit;
    double base;
    const char* base_unit;
  } cases[] = {
      {"3 kg", true, 3, "kg", 3, "kg"},
      {"3kg", true, 3, "kg", 3, "kg"},
      {"-2.5 km/h", true, -2.5, "km/h", -2.5 * 1000 / 3600, "m/s"},
      {"64 MiB", true, 64, "MiB", 64 * 1048576.0, "B"},
      {" +1.5   g ", true, 1.5, "g", 0.0015, "kg"},
      {"5 Hz", true, 5, "Hz", 5, "1/s"},
      {".5 m^2", true, 0.5, "m^2", 0.5, "m^2"},
      {"3", false, 0, "", 0, ""},
      {"kg", false, 0, "", 0, ""},
      {"2 h", false, 0, "", 0, ""},
      {"5 m/m", false, 0, "", 0, ""},
      {"4 m^-2", false, 0, "", 0, ""},
      {"1e3 m", false, 0, "", 0, ""},
      {"1.2.3 m", false, 0, "", 0, ""},
      {". m", false, 0, "", 0, ""},
      {"- 3 m", false, 0, "", 0, ""},
      {"3 1/s", false, 0, "", 0, ""},
      {"3 m s", false, 0, "", 0, ""},
      {"3 m-s", false, 0, "", 0, ""},
      {"", false, 0, "", 0, ""},
  };
  for (const auto& c : cases) {
    auto q = parse_quantity_text(c.text);
    ASSERT_EQ(q.has_value(), c.ok) << c.text;
    if (!q) continue;
    // Written magnitudes are compared exactly. Base magnitudes pass through a factor multiply, so
    // they use `EXPECT_DOUBLE_EQ`.
    EXPECT_EQ(q->written_magnitude, c.written) << c.text;
    EXPECT_EQ(q->written_unit, c.unit) << c.text;
    EXPECT_DOUBLE_EQ(q->base_magnitude, c.base) << c.text;
    EXPECT_EQ(q->base_unit, c.base_unit) << c.text;
  }
}

Value T(std::string s) { return Value::of_text(std::move(s)); }
// Dereferences the parse without checking, so callers pass only text that parses.
Value Q(std::string_view text) { return Value::of_quantity(*parse_quantity_text(text)); }

// A pair comes out when both sides can be read in the same base unit. Quantity text counts as a
// quantity, and a plain number meets the other side's base magnitude: "1500 g" against 1.5 gives
// (1.5, 1.5). Null, bool, non-numeric text and different base units give nullopt.
TEST(QuantityFunctions, Comparable) {
  struct Case {
    Value a, b;
    std::optional<std::pair<double, double>> pair;
  } cases[] = {
      {Q("3 kg"), T("3000 g"), std::pair(3.0, 3.0)},
      {Q("3 kg"), Q("3 m"), std::nullopt},
      {Q("1500 g"), Value::of_float(1.5), std::pair(1.5, 1.5)},
      {Value::of_int(5), Q("5 kg"), std::pair(5.0, 5.0)},
      {Q("5 kg"), T(" 7 "), std::pair(5.0, 7.0)},
      {Q("5 kg"), T("x"), std::nullopt},
      {Q("5 kg"), Value(), std::nullopt},
      {Q("5 kg"), Value::of_bool(true), std::nullopt},
      {T("1 km"), T("1000 m"), std::pair(1000.0, 1000.0)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(comparable(c.a, c.b), c.pair) << literal_text(c.a) << " vs " << literal_text(c.b);
  }
}

// `fn_quantity` parses trimmed text, passes a quantity through unchanged, and gives null for
// numbers or bare numeric text. `fn_convert` divides the base magnitude by the target's factor.
// For example, 1 GiB is 1073741824 B, and 1073741824 / 1048576 gives 1024 MiB.
TEST(QuantityFunctions, QuantityAndConvert) {
  EXPECT_EQ(display_text(fn_quantity(T(" 2.5 km/h"))), "2.5 km/h");
  EXPECT_TRUE(identical(fn_quantity(Q("3 kg")), Q("3 kg")));
  EXPECT_TRUE(fn_quantity(T("3")).is_null());
  EXPECT_TRUE(fn_quantity(Value::of_int(3)).is_null());

  Value kg = fn_convert(T("1500 g"), "kg");
  ASSERT_TRUE(kg.is(Kind::Quantity));
  EXPECT_EQ(kg.quantity().written_magnitude, 1.5);
  EXPECT_EQ(kg.quantity().written_unit, "kg");
  EXPECT_EQ(kg.quantity().base_magnitude, 1.5);
  EXPECT_EQ(display_text(fn_convert(Q("1 km/h"), "m/s")), "0.2777777777777778 m/s");
  EXPECT_EQ(display_text(fn_convert(Q("1 GiB"), "MiB")), "1024 MiB");
  // A different dimension, an empty target or an unknown target gives null, as does a non-quantity
  // source.
  EXPECT_TRUE(fn_convert(Q("1500 g"), "m").is_null());
  EXPECT_TRUE(fn_convert(Q("1500 g"), "").is_null());
  EXPECT_TRUE(fn_convert(Q("1500 g"), "bogus").is_null());
  EXPECT_TRUE(fn_convert(Value::of_int(5), "kg").is_null());
}

// Halves round away from zero (2.5 → 3, -2.5 → -3). A negative digit count rounds to tens or
// hundreds (1234 at -2 → 1200). A count of 400 is clamped.
TEST(QuantityFunctions, Rounding) {
  EXPECT_EQ(display_text(quantity_round(*parse_quantity_text("1.26 kg"), 1)), "1.3 kg");
  EXPECT_EQ(display_text(quantity_round(*parse_quantity_text("2.5 kg"), std::nullopt)), "3 kg");
  EXPECT_EQ(display_text(quantity_round(*parse_quantity_text("-2.5 kg"), std::nullopt)), "-3 kg");
  EXPECT_EQ(display_text(quantity_round(*parse_quantity_text("1234 m"), -2)), "1200 m");
  EXPECT_EQ(display_text(quantity_round(*parse_quantity_text("0.5 m"), 400)), "0.5 m");
  // Digits are clamped to 30; a product that is not finite leaves the magnitude as it is.
  const Quantity huge{intern_unit_text("m"), 1e300, "m", 1e300};
  // 1e300 scaled by 10^31 is not finite, so the magnitude stays 1e300.
  EXPECT_EQ(quantity_round(huge, 31).quantity().written_magnitude, 1e300);
  EXPECT_EQ(display_text(quantity_floor(*parse_quantity_text("-1.5 km"))), "-2 km");
  EXPECT_EQ(display_text(quantity_ceil(*parse_quantity_text("1.2 km"))), "2 km");
  // Rounding uses the written unit and then recomputes the base: 1.26 km rounds to 1.3 km, which
  // is 1300 m.
  Value rounded = quantity_round(*parse_quantity_text("1.26 km"), 1);
  EXPECT_DOUBLE_EQ(rounded.quantity().base_magnitude, 1300);
  EXPECT_EQ(rounded.quantity().base_unit, "m");
  // A sum keeps no written unit: rounding works in base units.
  Value sum = arith(ArithOp::Add, Q("1 km"), Q("500.4 m"));
  EXPECT_EQ(display_text(quantity_round(sum.quantity(), std::nullopt)), "1500 m");
}

}  // namespace
}  // namespace brask
