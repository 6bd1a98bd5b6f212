#include "brask/src/function/functions.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "brask/src/function/catalog.h"

namespace brask {

namespace {

template <size_t N>
bool contains(const std::array<std::string_view, N>& set, std::string_view name) {
  return std::find(set.begin(), set.end(), name) != set.end();
}

const LiteralExpr* as_literal(const Expr& expr) { return std::get_if<LiteralExpr>(&expr.node); }

bool is_literal(const Expr& expr) {
  return std::holds_alternative<LiteralExpr>(expr.node) ||
         std::holds_alternative<RangeExpr>(expr.node);
}

const std::string* literal_text(const Expr& expr) {
  const LiteralExpr* lit = as_literal(expr);
  return lit && lit->value.is(Kind::Text) ? &lit->value.text() : nullptr;
}

std::optional<int64_t> literal_int(const Expr& expr) {
  const LiteralExpr* lit = as_literal(expr);
  if (lit && lit->value.is(Kind::Int)) return lit->value.int_value();
  return std::nullopt;
}

std::unexpected<QueryError> fail(std::string message) {
  return std::unexpected(parse_error(std::move(message)));
}

std::expected<void, QueryError> check_keys(std::string_view name, const std::vector<Expr>& args,
                                           size_t first) {
  for (size_t i = first; i < args.size(); ++i) {
    if (is_literal(args[i])) {
      return fail(std::string(name) + " needs value-expression keys, e.g. " + std::string(name) +
                  "(::age)");
    }
  }
  return {};
}

std::expected<void, QueryError> check_fields(std::string_view fn, const std::vector<Expr>& args) {
  std::string name(fn);
  if (args.empty()) return fail(name + " needs at least one field, e.g. " + name + "(::name)");
  std::unordered_set<std::string> seen;
  for (size_t i = 0; i < args.size();) {
    std::string field;
    if (const std::string* text = literal_text(args[i])) {
      if (i + 1 == args.size()) return fail(name + " has a trailing field name with no value");
      field = *text;
      i += 2;
    } else if (auto derived = derived_field_name(args[i])) {
      field = std::move(*derived);
      i += 1;
    } else {
      return fail("a " + name +
                  " field needs a name: precede a computed value with a literal, e.g. " + name +
                  "(\"total\", ::price * ::qty)");
    }
    if (seen.contains(field)) {
      return fail(name + " names the field '" + field +
                  "' twice \u2014 name one explicitly: " + name + "(\"other-" + field + "\", ...)");
    }
    seen.insert(std::move(field));
  }
  return {};
}

std::expected<void, QueryError> check_window(const std::vector<Expr>& args) {
  auto usage = [] {
    return fail(
        "window takes an offset range or a count, then an optional partition key: "
        "window(-2..0), window(3, ::group)");
  };
  if (args.empty() || args.size() > 2) return usage();
  if (const auto* range = std::get_if<RangeExpr>(&args[0].node)) {
    if (range->from && range->to && *range->to < *range->from) {
      return fail("window(" + std::to_string(*range->from) + ".." + std::to_string(*range->to) +
                  ") is empty: the range needs start <= end");
    }
  } else {
    auto count = literal_int(args[0]);
    if (!count || *count <= 0) return usage();
  }
  if (args.size() == 2 && is_literal(args[1])) return usage();
  return {};
}

// ---- locale identifiers ---------------------------------------------------------------------

bool all_of(std::string_view s, bool (*pred)(char)) {
  return std::all_of(s.begin(), s.end(), pred);
}
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_alpha(c) || is_digit(c); }

bool alpha_len(std::string_view s, size_t lo, size_t hi) {
  return s.size() >= lo && s.size() <= hi && all_of(s, is_alpha);
}
bool alnum_len(std::string_view s, size_t lo, size_t hi) {
  return s.size() >= lo && s.size() <= hi && all_of(s, is_alnum);
}
bool language_subtag(std::string_view s) { return alpha_len(s, 2, 3) || alpha_len(s, 5, 8); }
bool script_subtag(std::string_view s) { return alpha_len(s, 4, 4); }
bool region_subtag(std::string_view s) {
  return alpha_len(s, 2, 2) || (s.size() == 3 && all_of(s, is_digit));
}
bool variant_subtag(std::string_view s) {
  return alnum_len(s, 5, 8) || (s.size() == 4 && is_digit(s[0]) && all_of(s, is_alnum));
}

class LocaleParser {
 public:
  explicit LocaleParser(std::vector<std::string_view> tags) : tags_(std::move(tags)) {}

  bool parse() {
    if (!language_id(/*allow_root=*/true)) return false;
    while (i_ < tags_.size()) {
      std::string_view singleton = tags_[i_];
      if (singleton.size() != 1 || !is_alnum(singleton[0])) return false;
      char s = static_cast<char>(singleton[0] | 0x20);
      ++i_;
      bool ok = s == 'u'   ? unicode_extension()
                : s == 't' ? transformed_extension()
                : s == 'x' ? private_use()
                           : other_extension();
      if (!ok) return false;
      if (s == 'x') return i_ == tags_.size();
    }
    return true;
  }

 private:
  bool more() const { return i_ < tags_.size(); }
  std::string_view cur() const { return tags_[i_]; }

  bool language_id(bool allow_root) {
    if (!more()) return false;
    if (allow_root && cur().size() == 4 && equals_ci(cur(), "root")) {
      ++i_;
    } else if (language_subtag(cur())) {
      ++i_;
      if (more() && script_subtag(cur())) ++i_;
    } else if (allow_root && script_subtag(cur())) {
      ++i_;
    } else {
      return false;
    }
    if (more() && region_subtag(cur())) ++i_;
    while (more() && variant_subtag(cur())) ++i_;
    return true;
  }

  static bool equals_ci(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t k = 0; k < a.size(); ++k) {
      if ((a[k] | 0x20) != b[k]) return false;
    }
    return true;
  }

  bool unicode_extension() {
    size_t start = i_;
    while (more() && alnum_len(cur(), 3, 8)) ++i_;  // attributes
    while (more() && cur().size() == 2 && is_alnum(cur()[0]) && is_alpha(cur()[1])) {
      ++i_;  // key, then its type subtags
      while (more() && alnum_len(cur(), 3, 8)) ++i_;
    }
    return i_ > start;
  }

  bool transformed_extension() {
    size_t start = i_;
    if (more() && language_subtag(cur())) {
      if (!language_id(/*allow_root=*/false)) return false;
    }
    while (more() && cur().size() == 2 && is_alpha(cur()[0]) && is_digit(cur()[1])) {
      ++i_;
      size_t values = i_;
      while (more() && alnum_len(cur(), 3, 8)) ++i_;
      if (i_ == values) return false;
    }
    return i_ > start;
  }

  bool private_use() {
    size_t start = i_;
    while (more() && alnum_len(cur(), 1, 8)) ++i_;
    return i_ > start;
  }

  bool other_extension() {
    size_t start = i_;
    while (more() && alnum_len(cur(), 2, 8)) ++i_;
    return i_ > start;
  }

  std::vector<std::string_view> tags_;
  size_t i_ = 0;
};

}  // namespace

bool is_per_capsa_function(std::string_view name) {
  const BuiltinFunction* f = find_function(name);
  return f && f->place == FunctionPlace::PerCapsa;
}

bool is_aggregate_function(std::string_view name) {
  const BuiltinFunction* f = find_function(name);
  return f && (f->place == FunctionPlace::Both || f->place == FunctionPlace::WholeContext);
}

std::expected<void, QueryError> check_function_name(std::string_view name, CallPlace place) {
  const BuiltinFunction* f = find_function(name);
  if (place == CallPlace::WholeContext) {
    if (f && (f->place == FunctionPlace::Both || f->place == FunctionPlace::WholeContext))
      return {};
    return std::unexpected(not_yet_supported("aggregate function '" + std::string(name) + "'"));
  }
  if (f && f->place == FunctionPlace::WholeContext) {
    return std::unexpected(not_yet_supported("pipeline function '" + std::string(name) + "' ('" +
                                             std::string(name) + "' uses '@|')"));
  }
  if (f && (f->place == FunctionPlace::PerCapsa || f->place == FunctionPlace::Both)) return {};
  return std::unexpected(not_yet_supported("pipeline function '" + std::string(name) + "'"));
}

std::expected<void, QueryError> check_call_arguments(std::string_view name,
                                                     const std::vector<Expr>& args) {
  const BuiltinFunction* f = find_function(name);
  // Only window reads a range (an offset range); anywhere else one is refused before the
  // function's own rules run.
  if (!f || f->check != check_window_arguments) {
    for (const Expr& arg : args) {
      if (std::holds_alternative<RangeExpr>(arg.node)) {
        return fail("'" + std::string(name) + "' takes no range argument ('window(a..b)' does)");
      }
    }
  }
  if (f && f->check) return f->check(name, args);
  return {};
}

// ---- the argument checkers of the catalog ---------------------------------------------------

std::expected<void, QueryError> check_sort_arguments(std::string_view,
                                                     const std::vector<Expr>& args) {
  if (args.empty()) return {};
  const std::string* locale = args.size() == 1 ? literal_text(args[0]) : nullptr;
  if (!locale) {
    return fail(
        "sort takes at most one argument: a locale identifier,                      "
        "e.g. sort(ru-RU); keyed sorting is sort_by");
  }
  if (!is_unicode_locale_identifier(*locale)) {
    return fail("sort: '" + *locale +
                "' is not a Unicode locale identifier                          "
                "(try ru-RU, de-DE, zh-Hant, ...)");
  }
  return {};
}

std::expected<void, QueryError> check_counted_arguments(std::string_view name,
                                                        const std::vector<Expr>& args) {
  std::string fn(name);
  auto count = args.empty() ? std::nullopt : literal_int(args[0]);
  if (!count || *count < 0) {
    return fail(fn + " takes a non-negative integer count first: " + fn + "(3, ::key)");
  }
  return check_keys(name, args, 1);
}

std::expected<void, QueryError> check_keyed_arguments(std::string_view name,
                                                      const std::vector<Expr>& args) {
  return check_keys(name, args, 0);
}

std::expected<void, QueryError> check_shift_arguments(std::string_view,
                                                      const std::vector<Expr>& args) {
  bool ok = !args.empty() && args.size() <= 2 && literal_int(args[0]) &&
            (args.size() == 1 || !is_literal(args[1]));
  if (!ok) {
    return fail(
        "shift takes an integer distance, then an optional partition key: shift(1), "
        "shift(1, ::group)");
  }
  return {};
}

std::expected<void, QueryError> check_window_arguments(std::string_view,
                                                       const std::vector<Expr>& args) {
  return check_window(args);
}

std::expected<void, QueryError> check_no_arguments(std::string_view name,
                                                   const std::vector<Expr>& args) {
  if (!args.empty()) return fail("'" + std::string(name) + "' takes no arguments");
  return {};
}

std::expected<void, QueryError> check_field_arguments(std::string_view name,
                                                      const std::vector<Expr>& args) {
  return check_fields(name, args);
}

std::expected<void, QueryError> check_decode_arguments(std::string_view,
                                                       const std::vector<Expr>& args) {
  static constexpr std::array<std::string_view, 9> kFormats = {
      "base64", "base64url", "base32", "crockford32", "hex", "json", "yaml", "toml", "xml"};
  const std::string* format = args.empty() ? nullptr : literal_text(args[0]);
  if (format && !contains(kFormats, *format)) {
    return fail("decode: '" + *format +
                "' is not a decodable format (base64, base64url, base32, crockford32, hex, "
                "json, yaml, toml, xml)");
  }
  return {};
}

std::optional<std::string> derived_field_name(const Expr& expr) {
  auto keyed = [](const std::optional<Projection>& p) -> std::optional<std::string> {
    if (p && p->key) return *p->key;
    return std::nullopt;
  };
  if (const auto* path = std::get_if<PathExpr>(&expr.node))
    return keyed(branch_of(*path).projection);
  if (const auto* context = std::get_if<ContextExpr>(&expr.node)) return keyed(context->projection);
  if (const auto* recall = std::get_if<RecallExpr>(&expr.node)) {
    if (recall->recall.kind == RecallKind::Name) return recall->recall.name;
    return std::nullopt;
  }
  if (std::holds_alternative<OrdinalExpr>(expr.node)) return "ordinal";
  if (const auto* edge = std::get_if<EdgeExpr>(&expr.node)) {
    return keyed(edge->projection).value_or("edge");
  }
  if (const auto* edges = std::get_if<EdgesExpr>(&expr.node)) {
    return keyed(edges->projection).value_or("edges");
  }
  if (const auto* outer = std::get_if<OuterExpr>(&expr.node))
    return derived_field_name(*outer->inner);
  return std::nullopt;
}

bool is_unicode_locale_identifier(std::string_view tag) {
  std::vector<std::string_view> subtags;
  size_t start = 0;
  for (size_t i = 0; i <= tag.size(); ++i) {
    if (i == tag.size() || tag[i] == '-' || tag[i] == '_') {
      if (i == start) return false;
      subtags.push_back(tag.substr(start, i - start));
      start = i + 1;
    }
  }
  return LocaleParser(std::move(subtags)).parse();
}

}  // namespace brask
