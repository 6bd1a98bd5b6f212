/*
 * Builds the shared list, record and quantity payloads, releases nested containers without
 * recursion, names kinds and operators, and tests structural identity. Copies of a Value share one
 * list or record, so the release path takes elements apart only when a value holds the last
 * reference; otherwise it just drops its reference. Identity walks nested lists and records with
 * an explicit work list of pointer pairs instead of recursing. PrintTo combines the kind name with
 * the literal text for test output.
 */
#include "brask/src/value/value.h"

#include <bit>
#include <cstring>
#include <ostream>

namespace brask {

// Every enumerator returns; the fault is reached only by a Kind holding a number outside the
// enumeration.
std::string_view kind_name(Kind kind) {
  switch (kind) {
    case Kind::Null:
      return "null";
    case Kind::Bool:
      return "bool";
    case Kind::Int:
      return "int";
    case Kind::Float:
      return "float";
    case Kind::Text:
      return "text";
    case Kind::List:
      return "list";
    case Kind::Record:
      return "record";
    case Kind::Instant:
      return "instant";
    case Kind::Duration:
      return "duration";
    case Kind::Quantity:
      return "quantity";
  }
  base::fault("unknown value kind");
}

// Alternative 5 is the shared list pointer; the vector is moved in, so the caller's argument is
// left empty.
Value Value::of_list(List items) {
  return Value(Data(std::in_place_index<5>, std::make_shared<List>(std::move(items))));
}

// Alternative 6 is the shared record pointer, filled the same way as a list.
Value Value::of_record(Record entries) {
  return Value(Data(std::in_place_index<6>, std::make_shared<Record>(std::move(entries))));
}

void Value::release_nested() noexcept {
  // Takes apart every list or record this value owns alone: nested containers are moved to a
  // work list and released one at a time, so destruction never descends more than one level.
  // The work list starts in a small buffer on the stack and continues on the heap; when the heap
  // cannot grow (memory is exhausted, perhaps while that very failure unwinds), the container is
  // released where it stands, which descends one level and starts a fresh work list there.
  constexpr size_t kInline = 16;
  Value inline_work[kInline];
  size_t inline_size = 0;
  std::vector<Value> heap_work;
  auto keep = [&](Value& e) {
    // Only lists and records are queued; every other payload is destroyed with its parent without
    // any deeper descent.
    if (e.data_.index() != 5 && e.data_.index() != 6) return;
    if (inline_size < kInline) {
      inline_work[inline_size++] = std::move(e);
      return;
    }
    try {
      heap_work.push_back(std::move(e));
    } catch (...) {
      Value here = std::move(e);
    }
  };
  auto take_apart = [&keep](Value& v) {
    if (auto* list = std::get_if<5>(&v.data_)) {
      // Elements are moved out only by the sole owner: moving them out of a list another Value
      // still shares would change what that copy sees. A shared payload just loses one reference
      // here.
      if (*list && list->use_count() == 1) {
        for (Value& e : **list) keep(e);
      }
      // The moved-out elements are null, so dropping the last reference destroys the vector
      // without descending into its elements.
      list->reset();
    } else if (auto* record = std::get_if<6>(&v.data_)) {
      if (*record && record->use_count() == 1) {
        for (RecordEntry& e : **record) keep(e.value);
      }
      record->reset();
    }
  };
  // Only the root's direct elements are queued here; the loop then takes apart each queued
  // container in turn, queueing its own elements.
  take_apart(*this);
  for (;;) {
    Value v;
    if (!heap_work.empty()) {
      v = std::move(heap_work.back());
      heap_work.pop_back();
    } else if (inline_size > 0) {
      v = std::move(inline_work[--inline_size]);
    } else {
      break;
    }
    take_apart(v);
    // After take_apart, v still holds alternative 6 or 5 with an empty pointer; making it null
    // keeps its destructor from calling release_nested again, with another buffer of sixteen
    // Values, at the end of each iteration.
    v.data_.emplace<0>();
  }
}

// The quantity is stored behind a pointer to const, so copies of the Value share it.
Value Value::of_quantity(Quantity q) {
  return Value(Data(std::in_place_index<9>, std::make_shared<const Quantity>(std::move(q))));
}

// A linear scan in construction order; when two entries share a name, only the first is ever
// found.
const Value* Value::field(std::string_view name) const {
  if (!is(Kind::Record)) return nullptr;
  for (const auto& entry : record()) {
    if (entry.name == name) return &entry.value;
  }
  return nullptr;
}

std::string_view op_text(CmpOp op) {
  switch (op) {
    case CmpOp::Eq:
      return "=";
    case CmpOp::Ne:
      return "!=";
    case CmpOp::Lt:
      return "<";
    case CmpOp::Le:
      return "<=";
    case CmpOp::Gt:
      return ">";
    case CmpOp::Ge:
      return ">=";
    case CmpOp::Match:
      return "=~";
    case CmpOp::NotMatch:
      return "!~";
    case CmpOp::Contains:
      return "*=";
  }
  base::fault("unknown comparison operator");
}

std::string_view op_text(ArithOp op) {
  switch (op) {
    case ArithOp::Add:
      return "+";
    case ArithOp::Sub:
      return "-";
    case ArithOp::Mul:
      return "*";
    case ArithOp::Div:
      return "div";
    case ArithOp::IDiv:
      return "idiv";
    case ArithOp::Mod:
      return "mod";
  }
  base::fault("unknown arithmetic operator");
}

namespace {

// Compares everything but the elements of lists and records; those are pushed to `pending`.
bool identical_shallow(const Value& a, const Value& b,
                       std::vector<std::pair<const Value*, const Value*>>& pending) {
  // Different kinds are never identical, so an int 1 and a float 1 differ here even though
  // values_equal treats them as equal.
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Kind::Null:
      return true;
    case Kind::Bool:
      return a.bool_value() == b.bool_value();
    case Kind::Int:
      return a.int_value() == b.int_value();
    case Kind::Float:
      // Bit comparison makes a NaN identical to a NaN with the same bits, and 0.0 different from
      // -0.0.
      return std::bit_cast<uint64_t>(a.float_value()) == std::bit_cast<uint64_t>(b.float_value());
    case Kind::Text:
      return a.text() == b.text();
    case Kind::List: {
      const List& x = a.list();
      const List& y = b.list();
      // A shared payload is identical to itself without queueing its elements.
      if (&x == &y) return true;
      if (x.size() != y.size()) return false;
      for (size_t i = 0; i < x.size(); ++i) pending.emplace_back(&x[i], &y[i]);
      return true;
    }
    case Kind::Record: {
      const Record& x = a.record();
      const Record& y = b.record();
      if (&x == &y) return true;
      if (x.size() != y.size()) return false;
      for (size_t i = 0; i < x.size(); ++i) {
        // Names are compared position by position, so the same entries in another order are not
        // identical.
        if (x[i].name != y[i].name) return false;
        pending.emplace_back(&x[i].value, &y[i].value);
      }
      return true;
    }
    case Kind::Instant: {
      const Instant& x = a.instant();
      const Instant& y = b.instant();
      // Unlike values_equal, the zone flag and the offset count too: the same moment written with
      // two offsets is not identical.
      return x.seconds == y.seconds && x.nanos == y.nanos && x.has_zone == y.has_zone &&
             x.offset == y.offset;
    }
    case Kind::Duration:
      return a.duration().seconds == b.duration().seconds &&
             a.duration().nanos == b.duration().nanos;
    case Kind::Quantity: {
      const Quantity& x = a.quantity();
      const Quantity& y = b.quantity();
      return x.base_unit == y.base_unit &&
             std::bit_cast<uint64_t>(x.written_magnitude) ==
                 std::bit_cast<uint64_t>(y.written_magnitude) &&
             x.written_unit == y.written_unit &&
             std::bit_cast<uint64_t>(x.base_magnitude) == std::bit_cast<uint64_t>(y.base_magnitude);
    }
  }
  return false;
}

}  // namespace

// Pairs are checked depth-first from the back of the work list, and the first mismatch anywhere
// ends the walk with false.
bool identical(const Value& a, const Value& b) {
  std::vector<std::pair<const Value*, const Value*>> pending;
  if (!identical_shallow(a, b, pending)) return false;
  while (!pending.empty()) {
    auto [x, y] = pending.back();
    pending.pop_back();
    if (!identical_shallow(*x, *y, pending)) return false;
  }
  return true;
}

// GoogleTest looks up a function named PrintTo for the type when it prints a Value in a failure
// message.
void PrintTo(const Value& value, std::ostream* os) {
  *os << kind_name(value.kind()) << ' ' << literal_text(value);
}

}  // namespace brask
