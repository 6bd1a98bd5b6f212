// Dispatch of the per-capsa functions and the value aggregates through the catalog, the literal
// arguments they read, and the rows of the functions that belong to no family.

#include "brask/src/function/stdlib.h"

#include "brask/src/function/catalog.h"
#include "brask/src/function/functions.h"

namespace brask {

const Value* literal_arg(std::span<const Expr> args, size_t i) {
  if (i >= args.size()) return nullptr;
  const auto* literal = std::get_if<LiteralExpr>(&args[i].node);
  return literal ? &literal->value : nullptr;
}

std::vector<Value> call_per_capsa(const BuiltinFunction* f, const Value& topic,
                                  std::span<const Expr> args, RegexCache* regex_cache) {
  // The result is moved into a vector built by push_back, never copied out of an initializer
  // list: a copy of a large text can fail for want of memory, and the failure must unwind
  // through nothing but ordinary destructors.
  std::vector<Value> out;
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

std::vector<Value> call_per_capsa(std::string_view name, const Value& topic,
                                  std::span<const Expr> args, RegexCache* regex_cache) {
  return call_per_capsa(find_function(name), topic, args, regex_cache);
}

Value call_aggregate(const BuiltinFunction* f, std::span<const Value> values,
                     std::span<const Expr> args) {
  return f && f->aggregate ? f->aggregate(values, args) : Value();
}

Value call_aggregate(std::string_view name, std::span<const Value> values,
                     std::span<const Expr> args) {
  return call_aggregate(find_function(name), values, args);
}

// ---- rows -----------------------------------------------------------------------------------

namespace {

Value fallback(const Value& topic, std::span<const Expr> args, RegexCache*) {
  if (!topic.is_null()) return topic;
  const Value* v = literal_arg(args, 0);
  return v ? *v : Value();
}

Value json(const Value& topic, std::span<const Expr>, RegexCache*) {
  return Value::of_text(literal_text(topic));
}

Value xml(const Value& topic, std::span<const Expr>, RegexCache*) {
  std::string out;
  append_xml(out, topic, "item");
  return Value::of_text(std::move(out));
}

constexpr BuiltinFunction kRows[] = {
    per_capsa("default", fallback),
    per_capsa("json", json).writes_node(NodeText::Json),
    per_capsa("xml", xml).writes_node(NodeText::Xml),
    evaluator_run("record", StageFunction::MakeRecord).checked(check_field_arguments),
    evaluator_run("rec", StageFunction::MakeRecord).checked(check_field_arguments),
    evaluator_run("sh", StageFunction::Shell),
};

}  // namespace

std::span<const BuiltinFunction> general_functions() { return kRows; }

}  // namespace brask
