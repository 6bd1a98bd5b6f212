// Dispatch of the per-capsa functions and the value aggregates through the catalog, and the
// literal arguments they read.

#include "brask/src/function/stdlib.h"

#include "brask/src/function/catalog.h"

namespace brask {

const Value* literal_arg(std::span<const Expr> args, size_t i) {
  if (i >= args.size()) return nullptr;
  const auto* literal = std::get_if<LiteralExpr>(&args[i].node);
  return literal ? &literal->value : nullptr;
}

std::vector<Value> call_per_capsa(std::string_view name, const Value& topic,
                                  std::span<const Expr> args, RegexCache* regex_cache) {
  // The result is moved into a vector built by push_back, never copied out of an initializer
  // list: a copy of a large text can fail for want of memory, and the failure must unwind
  // through nothing but ordinary destructors.
  std::vector<Value> out;
  const BuiltinFunction* f = find_function(name);
  if (f && f->per_capsa) {
    out.push_back(f->per_capsa(topic, args, regex_cache));
  } else if (f && f->aggregate) {
    // An aggregate that computes from plain values runs over the topic's elements.
    out.push_back(topic.is(Kind::List) ? f->aggregate(topic.list(), args)
                                       : f->aggregate(std::span<const Value>(&topic, 1), args));
  } else {
    out.push_back(topic);
  }
  return out;
}

Value call_aggregate(std::string_view name, std::span<const Value> values,
                     std::span<const Expr> args) {
  const BuiltinFunction* f = find_function(name);
  return f && f->aggregate ? f->aggregate(values, args) : Value();
}

}  // namespace brask
