// Paths: steps over the thirteen axes, matchers, trait selectors, quantifiers, groups, marks,
// pushes, predicates and projections.

#include <algorithm>

#include "brask/src/parse/parser_impl.h"
#include "brask/src/value/regex.h"

namespace brask {

namespace {

// Trait filters are kept in conjunctive form; distributing an alternative over conjunctions
// multiplies clauses, so the form is capped.
constexpr size_t kMaxTraitClauses = 512;
// The trait names a normal form may hold over all its clauses: distributing a disjunction over
// 512 clauses would otherwise copy a long alternative into every one of them.
constexpr size_t kMaxTraitNames = 1'000'000;

// True only for non-empty text made entirely of ASCII digits, so an empty name yields false.
// mark_or_push uses it to refuse marks such as '.3'.
bool all_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Callers reach this only through step, after is_axis has accepted the token. Any token kind not
// listed here maps to Axis::Either.
Axis axis_of(TokenKind kind) {
  switch (kind) {
    case TokenKind::Slash:
      return Axis::Child;
    case TokenKind::SlashSlash:
      return Axis::Descendants;
    case TokenKind::Backslash:
      return Axis::Parent;
    case TokenKind::BackslashBackslash:
      return Axis::Ancestors;
    case TokenKind::Gt:
      return Axis::NextSibling;
    case TokenKind::Lt:
      return Axis::PreviousSibling;
    case TokenKind::FollowingSiblings:
      return Axis::FollowingSiblings;
    case TokenKind::PrecedingSiblings:
      return Axis::PrecedingSiblings;
    case TokenKind::ArrowOut:
      return Axis::Out;
    case TokenKind::ArrowIn:
      return Axis::In;
    default:
      return Axis::Either;
  }
}

// Reads the reach mark carried on a sibling-run axis token: '?' gives Question, '!' gives Bang,
// and any other character gives None.
Reach reach_of_char(char c) {
  return c == '?' ? Reach::Question : c == '!' ? Reach::Bang : Reach::None;
}

// trait_selector matches the start of this message to pass the error on instead of rewinding, so
// the wording's prefix must stay as it is.
std::unexpected<QueryError> too_many_clauses() {
  return fail_parse("trait filter too complex: its normal form exceeds " +
                    std::to_string(kMaxTraitClauses) + " clauses");
}

// Counts the alternatives over all clauses: {a,b},{c} gives 3.
size_t trait_names(const std::vector<TraitClause>& clauses) {
  size_t n = 0;
  for (const TraitClause& c : clauses) n += c.size();
  return n;
}

// The conjunctive form of `left || right`, both in conjunctive form:
// (A1 && A2) || (B1 && B2) = (A1 || B1) && (A1 || B2) && (A2 || B1) && (A2 || B2).
// A single clause on the right (a plain alternative) is appended in place, so a flat run of
// alternatives takes linear time.
Parsed<std::vector<TraitClause>> disjoin(std::vector<TraitClause> left,
                                         std::vector<TraitClause> right) {
  // Refuses the product before building it. For example, 32 clauses on each side would make 1024
  // clauses, which exceeds 512.
  if (left.size() * right.size() > kMaxTraitClauses) return too_many_clauses();
  // Each left clause is copied into right.size() products and each right clause into left.size()
  // products. For left {a},{b} and right {c,d}, that is 1*2 + 2*2 = 6 names, giving
  // {a,c,d},{b,c,d}.
  if (right.size() * trait_names(left) + left.size() * trait_names(right) > kMaxTraitNames) {
    return fail_parse("trait filter too complex: its normal form exceeds " +
                      std::to_string(kMaxTraitNames) + " trait names");
  }
  // A single right clause is appended to every left clause in place. For example, a||b||c grows
  // {a} to {a,b} to {a,b,c} without building a new vector.
  if (right.size() == 1) {
    for (TraitClause& a : left) a.insert(a.end(), right[0].begin(), right[0].end());
    return left;
  }
  // The general case concatenates every pair, in left-major order.
  std::vector<TraitClause> product;
  product.reserve(left.size() * right.size());
  for (const TraitClause& a : left) {
    for (const TraitClause& b : right) {
      TraitClause clause;
      clause.reserve(a.size() + b.size());
      clause.insert(clause.end(), a.begin(), a.end());
      clause.insert(clause.end(), b.begin(), b.end());
      product.push_back(std::move(clause));
    }
  }
  return product;
}

}  // namespace

// Reads elements until the current token starts none of them, so the result can be empty. An
// invocation adds no element here directly: path_invocation either refines the last element or
// splices tokens, and the loop then re-reads at the same position.
Parsed<std::vector<PathElem>> Parser::path_elements(bool in_group) {
  std::vector<PathElem> elems;
  while (true) {
    if (is_axis() || is_resolution_start()) {
      elems.push_back(TRY(step()));
    } else if (is(TokenKind::LParen)) {
      elems.push_back(TRY(group()));
    } else if (is_unquoted_name() && tok()->text.starts_with('.')) {
      elems.push_back(TRY(mark_or_push(in_group)));
    } else if (is(TokenKind::Amp)) {
      TRY_VOID(path_invocation(elems, in_group));
    } else {
      break;
    }
  }
  return elems;
}

Parsed<PathElem> Parser::step() {
  Step s;
  // A resolution consumes three tokens: the second gives the resolution's name, and the third
  // gives the direction (a Resolve token for forward, anything else for reverse).
  if (is_resolution_start()) {
    s.resolution = Resolution{tok(1)->text, std::nullopt};
    s.axis = is(TokenKind::Resolve, 2) ? Axis::Resolve : Axis::ReverseResolve;
    pos_ += 3;
    // in_predicate_ is set only while predicate() reads a condition. This refusal therefore
    // applies at any depth inside brackets.
    if (s.axis == Axis::ReverseResolve && in_predicate_) {
      return fail_parse(
          "reverse resolution '<--' is not allowed inside a predicate (it would scan the whole "
          "arbor per node); rewrite as a descending path or an incoming edge '<-'");
    }
    // Only a name glued to the resolution is taken as its hint; a spaced name is left for what
    // follows.
    if (is_unquoted_name() && tok()->glued) {
      s.resolution->hint = tok()->text;
      ++pos_;
    }
  } else {
    const Token& axis = *tok();
    s.axis = axis_of(axis.kind);
    // Sibling-run axes carry their reach on the axis token itself. Descendant and ancestor axes
    // instead take it from a separate '?' or '!' token that follows.
    if (s.axis == Axis::FollowingSiblings || s.axis == Axis::PrecedingSiblings) {
      s.mark = reach_of_char(axis.mark);
    }
    ++pos_;
    if ((s.axis == Axis::Descendants || s.axis == Axis::Ancestors) &&
        (is(TokenKind::Question) || is(TokenKind::Bang))) {
      s.mark = is(TokenKind::Question) ? Reach::Question : Reach::Bang;
      ++pos_;
    }
    const Token* m = tok();
    // The regex is compiled here only to report a bad pattern at parse time; the matcher keeps the
    // source text.
    if (m && m->kind == TokenKind::Regex) {
      auto compiled = Regex::compile(m->text);
      if (!compiled) return fail_parse("bad regex '~(" + m->text + ")': " + compiled.error());
      s.matcher = {MatcherKind::Regex, m->text};
      ++pos_;
    } else if (m && m->kind == TokenKind::Name) {
      // A quoted name is always an exact name match, even when it contains '*' or is '.'.
      // Unquoted, '*' matches anything, '.' is Dot, and any other text containing '*' is a glob.
      if (m->quoted) {
        s.matcher = {MatcherKind::Name, m->text};
      } else if (m->text == "*") {
        s.matcher = {MatcherKind::Any, ""};
      } else if (m->text == ".") {
        s.matcher = {MatcherKind::Dot, ""};
      } else if (m->text.find('*') != std::string::npos) {
        s.matcher = {MatcherKind::Glob, m->text};
      } else {
        s.matcher = {MatcherKind::Name, m->text};
      }
      ++pos_;
    } else if (m && m->kind == TokenKind::Lt) {
      s.matcher = {MatcherKind::Any, ""};
    } else if (m && m->kind == TokenKind::LParen) {
      return fail_parse(
          "the operator before '(' distributes over name alternatives; write the strict form "
          "'(/p|/div)'");
    } else {
      return fail_parse("a navigation operator must be followed by a name");
    }
  }

  // Each selector's clauses are appended, so consecutive selectors are ANDed. A '<' that does not
  // form a selector ends the loop, and the clause count is re-checked after every selector.
  while (is(TokenKind::Lt)) {
    auto traits = TRY(trait_selector());
    if (!traits) break;
    for (TraitClause& clause : *traits) s.traits.push_back(std::move(clause));
    if (s.traits.size() > kMaxTraitClauses) return too_many_clauses();
  }

  // A quantifier turns the step into a one-alternative group: for example, '/a{2,3}' becomes
  // Group{min 2, max 3, [[a]]}. Predicates and reach after the quantifier belong to the group, and
  // no leaf '$' is read.
  if (is(TokenKind::Quant)) {
    const Token& q = *tok();
    if (!is_single_hop(s.axis)) {
      return fail_parse("a quantifier attaches to a single-hop operator or a parenthesized group");
    }
    // A missing max means unbounded; a max below min is refused.
    if (q.max() && *q.max() < q.min()) {
      return fail_parse("quantifier {" + std::to_string(q.min()) + "," + std::to_string(*q.max()) +
                        "} has max below min");
    }
    ++pos_;
    Group g;
    g.min = q.min();
    g.max = q.max();
    g.alternatives.push_back({PathElem{std::move(s)}});
    while (is(TokenKind::LBracket)) {
      Predicate p = TRY(predicate());
      if (p.positional()) {
        return fail_parse(
            "a group takes expression predicates only (positional selection has no order across "
            "repetition tiers)");
      }
      g.predicates.push_back(std::move(p));
    }
    if (is(TokenKind::Question) || is(TokenKind::Bang)) {
      g.reach = is(TokenKind::Question) ? Reach::Question : Reach::Bang;
      ++pos_;
    }
    return PathElem{std::move(g)};
  }

  while (is(TokenKind::LBracket)) s.predicates.push_back(TRY(predicate()));
  // '$' marks a leaf only when it is not followed by '|', because '$|' starts a map stage in
  // pipeline().
  if (is(TokenKind::Dollar) && !is(TokenKind::Pipe, 1)) {
    s.leaf = true;
    ++pos_;
  }
  return PathElem{std::move(s)};
}

// On an error return, leave() is skipped; callers that backtrack (push_content, trait_selector)
// reset depth_ themselves.
Parsed<PathElem> Parser::group() {
  TRY_VOID(enter());
  ++pos_;  // (
  Group g;
  while (true) {
    if (!(is_axis() || is_resolution_start() || is(TokenKind::LParen) || is(TokenKind::Amp))) {
      TRY_VOID(navigation_expected());
    }
    // Alternatives are separated by '|' until ')', and each one is read with in_group set so that
    // '.name(' can parse as a push.
    g.alternatives.push_back(TRY(path_elements(/*in_group=*/true)));
    if (is(TokenKind::Pipe)) {
      ++pos_;
      continue;
    }
    if (is(TokenKind::RParen)) {
      ++pos_;
      break;
    }
    return fail_parse("expected '|' or ')' in a path-pattern group");
  }
  // The group takes either a Quant token or a '*' (min 0) or '+' (min 1) glued to ')', with no
  // max. A '*' or '+' written with a space before it is not consumed.
  if (is(TokenKind::Quant)) {
    const Token& q = *tok();
    if (q.max() && *q.max() < q.min()) {
      return fail_parse("quantifier {" + std::to_string(q.min()) + "," + std::to_string(*q.max()) +
                        "} has max below min");
    }
    g.min = q.min();
    g.max = q.max();
    ++pos_;
  } else if ((is_word("*") || is_word("+")) && tok()->glued) {
    g.min = tok()->text == "*" ? 0 : 1;
    g.max = std::nullopt;
    ++pos_;
  }
  while (is(TokenKind::LBracket)) {
    Predicate p = TRY(predicate());
    if (p.positional()) {
      return fail_parse(
          "a group takes expression predicates only (positional selection has no order across "
          "repetition tiers)");
    }
    g.predicates.push_back(std::move(p));
  }
  if (is(TokenKind::Question) || is(TokenKind::Bang)) {
    g.reach = is(TokenKind::Question) ? Reach::Question : Reach::Bang;
    ++pos_;
  }
  leave();
  return PathElem{std::move(g)};
}

// A bare '.' is an unnamed mark, and '.name' names it. The same text followed by '(' inside a
// group is a push instead of a mark.
Parsed<PathElem> Parser::mark_or_push(bool in_group) {
  const std::string& text = tok()->text;
  std::optional<std::string> name;
  if (text != ".") name = text.substr(1);
  if (name && all_digits(*name)) {
    return fail_parse(
        "positions number themselves \u2014 a mark takes a word name ('.name') or none at all "
        "('.'); recall a position with '(N)'");
  }
  ++pos_;
  if (!(in_group && is(TokenKind::LParen))) return PathElem{Mark{std::move(name)}};
  PushContent content = TRY(push_content("')' to close a pattern push"));
  return PathElem{Push{std::move(name), std::move(content.expr), std::move(content.query)}};
}

// The memo key is the token list, position, nesting depth and predicate flag, since any of these
// can change the parse. A hit restores the stored end position and returns the stored result,
// errors included.
Parsed<Parser::PushContent> Parser::push_content(std::string_view closer) {
  auto key = std::make_tuple(token_list_id_, pos_, depth_, in_predicate_);
  if (auto it = push_memo_.find(key); it != push_memo_.end()) {
    pos_ = it->second.end;
    return it->second.result;
  }
  auto parse = [&]() -> Parsed<PushContent> {
    TRY_VOID(enter());
    ++pos_;  // (
    size_t start = pos_;
    // A query directly followed by ')' makes a subcontext; otherwise the content is read as an
    // expression.
    int depth_inside = depth_;
    // A query counts only when ')' follows it directly. Otherwise, for example when it fails or
    // stops before a '+', the content is re-read from the same start as an additive expression.
    if (auto q = query(/*allow_expr_head=*/false); q && is(TokenKind::RParen)) {
      ++pos_;
      leave();
      return PushContent{std::move(*q), {}};
    }
    pos_ = start;
    // The failed query attempt may have returned without leave() calls, so depth_ is reset before
    // the expression is read.
    depth_ = depth_inside;
    Expr e = TRY(additive());
    TRY_VOID(expect(TokenKind::RParen, closer));
    leave();
    return PushContent{{}, std::move(e)};
  };
  // depth_ is restored whatever parse() returned, and the memo stores the position reached even
  // after a failure.
  int depth_before = depth_;
  auto result = parse();
  depth_ = depth_before;
  push_memo_[key] = PushMemo{result, pos_};
  return result;
}

// ---- trait selectors ------------------------------------------------------------------------

// Reads `<expr>` as a trait selector. When the tokens do not form one, nothing is consumed and
// no value is returned: the '<' then starts a previous-sibling step.
Parsed<std::optional<std::vector<TraitClause>>> Parser::trait_selector() {
  // Any failure rewinds both the position and depth_, so a '<' that is not a selector can still be
  // read as a previous-sibling step, for example a '<b' with no closing '>'.
  size_t start = pos_;
  int depth_before = depth_;
  ++pos_;  // <
  auto clauses = trait_or();
  if (clauses && is(TokenKind::Gt)) {
    ++pos_;
    return std::optional<std::vector<TraitClause>>(std::move(*clauses));
  }
  depth_ = depth_before;
  // Only complexity and nesting errors are real failures; any other error only means the tokens
  // were not a selector.
  if (!clauses && clauses.error().message.starts_with("trait filter too complex")) {
    return std::unexpected(std::move(clauses).error());
  }
  if (!clauses && clauses.error().message.starts_with("query nested more than")) {
    return std::unexpected(std::move(clauses).error());
  }
  pos_ = start;
  return std::optional<std::vector<TraitClause>>();
}

// '||' binds looser than '&&', and each disjunction is multiplied out by disjoin to keep
// conjunctive form.
Parsed<std::vector<TraitClause>> Parser::trait_or() {
  std::vector<TraitClause> left = TRY(trait_and());
  while (is(TokenKind::PipePipe)) {
    ++pos_;
    std::vector<TraitClause> right = TRY(trait_and());
    left = TRY(disjoin(std::move(left), std::move(right)));
  }
  return left;
}

// A conjunction of conjunctive forms is just their clauses concatenated, under the same clause
// cap.
Parsed<std::vector<TraitClause>> Parser::trait_and() {
  std::vector<TraitClause> left = TRY(trait_unary(false));
  while (is(TokenKind::AmpAmp)) {
    ++pos_;
    std::vector<TraitClause> right = TRY(trait_unary(false));
    if (left.size() + right.size() > kMaxTraitClauses) return too_many_clauses();
    for (TraitClause& clause : right) left.push_back(std::move(clause));
  }
  return left;
}

// A negated operand is pushed down to the names (De Morgan), so the form stays conjunctive.
Parsed<std::vector<TraitClause>> Parser::trait_unary(bool negated) {
  // Each '!' toggles the flag, so '!!a' is the plain name a.
  while (is(TokenKind::Bang)) {
    ++pos_;
    negated = !negated;
  }
  // A name, quoted or not, becomes a single clause holding one alternative.
  if (is(TokenKind::Name)) {
    TraitAlt alt{negated, tok()->text};
    ++pos_;
    return std::vector<TraitClause>{{std::move(alt)}};
  }
  if (is(TokenKind::LParen)) {
    TRY_VOID(enter());
    ++pos_;
    std::vector<TraitClause> inner = TRY(trait_or());
    TRY_VOID(expect(TokenKind::RParen, "')'"));
    leave();
    if (!negated) return inner;
    // !(C1 && C2 && ...) = !C1 || !C2 || ...; each !Ci is a conjunction of negated names.
    std::vector<TraitClause> result{TraitClause{}};
    bool first = true;
    for (const TraitClause& clause : inner) {
      std::vector<TraitClause> negated_clause;
      for (const TraitAlt& alt : clause) negated_clause.push_back({{!alt.negated, alt.name}});
      if (first) {
        result = std::move(negated_clause);
        first = false;
        continue;
      }
      result = TRY(disjoin(std::move(result), std::move(negated_clause)));
    }
    return result;
  }
  return fail_parse("expected a trait name");
}

// ---- predicates and projections -------------------------------------------------------------

Parsed<Predicate> Parser::predicate() {
  // A lone unquoted token before ']' is tried as an index ('[3]') or a range first. An index that
  // overflows is refused instead of being read as a condition.
  TRY_VOID(enter());
  ++pos_;  // [
  if (is_unquoted_name() && is(TokenKind::RBracket, 1)) {
    const std::string& text = tok()->text;
    bool overflow = false;
    if (auto index = parse_signed(text, &overflow)) {
      pos_ += 2;
      leave();
      return Predicate{IndexPredicate{*index}};
    }
    if (overflow) return fail_parse("positional index [" + text + "] is out of range");
    if (auto range = parse_range_text(text)) {
      pos_ += 2;
      leave();
      return Predicate{*range};
    }
  }
  // The outer flag is restored before the error check, so a failed condition does not leave
  // in_predicate_ set.
  bool outer_predicate = in_predicate_;
  in_predicate_ = true;
  auto cond = condition();
  in_predicate_ = outer_predicate;
  if (!cond) return std::unexpected(std::move(cond).error());
  TRY_VOID(expect(TokenKind::RBracket, "']' to close a predicate"));
  leave();
  return Predicate{CondPredicate{std::move(*cond)}};
}

Parsed<std::optional<Projection>> Parser::projection() {
  if (!is_projection_start()) return std::optional<Projection>();
  Projection p;
  // ':::' gives Core, '::' gives Key, and the remaining projection start gives Adapter.
  p.kind = is(TokenKind::ColonColon)        ? ProjectionKind::Key
           : is(TokenKind::ColonColonColon) ? ProjectionKind::Core
                                            : ProjectionKind::Adapter;
  ++pos_;
  const Token* key = tok();
  // The key must be a name glued to the operator. An unquoted or, and or not is left to be read as
  // an operator, so only '::' may stand without a key.
  if (key && key->kind == TokenKind::Name && key->glued &&
      !(!key->quoted && (key->text == "or" || key->text == "and" || key->text == "not"))) {
    p.key = key->text;
    ++pos_;
  }
  if (p.kind == ProjectionKind::Core && !p.key) {
    return fail_parse("core metadata `:::` needs a key");
  }
  if (p.kind == ProjectionKind::Adapter && !p.key) {
    return fail_parse("adapter metadata `::::` needs a key");
  }
  return std::optional<Projection>(std::move(p));
}

}  // namespace brask
