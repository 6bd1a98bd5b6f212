// The catalog gathered from the families' rows, and the literal arguments that the rows'
// adapters read.

#include "brask/src/function/catalog.h"

#include <unordered_map>

#include "brask/src/function/stdlib.h"

namespace brask {

std::optional<std::string_view> literal_text_arg(std::span<const Expr> args, size_t i) {
  // The view points into the argument's literal text, so it lives as long as `args`; a computed
  // argument or a literal of another kind gives none.
  const Value* v = literal_arg(args, i);
  if (v && v->is(Kind::Text)) return std::string_view(v->text());
  return std::nullopt;
}

std::optional<int64_t> literal_int_arg(std::span<const Expr> args, size_t i) {
  const Value* v = literal_arg(args, i);
  if (v && v->is(Kind::Int)) return v->int_value();
  return std::nullopt;
}

bool is_literal_arg(const Expr& arg) {
  // Ranges count as literal, so the checks that need computed keys reject a range too.
  return std::holds_alternative<LiteralExpr>(arg.node) ||
         std::holds_alternative<RangeExpr>(arg.node);
}

namespace {

const std::vector<BuiltinFunction>& all_rows() {
  // Built once on first use and never changed afterwards, so the row pointers in find_function's
  // map stay valid.
  static const std::vector<BuiltinFunction> rows = [] {
    std::vector<BuiltinFunction> out;
    for (std::span<const BuiltinFunction> family :
         {text_functions(), number_functions(), general_functions(), temporal_functions(),
          quantity_functions(), encoding_functions(), decode_functions(), aggregate_functions()}) {
      out.insert(out.end(), family.begin(), family.end());
    }
    return out;
  }();
  return rows;
}

}  // namespace

std::span<const BuiltinFunction> function_catalog() { return all_rows(); }

const BuiltinFunction* find_function(std::string_view name) {
  static const std::unordered_map<std::string_view, const BuiltinFunction*> by_name = [] {
    std::unordered_map<std::string_view, const BuiltinFunction*> map;
    // emplace keeps the first row for a repeated name, so the earlier family wins.
    for (const BuiltinFunction& f : all_rows()) map.emplace(f.name, &f);
    return map;
  }();
  auto it = by_name.find(name);
  return it == by_name.end() ? nullptr : it->second;
}

}  // namespace brask
