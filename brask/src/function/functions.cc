/*
 * Parse-time checks on function calls, each answered by looking the name up with find_function and
 * reading the catalog row's place, reshaper, check or stage. check_function_name decides whether a
 * name may stand per capsa or over a whole context. check_call_arguments refuses range arguments
 * except for the window reshaper and then hands over to the row's own check. check_field_arguments
 * validates record-style field lists with the help of derived_field_name.
 * is_unicode_locale_identifier splits a tag into subtags and lets LocaleParser, a small
 * recursive-descent parser, decide whether they have the shape of a Unicode locale identifier.
 */
#include "brask/src/function/functions.h"

#include <algorithm>
#include <unordered_set>

#include "brask/src/function/catalog.h"
#include "brask/src/syntax/ast_walk.h"

namespace brask {

namespace {

// Every argument-rule failure in this file is reported as a parse error through here.
std::unexpected<QueryError> fail(std::string message) {
  return std::unexpected(parse_error(std::move(message)));
}

// ---- locale identifiers ---------------------------------------------------------------------

bool all_of(std::string_view s, bool (*pred)(char)) {
  return std::all_of(s.begin(), s.end(), pred);
}
// ASCII-only classification, so the result never depends on the C locale.
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_alpha(c) || is_digit(c); }

// Inclusive length bounds; an empty string fails because every caller passes a lower bound of at
// least 1.
bool alpha_len(std::string_view s, size_t lo, size_t hi) {
  return s.size() >= lo && s.size() <= hi && all_of(s, is_alpha);
}
bool alnum_len(std::string_view s, size_t lo, size_t hi) {
  return s.size() >= lo && s.size() <= hi && all_of(s, is_alnum);
}
// Four letters are left out so that a four-letter subtag reads as a script.
bool language_subtag(std::string_view s) { return alpha_len(s, 2, 3) || alpha_len(s, 5, 8); }
bool script_subtag(std::string_view s) { return alpha_len(s, 4, 4); }
// Two letters such as "RU" or three digits such as "419".
bool region_subtag(std::string_view s) {
  return alpha_len(s, 2, 2) || (s.size() == 3 && all_of(s, is_digit));
}
bool variant_subtag(std::string_view s) {
  // Five to eight letters or digits, or four that begin with a digit, such as "1996".
  return alnum_len(s, 5, 8) || (s.size() == 4 && is_digit(s[0]) && all_of(s, is_alnum));
}

// Walks `tags_` left to right with the cursor `i_`; each sub-parser advances `i_` past what it
// accepts and reports whether the input fits.
class LocaleParser {
 public:
  explicit LocaleParser(std::vector<std::string_view> tags) : tags_(std::move(tags)) {}

  // A language identifier (root allowed), then any number of extensions, each opened by a
  // one-character singleton. For "de-DE-u-co-phonebk": "de" is the language, "DE" the region, "u"
  // opens a Unicode extension whose key is "co" and whose type is "phonebk", and the cursor
  // reaches the end, so the result is true.
  bool parse() {
    if (!language_id(/*allow_root=*/true)) return false;
    while (i_ < tags_.size()) {
      std::string_view singleton = tags_[i_];
      if (singleton.size() != 1 || !is_alnum(singleton[0])) return false;
      // OR-ing in 0x20 lower-cases an ASCII letter, so "U" and "u" pick the same extension; digits
      // already have that bit set and stay as they are.
      char s = static_cast<char>(singleton[0] | 0x20);
      ++i_;
      bool ok = s == 'u'   ? unicode_extension()
                : s == 't' ? transformed_extension()
                : s == 'x' ? private_use()
                           : other_extension();
      if (!ok) return false;
      // Private use must end the tag: anything left after it is a subtag that private_use refused,
      // so the tag fails.
      if (s == 'x') return i_ == tags_.size();
    }
    return true;
  }

 private:
  bool more() const { return i_ < tags_.size(); }
  std::string_view cur() const { return tags_[i_]; }

  bool language_id(bool allow_root) {
    if (!more()) return false;
    // `allow_root` is true only for the top-level identifier. There "root", or a bare four-letter
    // script such as "Hant", may take the place of a language.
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
    // Region and variants are optional after any of the three openings; several variants may
    // follow one another.
    if (more() && region_subtag(cur())) ++i_;
    while (more() && variant_subtag(cur())) ++i_;
    return true;
  }

  // Only `a` is lower-cased, so `b` must already be lower case, as "root" is.
  static bool equals_ci(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t k = 0; k < a.size(); ++k) {
      if ((a[k] | 0x20) != b[k]) return false;
    }
    return true;
  }

  // Attributes come first, then keys of two characters (letter or digit, then letter), each
  // followed by any number of type subtags, as in "u-co-phonebk".
  bool unicode_extension() {
    size_t start = i_;
    while (more() && alnum_len(cur(), 3, 8)) ++i_;  // attributes
    while (more() && cur().size() == 2 && is_alnum(cur()[0]) && is_alpha(cur()[1])) {
      ++i_;  // key, then its type subtags
      while (more() && alnum_len(cur(), 3, 8)) ++i_;
    }
    // An extension that consumed no subtag makes the whole tag fail.
    return i_ > start;
  }

  // An optional source language identifier, then fields keyed by a letter and a digit, each
  // needing at least one value, as in "t-en-h0-hybrid".
  bool transformed_extension() {
    size_t start = i_;
    if (more() && language_subtag(cur())) {
      if (!language_id(/*allow_root=*/false)) return false;
    }
    while (more() && cur().size() == 2 && is_alpha(cur()[0]) && is_digit(cur()[1])) {
      ++i_;
      size_t values = i_;
      while (more() && alnum_len(cur(), 3, 8)) ++i_;
      // A key with no value makes the whole tag fail.
      if (i_ == values) return false;
    }
    return i_ > start;
  }

  bool private_use() {
    size_t start = i_;
    while (more() && alnum_len(cur(), 1, 8)) ++i_;
    return i_ > start;
  }

  // One-character subtags are not taken here, so such a subtag ends the extension and `parse`
  // reads it as the next singleton.
  bool other_extension() {
    size_t start = i_;
    while (more() && alnum_len(cur(), 2, 8)) ++i_;
    return i_ > start;
  }

  std::vector<std::string_view> tags_;
  size_t i_ = 0;
};

}  // namespace

// Rows placed Both are not counted here, although check_function_name accepts them per capsa.
bool is_per_capsa_function(std::string_view name) {
  const BuiltinFunction* f = find_function(name);
  return f && f->place == FunctionPlace::PerCapsa;
}

bool is_aggregate_function(std::string_view name) {
  const BuiltinFunction* f = find_function(name);
  return f && (f->place == FunctionPlace::Both || f->place == FunctionPlace::WholeContext);
}

// A whole-context place accepts Both and WholeContext rows; a per-capsa place accepts PerCapsa and
// Both rows. A whole-context-only row called per capsa gets a message pointing to '@|'. Unknown
// names are NotYetSupported errors, not parse errors.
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
  if (!f || f->reshaper != Reshaper::Window) {
    for (const Expr& arg : args) {
      if (std::holds_alternative<RangeExpr>(arg.node)) {
        return fail("'" + std::string(name) + "' takes no range argument ('window(a..b)' does)");
      }
    }
  }
  // The row's own check runs only after the range refusal; rows without a check accept any
  // arguments.
  if (f && f->check) return f->check(name, args);
  return {};
}

std::expected<void, QueryError> check_field_arguments(std::string_view fn,
                                                      const std::vector<Expr>& args) {
  std::string name(fn);
  if (args.empty()) return fail(name + " needs at least one field, e.g. " + name + "(::name)");
  std::unordered_set<std::string> seen;
  // `i` advances by two when a literal text names the field and its value follows, and by one when
  // the name derives from the value itself.
  for (size_t i = 0; i < args.size();) {
    std::string field;
    if (const auto text = literal_text_arg(args, i)) {
      // A literal name in the last position has no value to name.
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
    // Explicit and derived names share one set, so an explicit name equal to a derived one is a
    // duplicate too.
    if (seen.contains(field)) {
      return fail(name + " names the field '" + field +
                  "' twice \u2014 name one explicitly: " + name + "(\"other-" + field + "\", ...)");
    }
    seen.insert(std::move(field));
  }
  return {};
}

bool contains_shell_stage(const Query& query) {
  // The walk calls on_stage for every stage it reaches, but only FuncStage nodes are looked up;
  // once set, `found` stays true for the rest of the walk.
  struct Finder : AstVisitor {
    bool found = false;
    void on_stage(const Stage& stage) override {
      const auto* f = std::get_if<FuncStage>(&stage.node);
      if (!f) return;
      const BuiltinFunction* row = find_function(f->name);
      if (row && row->stage == StageFunction::Shell) found = true;
    }
  } finder;
  walk(query, finder);
  return finder.found;
}

StageSpelling spelling_by_name(std::string_view name) {
  const BuiltinFunction* row = find_function(name);
  // Names missing from the catalog are spelled as plain calls.
  return row && row->stage == StageFunction::Shell ? StageSpelling::Shell : StageSpelling::Call;
}

// Paths, contexts and edges give their projection's key. Edges without a key fall back to "edge"
// or "edges", while paths and contexts without one give none. An outer expression takes the name
// of the expression inside it.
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

// A separator at either end, two separators in a row or an empty tag makes an empty subtag and
// fails before parsing: "de--DE" and "" both give false. The pass at `i == tag.size()` closes the
// last subtag.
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
