#include "brask/src/quantity_functions.h"

namespace brask {

std::optional<std::pair<double, double>> comparable(const Value&, const Value&) {
  return std::nullopt;
}
std::optional<Value> quantity_arith(ArithOp, const Value& a, const Value& b) {
  if (a.is(Kind::Quantity) || b.is(Kind::Quantity)) return Value();
  return std::nullopt;
}
Value fn_quantity(const Value&) { return {}; }
Value fn_convert(const Value&, std::string_view) { return {}; }
Value quantity_round(const Quantity&, std::optional<int64_t>) { return {}; }
Value quantity_floor(const Quantity&) { return {}; }
Value quantity_ceil(const Quantity&) { return {}; }

}  // namespace brask
