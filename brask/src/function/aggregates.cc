// The aggregates that compute values from a list of values: count, sum, product, mean, avg,
// median, variance, stddev, min, max, join, and first, last, reverse, sort and unique over
// plain values; then the rows of every aggregate, including those the evaluator runs over
// capsae, and their argument rules.
//
// Numbers are ints, floats and texts whose trimmed content reads as a finite float; other
// values are skipped unless a function says otherwise. When durations are present, sum, mean
// and median work on durations instead: a duration counts as itself and a number as that many
// seconds, so the result agrees with the sort order, which reads durations as seconds.

#include "brask/src/function/aggregates.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <optional>
#include <unordered_set>

#include "brask/src/function/catalog.h"
#include "brask/src/function/functions.h"
#include "brask/src/function/stdlib.h"
#include "brask/src/value/sort_key.h"
#include "brask/src/value/temporal.h"
#include "kelmo/src/collator.h"

namespace brask {
namespace {

// A number read from a value: `d` holds it as a double for float arithmetic, while `i` keeps an
// int exactly, so sum, product and median can still answer with an int.
struct Num {
  double d = 0;
  std::optional<int64_t> i;  // set for an int value
};

std::optional<Num> number_of(const Value& v) {
  switch (v.kind()) {
    case Kind::Int:
      return Num{static_cast<double>(v.int_value()), v.int_value()};
    case Kind::Float:
      return Num{v.float_value(), std::nullopt};
    case Kind::Text:
      // A text counts only when text_as_finite_float accepts it, so a text reading as infinity is
      // skipped like any non-number.
      if (auto d = text_as_finite_float(v.text())) return Num{*d, std::nullopt};
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

// Keeps the numbers in input order and drops everything else, so an empty result means that no
// value was numeric.
std::vector<Num> numbers_of(std::span<const Value> values) {
  std::vector<Num> out;
  out.reserve(values.size());
  for (const Value& v : values)
    if (auto n = number_of(v)) out.push_back(*n);
  return out;
}

bool has_duration(std::span<const Value> values) {
  return std::any_of(values.begin(), values.end(),
                     [](const Value& v) { return v.is(Kind::Duration); });
}

// Durations and numbers (as seconds) in nanoseconds.
std::vector<__int128> durations_of(std::span<const Value> values) {
  // Values that are neither durations nor numbers, quantities included, are dropped, so they do
  // not count towards mean's divisor.
  std::vector<__int128> out;
  out.reserve(values.size());
  for (const Value& v : values) {
    if (v.is(Kind::Duration)) {
      out.push_back(duration_nanos(v.duration()));
    } else if (auto n = number_of(v)) {
      // An int is scaled in 128 bits, so every int64 count of seconds converts exactly: 3 becomes
      // 3'000'000'000 nanoseconds.
      out.push_back(n->i ? __int128(*n->i) * 1'000'000'000
                         : duration_nanos(duration_from_double_seconds(n->d)));
    }
  }
  return out;
}

// A nanosecond count as a duration value; null beyond the duration range.
Value duration_value(__int128 nanos) {
  auto d = duration_from_nanos(nanos);
  return d ? Value::of_duration(*d) : Value();
}

__int128 total(const std::vector<__int128>& nanos) {
  // Adding in 128 bits keeps many large durations from wrapping before duration_value checks the
  // range.
  return std::accumulate(nanos.begin(), nanos.end(), __int128(0));
}

// Quantities that all measure in one base unit add up to a quantity in that base unit, as the
// `+` operator adds them; anything else gives null.
Value quantity_sum(std::span<const Value> values) {
  const Quantity* first = nullptr;
  double sum = 0;
  for (const Value& v : values) {
    if (!v.is(Kind::Quantity)) continue;
    const Quantity& q = v.quantity();
    if (first == nullptr) {
      first = &q;
    } else if (q.base_unit != first->base_unit) {
      return Value();
    }
    sum += q.base_magnitude;
  }
  // With no quantity, the sum of an empty list, or of values that are none of number, duration or
  // quantity, is null rather than 0.
  if (first == nullptr) return Value();
  return Value::of_quantity(Quantity{first->base_unit, sum, std::nullopt, sum});
}

Value sum(std::span<const Value> values) {
  if (has_duration(values)) return duration_value(total(durations_of(values)));
  const std::vector<Num> nums = numbers_of(values);
  if (nums.empty()) return quantity_sum(values);
  int64_t int_sum = 0;
  bool exact = true;  // every number is an int and the int sum has not overflowed
  double float_sum = 0;
  for (const Num& n : nums) {
    // The float total gathers every number even while the int total is exact, so it is complete if
    // exactness is lost midway: [1, 2.5, 3] turns inexact at 2.5 and yields 6.5.
    float_sum += n.d;
    if (!exact) continue;
    // Once false, exact stays false; the wrapped int_sum left by an overflowing add is never read.
    exact = n.i && !__builtin_add_overflow(int_sum, *n.i, &int_sum);
  }
  return exact ? Value::of_int(int_sum) : Value::of_float(float_sum);
}

// There is no duration or quantity case here, and with no numbers the result is the int 1.
Value product(std::span<const Value> values) {
  int64_t int_product = 1;
  bool exact = true;
  double float_product = 1;
  for (const Num& n : numbers_of(values)) {
    float_product *= n.d;
    if (!exact) continue;
    exact = n.i && !__builtin_mul_overflow(int_product, *n.i, &int_product);
  }
  return exact ? Value::of_int(int_product) : Value::of_float(float_product);
}

Value mean(std::span<const Value> values) {
  if (has_duration(values)) {
    const auto nanos = durations_of(values);
    // At least one duration is present, so the divisor is never zero; division truncates, so 1s
    // and 2ns average to 500'000'001 ns.
    return duration_value(total(nanos) / __int128(nanos.size()));
  }
  const std::vector<Num> nums = numbers_of(values);
  if (nums.empty()) return Value();
  double s = 0;
  for (const Num& n : nums) s += n.d;
  // Numeric means are always floats: [2, 2] gives 2.0.
  return Value::of_float(s / static_cast<double>(nums.size()));
}

// For two large finite inputs the sum overflows: 1e308 plus 1e308 is infinity, so the halves are
// added instead and give 1e308, while an infinite input still yields infinity.
double midpoint(double a, double b) {
  const double m = (a + b) / 2;
  return std::isinf(m) && std::isfinite(a) && std::isfinite(b) ? a / 2 + b / 2 : m;
}

Value median(std::span<const Value> values) {
  if (has_duration(values)) {
    auto nanos = durations_of(values);
    std::sort(nanos.begin(), nanos.end());
    const size_t mid = nanos.size() / 2;
    if (nanos.size() % 2 == 1) return duration_value(nanos[mid]);
    // Truncating integer division: 1ns and 2ns give 1ns, and 1s and 2s give 1.5s.
    return duration_value((nanos[mid - 1] + nanos[mid]) / 2);
  }
  std::vector<Num> nums = numbers_of(values);
  if (nums.empty()) return Value();
  // The total order of doubles, as the sort order has it (not-a-number at the ends).
  const auto order = [](double d) {
    const auto bits = std::bit_cast<uint64_t>(d);
    // A negative double has all its bits flipped, so a larger magnitude sorts lower, and a
    // non-negative one gets the sign bit set to sort above every negative; -0.0 sorts just before
    // +0.0.
    return (bits >> 63) ? ~bits : bits | (uint64_t(1) << 63);
  };
  std::stable_sort(nums.begin(), nums.end(),
                   [&](const Num& a, const Num& b) { return order(a.d) < order(b.d); });
  const size_t mid = nums.size() / 2;
  // An odd count keeps the middle number's own kind, with a stable sort deciding between an equal
  // int and float; an even count gives a float, so [1, 2, 3, 4] gives 2.5 and [2, 2] gives 2.0.
  if (nums.size() % 2 == 1) {
    const Num& n = nums[mid];
    return n.i ? Value::of_int(*n.i) : Value::of_float(n.d);
  }
  return Value::of_float(midpoint(nums[mid - 1].d, nums[mid].d));
}

// Population variance (divided by the count) in two passes: [1, 3] has mean 2 and variance (1 + 1)
// / 2 = 1, one number gives 0, and no numbers gives none, which variance and stddev turn into
// null.
std::optional<double> variance_of(std::span<const Value> values) {
  const std::vector<Num> nums = numbers_of(values);
  if (nums.empty()) return std::nullopt;
  const double count = static_cast<double>(nums.size());
  double s = 0;
  for (const Num& n : nums) s += n.d;
  const double m = s / count;
  double squares = 0;
  for (const Num& n : nums) squares += (n.d - m) * (n.d - m);
  return squares / count;
}

// The least (`sign` -1) or greatest (`sign` 1) value of the number class; of equal ones the
// last.
Value extreme(std::span<const Value> values, int sign) {
  const Value* best = nullptr;
  SortKey best_key;
  for (const Value& v : values) {
    SortKey key = sort_key(v);
    if (key.cls != SortClass::Number) continue;
    // Only values in the number class of the sort order compete, and each is returned unchanged;
    // multiplying by `sign` turns the greatest into the least, and `>= 0` lets a later equal value
    // win.
    if (best == nullptr || key.compare(best_key) * sign >= 0) {
      best = &v;
      best_key = std::move(key);
    }
  }
  return best ? *best : Value();
}

Value join(std::span<const Value> values, std::span<const Expr> args) {
  const Value* sep = literal_arg(args, 0);
  // Only a literal text is a separator, so with no argument the values are joined with nothing
  // between them.
  const std::string_view separator =
      sep && sep->is(Kind::Text) ? std::string_view(sep->text()) : std::string_view();
  std::string out;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out.append(separator);
    append_display_text(out, values[i]);
  }
  return Value::of_text(std::move(out));
}

std::vector<Value> sorted(std::span<const Value> values, std::span<const Expr> args) {
  std::vector<size_t> order(values.size());
  std::iota(order.begin(), order.end(), size_t(0));
  const Value* locale = literal_arg(args, 0);
  // The locale was checked as a Unicode locale identifier when the call was parsed; values are
  // then ordered by the collation of their display text rather than by sort key.
  if (locale && locale->is(Kind::Text)) {
    const kelmo::Collator collator = kelmo::collator_for_sort(locale->text());
    std::vector<std::string> texts;
    texts.reserve(values.size());
    for (const Value& v : values) texts.push_back(display_text(v));
    order = kelmo::collated_order(collator, texts);
  } else {
    std::vector<SortKey> keys;
    keys.reserve(values.size());
    for (const Value& v : values) keys.push_back(sort_key(v));
    // Indices are sorted rather than values, and the stable sort keeps equal keys in input order.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return keys[a].compare(keys[b]) < 0; });
  }
  std::vector<Value> out;
  out.reserve(values.size());
  for (size_t i : order) out.push_back(values[i]);
  return out;
}

std::vector<Value> unique(std::span<const Value> values) {
  std::unordered_set<std::string> seen;
  std::vector<Value> out;
  for (const Value& v : values)
    if (seen.insert(display_text(v)).second) out.push_back(v);
  return out;
}

// The one value a selection yields, or a list of what it yields.
Value yielded(std::vector<Value> values) {
  // Zero values give an empty list, not null, so first of an empty list is an empty list.
  if (values.size() == 1) return std::move(values[0]);
  return Value::of_list(std::move(values));
}

}  // namespace

Value aggregate_count(std::span<const Value> values, std::span<const Expr>) {
  return Value::of_int(static_cast<int64_t>(values.size()));
}
Value aggregate_sum(std::span<const Value> values, std::span<const Expr>) { return sum(values); }
Value aggregate_product(std::span<const Value> values, std::span<const Expr>) {
  return product(values);
}
Value aggregate_mean(std::span<const Value> values, std::span<const Expr>) { return mean(values); }
Value aggregate_median(std::span<const Value> values, std::span<const Expr>) {
  return median(values);
}
Value aggregate_variance(std::span<const Value> values, std::span<const Expr>) {
  auto v = variance_of(values);
  return v ? Value::of_float(*v) : Value();
}
Value aggregate_stddev(std::span<const Value> values, std::span<const Expr>) {
  auto v = variance_of(values);
  return v ? Value::of_float(std::sqrt(*v)) : Value();
}
Value aggregate_min(std::span<const Value> values, std::span<const Expr>) {
  return extreme(values, -1);
}
Value aggregate_max(std::span<const Value> values, std::span<const Expr>) {
  return extreme(values, 1);
}
Value aggregate_join(std::span<const Value> values, std::span<const Expr> args) {
  return join(values, args);
}
Value aggregate_first(std::span<const Value> values, std::span<const Expr>) {
  return yielded(List(values.begin(), values.begin() + (values.empty() ? 0 : 1)));
}
Value aggregate_last(std::span<const Value> values, std::span<const Expr>) {
  // On an empty span the range is end() to end(), so no iterator is formed before the start.
  return yielded(List(values.end() - (values.empty() ? 0 : 1), values.end()));
}
Value aggregate_reverse(std::span<const Value> values, std::span<const Expr>) {
  return yielded(List(values.rbegin(), values.rend()));
}
Value aggregate_sort(std::span<const Value> values, std::span<const Expr> args) {
  return yielded(sorted(values, args));
}
Value aggregate_unique(std::span<const Value> values, std::span<const Expr>) {
  return yielded(unique(values));
}

// ---- rows -----------------------------------------------------------------------------------

namespace {

std::unexpected<QueryError> fail(std::string message) {
  return std::unexpected(parse_error(std::move(message)));
}

// Keys are value expressions, evaluated per capsa: a literal key would be the same for all.
std::expected<void, QueryError> check_keys(std::string_view name, const std::vector<Expr>& args,
                                           size_t first) {
  // Any argument from index `first` on that is a literal or a range fails, with a usage example
  // built from the function's own name, such as sort_by(::age).
  for (size_t i = first; i < args.size(); ++i) {
    if (is_literal_arg(args[i])) {
      return fail(std::string(name) + " needs value-expression keys, e.g. " + std::string(name) +
                  "(::age)");
    }
  }
  return {};
}

std::expected<void, QueryError> check_keyed(std::string_view name, const std::vector<Expr>& args) {
  return check_keys(name, args, 0);
}

std::expected<void, QueryError> check_counted(std::string_view name,
                                              const std::vector<Expr>& args) {
  std::string fn(name);
  const auto count = literal_int_arg(args, 0);
  // The count must be a literal int, and 0 passes, as in top(0, ::key).
  if (!count || *count < 0) {
    return fail(fn + " takes a non-negative integer count first: " + fn + "(3, ::key)");
  }
  return check_keys(name, args, 1);
}

std::expected<void, QueryError> check_sort(std::string_view, const std::vector<Expr>& args) {
  if (args.empty()) return {};
  // Two or more arguments, or one that is not a literal text, give the usage message before any
  // locale check.
  const auto locale = args.size() == 1 ? literal_text_arg(args, 0) : std::nullopt;
  if (!locale) {
    return fail(
        "sort takes at most one argument: a locale identifier,                      "
        "e.g. sort(ru-RU); keyed sorting is sort_by");
  }
  if (!is_unicode_locale_identifier(*locale)) {
    return fail("sort: '" + std::string(*locale) +
                "' is not a Unicode locale identifier                          "
                "(try ru-RU, de-DE, zh-Hant, ...)");
  }
  return {};
}

std::expected<void, QueryError> check_shift(std::string_view, const std::vector<Expr>& args) {
  // One or two arguments: a literal int distance of any sign, including 0, then a computed
  // partition key.
  const bool ok = !args.empty() && args.size() <= 2 && literal_int_arg(args, 0) &&
                  (args.size() == 1 || !is_literal_arg(args[1]));
  if (!ok) {
    return fail(
        "shift takes an integer distance, then an optional partition key: shift(1), "
        "shift(1, ::group)");
  }
  return {};
}

// The one function that reads a range: an offset range, or a count; then a partition key.
std::expected<void, QueryError> check_window(std::string_view, const std::vector<Expr>& args) {
  auto usage = [] {
    return fail(
        "window takes an offset range or a count, then an optional partition key: "
        "window(-2..0), window(3, ::group)");
  };
  if (args.empty() || args.size() > 2) return usage();
  if (const auto* range = std::get_if<RangeExpr>(&args[0].node)) {
    // A range fails only when both ends are given and the end lies before the start, as in
    // window(0..-2), so an open end passes; otherwise a literal count of at least 1 is needed.
    if (range->from && range->to && *range->to < *range->from) {
      return fail("window(" + std::to_string(*range->from) + ".." + std::to_string(*range->to) +
                  ") is empty: the range needs start <= end");
    }
  } else {
    const auto count = literal_int_arg(args, 0);
    if (!count || *count <= 0) return usage();
  }
  if (args.size() == 2 && is_literal_arg(args[1])) return usage();
  return {};
}

std::expected<void, QueryError> check_no_arguments(std::string_view name,
                                                   const std::vector<Expr>& args) {
  if (!args.empty()) return fail("'" + std::string(name) + "' takes no arguments");
  return {};
}

// avg shares mean's implementation; first to unique carry an implementation for a topic's
// elements, ungroup, window and shift have none, and group is the only keyed row that keeps no
// nodes.
constexpr BuiltinFunction kRows[] = {
    value_aggregate("count", aggregate_count),
    value_aggregate("sum", aggregate_sum),
    value_aggregate("product", aggregate_product),
    value_aggregate("mean", aggregate_mean),
    value_aggregate("avg", aggregate_mean),
    value_aggregate("median", aggregate_median),
    value_aggregate("variance", aggregate_variance),
    value_aggregate("stddev", aggregate_stddev),
    value_aggregate("min", aggregate_min),
    value_aggregate("max", aggregate_max),
    value_aggregate("join", aggregate_join),
    reshaping("first", FunctionPlace::Both, Reshaper::First, aggregate_first),
    reshaping("last", FunctionPlace::Both, Reshaper::Last, aggregate_last),
    reshaping("reverse", FunctionPlace::Both, Reshaper::Reverse, aggregate_reverse),
    reshaping("sort", FunctionPlace::Both, Reshaper::Sort, aggregate_sort).checked(check_sort),
    reshaping("unique", FunctionPlace::Both, Reshaper::Unique, aggregate_unique),
    reshaping("ungroup", FunctionPlace::WholeContext, Reshaper::Ungroup)
        .checked(check_no_arguments),
    reshaping("window", FunctionPlace::WholeContext, Reshaper::Window).checked(check_window),
    reshaping("shift", FunctionPlace::WholeContext, Reshaper::Shift).checked(check_shift),
    keyed("group", Reshaper::Group, /*keeps_nodes=*/false).checked(check_field_arguments),
    keyed("sort_by", Reshaper::SortBy, /*keeps_nodes=*/true).checked(check_keyed),
    keyed("unique_by", Reshaper::UniqueBy, /*keeps_nodes=*/true).checked(check_keyed),
    keyed("top", Reshaper::Top, /*keeps_nodes=*/true).checked(check_counted),
    keyed("bottom", Reshaper::Bottom, /*keeps_nodes=*/true).checked(check_counted),
    keyed("min_by", Reshaper::MinBy, /*keeps_nodes=*/true).checked(check_keyed),
    keyed("max_by", Reshaper::MaxBy, /*keeps_nodes=*/true).checked(check_keyed),
};

}  // namespace

// The span views a static array, so it stays valid for the life of the program.
std::span<const BuiltinFunction> aggregate_functions() { return kRows; }

}  // namespace brask
