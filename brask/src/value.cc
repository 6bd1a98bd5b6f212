/*
 * Names kinds and operators, builds the shared-pointer kinds of Value, looks up record fields and
 * decides identity between values. Lists, records and quantities are held through shared pointers
 * to const data, so copies share one payload and identical can take a shortcut on equal addresses.
 * identical is structural and bit-exact, stricter than numeric equality.
 */
#include "brask/src/value.h"

#include <bit>
#include <cstring>
#include <ostream>

namespace brask {

std::string_view kind_name(Kind kind) {
  switch (kind) {
    case Kind::Null: return "null";
    case Kind::Bool: return "bool";
    case Kind::Int: return "int";
    case Kind::Float: return "float";
    case Kind::Text: return "text";
    case Kind::List: return "list";
    case Kind::Record: return "record";
    case Kind::Instant: return "instant";
    case Kind::Duration: return "duration";
    case Kind::Quantity: return "quantity";
  }
  // Reached only for an enum value outside the listed kinds.
  base::fault("unknown value kind");
}

Value Value::of_list(List items) {
  // Index 5 must be the Data alternative that holds a shared List; 6 and 9 below do the same for
  // Record and Quantity.
  return Value(Data(std::in_place_index<5>, std::make_shared<const List>(std::move(items))));
}

Value Value::of_record(Record entries) {
  return Value(
      Data(std::in_place_index<6>, std::make_shared<const Record>(std::move(entries))));
}

Value Value::of_quantity(Quantity q) {
  return Value(Data(std::in_place_index<9>, std::make_shared<const Quantity>(std::move(q))));
}

const Value* Value::field(std::string_view name) const {
  // Non-records give nullptr. Fields are scanned in order, so with duplicate names the first one
  // wins.
  if (!is(Kind::Record)) return nullptr;
  for (const auto& entry : record()) {
    if (entry.name == name) return &entry.value;
  }
  return nullptr;
}

std::string_view op_text(CmpOp op) {
  switch (op) {
    case CmpOp::Eq: return "=";
    case CmpOp::Ne: return "!=";
    case CmpOp::Lt: return "<";
    case CmpOp::Le: return "<=";
    case CmpOp::Gt: return ">";
    case CmpOp::Ge: return ">=";
    case CmpOp::Match: return "=~";
    case CmpOp::NotMatch: return "!~";
    case CmpOp::Contains: return "*=";
  }
  base::fault("unknown comparison operator");
}

std::string_view op_text(ArithOp op) {
  switch (op) {
    case ArithOp::Add: return "+";
    case ArithOp::Sub: return "-";
    case ArithOp::Mul: return "*";
    case ArithOp::Div: return "div";
    case ArithOp::IDiv: return "idiv";
    case ArithOp::Mod: return "mod";
  }
  base::fault("unknown arithmetic operator");
}

bool identical(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Kind::Null: return true;
    case Kind::Bool: return a.bool_value() == b.bool_value();
    case Kind::Int: return a.int_value() == b.int_value();
    case Kind::Float:
      // Floats compare by bit pattern: 0.0 and -0.0 differ, while a NaN is identical to a NaN with
      // the same bits.
      return std::bit_cast<uint64_t>(a.float_value()) == std::bit_cast<uint64_t>(b.float_value());
    case Kind::Text: return a.text() == b.text();
    case Kind::List: {
      const List& x = a.list();
      const List& y = b.list();
      // The same shared payload means identical, without walking the elements.
      if (&x == &y) return true;
      if (x.size() != y.size()) return false;
      for (size_t i = 0; i < x.size(); ++i) {
        if (!identical(x[i], y[i])) return false;
      }
      return true;
    }
    case Kind::Record: {
      const Record& x = a.record();
      const Record& y = b.record();
      if (&x == &y) return true;
      if (x.size() != y.size()) return false;
      for (size_t i = 0; i < x.size(); ++i) {
        // Records are order-sensitive: the same fields in another order are not identical.
        if (x[i].name != y[i].name || !identical(x[i].value, y[i].value)) return false;
      }
      return true;
    }
    case Kind::Instant: {
      const Instant& x = a.instant();
      const Instant& y = b.instant();
      // The same moment with a different offset or zone flag is not identical.
      return x.seconds == y.seconds && x.nanos == y.nanos && x.has_zone == y.has_zone &&
             x.offset == y.offset;
    }
    case Kind::Duration:
      return a.duration().seconds == b.duration().seconds &&
             a.duration().nanos == b.duration().nanos;
    case Kind::Quantity: {
      const Quantity& x = a.quantity();
      const Quantity& y = b.quantity();
      // Both the written form and the base form must match, so 1000 m and 1 km differ.
      return x.base_unit == y.base_unit &&
             std::bit_cast<uint64_t>(x.written_magnitude) ==
                 std::bit_cast<uint64_t>(y.written_magnitude) &&
             x.written_unit == y.written_unit &&
             std::bit_cast<uint64_t>(x.base_magnitude) ==
                 std::bit_cast<uint64_t>(y.base_magnitude);
    }
  }
  return false;
}

// The printer hook that googletest looks up for Value: the kind name, a space, then literal_text.
void PrintTo(const Value& value, std::ostream* os) {
  *os << kind_name(value.kind()) << ' ' << literal_text(value);
}

}  // namespace brask
