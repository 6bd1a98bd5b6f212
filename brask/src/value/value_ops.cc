// Truthiness, numbers, equality, ordering, the comparison and arithmetic operators, negation
// and the retyping of literal texts.

#include <charconv>
#include <cmath>
#include <limits>

#include "brask/src/value/quantity_ops.h"
#include "brask/src/value/regex.h"
#include "brask/src/value/temporal_ops.h"
#include "brask/src/value/value.h"

namespace brask {

namespace {

// 2^63, one more than the largest int64; as a double it is exact, and it is the result given when
// the minimum int is negated or divided by -1.
constexpr double kTwoPow63 = 9223372036854775808.0;
constexpr int64_t kMinInt = std::numeric_limits<int64_t>::min();
constexpr int64_t kMaxInt = std::numeric_limits<int64_t>::max();

// An optional sign followed by one or more ASCII digits and nothing else.
bool is_integer_text(std::string_view t) {
  // The sign is skipped; an empty text or a lone "+" or "-" leaves i at the end and is refused.
  size_t i = (!t.empty() && (t[0] == '+' || t[0] == '-')) ? 1 : 0;
  if (i == t.size()) return false;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
  }
  return true;
}

// Uses only `<`, so Equal means neither side is less; applied to (seconds, nanos) pairs it orders
// lexicographically.
template <typename T>
Ordering order_of(const T& a, const T& b) {
  if (a < b) return Ordering::Less;
  if (b < a) return Ordering::Greater;
  return Ordering::Equal;
}

// A NaN on either side gives Incomparable, which makes every one of < <= > >= false.
Ordering order_doubles(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return Ordering::Incomparable;
  return order_of(a, b);
}

// The search of `a`'s display text for the pattern `b`'s display text: no value when the
// pattern does not compile or the search hits a limit, neither of which is a match or a
// non-match.
std::optional<bool> regex_search(const Value& a, const Value& b, RegexCache* cache) {
  // The pattern is the right side's display text, so a list used as a pattern is its elements
  // joined by ", ".
  std::string pattern = display_text(b);
  std::string subject = display_text(a);
  std::optional<Regex> own;
  const Regex* regex = nullptr;
  // With a cache, the compiled regex and the search budget both come from it; without one, the
  // regex is compiled here, kept in `own` for the duration of the search, and the search runs with
  // no budget.
  if (cache != nullptr) {
    regex = cache->get(pattern);
  } else if (auto compiled = Regex::compile(pattern)) {
    own = std::move(*compiled);
    regex = &*own;
  }
  if (regex == nullptr) return std::nullopt;
  auto found = regex->search(subject, cache != nullptr ? cache->budget() : nullptr);
  if (!found) return std::nullopt;
  return *found;
}

// Overflowing +, - and * fall back to the same operation on doubles, so the largest int plus 1
// gives the float 2^63 rather than wrapping.
Value int_arith(ArithOp op, int64_t a, int64_t b) {
  int64_t r = 0;
  switch (op) {
    case ArithOp::Add:
      if (__builtin_add_overflow(a, b, &r)) return Value::of_float(double(a) + double(b));
      return Value::of_int(r);
    case ArithOp::Sub:
      if (__builtin_sub_overflow(a, b, &r)) return Value::of_float(double(a) - double(b));
      return Value::of_int(r);
    case ArithOp::Mul:
      if (__builtin_mul_overflow(a, b, &r)) return Value::of_float(double(a) * double(b));
      return Value::of_int(r);
    case ArithOp::Div:
      if (b == 0) return Value();
      // div always gives a float: 7 div 2 is 3.5.
      return Value::of_float(double(a) / double(b));
    case ArithOp::IDiv:
      if (b == 0) return Value();
      // The minimum int divided by -1 cannot be represented as an int, so the float 2^63 is
      // returned instead.
      if (a == kMinInt && b == -1) return Value::of_float(kTwoPow63);
      // Integer division truncates toward zero: -7 idiv 2 is -3.
      return Value::of_int(a / b);
    case ArithOp::Mod:
      if (b == 0) return Value();
      // Any int mod -1 is 0; this branch also keeps the minimum int mod -1, which overflows in
      // C++, from being evaluated.
      if (b == -1) return Value::of_int(0);
      // The remainder takes the dividend's sign: -7 mod 2 is -1.
      return Value::of_int(a % b);
  }
  return Value();
}

Value float_arith(ArithOp op, double a, double b) {
  switch (op) {
    case ArithOp::Add:
      return Value::of_float(a + b);
    case ArithOp::Sub:
      return Value::of_float(a - b);
    case ArithOp::Mul:
      return Value::of_float(a * b);
    case ArithOp::Div:
      // A zero divisor, -0.0 included, gives null rather than an infinity.
      if (b == 0) return Value();
      return Value::of_float(a / b);
    case ArithOp::Mod:
      if (b == 0) return Value();
      return Value::of_float(std::fmod(a, b));
    case ArithOp::IDiv: {
      if (b == 0) return Value();
      double q = std::trunc(a / b);
      // A quotient within ±2^63 becomes an int: 7.5 idiv 2 gives the int 3. Exactly 2^63 is one
      // past the largest int and is clamped to it, while -2^63 fits. Larger quotients, infinities
      // and NaN (which fails the comparison) stay floats.
      if (std::fabs(q) <= kTwoPow63) {
        if (q >= kTwoPow63) return Value::of_int(kMaxInt);
        return Value::of_int(int64_t(q));
      }
      return Value::of_float(q);
    }
  }
  return Value();
}

// Ints beyond 2^53 may round when converted.
double to_double(const Number& n) {
  return std::holds_alternative<int64_t>(n) ? double(std::get<int64_t>(n)) : std::get<double>(n);
}

}  // namespace

// Texts are truthy when not empty, so "0" and "false" are both true; an instant is always true.
bool truthy(const Value& v) {
  switch (v.kind()) {
    case Kind::Null:
      return false;
    case Kind::Bool:
      return v.bool_value();
    case Kind::Int:
      return v.int_value() != 0;
    case Kind::Float:
      return v.float_value() != 0;  // NaN != 0 holds
    case Kind::Text:
      return !v.text().empty();
    case Kind::List:
      return !v.list().empty();
    case Kind::Record:
      return !v.record().empty();
    case Kind::Instant:
      return true;
    case Kind::Duration:
      return v.duration().seconds != 0 || v.duration().nanos != 0;
    case Kind::Quantity:
      return v.quantity().base_magnitude != 0;
  }
  return false;
}

// Integer texts are read first so they stay exact ints: " 42 " gives the int 42.
std::optional<Number> as_number(const Value& v) {
  switch (v.kind()) {
    case Kind::Int:
      return Number(v.int_value());
    case Kind::Float:
      return Number(v.float_value());
    case Kind::Text: {
      std::string_view t = trim_white_space(v.text());
      if (is_integer_text(t)) {
        // from_chars accepts a leading '-' but not a '+', so the '+' is dropped first.
        std::string_view digits = t[0] == '+' ? t.substr(1) : t;
        int64_t i = 0;
        auto res = std::from_chars(digits.data(), digits.data() + digits.size(), i);
        // A digit string beyond the int64 range makes from_chars report out of range; it then
        // falls through and is read as a float.
        if (res.ec == std::errc() && res.ptr == digits.data() + digits.size()) return Number(i);
      }
      auto d = parse_float(t);
      // Texts that read as infinity or NaN are not numbers.
      if (d && std::isfinite(*d)) return Number(*d);
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

bool is_numeric(const Value& v) {
  switch (v.kind()) {
    case Kind::Int:
    case Kind::Float:
    // A quantity counts as numeric here, though as_number gives no number for it.
    case Kind::Quantity:
      return true;
    case Kind::Text:
      return text_as_finite_float(v.text()).has_value();
    default:
      return false;
  }
}

bool values_equal(const Value& a, const Value& b) {
  // Instants are tried first, then durations, then quantities; once either side has one of these
  // kinds, both sides must convert to that kind or the result is false. Instants are equal by
  // moment alone, ignoring zone and offset.
  if (a.is(Kind::Instant) || b.is(Kind::Instant)) {
    auto x = as_instant(a);
    auto y = as_instant(b);
    return x && y && x->seconds == y->seconds && x->nanos == y->nanos;
  }
  if (a.is(Kind::Duration) || b.is(Kind::Duration)) {
    auto x = as_duration(a);
    auto y = as_duration(b);
    return x && y && x->seconds == y->seconds && x->nanos == y->nanos;
  }
  if (a.is(Kind::Quantity) || b.is(Kind::Quantity)) {
    auto pair = comparable(a, b);
    return pair && pair->first == pair->second;
  }
  // Ints, floats and numeric texts are compared as doubles, so the int 1 equals the text " 1.0 ",
  // and a float NaN equals nothing, itself included.
  auto x = plain_number(a);
  if (x) {
    auto y = plain_number(b);
    if (y) return *x == *y;
  }
  // Lists and records reach the default case and are never equal here, not even to themselves;
  // only null, bool and non-numeric text compare within their own kind.
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Kind::Null:
      return true;
    case Kind::Bool:
      return a.bool_value() == b.bool_value();
    case Kind::Text:
      return a.text() == b.text();
    default:
      return false;
  }
}

Ordering compare_values(const Value& a, const Value& b) {
  if (a.is(Kind::Instant) || b.is(Kind::Instant)) {
    auto x = as_instant(a);
    auto y = as_instant(b);
    if (!x || !y) return Ordering::Incomparable;
    return order_of(std::pair(x->seconds, x->nanos), std::pair(y->seconds, y->nanos));
  }
  if (a.is(Kind::Duration) || b.is(Kind::Duration)) {
    auto x = as_duration(a);
    auto y = as_duration(b);
    if (!x || !y) return Ordering::Incomparable;
    return order_of(std::pair(x->seconds, x->nanos), std::pair(y->seconds, y->nanos));
  }
  if (a.is(Kind::Quantity) || b.is(Kind::Quantity)) {
    auto pair = comparable(a, b);
    if (!pair) return Ordering::Incomparable;
    return order_doubles(pair->first, pair->second);
  }
  auto x = plain_number(a);
  auto y = plain_number(b);
  // Numbers are ordered before texts, so "10" < "9" is false because both read as numbers; only
  // when at least one text is not numeric are the two texts compared byte by byte.
  if (x && y) return order_doubles(*x, *y);
  if (a.is(Kind::Text) && b.is(Kind::Text)) {
    int c = a.text().compare(b.text());  // char_traits<char> compares as unsigned bytes
    return c < 0 ? Ordering::Less : c > 0 ? Ordering::Greater : Ordering::Equal;
  }
  return Ordering::Incomparable;
}

bool compare(const Value& a, CmpOp op, const Value& b, RegexCache* cache) {
  switch (op) {
    case CmpOp::Eq:
      return values_equal(a, b);
    case CmpOp::Ne:
      // Ne is the plain negation of equality, so values of mismatched kinds are always unequal.
      return !values_equal(a, b);
    case CmpOp::Lt:
      return compare_values(a, b) == Ordering::Less;
    case CmpOp::Le: {
      Ordering o = compare_values(a, b);
      // Incomparable counts as neither less nor equal, so for a NaN both <= and >= are false.
      return o == Ordering::Less || o == Ordering::Equal;
    }
    case CmpOp::Gt:
      return compare_values(a, b) == Ordering::Greater;
    case CmpOp::Ge: {
      Ordering o = compare_values(a, b);
      return o == Ordering::Greater || o == Ordering::Equal;
    }
    case CmpOp::Match:
    case CmpOp::NotMatch: {
      // A null on either side never matches: =~ gives false and !~ gives true.
      if (a.is_null() || b.is_null()) return op == CmpOp::NotMatch;
      const std::optional<bool> found = regex_search(a, b, cache);
      // A pattern that does not compile, or a search that hits the budget, makes both =~ and !~
      // false.
      if (!found) return false;
      return op == CmpOp::Match ? *found : !*found;
    }
    case CmpOp::Contains:
      if (a.is_null() || b.is_null()) return false;
      // Substring test on display texts: the list [1, 2] contains "1, 2".
      return display_text(a).find(display_text(b)) != std::string::npos;
  }
  return false;
}

Value arith(ArithOp op, const Value& a, const Value& b) {
  // Temporal and quantity rules get the first chance; only when both decline are the operands read
  // as plain numbers.
  if (auto t = temporal_arith(op, a, b)) return std::move(*t);
  if (auto q = quantity_arith(op, a, b)) return std::move(*q);
  auto x = as_number(a);
  auto y = as_number(b);
  if (!x || !y) return Value();
  // Two ints, including integer texts, keep integer arithmetic: "2" + 3 is the int 5; any float
  // operand makes the whole operation float.
  if (std::holds_alternative<int64_t>(*x) && std::holds_alternative<int64_t>(*y)) {
    return int_arith(op, std::get<int64_t>(*x), std::get<int64_t>(*y));
  }
  return float_arith(op, to_double(*x), to_double(*y));
}

Value negate(const Value& v) {
  auto n = as_number(v);
  if (!n) return Value();
  if (std::holds_alternative<double>(*n)) return Value::of_float(-std::get<double>(*n));
  int64_t i = std::get<int64_t>(*n);
  // The minimum int cannot be negated as an int, so the float 2^63 is returned.
  if (i == kMinInt) return Value::of_float(kTwoPow63);
  return Value::of_int(-i);
}

Value coerce_literal_text(const Value& literal) {
  if (!literal.is(Kind::Text)) return literal;
  // The kinds are tried in this order and the first that parses wins.
  if (auto i = parse_instant_text(literal.text())) return Value::of_instant(*i);
  if (auto d = parse_duration_text(literal.text())) return Value::of_duration(*d);
  if (auto q = parse_quantity_text(literal.text())) return Value::of_quantity(std::move(*q));
  return literal;
}

std::optional<double> plain_number(const Value& v) {
  switch (v.kind()) {
    case Kind::Int:
      return static_cast<double>(v.int_value());
    case Kind::Float:
      return v.float_value();
    case Kind::Text:
      // Texts go through the trimmed finite reading, so " 2 " is 2 while "inf" is not a plain
      // number.
      return text_as_finite_float(v.text());
    default:
      return std::nullopt;
  }
}

}  // namespace brask
