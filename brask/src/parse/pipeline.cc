// Pipelines: per-capsa stages after '|', whole-context stages after '@|', map stages after
// '$|', at the top level and inside piped expressions, with the scalar-mode rule.

#include "brask/src/parse/parser_impl.h"
#include "brask/src/value/regex.h"

namespace brask {

namespace {

constexpr std::string_view kScalarNavigation =
    "cannot navigate in scalar mode \u2014 the topic is live and a hop would drop it; file it "
    "first with '| .' (or '| .name') and navigation resumes. (Parenthesize the path for a value "
    "expression.)";
constexpr std::string_view kPushInExpression =
    "a pipe inside an expression transforms a value; pushes belong to real capsae (use a stage)";

// Same rule as in the path rules: non-empty and ASCII digits only.
bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

// Reads stages until the current token introduces none: '|' for per-capsa, '@|' for whole-context,
// '$|' for map. An invocation after '|' or '@|' is spliced from the pipe onward, and the loop
// re-reads at that point. Stages update scalar through a reference.
Parsed<void> Parser::pipeline(std::vector<Stage>& stages, bool scalar, bool in_expr) {
  while (true) {
    if (is(TokenKind::Pipe)) {
      if (is(TokenKind::Amp, 1)) {
        size_t start = pos_;
        ++pos_;
        TRY_VOID(invocation(InvokePlace::Pipe, start, in_expr));
        continue;
      }
      ++pos_;
      stages.push_back(TRY(per_capsa_stage(scalar, in_expr, /*in_map=*/false)));
    } else if (is(TokenKind::At)) {
      // The '@' is consumed before failing.
      if (!is(TokenKind::Pipe, 1)) {
        ++pos_;
        return fail_parse("expected '|' after '@' for aggregation");
      }
      if (is(TokenKind::Amp, 2)) {
        size_t start = pos_;
        pos_ += 2;
        TRY_VOID(invocation(InvokePlace::AggPipe, start, in_expr));
        continue;
      }
      pos_ += 2;
      stages.push_back(TRY(whole_context_stage(scalar)));
    } else if (is(TokenKind::Dollar) && is(TokenKind::Pipe, 1)) {
      pos_ += 2;
      Stage inner = TRY(per_capsa_stage(scalar, in_expr, /*in_map=*/true));
      stages.push_back(Stage{MapStage{std::move(inner)}});
      scalar = true;
    } else {
      return {};
    }
  }
}

// Follows the scalar-mode flag through stages already parsed, failing at a navigation stage
// that meets it set.
Parsed<void> Parser::check_scalar_navigation(const std::vector<Stage>& stages, bool scalar) const {
  // Follows the scalar flag through the stages. Navigation fails when the flag is set and
  // otherwise sets it only if it projects. Pushes and subcontexts clear it, filters and selections
  // keep it, and every other stage sets it. For example, a projecting navigation followed by a
  // second navigation fails.
  for (const Stage& stage : stages) {
    if (const auto* nav = std::get_if<NavStage>(&stage.node)) {
      if (scalar) return fail_parse(std::string(kScalarNavigation));
      scalar = branch_of(*nav).projection.has_value();
    } else if (std::holds_alternative<PushStage>(stage.node) ||
               std::holds_alternative<SubcontextStage>(stage.node) ||
               std::holds_alternative<ExprPushStage>(stage.node)) {
      scalar = false;
    } else if (!std::holds_alternative<FilterStage>(stage.node) &&
               !std::holds_alternative<SelectStage>(stage.node)) {
      scalar = true;
    }
  }
  return {};
}

Parsed<Stage> Parser::per_capsa_stage(bool& scalar, bool in_expr, bool in_map) {
  if (is_nav_start()) {
    if (in_map) {
      return fail_parse(
          "navigation doesn't ride the map pipe; '$|' transforms the elements of a list topic "
          "\u2014 write '| /path' as its own stage");
    }
    // After navigation, the topic is scalar only when the branch ends in a projection.
    if (scalar) return fail_parse(std::string(kScalarNavigation));
    Branch branch;
    if (auto head = head_at(0)) {
      pos_ += head->first;
      branch = TRY(rest_of_path(head->second));
    } else if (is(TokenKind::Caret)) {
      ++pos_;
      branch = TRY(rest_of_path(head_of(HeadKind::Anchored)));
    } else {
      branch = TRY(rest_of_path(Head{}));
    }
    scalar = branch.projection.has_value();
    return Stage{NavStage{std::move(branch)}};
  }
  // A non-positional predicate holds a CondPredicate, which becomes the filter's condition.
  if (is(TokenKind::LBracket)) {
    Predicate p = TRY(predicate());
    if (p.positional()) {
      return fail_parse(
          "positional selection is whole-context; write '@| [n]' / '@| [a..b]' (a plain "
          "'| [cond]' filters per capsa)");
    }
    return Stage{FilterStage{std::move(std::get<CondPredicate>(p.node).cond)}};
  }
  if (is_unquoted_name() && tok()->text.starts_with('.')) {
    std::string text = tok()->text;
    // '...' spreads the topic, and a following '?' sets the outer flag.
    if (text == "...") {
      ++pos_;
      bool outer = false;
      if (is(TokenKind::Question)) {
        ++pos_;
        outer = true;
      }
      scalar = true;
      return Stage{SpreadStage{outer}};
    }
    std::optional<std::string> name;
    if (text != ".") name = text.substr(1);
    if (name && all_digits(*name)) {
      return fail_parse(
          "positions number themselves \u2014 a mark takes a word name ('| .name') or none at "
          "all ('| .'); recall a position with '(N)'");
    }
    // Checked before the mark token is consumed. A push clears scalar mode so that navigation can
    // resume.
    if (in_expr) return fail_parse(std::string(kPushInExpression));
    ++pos_;
    scalar = false;
    if (!is(TokenKind::LParen)) return Stage{PushStage{std::move(name)}};
    PushContent content = TRY(push_content("')' to close a subcontext"));
    if (content.query.has_value()) {
      return Stage{SubcontextStage{std::move(name), std::move(content.query)}};
    }
    return Stage{ExprPushStage{std::move(name), std::move(content.expr)}};
  }
  // '$.' recalls the latest value, '$.3' recalls index 3, and any other '$.x' recalls the name x.
  if (is(TokenKind::Dollar) && is_unquoted_name(1) && tok(1)->text.starts_with('.')) {
    std::string text = tok(1)->text;
    pos_ += 2;
    Recall recall;
    if (text == ".") {
      recall.kind = RecallKind::Latest;
    } else if (auto n = parse_unsigned(text.substr(1))) {
      recall.kind = RecallKind::Index;
      recall.index = *n;
    } else {
      recall.kind = RecallKind::Name;
      recall.name = text.substr(1);
    }
    scalar = true;
    return Stage{RecallStage{std::move(recall)}};
  }
  // '@.' recalls all. '@-' falls through unconsumed to the later cases, while any other '@' is
  // consumed and refused.
  if (is(TokenKind::At)) {
    if (is_word(".", 1)) {
      pos_ += 2;
      scalar = true;
      return Stage{RecallStage{recall_of(RecallKind::All)}};
    }
    if (!is_word("-", 1)) {
      ++pos_;
      return fail_parse("expected '.' after '@'");
    }
  }
  // '%.' recalls the record, and '%%.' below recalls all records.
  if (is(TokenKind::Percent) && is_word(".", 1)) {
    pos_ += 2;
    scalar = true;
    return Stage{RecallStage{recall_of(RecallKind::Record)}};
  }
  if (is(TokenKind::Percent) && is(TokenKind::Percent, 1) && is_word(".", 2)) {
    pos_ += 3;
    scalar = true;
    return Stage{RecallStage{recall_of(RecallKind::RecordAll)}};
  }
  if (is(TokenKind::Subst)) {
    const Token& t = *tok();
    // An 'i' modifier prefixes "(?i)" only for this validity check. The stage receives the raw
    // pattern, the replacement and the modifiers as three text arguments.
    std::string pattern = t.mods().find('i') != std::string::npos ? "(?i)" + t.text : t.text;
    if (auto compiled = Regex::compile(pattern); !compiled) {
      return fail_parse("bad substitution pattern: " + compiled.error());
    }
    FuncStage s{"s", {}, StageSpelling::Substitution};
    s.args.push_back(Expr{LiteralExpr{Value::of_text(t.text)}});
    s.args.push_back(Expr{LiteralExpr{Value::of_text(t.replacement())}});
    s.args.push_back(Expr{LiteralExpr{Value::of_text(t.mods())}});
    ++pos_;
    scalar = true;
    return Stage{std::move(s)};
  }
  if (is(TokenKind::Shell)) {
    const std::vector<TextPart>& parts = tok()->parts();
    ++pos_;
    FuncStage s{"sh", {}, StageSpelling::Shell};
    // A shell text with a single part and no hole is passed as a literal; otherwise it is built by
    // interpolation.
    if (parts.size() == 1 && !parts[0].is_hole) {
      s.args.push_back(Expr{LiteralExpr{Value::of_text(parts[0].text)}});
    } else {
      s.args.push_back(TRY(interpolation(parts)));
    }
    scalar = true;
    return Stage{std::move(s)};
  }
  // A name followed by '(' is a function stage, except an unquoted '-', which is left to the
  // expression reader.
  if (is_unquoted_name() && is(TokenKind::LParen, 1) && !is_word("-")) {
    scalar = true;
    return function_stage(CallPlace::PerCapsa);
  }
  // Anything else is a value expression applied per capsa.
  Expr e = TRY(additive());
  scalar = true;
  return Stage{ExprStage{std::move(e)}};
}

Parsed<Stage> Parser::whole_context_stage(bool& scalar) {
  if (is(TokenKind::LBracket)) {
    Predicate p = TRY(predicate());
    if (!p.positional()) {
      return fail_parse(
          "a condition filters per capsa; write '| [cond]' ('@| [n]' selects positionally)");
    }
    return Stage{SelectStage{std::move(p)}};
  }
  if (is_nav_start()) {
    return fail_parse(
        "navigation is per-thread; write '| /path' ('@|' aggregates the whole context \u2014 "
        "hops don't take it)");
  }
  // Only an aggregate call or a positional selection may follow '@|'.
  if (is_unquoted_name() && is(TokenKind::LParen, 1)) {
    scalar = true;
    return function_stage(CallPlace::WholeContext);
  }
  return fail_parse("expected an aggregate function, '[n]' or '[a..b]' after '@|'");
}

Parsed<Stage> Parser::function_stage(CallPlace place) {
  // The name and '(' are consumed together, then call_arguments reads the arguments. now() is
  // refused per capsa before the name and argument checks run. A whole-context call becomes an
  // AggStage; otherwise the stage keeps the spelling looked up by name.
  std::string name = tok()->text;
  pos_ += 2;  // name (
  std::vector<Expr> args = TRY(call_arguments());
  if (place == CallPlace::PerCapsa && name == "now") {
    return fail_parse(
        "now() is a call operand (the invocation instant); it takes no topic \u2014 use it in "
        "expression position: [::date > now() - 12h]");
  }
  TRY_VOID(check_function_name(name, place));
  TRY_VOID(check_call_arguments(name, args));
  if (place == CallPlace::WholeContext) return Stage{AggStage{std::move(name), std::move(args)}};
  StageSpelling spelling = spelling_by_name(name);
  return Stage{FuncStage{std::move(name), std::move(args), spelling}};
}

}  // namespace brask
