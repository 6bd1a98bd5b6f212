// The unit table, SI prefixes, unit expressions and quantity texts.

#include "brask/src/value/quantity.h"

#include <array>
#include <charconv>
#include <cmath>
#include <mutex>
#include <set>

#include "brask/src/value/value.h"

namespace brask {

namespace {

// None refuses every prefix, All takes any prefix, and NonNegative takes only powers of ten from
// zero up, so kB resolves and mB does not.
enum class Prefixes : uint8_t { None, All, NonNegative };

// One table entry: factor is how many base units one symbol is worth, and base is the canonical
// base-unit text; e.g. mi is 1609.344 m.
struct Unit {
  std::string_view symbol;
  double factor;
  std::string_view base;
  Prefixes prefixes;
};

// Exact symbols are matched before prefixes, so m is metre, Gy is gray and h is hour, while mm, GW
// and hPa split into a prefix and a unit. kg takes no prefix; prefixed masses are built on g.
constexpr Unit kUnits[] = {
    {"m", 1, "m", Prefixes::All},
    {"s", 1, "s", Prefixes::All},
    {"A", 1, "A", Prefixes::All},
    {"K", 1, "K", Prefixes::All},
    {"mol", 1, "mol", Prefixes::All},
    {"cd", 1, "cd", Prefixes::All},
    {"kg", 1, "kg", Prefixes::None},
    {"g", 0.001, "kg", Prefixes::All},
    {"t", 1000, "kg", Prefixes::None},
    {"lb", 0.45359237, "kg", Prefixes::None},
    {"oz", 0.028349523125, "kg", Prefixes::None},
    {"in", 0.0254, "m", Prefixes::None},
    {"ft", 0.3048, "m", Prefixes::None},
    {"yd", 0.9144, "m", Prefixes::None},
    {"mi", 1609.344, "m", Prefixes::None},
    {"nmi", 1852, "m", Prefixes::None},
    {"L", 0.001, "m^3", Prefixes::All},
    {"gal", 0.003785411784, "m^3", Prefixes::None},
    {"min", 60, "s", Prefixes::None},
    {"h", 3600, "s", Prefixes::None},
    {"d", 86400, "s", Prefixes::None},
    {"Hz", 1, "1/s", Prefixes::All},
    {"Bq", 1, "1/s", Prefixes::All},
    {"N", 1, "kg*m/s^2", Prefixes::All},
    {"Pa", 1, "kg/m/s^2", Prefixes::All},
    {"J", 1, "kg*m^2/s^2", Prefixes::All},
    {"W", 1, "kg*m^2/s^3", Prefixes::All},
    {"C", 1, "A*s", Prefixes::All},
    {"V", 1, "kg*m^2/A/s^3", Prefixes::All},
    {"F", 1, "A^2*s^4/kg/m^2", Prefixes::All},
    {"ohm", 1, "kg*m^2/A^2/s^3", Prefixes::All},
    {"S", 1, "A^2*s^3/kg/m^2", Prefixes::All},
    {"Wb", 1, "kg*m^2/A/s^2", Prefixes::All},
    {"T", 1, "kg/A/s^2", Prefixes::All},
    {"H", 1, "kg*m^2/A^2/s^2", Prefixes::All},
    {"lm", 1, "cd", Prefixes::All},
    {"lx", 1, "cd/m^2", Prefixes::All},
    {"Gy", 1, "m^2/s^2", Prefixes::All},
    {"Sv", 1, "m^2/s^2", Prefixes::All},
    {"kat", 1, "mol/s", Prefixes::All},
    {"B", 1, "B", Prefixes::NonNegative},
    {"b", 0.125, "B", Prefixes::NonNegative},
    {"KiB", 1024, "B", Prefixes::None},
    {"MiB", 1048576, "B", Prefixes::None},
    {"GiB", 1073741824, "B", Prefixes::None},
    {"TiB", 1099511627776, "B", Prefixes::None},
    {"PiB", 1125899906842624, "B", Prefixes::None},
    {"EiB", 1152921504606846976, "B", Prefixes::None},
};

struct Prefix {
  std::string_view text;
  int power;
};

// In the order in which they are tried: `da` before `d`.
constexpr Prefix kPrefixes[] = {
    {"da", 1}, {"Y", 24},  {"Z", 21},  {"E", 18},  {"P", 15},  {"T", 12},  {"G", 9},
    {"M", 6},  {"k", 3},   {"h", 2},   {"d", -1},  {"c", -2},  {"m", -3},  {"u", -6},
    {"n", -9}, {"p", -12}, {"f", -15}, {"a", -18}, {"z", -21}, {"y", -24},
};

// Base symbols in byte order of their names, which is the order of the canonical text.
constexpr std::array<std::string_view, 8> kBaseSymbols = {"A",  "B", "K",   "cd",
                                                          "kg", "m", "mol", "s"};

// Exponents beyond this are refused rather than risking overflow; no real unit comes close.
constexpr int64_t kMaxExponent = 1'000'000;

// Covers 10^0 to 10^24, the full span of prefix powers in either sign.
constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,
                                   1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17,
                                   1e18, 1e19, 1e20, 1e21, 1e22, 1e23, 1e24};

// Multiplies by 10^power, dividing for negative powers so that 1 / 10^3 is exactly 0.001.
double scale_by_power_of_ten(double x, int power) {
  // E.g. prefix m on g: 0.001 / 1e3 = 1e-6 kg per mg.
  return power >= 0 ? x * kPowersOfTen[power] : x / kPowersOfTen[-power];
}

// The set owns the texts and, being node-based, keeps each element's address across later
// insertions, so views into it stay valid. std::less<> lets find take a string_view without
// building a string.
struct InternTable {
  std::mutex mutex;
  std::set<std::string, std::less<>> texts;
};

InternTable& intern_table() {
  // Never destroyed: interned views stay valid until the process ends, also during exit.
  static auto* table = new InternTable;
  return *table;
}

// Linear, case-sensitive exact match over the table.
const Unit* find_unit(std::string_view symbol) {
  for (const Unit& u : kUnits) {
    if (u.symbol == symbol) return &u;
  }
  return nullptr;
}

// The interned base-unit text of a table entry; interned once, so resolving a symbol takes no
// lock.
std::string_view interned_base(const Unit& unit) {
  // Built once on first use, under the language's guarantee for static locals. Each slot matches
  // the kUnits entry at the same position, so unit must point into kUnits, as find_unit's results
  // do.
  static const auto bases = [] {
    std::array<std::string_view, std::size(kUnits)> out;
    for (size_t i = 0; i < out.size(); ++i) out[i] = intern_unit_text(kUnits[i].base);
    return out;
  }();
  return bases[size_t(&unit - kUnits)];
}

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit_char(char c) { return c >= '0' && c <= '9'; }

using Exponents = std::array<int64_t, kBaseSymbols.size()>;

// Returns -1 for any term that is not a base symbol, such as the 1 of 1/s, which add_base_text
// then skips.
int base_index(std::string_view symbol) {
  for (size_t i = 0; i < kBaseSymbols.size(); ++i) {
    if (kBaseSymbols[i] == symbol) return int(i);
  }
  return -1;
}

// Adds the exponents of a canonical base-unit text, times `scale`, to `exps`.
void add_base_text(std::string_view text, int64_t scale, Exponents& exps) {
  // Each separator sets the sign of the next term alone, matching canonical_text, which writes
  // every negative term after its own slash. E.g. kg*m/s^2 with scale 2 adds 2 to kg and m and -4
  // to s. A missing or unreadable exponent after ^ leaves it at 1.
  size_t pos = 0;
  int sign = 1;
  while (pos <= text.size()) {
    size_t end = text.find_first_of("*/", pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view term = text.substr(pos, end - pos);
    int64_t exponent = 1;
    if (size_t caret = term.find('^'); caret != std::string_view::npos) {
      std::from_chars(term.data() + caret + 1, term.data() + term.size(), exponent);
      term = term.substr(0, caret);
    }
    if (int i = base_index(term); i >= 0) exps[size_t(i)] += sign * exponent * scale;
    if (end == text.size()) break;
    sign = text[end] == '/' ? -1 : 1;
    pos = end + 1;
  }
}

std::string canonical_text(const Exponents& exps) {
  std::string out;
  auto append = [&out](size_t i, int64_t e) {
    out += kBaseSymbols[i];
    if (e != 1) {
      out += '^';
      out += std::to_string(e);
    }
  };
  // Positive exponents come first, in kBaseSymbols order and joined by *, then each negative one
  // after a /. With no positive ones the text starts with 1, e.g. 1/s, and all zeros give just 1.
  for (size_t i = 0; i < exps.size(); ++i) {
    if (exps[i] > 0) {
      if (!out.empty()) out += '*';
      append(i, exps[i]);
    }
  }
  if (out.empty()) out.push_back('1');
  for (size_t i = 0; i < exps.size(); ++i) {
    if (exps[i] < 0) {
      out += '/';
      append(i, -exps[i]);
    }
  }
  return out;
}

}  // namespace

// Equal texts always get the same view. The lock is taken on every call, including lookups that
// find an existing entry.
std::string_view intern_unit_text(std::string_view text) {
  InternTable& table = intern_table();
  std::lock_guard lock(table.mutex);
  auto it = table.texts.find(text);
  if (it == table.texts.end()) it = table.texts.emplace(text).first;
  return *it;
}

std::optional<UnitResolution> resolve_symbol(std::string_view symbol) {
  // Exact symbols win over prefixed readings; a prefix is accepted only when the rest is a table
  // unit that allows it.
  if (const Unit* u = find_unit(symbol)) return UnitResolution{u->factor, interned_base(*u)};
  for (const Prefix& p : kPrefixes) {
    if (!symbol.starts_with(p.text)) continue;
    const Unit* u = find_unit(symbol.substr(p.text.size()));
    if (u == nullptr || u->prefixes == Prefixes::None) continue;
    if (u->prefixes == Prefixes::NonNegative && p.power < 0) continue;
    return UnitResolution{scale_by_power_of_ten(u->factor, p.power), interned_base(*u)};
  }
  return std::nullopt;
}

// Reads terms left to right, and a slash negates only the term after it, so m/s*kg means m*kg/s.
// E.g. km/h gives factor 1000 / 3600 ≈ 0.2778 with base m/s.
std::optional<UnitResolution> resolve_unit(std::string_view expression) {
  double factor = 1;
  Exponents exps{};
  size_t pos = 0;
  bool divide = false;
  while (true) {
    // One term: a symbol with an optional exponent, or the digit 1.
    const size_t begin = pos;
    while (pos < expression.size() && is_letter(expression[pos])) ++pos;
    std::string_view symbol = expression.substr(begin, pos - begin);
    if (symbol.empty()) {
      if (pos >= expression.size() || expression[pos] != '1') return std::nullopt;
      ++pos;
    } else {
      int64_t exponent = 1;
      if (pos < expression.size() && expression[pos] == '^') {
        ++pos;
        const bool negative = pos < expression.size() && expression[pos] == '-';
        if (negative) ++pos;
        const size_t digits = pos;
        while (pos < expression.size() && is_digit_char(expression[pos])) ++pos;
        int32_t e = 0;
        auto res = std::from_chars(expression.data() + digits, expression.data() + pos, e);
        // Refuses a caret with no digits and any exponent beyond int32; the accumulated exponents
        // are bounded after each term.
        if (pos == digits || res.ec != std::errc()) return std::nullopt;
        exponent = negative ? -int64_t(e) : e;
      }
      if (divide) exponent = -exponent;
      auto unit = resolve_symbol(symbol);
      if (!unit) return std::nullopt;
      factor = exponent >= 0 ? factor * std::pow(unit->factor, double(exponent))
                             : factor / std::pow(unit->factor, double(-exponent));
      // The table entry's base text is expanded into exponents, scaled by this term's power.
      add_base_text(unit->base_unit, exponent, exps);
      for (int64_t e : exps) {
        if (e > kMaxExponent || e < -kMaxExponent) return std::nullopt;
      }
    }
    if (pos == expression.size()) break;
    if (expression[pos] != '*' && expression[pos] != '/') return std::nullopt;
    divide = expression[pos] == '/';
    ++pos;
  }
  std::string text = canonical_text(exps);
  // A unit that reduces to exactly seconds, such as min or ms, resolves to nothing; s^2 and 1/s
  // still resolve.
  if (text == "s") return std::nullopt;
  return UnitResolution{factor, intern_unit_text(text)};
}

std::optional<Quantity> parse_quantity_text(std::string_view text) {
  const std::string_view t = trim_white_space(text);
  size_t pos = 0;
  // An optional sign, then digits and dots; parse_float decides whether that run is a valid
  // number.
  if (pos < t.size() && (t[pos] == '+' || t[pos] == '-')) ++pos;
  const size_t number_begin = pos;
  while (pos < t.size() && (is_digit_char(t[pos]) || t[pos] == '.')) ++pos;
  if (pos == number_begin) return std::nullopt;
  auto number = parse_float(t.substr(0, pos));
  if (!number) return std::nullopt;
  while (pos < t.size() && t[pos] == ' ') ++pos;
  const std::string_view unit = t.substr(pos);
  if (unit.empty() || !is_letter(unit[0])) return std::nullopt;
  for (char c : unit) {
    // No minus sign is allowed here, so quantity texts can only use positive exponents. A unit
    // that cancels to 1, such as m/m, is refused below.
    if (!is_letter(c) && !is_digit_char(c) && c != '*' && c != '/' && c != '^') {
      return std::nullopt;
    }
  }
  auto resolution = resolve_unit(unit);
  if (!resolution || resolution->base_unit == "1") return std::nullopt;
  // E.g. 5 km gives base unit m, written magnitude 5 with written unit km, and base magnitude
  // 5000.
  return Quantity{resolution->base_unit, *number, std::string(unit), *number * resolution->factor};
}

std::string format_quantity(const Quantity& q) {
  std::string out;
  // The written form is printed when there is one; otherwise the base magnitude with the base unit
  // text.
  if (q.written_unit) {
    append_float(out, q.written_magnitude);
    out += ' ';
    out += *q.written_unit;
  } else {
    append_float(out, q.base_magnitude);
    out += ' ';
    out += q.base_unit;
  }
  return out;
}

}  // namespace brask
