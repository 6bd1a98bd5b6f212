// Conditions, value expressions and operands: the capsa-scope ($...) and context (@...)
// operands, parenthesised forms, value matches, calls, literals and interpolated texts.

#include <charconv>
#include <cmath>

#include "base/src/utf8.h"
#include "brask/src/parse/parser_impl.h"
#include "brask/src/syntax/lexer.h"

namespace brask {

namespace {

// Empty text is rejected, so a bare sign such as "-" fails parse_signed once its sign is removed.
bool ascii_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A decimal number: optional sign, digits with an optional fraction, or a fraction alone, then
// an optional exponent.
bool decimal_shape(std::string_view t) {
  size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  size_t int_digits = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++int_digits;
  size_t frac_digits = 0;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++frac_digits;
  }
  // A number needs at least one digit on one side of the point: ".5" and "5." pass, "." and "+"
  // fail.
  if (int_digits + frac_digits == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    size_t exp_digits = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++exp_digits;
    // An exponent marker needs digits: "1e5" and "1e-5" pass, "1e" and "1e+" fail.
    if (exp_digits == 0) return false;
  }
  return i == t.size();
}

std::optional<CmpOp> comparison_op(const Token* t) {
  // A null token means the end of input, which is simply no operator.
  if (!t) return std::nullopt;
  switch (t->kind) {
    case TokenKind::Eq:
      return CmpOp::Eq;
    case TokenKind::Ne:
      return CmpOp::Ne;
    case TokenKind::Lt:
      return CmpOp::Lt;
    case TokenKind::Le:
      return CmpOp::Le;
    case TokenKind::Gt:
      return CmpOp::Gt;
    case TokenKind::Ge:
      return CmpOp::Ge;
    case TokenKind::Match:
      return CmpOp::Match;
    case TokenKind::NotMatch:
      return CmpOp::NotMatch;
    case TokenKind::Contains:
      return CmpOp::Contains;
    default:
      return std::nullopt;
  }
}

// A parenthesised condition that is only a truthiness test stands for its expression.
Expr cond_to_expr(Cond cond) {
  // A bare truthiness test is unwrapped to its expression, so "(x)" yields x itself rather than a
  // group node.
  if (auto* truth = std::get_if<TruthCond>(&cond.node)) return std::move(*truth->expr);
  return Expr{ParensExpr{std::move(cond)}};
}

bool is_truth(const Cond& cond) { return std::holds_alternative<TruthCond>(cond.node); }

// Releases the depth taken by each level of a run of nested wrappers (`$$$...`).
struct ChainDepth {
  // Each `$` past the first in a `$$...` run calls enter() and counts a link. The destructor gives
  // all of them back on every exit from dollar_operand, including a failed parse.
  int& depth;
  int links = 0;
  ~ChainDepth() { depth -= links; }
};

}  // namespace

// ---- literal helpers ------------------------------------------------------------------------

std::optional<int64_t> parse_signed(std::string_view text, bool* overflow) {
  // The sign is parsed separately, and the magnitude is accumulated unsigned so that the negative
  // range can reach one past the positive one.
  if (overflow) *overflow = false;
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (!ascii_digits(digits)) return std::nullopt;
  uint64_t magnitude = 0;
  for (char c : digits) {
    uint64_t d = static_cast<uint64_t>(c - '0');
    // Checked before multiplying: if magnitude exceeds (UINT64_MAX - d) / 10, then magnitude * 10
    // + d would wrap.
    if (magnitude > (UINT64_MAX - d) / 10) {
      if (overflow) *overflow = true;
      return std::nullopt;
    }
    magnitude = magnitude * 10 + d;
  }
  // A negative magnitude may reach 2^63, a positive one only 2^63 - 1. So "-9223372036854775808"
  // is accepted and "9223372036854775808" is an overflow.
  uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  if (magnitude > limit) {
    if (overflow) *overflow = true;
    return std::nullopt;
  }
  // 0 - magnitude is computed in unsigned arithmetic, so a magnitude of 2^63 becomes the bit
  // pattern of INT64_MIN.
  return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

std::optional<uint64_t> parse_unsigned(std::string_view text) {
  // from_chars alone would accept a leading prefix of the text. The digit check and the
  // end-pointer test require the whole text, and a value too large for 64 bits fails with an error
  // code.
  if (!ascii_digits(text)) return std::nullopt;
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<RangePredicate> parse_range_text(std::string_view text) {
  // Splits at the first "..": "3..7" has both bounds, "..7" and "3.." one each, and ".." neither.
  // "1..2..3" fails because "2..3" is not an integer.
  size_t dots = text.find("..");
  if (dots == std::string_view::npos) return std::nullopt;
  std::string_view from = text.substr(0, dots);
  std::string_view to = text.substr(dots + 2);
  RangePredicate range;
  if (!from.empty()) {
    auto v = parse_signed(from);
    if (!v) return std::nullopt;
    range.from = *v;
  }
  if (!to.empty()) {
    auto v = parse_signed(to);
    if (!v) return std::nullopt;
    range.to = *v;
  }
  return range;
}

bool is_word_text(std::string_view text) {
  if (text.empty()) return false;
  size_t pos = 0;
  // Only the first code point decides; decode_utf8 reads a whole multi-byte character, so a
  // non-ASCII letter counts.
  char32_t first = base::decode_utf8(text, pos);
  return first == '_' || is_alphabetic_char(first);
}

Value classify_literal(std::string_view text) {
  // Order matters: keywords, then integers, then floats, then text. So "12" is an int, while
  // "99999999999999999999" overflows int64 and falls through to a float.
  if (text == "true") return Value::of_bool(true);
  if (text == "false") return Value::of_bool(false);
  if (text == "null") return Value::null();
  if (auto i = parse_signed(text)) return Value::of_int(*i);
  if (!text.empty() &&
      ((text[0] >= '0' && text[0] <= '9') || text[0] == '+' || text[0] == '-' || text[0] == '.')) {
    if (decimal_shape(text)) {
      // from_chars does not take a leading '+', so it is stripped; '-' is left for from_chars to
      // read.
      std::string_view body = text[0] == '+' ? text.substr(1) : text;
      double d = 0;
      auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), d);
      // A finite check sends out-of-range values such as "1e999" to text instead of an infinite
      // float.
      if (ec == std::errc() && end == body.data() + body.size() && std::isfinite(d)) {
        return Value::of_float(d);
      }
    }
  }
  return Value::of_text(std::string(text));
}

// ---- conditions -----------------------------------------------------------------------------

Parsed<Cond> Parser::condition() {
  // Precedence runs from loosest to tightest: or, and, not, comparison. Each loop chains left to
  // right, and both `||` and the word "or" are accepted.
  Cond left = TRY(and_condition());
  while (is(TokenKind::PipePipe) || is_word("or")) {
    ++pos_;
    Cond right = TRY(and_condition());
    left = or_chain(std::move(left), std::move(right));
  }
  return left;
}

Parsed<Cond> Parser::and_condition() {
  Cond left = TRY(not_condition());
  while (is(TokenKind::AmpAmp) || is_word("and")) {
    ++pos_;
    Cond right = TRY(not_condition());
    left = and_chain(std::move(left), std::move(right));
  }
  return left;
}

Parsed<Cond> Parser::not_condition() {
  // Each nested `!` or "not" charges one depth level, so a long run of negations is bounded like
  // any other nesting.
  if (is(TokenKind::Bang) || is_word("not")) {
    TRY_VOID(enter());
    ++pos_;
    Cond inner = TRY(not_condition());
    leave();
    return Cond{NotCond{std::move(inner)}};
  }
  return comparison();
}

Parsed<Cond> Parser::comparison() {
  Expr left = TRY(additive());
  // At most one comparison per condition. In "a < b < c", the second '<' is left for the caller,
  // which then fails on it.
  if (auto op = comparison_op(tok())) {
    ++pos_;
    Expr right = TRY(additive());
    return Cond{CompareCond{std::move(left), *op, std::move(right)}};
  }
  // A parenthesised condition standing alone is that condition: `(a || b) && c`.
  if (auto* parens = std::get_if<ParensExpr>(&left.node)) return std::move(*parens->cond);
  // Anything that is not a comparison or a group is tested for truthiness.
  return Cond{TruthCond{std::move(left)}};
}

// ---- arithmetic -----------------------------------------------------------------------------

Parsed<Expr> Parser::additive() {
  Expr left = TRY(multiplicative());
  // '+' and '-' arrive as words, so they are matched by text. "a - b - c" chains as (a - b) - c.
  while (is_word("+") || is_word("-")) {
    ArithOp op = tok()->text == "+" ? ArithOp::Add : ArithOp::Sub;
    ++pos_;
    Expr right = TRY(multiplicative());
    left = arith_chain(std::move(left), op, std::move(right));
  }
  return left;
}

Parsed<Expr> Parser::multiplicative() {
  Expr left = TRY(unary());
  // Only these four words loop, so the final branch of the choice below is always "mod".
  while (is_word("*") || is_word("div") || is_word("idiv") || is_word("mod")) {
    const std::string& word = tok()->text;
    ArithOp op = word == "*"      ? ArithOp::Mul
                 : word == "div"  ? ArithOp::Div
                 : word == "idiv" ? ArithOp::IDiv
                                  : ArithOp::Mod;
    ++pos_;
    Expr right = TRY(unary());
    left = arith_chain(std::move(left), op, std::move(right));
  }
  return left;
}

Parsed<Expr> Parser::unary() {
  // "- - x" nests two NegExpr nodes, each charging its own depth level.
  if (is_word("-")) {
    TRY_VOID(enter());
    ++pos_;
    Expr inner = TRY(unary());
    leave();
    return Expr{NegExpr{std::move(inner)}};
  }
  return operand();
}

// ---- operands -------------------------------------------------------------------------------

Parsed<Expr> Parser::operand() {
  // Every operand charges one depth level, which bounds recursion through groups, calls and holes.
  TRY_VOID(enter());
  Expr result = TRY(operand_body());
  leave();
  return result;
}

Parsed<Expr> Parser::operand_body() {
  const Token* t = tok();
  if (!t) return fail_parse("expected a value or path in a predicate, found " + current_form());
  switch (t->kind) {
    case TokenKind::Slash:
    case TokenKind::SlashSlash:
    case TokenKind::ArrowOut:
    case TokenKind::ArrowIn:
    case TokenKind::DashDash:
      // Tokens that can only begin a path make the operand a path with an empty head.
      return Expr{PathExpr{TRY(rest_of_path(Head{}))}};
    case TokenKind::ColonColon:
    case TokenKind::ColonColonColon:
    case TokenKind::SemiSemiSemi:
      return Expr{PathExpr{TRY(rest_of_path(Head{}))}};
    case TokenKind::Caret: {
      ++pos_;
      // '^' must be followed by a step, resolution, group or projection; a bare '^' is refused.
      if (!(is_axis() || is_resolution_start() || is(TokenKind::LParen) || is_projection_start())) {
        return fail_parse(
            "'^' in operand position starts a root-anchored path;                          "
            "follow it with steps or a projection");
      }
      return Expr{PathExpr{TRY(rest_of_path(head_of(HeadKind::Anchored)))}};
    }
    case TokenKind::Dollar:
      return dollar_operand();
    case TokenKind::At:
      return at_operand();
    case TokenKind::LParen:
      // A parenthesis that opens a path head is consumed as a head of head->first tokens. Any
      // other parenthesis is a group.
      if (auto head = head_at(0)) {
        pos_ += head->first;
        return Expr{PathExpr{TRY(rest_of_path(head->second))}};
      }
      return paren_form();
    case TokenKind::Amp:
      // After invocation() handles the '&' at the current position, the operand is parsed again
      // from wherever the position then stands.
      TRY_VOID(invocation(InvokePlace::Operand, pos_, false));
      return operand_body();
    case TokenKind::Regex: {
      // A regex token in operand position is only its text, as a text literal.
      Expr literal{LiteralExpr{Value::of_text(t->text)}};
      ++pos_;
      return literal;
    }
    case TokenKind::Interp: {
      const std::vector<TextPart>& parts = t->parts();
      ++pos_;
      return interpolation(parts);
    }
    case TokenKind::Name: {
      // An unquoted name directly followed by '(' is a call. A quoted name is always text, so
      // quoted "true" stays text while unquoted true is a boolean.
      if (!t->quoted && is(TokenKind::LParen, 1)) return call_operand();
      Value value = t->quoted ? Value::of_text(t->text) : classify_literal(t->text);
      ++pos_;
      return Expr{LiteralExpr{std::move(value)}};
    }
    default:
      return fail_parse("expected a value or path in a predicate, found " + current_form());
  }
}

Parsed<std::optional<Projection>> Parser::edge_projection(std::string_view refusal) {
  // Edge projections refuse the ':::' and ';;;' forms with the caller's message; any other form
  // goes to projection().
  if (is(TokenKind::ColonColonColon) || is(TokenKind::SemiSemiSemi)) {
    return fail_parse(std::string(refusal));
  }
  return projection();
}

Parsed<Expr> Parser::dollar_operand() {
  ++pos_;  // $
  // A single '$' goes straight to the scope operand. In "$$$.x", the loop takes the two extra '$',
  // giving levels = 2 and OuterExpr(OuterExpr(recall of x)).
  if (!is(TokenKind::Dollar)) return capsa_scope_operand(/*stepped_out=*/false);
  int levels = 0;
  ChainDepth chain{depth_};
  while (is(TokenKind::Dollar)) {
    TRY_VOID(enter());
    ++chain.links;
    ++pos_;
    ++levels;
  }
  if (is_unquoted_name() && tok()->text.starts_with('*')) {
    return fail_parse(
        "the context-history accessor '$$*' is reserved (unbuilt);                      '$$' "
        "steps a capsa-scope operand out one level                      ($$.name, $$_, $$ord, "
        "$$::prop)");
  }
  Expr inner = TRY(capsa_scope_operand(/*stepped_out=*/true));
  for (int i = 0; i < levels; ++i) inner = Expr{OuterExpr{std::move(inner)}};
  return inner;
}

// The operand after '$' (or after '$$', when `stepped_out`, where only paths, projections,
// register references, the topic, the ordinal and capture references may stand).
Parsed<Expr> Parser::capsa_scope_operand(bool stepped_out) {
  // The message depends on whether the operand follows one '$' or a run of them.
  auto refuse = [&]() -> std::unexpected<QueryError> {
    if (stepped_out) {
      return fail_parse("'$$' takes a capsa-scope operand ($$.name, $$_, $$ord, $$1, $$::prop)");
    }
    return fail_parse("expected '*N', '.name', '_', '-', or 'ord' after '$' in an operand");
  };
  if (is_axis(0) || is_resolution_start() || is_projection_start()) {
    // Only axes that start a path are accepted after '$'; any other axis token is refused.
    if (is(TokenKind::Slash) || is(TokenKind::SlashSlash) || is(TokenKind::ArrowOut) ||
        is(TokenKind::ArrowIn) || is(TokenKind::DashDash) || is_resolution_start() ||
        is_projection_start()) {
      return Expr{PathExpr{TRY(rest_of_path(Head{}))}};
    }
    return refuse();
  }
  if (!is_unquoted_name()) return refuse();
  std::string text = tok()->text;
  if (text == "_") {
    ++pos_;
    return Expr{TopicExpr{}};
  }
  if (text == "ord" || text == "ordinal") {
    ++pos_;
    return Expr{OrdinalExpr{}};
  }
  if (text.starts_with('.')) {
    ++pos_;
    Recall recall;
    // "$." is the latest recall, "$.2" recalls index 2, and "$.foo" recalls by name. A suffix that
    // is not all digits, such as ".2x", counts as a name.
    if (text == ".") {
      recall.kind = RecallKind::Latest;
    } else if (auto n = parse_unsigned(text.substr(1))) {
      recall.kind = RecallKind::Index;
      recall.index = *n;
    } else {
      recall.kind = RecallKind::Name;
      recall.name = text.substr(1);
    }
    return Expr{RecallExpr{std::move(recall)}};
  }
  // A leading digit makes a capture reference: "$12" is capture 12, "$0" is refused as 0-based,
  // and "$1x" is malformed.
  if (text[0] >= '0' && text[0] <= '9') {
    auto n = parse_unsigned(text);
    if (n && *n == 0) return fail_parse("capture references are 1-based ('$1')");
    if (!n) return fail_parse("bad capture reference '$" + text + "'");
    ++pos_;
    return Expr{CaptureExpr{*n}};
  }
  // Edges, context access and parameters cannot be stepped out, so they are refused after '$$'.
  if (stepped_out) return refuse();
  if (text == "-") {
    ++pos_;
    auto p = TRY(edge_projection("an edge carries plain properties only ($-::prop)"));
    return Expr{EdgeExpr{std::move(p)}};
  }
  // "$*" is the context without an index, "$*2" has index 2, and "$*0" or "$*x" is refused. Path
  // steps and a projection may follow.
  if (text.starts_with('*')) {
    ContextExpr context;
    if (text.size() > 1) {
      auto n = parse_unsigned(text.substr(1));
      if (!n || *n == 0) return fail_parse("bad context index '$*" + text.substr(1) + "'");
      context.index = *n;
    }
    ++pos_;
    context.steps = TRY(path_elements(/*in_group=*/false));
    context.projection = TRY(projection());
    return Expr{std::move(context)};
  }
  // Any other unquoted name is a parameter reference, such as "$limit".
  ++pos_;
  return Expr{ParamExpr{std::move(text)}};
}

Parsed<Expr> Parser::at_operand() {
  ++pos_;  // @
  // '@' takes exactly one of '-', '.' or '*', each matched as a word token.
  if (is_word("-")) {
    ++pos_;
    auto p = TRY(edge_projection("an edge carries plain properties only (@-::prop)"));
    return Expr{EdgesExpr{std::move(p)}};
  }
  if (is_word(".")) {
    ++pos_;
    return Expr{RecallExpr{recall_of(RecallKind::All)}};
  }
  if (is_word("*")) {
    ++pos_;
    auto p = TRY(projection());
    return Expr{CapsaeExpr{std::move(p)}};
  }
  return fail_parse(
      "expected '-' (arrived edges), '.' (register), or '*' (the context) after '@' in an "
      "operand");
}

Parsed<Expr> Parser::paren_form() {
  ++pos_;  // (
  // The group's content is parsed as a full condition first, and the token after it chooses the
  // form: '?=' a value match, '?' a conditional, a pipe a piped expression, and ')' a plain group.
  Cond first = TRY(condition());
  if (is(TokenKind::QuestionEq)) {
    ++pos_;
    return value_match(cond_to_expr(std::move(first)));
  }
  if (is(TokenKind::Question)) {
    ++pos_;
    // Branches are value expressions. In "(c ? a < b : d)", the branch stops at '<' and the parse
    // fails on the missing ':'.
    Expr then = TRY(additive());
    TRY_VOID(expect(TokenKind::Colon, "':' between the conditional's branches"));
    Expr otherwise = TRY(additive());
    TRY_VOID(expect(TokenKind::RParen, "')' to close a group"));
    return Expr{CondExpr{std::move(first), std::move(then), std::move(otherwise)}};
  }
  // A pipeline may also begin with '$|' or '@|', so those open the piped form too.
  if (is(TokenKind::Pipe) ||
      ((is(TokenKind::Dollar) || is(TokenKind::At)) && is(TokenKind::Pipe, 1))) {
    PipedExpr piped;
    piped.expr = cond_to_expr(std::move(first));
    TRY_VOID(pipeline(piped.stages, /*scalar=*/true, /*in_expr=*/true));
    TRY_VOID(expect(TokenKind::RParen, "')' to close a group"));
    return Expr{std::move(piped)};
  }
  TRY_VOID(expect(TokenKind::RParen, "')' to close a group"));
  return cond_to_expr(std::move(first));
}

Parsed<Expr> Parser::value_match(Expr subject) {
  MatchExpr match;
  match.subject = std::move(subject);
  while (true) {
    // A regex arm is a regex token directly followed by '?'. It must be followed by ':' and more
    // arms or a final else, never by ')'.
    if (is(TokenKind::Regex) && is(TokenKind::Question, 1)) {
      MatchArm arm;
      arm.regex = tok()->text;
      pos_ += 2;
      arm.result = TRY(additive());
      match.arms.push_back(std::move(arm));
      if (is(TokenKind::RParen)) {
        return fail_parse(
            "a value match needs a final else after the                              regex arm: "
            "'(x ?= ~(pat) ? r : else)'");
      }
      TRY_VOID(expect(TokenKind::Colon, "':' after a value-match arm"));
      continue;
    }
    // Arms and the else are told apart after parsing: a condition followed by '?' is a key, and
    // anything else is the else. "(x ?= 1 ? a : 2 ? b : c)" has two arms and c as the else.
    Cond key = TRY(condition());
    if (is(TokenKind::Question)) {
      // A key must be a plain value. "(x ?= y > 1 ? a : b)" is refused because its key is a
      // comparison.
      if (!is_truth(key)) {
        return fail_parse(
            "the value match compares a VALUE: '(x ?= k ? r : else)'                      "
            "\u2014 a boolean condition belongs to the plain conditional");
      }
      ++pos_;
      MatchArm arm;
      arm.key = cond_to_expr(std::move(key));
      arm.result = TRY(additive());
      match.arms.push_back(std::move(arm));
      TRY_VOID(expect(TokenKind::Colon, "':' after a value-match arm"));
      continue;
    }
    // "(x ?= 5)" has an else but no arm, so it is refused.
    if (match.arms.empty()) {
      return fail_parse(
          "a value match needs at least one arm:                      '(x ?= k ? r : else)'");
    }
    match.otherwise = cond_to_expr(std::move(key));
    TRY_VOID(expect(TokenKind::RParen, "')' to close a group"));
    return Expr{std::move(match)};
  }
}

Parsed<std::vector<Expr>> Parser::call_arguments() {
  std::vector<Expr> args;
  // "f()" yields no arguments; callers decide whether that is allowed.
  if (is(TokenKind::RParen)) {
    ++pos_;
    return args;
  }
  while (true) {
    std::optional<RangePredicate> range;
    // A single unquoted name standing alone as an argument is tried as a range such as "1..5". If
    // it does not parse as one, such as "a..b", it is parsed as an ordinary expression.
    if (is_unquoted_name() && (is(TokenKind::Comma, 1) || is(TokenKind::RParen, 1))) {
      range = parse_range_text(tok()->text);
    }
    if (range) {
      args.push_back(Expr{RangeExpr{range->from, range->to}});
      ++pos_;
    } else {
      args.push_back(TRY(additive()));
    }
    if (is(TokenKind::Comma)) {
      ++pos_;
      continue;
    }
    TRY_VOID(expect(TokenKind::RParen, "')' to close function arguments"));
    return args;
  }
}

Parsed<Expr> Parser::call_operand() {
  std::string name = tok()->text;
  pos_ += 2;  // name (
  std::vector<Expr> args = TRY(call_arguments());
  // now() is the only nullary call; any argument is refused.
  if (name == "now") {
    if (!args.empty()) return fail_parse("now() takes no arguments (it is the invocation instant)");
    return Expr{NowExpr{}};
  }
  // The first argument becomes the topic: "f(x, a, b)" becomes the piped expression "(x | f(a,
  // b))", so a call needs at least one argument.
  if (args.empty()) {
    return fail_parse("a call operand needs a first argument to ride as the topic ('" + name +
                      "(x)' is '(x | " + name + ")'); only now() is nullary");
  }
  // "f(1..3)" is refused, because a range is only a stage argument and cannot be a topic.
  if (std::holds_alternative<RangeExpr>(args[0].node)) {
    return fail_parse("'" + name + "(...)' as an operand cannot ride a range as its topic");
  }
  TRY_VOID(check_function_name(name, CallPlace::PerCapsa));
  // The remaining arguments are moved out before args[0] is moved into the topic; each is moved
  // exactly once.
  std::vector<Expr> rest(std::make_move_iterator(args.begin() + 1),
                         std::make_move_iterator(args.end()));
  TRY_VOID(check_call_arguments(name, rest));
  PipedExpr piped;
  piped.expr = std::move(args[0]);
  StageSpelling spelling = spelling_by_name(name);
  piped.stages.push_back(Stage{FuncStage{std::move(name), std::move(rest), spelling}});
  return Expr{std::move(piped)};
}

// ---- interpolation --------------------------------------------------------------------------

Parsed<Expr> Parser::interpolation(const std::vector<TextPart>& parts) {
  InterpExpr interp;
  for (const TextPart& part : parts) {
    // Literal parts keep their text with an empty expression, and holes have empty text with a
    // parsed expression, in the source order.
    if (!part.is_hole) {
      interp.parts.push_back(InterpPart{part.text, {}});
      continue;
    }
    interp.parts.push_back(InterpPart{"", TRY(hole_expression(part.text))});
  }
  return Expr{std::move(interp)};
}

// A hole is lexed and parsed as one value expression with this parser's state (fragment table
// and depth counter); errors name the hole.
Parsed<Expr> Parser::hole_expression(const std::string& hole) {
  auto wrap = [&](QueryError error) {
    // Errors from the hole get the hole's text as a prefix, so the message points at the hole
    // inside the larger text.
    error.message = "in '${" + hole + "}': " + error.message;
    return std::unexpected(std::move(error));
  };
  auto tokens = tokenize(hole);
  if (!tokens) return wrap(std::move(tokens).error());
  // An empty or blank hole "${}" is refused before any parse.
  if (tokens->empty()) return wrap(parse_error("an interpolation hole holds one value expression"));
  Parsed<Expr> expr;
  bool complete = false;
  {
    // `complete` is read inside this block, while pos_ still indexes the hole's tokens. "${a b}"
    // stops after a with pos_ 1 of 2 tokens, so it is refused as more than one expression.
    TokenSwap swap(*this, *tokens);
    expr = additive();
    complete = pos_ == tokens->size();
  }
  if (!expr) return wrap(std::move(expr).error());
  if (!complete) return wrap(parse_error("an interpolation hole holds one value expression"));
  return expr;
}

}  // namespace brask
