// The query frame: program, joined expressions, unions, branches and their heads.

#include "brask/src/parse/parser_impl.h"
#include "brask/src/syntax/lexer.h"

namespace brask {

// Consumes one token of the given kind; otherwise fails with "expected " followed by `what`,
// leaving the position unchanged.
Parsed<void> Parser::expect(TokenKind kind, std::string_view what) {
  if (is(kind)) {
    ++pos_;
    return {};
  }
  return fail_parse("expected " + std::string(what));
}

// Names the current token for error messages by its debug form, or "end of input" once the
// position is past the last token.
std::string Parser::current_form() const {
  const Token* t = tok();
  return t ? token_debug_form(*t) : std::string("end of input");
}

// Counts one more nesting level and fails when either kMaxNesting or the thread's remaining stack
// would be exceeded. Each failure undoes its own increment, so the counter matches the levels
// actually entered, which leave() later takes back.
Parsed<void> Parser::enter() {
  if (++depth_ > kMaxNesting) {
    --depth_;
    return fail_parse("query nested more than " + std::to_string(kMaxNesting) + " levels deep");
  }
  if (!stack_.room()) {
    --depth_;
    return fail_parse("query nested too deeply for the stack of this thread");
  }
  return {};
}

// Parses a whole token list: leading definitions, then one query in which an expression head is
// allowed, then a check that every token was used, and finally the join checks on the finished
// query.
Parsed<Query> Parser::program() {
  if (tokens_->empty()) return fail_parse("empty query");
  while ((is_word("def") || is_word("macro")) && is(TokenKind::Amp, 1)) TRY_VOID(definition());
  Query result = TRY(query(/*allow_expr_head=*/true));
  if (pos_ < tokens_->size()) {
    return fail_parse("unexpected trailing input at token " + current_form());
  }
  TRY_VOID(check_joins(result));
  return result;
}

// Reads a driver union, then one joined union after each correlation token, optionally marked
// outer by a following '?', and attaches them to the driver's correlations in the order written.
Parsed<Query> Parser::query(bool allow_expr_head) {
  TRY_VOID(enter());
  Query driver = TRY(union_query(allow_expr_head));
  bool last_has_head = false;  // the last joined expression opens with an expression head
  while (is(TokenKind::Correlate)) {
    ++pos_;
    bool outer = false;
    if (is(TokenKind::Question)) {
      ++pos_;
      outer = true;
    }
    // This is read before union_query consumes the '='; the flag later keeps that head's
    // ExprStage, which is the first stage, with the last joined expression.
    last_has_head = allow_expr_head && is(TokenKind::Eq);
    Query joined = TRY(union_query(allow_expr_head, /*joined=*/true));
    // A joined union that already carries correlations is rejected, so a driver's correlation list
    // stays one level deep.
    if (!joined.correlations.empty()) {
      return fail_parse(
          "a joined expression cannot itself carry a correlation \u2014 chains are flat; splice a "
          "chain-carrying fragment at driver position");
    }
    joined.outer = outer;
    driver.correlations.push_back(std::move(joined));
  }
  if (!driver.correlations.empty()) {
    // A joined expression's own stages follow its branches; the pipeline written after the last
    // one applies to the joined result, after the driver's own stages, so the scalar-mode rule
    // follows the driver there. An expression head, held as the first stage, stays with its
    // joined expression.
    for (size_t k = 0; k + 1 < driver.correlations.size(); ++k) {
      // Each joined expression but the last keeps its whole pipeline and is checked in its own
      // projection mode; the last is skipped because its trailing stages move to the driver below.
      const Query& joined = driver.correlations[k];
      TRY_VOID(check_scalar_navigation(joined.pipeline, projects(joined)));
    }
    Query& last_joined = driver.correlations.back();
    auto& last = last_joined.pipeline;
    // Example: a last pipeline [head, s1, s2] with an expression head starts the move at index 1,
    // so the driver gains s1 and s2 and the joined expression keeps only the head; without a head,
    // all three stages move.
    auto moved = last.begin() + (last_has_head && !last.empty() ? 1 : 0);
    for (auto it = moved; it != last.end(); ++it) driver.pipeline.push_back(std::move(*it));
    last.erase(moved, last.end());
    // The driver's pipeline is rechecked in the driver's mode, since the moved stages were parsed
    // with scalar mode off.
    TRY_VOID(check_scalar_navigation(driver.pipeline, projects(driver)));
  }
  leave();
  return driver;
}

// Whether a union starts its pipeline in scalar mode: some branch ends in a projection.
bool Parser::projects(const Query& q) {
  for (const Branch& b : q.branches) {
    if (b.projection.has_value()) return true;
  }
  return false;
}

// Parses either an expression head ('= expr', only where allowed) or one or more branches
// separated by '||', then the pipeline after them. Scalar mode starts on after a head, or when any
// branch ends in a projection.
Parsed<Query> Parser::union_query(bool allow_expr_head, bool joined) {
  Query result;
  bool scalar = false;
  if (allow_expr_head && is(TokenKind::Eq)) {
    ++pos_;
    Expr head = TRY(additive());
    if (is(TokenKind::PipePipe)) {
      return fail_parse(
          "an expression head stands alone; it cannot join a union \u2014 pipe from it instead: "
          "'= expr | \u2026'");
    }
    // Adds one default branch so the union still holds a branch; the head itself is kept as the
    // pipeline's first stage.
    result.branches.emplace_back();
    result.pipeline.push_back(Stage{ExprStage{std::move(head)}});
    scalar = true;
  } else {
    // Only the first branch takes the Driver or Joined role; later '||' branches are Members.
    result.branches.push_back(TRY(branch(joined ? BranchRole::Joined : BranchRole::Driver)));
    while (is(TokenKind::PipePipe)) {
      ++pos_;
      result.branches.push_back(TRY(branch(BranchRole::Member)));
    }
    for (const Branch& b : result.branches) scalar = scalar || b.projection.has_value();
  }
  // A joined union always parses its pipeline with scalar mode off; query() rechecks those stages
  // in the right mode once it knows where they end up.
  if (joined) scalar = false;
  TRY_VOID(pipeline(result.pipeline, scalar, /*in_expr=*/false));
  return result;
}

Parsed<void> Parser::navigation_expected() const {
  const Token* t = tok();
  // A bare name where navigation should start gets a hint, since a leading '/' or an '= expr' head
  // are the ways a query may open.
  if (t && t->kind == TokenKind::Name) {
    return fail_parse("expected a navigation operator before '" + t->text +
                      "' (queries are root-anchored; start with '/', or open with an expression "
                      "head: '= expr')");
  }
  return fail_parse("expected a navigation operator ('/', '//', '\\', \u2026)");
}

// An '&' invocation at the start of a branch is handled first, then the branch is parsed again
// from the tokens now at the current position.
Parsed<Branch> Parser::branch(BranchRole role) {
  if (is(TokenKind::Amp)) {
    TRY_VOID(invocation(InvokePlace::BranchHead, pos_, false, role));
    return branch(role);
  }
  if (auto head = head_at(0)) {
    pos_ += head->first;
    return rest_of_path(head->second);
  }
  if (is(TokenKind::Caret)) {
    ++pos_;
    return rest_of_path(head_of(HeadKind::Anchored));
  }
  // Fails early unless an axis, a resolution or a '(' begins the path; otherwise the path gets a
  // default Head.
  if (!(is_axis() || is_resolution_start() || is(TokenKind::LParen))) {
    TRY_VOID(navigation_expected());
  }
  return rest_of_path(Head{});
}

Parsed<Branch> Parser::rest_of_path(Head head) {
  Branch result;
  result.head = std::move(head);
  result.steps = TRY(path_elements(/*in_group=*/false));
  result.projection = TRY(projection());
  return result;
}

bool Parser::is_axis(size_t ahead) const {
  const Token* t = tok(ahead);
  if (!t) return false;
  switch (t->kind) {
    case TokenKind::Slash:
    case TokenKind::SlashSlash:
    case TokenKind::Backslash:
    case TokenKind::BackslashBackslash:
    case TokenKind::Gt:
    case TokenKind::Lt:
    case TokenKind::FollowingSiblings:
    case TokenKind::PrecedingSiblings:
    case TokenKind::ArrowOut:
    case TokenKind::ArrowIn:
    case TokenKind::DashDash:
      return true;
    default:
      return false;
  }
}

bool Parser::is_resolution_start(size_t ahead) const {
  // A resolution is '::', then a name glued to it, then a resolve or reverse-resolve token. The
  // third token is what tells it apart from a '::key' projection, which also opens with '::'.
  const Token* key = tok(ahead + 1);
  return is(TokenKind::ColonColon, ahead) && key && key->kind == TokenKind::Name && key->glued &&
         (is(TokenKind::Resolve, ahead + 2) || is(TokenKind::ReverseResolve, ahead + 2));
}

bool Parser::is_projection_start(size_t ahead) const {
  return is(TokenKind::ColonColon, ahead) || is(TokenKind::ColonColonColon, ahead) ||
         is(TokenKind::SemiSemiSemi, ahead);
}

bool Parser::is_nav_start(size_t ahead) const {
  return is_axis(ahead) || is(TokenKind::Caret, ahead) || is_projection_start(ahead) ||
         head_at(ahead).has_value();
}

std::optional<std::pair<size_t, Head>> Parser::head_at(size_t ahead) const {
  // Recognises the parenthesised heads: '(@)' and '(.)' take 3 tokens, '(@name)' takes 4 with an
  // unquoted word, and '(name)' or '(N)' take 3 but only when a listed navigation token, a
  // projection start or '(' follows.
  if (!is(TokenKind::LParen, ahead)) return std::nullopt;
  const Token* a = tok(ahead + 1);
  if (!a) return std::nullopt;
  if (a->kind == TokenKind::At) {
    if (is(TokenKind::RParen, ahead + 2)) return std::pair{size_t{3}, head_of(HeadKind::MarksAll)};
    const Token* n = tok(ahead + 2);
    if (n && n->kind == TokenKind::Name && !n->quoted && is_word_text(n->text) &&
        is(TokenKind::RParen, ahead + 3)) {
      return std::pair{size_t{4}, Head{HeadKind::MarksName, n->text}};
    }
    return std::nullopt;
  }
  if (a->kind != TokenKind::Name || a->quoted || !is(TokenKind::RParen, ahead + 2)) {
    return std::nullopt;
  }
  if (a->text == ".") return std::pair{size_t{3}, head_of(HeadKind::MarkTop)};
  // (name) and (N) are heads only when navigation follows them; a group may follow too (the
  // unparser writes one there when the path ends in a leaf step before a pipe).
  size_t after = ahead + 3;
  // The sibling axes, '>' and '<' are not in this list, so '(x)' before them is not read as a
  // head.
  bool follows = is(TokenKind::Slash, after) || is(TokenKind::SlashSlash, after) ||
                 is(TokenKind::Backslash, after) || is(TokenKind::BackslashBackslash, after) ||
                 is(TokenKind::ArrowOut, after) || is(TokenKind::ArrowIn, after) ||
                 is(TokenKind::DashDash, after) || is_projection_start(after) ||
                 is(TokenKind::LParen, after);
  if (!follows) return std::nullopt;
  if (is_word_text(a->text)) return std::pair{size_t{3}, Head{HeadKind::Mark, a->text}};
  // Only positive indexes make a head: '(2)/a' gives MarkIndex 2, while '(0)/a' yields no head.
  if (auto n = parse_unsigned(a->text); n && *n > 0) {
    return std::pair{size_t{3}, Head{HeadKind::MarkIndex, "", *n}};
  }
  return std::nullopt;
}

// ---- entry points ---------------------------------------------------------------------------

std::expected<Query, QueryError> parse_program(const std::vector<Token>& tokens,
                                               FragmentTable& fragments,
                                               const Dataset* data_source) {
  return Parser(tokens, fragments, data_source).program();
}

std::expected<void, QueryError> refuse_shell_stages(const Query& query) {
  // Any shell stage in the query makes the whole query fail with a not-yet-supported error.
  if (!contains_shell_stage(query)) return {};
  return std::unexpected(
      not_yet_supported("the sh(...) stage runs external commands; pass --allow-shell"));
}

std::expected<Query, QueryError> parse_query_text(std::string_view text) {
  // Parses with a fresh, empty fragment table and no dataset, and does not refuse shell stages.
  auto tokens = tokenize(text);
  if (!tokens) return std::unexpected(std::move(tokens).error());
  FragmentTable fragments;
  return parse_program(*tokens, fragments, nullptr);
}

std::expected<Query, QueryError> prepare_query(std::string_view text, const Dataset* data_source) {
  // Works like parse_query_text, but passes a dataset to the parser and turns a parsed query
  // holding a shell stage into an error.
  auto tokens = tokenize(text);
  if (!tokens) return std::unexpected(std::move(tokens).error());
  FragmentTable fragments;
  auto query = parse_program(*tokens, fragments, data_source);
  if (!query) return query;
  if (auto refused = refuse_shell_stages(*query); !refused)
    return std::unexpected(std::move(refused).error());
  return query;
}

}  // namespace brask
