#pragma once
// The query value model and its operators.
//
// A Value is one of ten kinds, in this declaration order: null, bool, int (signed 64-bit),
// float (double), text (UTF-8), list, record (ordered named entries), instant, duration,
// quantity.
//
// Layout: a std::variant. Scalars (null, bool, int, float, instant, duration) are held inline
// and copy as plain bytes; a text is a std::string (short texts stay inline). Lists, records
// and quantities are held through std::shared_ptr: a Value is immutable once built, so a copy
// shares the payload, costs one reference-count increment, and behaves exactly like a deep copy
// (neither copy can change what the other sees). sizeof(Value) is 40 bytes. Nested values are
// rendered, compared and released without recursion, so nesting depth is not limited here.
//
// Every operator here is total: mismatched kinds, unparseable texts, division by zero and
// integer overflow give null, false or a float, never an error.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/src/fault.h"
#include "brask/src/value/quantity.h"
#include "brask/src/value/temporal.h"

namespace brask {

class Value;
struct RecordEntry;
class RegexCache;

using List = std::vector<Value>;
// Entries in construction order; every rendering follows it.
using Record = std::vector<RecordEntry>;

// GCC 12's -Wshadow reports scoped enumerators as shadowing the namespace's names of the same
// spelling (List, Record), though they can only be named qualified; the same pragma guards the
// other enums this affects.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
enum class Kind : uint8_t {
  Null,
  Bool,
  Int,
  Float,
  Text,
  List,
  Record,
  Instant,
  Duration,
  Quantity
};
#pragma GCC diagnostic pop

// The kind word users see: "null", "bool", "int", "float", "text", "list", "record", "instant",
// "duration", "quantity".
[[nodiscard]] std::string_view kind_name(Kind kind);

class Value {
 public:
  Value() = default;  // null
  Value(const Value&) = default;
  // A moved-from value is null.
  Value(Value&& other) noexcept : data_(std::move(other.data_)) { other.data_.emplace<0>(); }
  Value& operator=(const Value&) = default;
  Value& operator=(Value&& other) noexcept {
    if (this != &other) {
      data_ = std::move(other.data_);
      other.data_.emplace<0>();
    }
    return *this;
  }
  // Releases nested lists and records without recursion, however deep they are.
  ~Value() {
    if (data_.index() == 5 || data_.index() == 6) release_nested();
  }

  [[nodiscard]] static Value null() { return Value(); }
  [[nodiscard]] static Value of_bool(bool b) { return Value(Data(std::in_place_index<1>, b)); }
  [[nodiscard]] static Value of_int(int64_t i) { return Value(Data(std::in_place_index<2>, i)); }
  [[nodiscard]] static Value of_float(double d) { return Value(Data(std::in_place_index<3>, d)); }
  [[nodiscard]] static Value of_text(std::string text) {
    return Value(Data(std::in_place_index<4>, std::move(text)));
  }
  [[nodiscard]] static Value of_list(List items);
  [[nodiscard]] static Value of_record(Record entries);
  [[nodiscard]] static Value of_instant(const Instant& i) {
    return Value(Data(std::in_place_index<7>, i));
  }
  [[nodiscard]] static Value of_duration(const Duration& d) {
    return Value(Data(std::in_place_index<8>, d));
  }
  [[nodiscard]] static Value of_quantity(Quantity q);

  [[nodiscard]] Kind kind() const { return static_cast<Kind>(data_.index()); }
  [[nodiscard]] bool is(Kind k) const { return kind() == k; }
  [[nodiscard]] bool is_null() const { return kind() == Kind::Null; }

  // The payload of the value's kind. Asking for another kind's payload is a fault.
  [[nodiscard]] bool bool_value() const { return get<1>(); }
  [[nodiscard]] int64_t int_value() const { return get<2>(); }
  [[nodiscard]] double float_value() const { return get<3>(); }
  [[nodiscard]] const std::string& text() const { return get<4>(); }
  [[nodiscard]] const List& list() const { return *get<5>(); }
  [[nodiscard]] const Record& record() const { return *get<6>(); }
  [[nodiscard]] const Instant& instant() const { return get<7>(); }
  [[nodiscard]] const Duration& duration() const { return get<8>(); }
  [[nodiscard]] const Quantity& quantity() const { return *get<9>(); }

  // The value of the first record entry named `name`; nullptr when there is none or the value
  // is not a record.
  [[nodiscard]] const Value* field(std::string_view name) const;

 private:
  // Lists and records are held as non-const so that the last owner can take their elements
  // apart when it releases them; nothing else ever changes them.
  using Data =
      std::variant<std::monostate, bool, int64_t, double, std::string, std::shared_ptr<List>,
                   std::shared_ptr<Record>, Instant, Duration, std::shared_ptr<const Quantity>>;
  explicit Value(Data data) : data_(std::move(data)) {}
  void release_nested() noexcept;

  template <size_t I>
  const std::variant_alternative_t<I, Data>& get() const {
    if (const auto* p = std::get_if<I>(&data_)) return *p;
    base::fault("value accessor used on a value of another kind");
  }

  Data data_;
};

struct RecordEntry {
  std::string name;
  Value value;
};

// ---- operators ------------------------------------------------------------------------------

// Comparison operators, in declaration order: = != < <= > >= =~ !~ *=
enum class CmpOp : uint8_t { Eq, Ne, Lt, Le, Gt, Ge, Match, NotMatch, Contains };
// Arithmetic operators, in declaration order: + - * div idiv mod
enum class ArithOp : uint8_t { Add, Sub, Mul, Div, IDiv, Mod };

// The operator as written in a query: "=", "!=", ..., "*=" and "+", "-", "*", "div", "idiv",
// "mod".
[[nodiscard]] std::string_view op_text(CmpOp op);
[[nodiscard]] std::string_view op_text(ArithOp op);

enum class Ordering : uint8_t { Less, Equal, Greater, Incomparable };

// A number as arithmetic sees it.
using Number = std::variant<int64_t, double>;

// ---- renderings -----------------------------------------------------------------------------

// Display text: what interpolation, regex subjects and patterns and `*=` see. Texts as they
// are, lists joined by ", " without brackets, records as their literal text, floats as
// format_float, temporal values and quantities in their text forms, null as the empty text.
[[nodiscard]] std::string display_text(const Value& value);
void append_display_text(std::string& out, const Value& value);

// Literal text: how a value nested in a list or record is written: "null", quoted texts,
// [a, b] lists, {"name": value} records; temporal values and quantities as quoted display
// texts.
[[nodiscard]] std::string literal_text(const Value& value);
void append_literal_text(std::string& out, const Value& value);

// A text quoted as a literal: double quotes, with \t \n \r \" \\ and \u00XX escapes for the
// other control characters below U+0020; everything else copied unchanged.
void append_quoted_text(std::string& out, std::string_view text);

// The shortest decimal digits that read back as the same double, written positionally, never
// with an exponent: 3, 0.1, 1000000000000000000000, 0.0000001, -0, NaN, inf, -inf.
[[nodiscard]] std::string format_float(double d);
void append_float(std::string& out, double d);

// ---- numbers from texts ---------------------------------------------------------------------

// Removes Unicode White_Space from both ends.
[[nodiscard]] std::string_view trim_white_space(std::string_view text);
// Reads a whole text (no trimming) as a decimal floating-point number: optional sign, digits
// with optional fraction and exponent, or the words for infinity and not-a-number. The result
// may be infinite or not-a-number; callers that need a finite number check.
[[nodiscard]] std::optional<double> parse_float(std::string_view text);
// The trimmed text as a finite double, or no value.
[[nodiscard]] std::optional<double> text_as_finite_float(std::string_view text);
// A plain number as a double: an int, a float, or a text that reads as a finite float.
[[nodiscard]] std::optional<double> plain_number(const Value& value);

// ---- the operations -------------------------------------------------------------------------

[[nodiscard]] bool truthy(const Value& value);
// int and float unchanged; a text that is an integer fitting 64 bits becomes an int, else a
// finite float; no number otherwise.
[[nodiscard]] std::optional<Number> as_number(const Value& value);
// int, float, quantity, and texts that read as finite floats.
[[nodiscard]] bool is_numeric(const Value& value);
[[nodiscard]] bool values_equal(const Value& a, const Value& b);
[[nodiscard]] Ordering compare_values(const Value& a, const Value& b);
// All nine operators. `=~` and `!~` compile the right side's display text; pass the query's
// cache so that repeated patterns compile once (the result is the same without one).
[[nodiscard]] bool compare(const Value& a, CmpOp op, const Value& b, RegexCache* cache = nullptr);
// Temporal arithmetic first, then quantities, then numbers; null when nothing applies.
[[nodiscard]] Value arith(ArithOp op, const Value& a, const Value& b);
// Unary minus: null for non-numbers; the minimum int negates to the float 2^63.
[[nodiscard]] Value negate(const Value& value);
// For an arithmetic operand written as a literal: a text is retyped as an instant, else a
// duration, else a quantity, when one of them parses; any other value is returned unchanged.
// Operands that are not literals must not be passed through this.
[[nodiscard]] Value coerce_literal_text(const Value& literal);

// Structural identity: same kind and same payload (floats by bits, lists and records element
// by element, quantities field by field). Not an operator of the language; for tests and for
// callers that need to recognise a value they already hold.
[[nodiscard]] bool identical(const Value& a, const Value& b);

// For test diagnostics: the kind and the literal text.
void PrintTo(const Value& value, std::ostream* os);

}  // namespace brask
