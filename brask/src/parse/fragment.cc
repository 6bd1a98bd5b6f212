// Fragment and macro definitions, and fragment invocation. A definition is parsed once (so its
// errors surface where it is written) and its body tokens are kept; an invocation checks that
// the fragment's shape fits the place, puts the arguments in place of the parameters, and
// splices the body's tokens into the token list, where the parser then reads them as if they
// had been written there. Every invocation splices a fresh copy of the body, without copying
// the list it goes into (token_seq.h). Spliced tokens remember how many expansions deep they
// are, so a fragment or macro that keeps expanding into itself ends with the nesting error
// instead of growing without bound.

#include <algorithm>

#include "base/src/fault.h"
#include "brask/src/parse/fragment_tokens.h"
#include "brask/src/parse/parser_impl.h"
#include "brask/src/syntax/lexer.h"
#include "brask/src/syntax/unparse.h"

namespace brask {

namespace {

// What fragment expansion may add to one program, in tokens: all spliced bodies together, with
// their arguments. Nested fragments that each invoke the previous one twice would otherwise grow
// the query exponentially; within the bound, the parser's memory stays linear in the program's
// size plus this.
constexpr size_t kMaxSplicedTokens = 100'000;

// Reports parameter names that definition() refuses: exactly "_", "ord" or "ordinal", or any name
// beginning with '.' or '*'.
bool collides_with_capsa_scope(std::string_view name) {
  return name == "_" || name == "ord" || name == "ordinal" || name.starts_with('.') ||
         name.starts_with('*');
}

// True for exactly four stage kinds: push, expression push, subcontext and nav. Fragment bodies
// that contain any of them are refused inside expression pipes and in operand position.
bool stage_pushes_or_navigates(const Stage& stage) {
  return std::holds_alternative<PushStage>(stage.node) ||
         std::holds_alternative<ExprPushStage>(stage.node) ||
         std::holds_alternative<SubcontextStage>(stage.node) ||
         std::holds_alternative<NavStage>(stage.node);
}

// Fills the flags of a query-shaped fragment from its parsed body, so that invocation() can later
// decide where the fragment may splice without parsing it again. Each flag is only ever set to
// true here, never cleared.
void describe_query_body(const Query& q, FragmentDef& def) {
  def.has_pipeline = !q.pipeline.empty();
  def.has_correlation = !q.correlations.empty();
  for (const Branch& b : q.branches) {
    // Any branch whose head is not Plain counts as an anchor, even if the other branches are
    // plain.
    if (b.head.kind != HeadKind::Plain) def.has_anchor = true;
    if (b.projection) def.ends_in_projection = true;
    for (const PathElem& e : b.steps) {
      // One reverse-resolution step in any branch is enough. invocation() refuses such a fragment
      // in operand position while a predicate is being parsed.
      if (const Step* s = std::get_if<Step>(&e.node); s && s->axis == Axis::ReverseResolve) {
        def.reverse_resolution = true;
      }
    }
  }
  // A projection only makes a projected union when there is more than one branch. Two branches,
  // one of them projecting, give true; a single projecting branch gives false.
  def.projected_union = def.ends_in_projection && q.branches.size() > 1;
  // Only the query's own pipeline stages are inspected here, not anything inside its branches.
  def.pushes_or_navigates = std::ranges::any_of(q.pipeline, stage_pushes_or_navigates);
}

// The body with every `$param` replaced by its argument in parentheses.
std::vector<Token> substitute(const std::vector<Token>& body,
                              const std::vector<std::string>& params,
                              const std::vector<std::vector<Token>>& args) {
  // Only a '$' directly followed by an unquoted name that is listed in `params` is replaced; every
  // other token is copied as it is. For example, body `/a[$x]` with params {x} and args {{1 + 2}}
  // becomes `/a[(1 + 2)]`. The parentheses keep a compound argument as one operand.
  std::vector<Token> out;
  for (size_t i = 0; i < body.size(); ++i) {
    if (body[i].kind == TokenKind::Dollar && i + 1 < body.size() &&
        body[i + 1].kind == TokenKind::Name && !body[i + 1].quoted) {
      // With duplicate parameter names, find picks the first one. `args` must have an entry for
      // each parameter; both callers check that the counts match first.
      auto it = std::ranges::find(params, body[i + 1].text);
      if (it != params.end()) {
        out.push_back(make_token(TokenKind::LParen));
        const auto& arg = args[static_cast<size_t>(it - params.begin())];
        out.insert(out.end(), arg.begin(), arg.end());
        out.push_back(make_token(TokenKind::RParen));
        // Skips the name token that was just replaced together with its '$'.
        ++i;
        continue;
      }
    }
    out.push_back(body[i]);
  }
  return out;
}

// The bracketed predicates of a predicate body, each with its brackets.
std::vector<std::vector<Token>> split_predicates(const std::vector<Token>& body) {
  std::vector<std::vector<Token>> out;
  // A new group starts at each token met at depth zero, so `[a][b]` gives {`[a]`, `[b]`}. Each
  // group keeps its own brackets. The operand caller strips the first and last token of each
  // group, so it relies on the body being only bracketed predicates.
  int depth = 0;
  for (const Token& t : body) {
    if (depth == 0) out.emplace_back();
    if (t.kind == TokenKind::LBracket) ++depth;
    if (t.kind == TokenKind::RBracket) --depth;
    out.back().push_back(t);
  }
  return out;
}

// The arguments of the list opened by the '(' at `open`, as token ranges split at the commas
// that stand directly inside it, and the position after its ')' (the end of the tokens when it
// is not closed). `()` holds no argument.
std::pair<std::vector<std::pair<size_t, size_t>>, size_t> argument_spans(const TokenSeq& tokens,
                                                                         size_t open) {
  // '(' and '[' raise the depth and ']' lowers it. A ')' closes the list only at depth zero;
  // otherwise it lowers the depth too. For `( a , g(b, c) , [x, y] )` this yields three spans:
  // `a`, `g(b, c)` and `[x, y]`.
  std::vector<std::pair<size_t, size_t>> spans;
  size_t from = open + 1;
  int depth = 0;
  for (size_t i = open + 1; i < tokens.size(); ++i) {
    const TokenKind kind = tokens.at(i)->kind;
    if (kind == TokenKind::LParen || kind == TokenKind::LBracket) ++depth;
    if (kind == TokenKind::RBracket) --depth;
    if (kind == TokenKind::RParen && depth-- == 0) {
      // An empty `()` yields no span. A trailing comma, as in `(a,)`, still yields an empty last
      // span, so it counts as an argument.
      if (i > open + 1) spans.emplace_back(from, i);
      return {std::move(spans), i + 1};
    }
    if (kind == TokenKind::Comma && depth == 0) {
      spans.emplace_back(from, i);
      from = i + 1;
    }
  }
  // When the list is never closed, the remaining tokens (possibly none) form the last argument,
  // and the position returned is the end of the list.
  spans.emplace_back(from, tokens.size());
  return {std::move(spans), tokens.size()};
}

}  // namespace

// Wraps the body in parentheses and rewrites each `||` at depth zero into `|`; a `||` nested in
// brackets or parentheses is kept. For example, `/a || /b` becomes `( /a | /b )`.
std::vector<Token> as_group(const std::vector<Token>& body) {
  std::vector<Token> out{make_token(TokenKind::LParen)};
  int depth = 0;
  for (const Token& t : body) {
    if (t.kind == TokenKind::LParen || t.kind == TokenKind::LBracket) ++depth;
    if (t.kind == TokenKind::RParen || t.kind == TokenKind::RBracket) --depth;
    out.push_back(depth == 0 && t.kind == TokenKind::PipePipe ? make_token(TokenKind::Pipe) : t);
  }
  out.push_back(make_token(TokenKind::RParen));
  return out;
}

// Finds a `||` outside every bracket and parenthesis. `/a || /b` gives true; `/a[x || y]` gives
// false.
bool has_top_level_union(const std::vector<Token>& body) {
  int depth = 0;
  for (const Token& t : body) {
    if (t.kind == TokenKind::LParen || t.kind == TokenKind::LBracket) ++depth;
    if (t.kind == TokenKind::RParen || t.kind == TokenKind::RBracket) --depth;
    if (depth == 0 && t.kind == TokenKind::PipePipe) return true;
  }
  return false;
}

// An exact match in the table wins. Only when there is none, and the name ends in '*' or '+', is
// the name read as a stem plus a quantifier. For example, `&f+` with only `&f` defined resolves to
// "f" with a glued "+" quantifier. Names shorter than two characters skip this, so the stem is
// never empty.
InvokedName invoked_name(const FragmentTable& table, const Token& name) {
  InvokedName out;
  out.name = name.text;
  out.entry = table.find(name.text);
  if (out.entry || name.text.size() < 2) return out;
  const char last = name.text.back();
  if (last != '*' && last != '+') return out;
  std::string stem = name.text.substr(0, name.text.size() - 1);
  if (const FragmentEntry* entry = table.find(stem)) {
    out.entry = entry;
    out.name = std::move(stem);
    out.quant = make_name(std::string(1, last), /*quoted=*/false, /*glued=*/true);
  }
  return out;
}

// A glued, unquoted '*' or '+' name counts as a quantifier just like a Quant token.
// read_invocation() accepts it only outside operand position.
bool is_invocation_quantifier(const Token& token) {
  if (token.kind == TokenKind::Quant) return true;
  return token.kind == TokenKind::Name && !token.quoted && token.glued &&
         (token.text == "*" || token.text == "+");
}

// The limit is compared against the room left rather than the sum, so a huge count cannot
// overflow. Since spliced_tokens_ never exceeds the limit, the subtraction cannot wrap. With
// 99,990 tokens already spliced, a body of 20 fails because only 10 remain.
Parsed<void> Parser::add_spliced(size_t count) {
  if (count > kMaxSplicedTokens - spliced_tokens_) {
    return fail_parse("query too large: fragment expansion exceeds " +
                      std::to_string(kMaxSplicedTokens) + " tokens");
  }
  spliced_tokens_ += count;
  return {};
}

Parsed<void> Parser::splice(size_t start, size_t end, std::vector<Token> replacement) {
  // The new tokens are one expansion deeper than the token they replace. A self-invoking fragment
  // therefore reaches kMaxNesting, however small each body is.
  int depth = splice_depth(start) + 1;
  if (depth > kMaxNesting) {
    return fail_parse("query nested more than " + std::to_string(kMaxNesting) + " levels deep");
  }
  // Both limits are checked before anything changes, so a failed splice leaves the token list and
  // the counters as they were.
  TRY_VOID(add_spliced(replacement.size()));
  // The replacement is moved into spliced_bodies_, and the token list receives that stored vector.
  const std::vector<Token>& body = spliced_bodies_.emplace_back(std::move(replacement));
  tokens_->replace(start, end, body, depth);
  // The list is given a new id, and parsing resumes at the first spliced token, so the caller
  // re-reads the expansion in place of the invocation.
  token_list_id_ = next_token_list_id_++;
  pos_ = start;
  return {};
}

// Handles both `def &name(...): body;` and `macro &name!(...): body;`. The word decides which; '!'
// (data-aware) and an '@rest' parameter are accepted only for macros.
Parsed<void> Parser::definition() {
  const bool is_macro = is_word("macro");
  const std::string kind = is_macro ? "macro" : "def";
  ++pos_;
  TRY_VOID(expect(TokenKind::Amp, "'&' after '" + kind + "'"));
  if (!is_unquoted_name()) {
    return fail_parse(is_macro ? "expected a macro name after 'macro &'"
                               : "expected a fragment name after 'def &'");
  }
  std::string name = tok()->text;
  ++pos_;
  bool data_aware = false;
  if (is_macro && is(TokenKind::Bang)) {
    data_aware = true;
    ++pos_;
  }
  // Fragments and macros share one table, so neither may reuse a name already taken by the other.
  if (fragments_.find(name)) return fail_parse("fragment '&" + name + "' is already defined");

  std::vector<std::string> params;
  std::optional<std::string> rest;
  if (is(TokenKind::LParen)) {
    ++pos_;
    while (!is(TokenKind::RParen)) {
      // From the second parameter on, a comma is required. After a rest parameter the loop stops,
      // so any further token is reported by the ')' expectation below.
      if (!params.empty() || rest) {
        if (rest || !is(TokenKind::Comma)) break;
        ++pos_;
      }
      bool is_rest = false;
      if (is(TokenKind::Dollar)) {
        ++pos_;
      } else if (is_macro && is(TokenKind::At)) {
        is_rest = true;
        ++pos_;
      } else {
        return fail_parse(is_macro ? "expected '$name' or a trailing '@rest' parameter"
                                   : "expected '$' before a parameter name");
      }
      if (!is_unquoted_name()) {
        return fail_parse(is_macro ? "expected a parameter name after its sigil"
                                   : "expected a parameter name after '$'");
      }
      std::string param = tok()->text;
      ++pos_;
      if (collides_with_capsa_scope(param)) {
        return fail_parse(
            is_macro ? "parameter name '" + param + "' collides with a capsa-scope operand"
                     : "parameter name '$" + param + "' collides with a capsa-scope operand");
      }
      // Only data-aware macros reserve the parameter name "data".
      if (data_aware && param == "data") {
        return fail_parse(
            "a data-aware macro mounts the dataset as '/data'; pick another parameter name");
      }
      if (is_rest) {
        rest = param;
      } else {
        params.push_back(param);
      }
    }
    TRY_VOID(expect(TokenKind::RParen, "')' to close the parameter list"));
  }
  TRY_VOID(expect(TokenKind::Colon, is_macro ? "':' between the macro name and its body"
                                             : "':' between the fragment name and its body"));
  const size_t body_start = pos_;

  if (is_macro) {
    // A macro body may not begin with a pipe or '@'. The error message suggests anchoring a
    // non-navigating body at the root instead.
    if (is(TokenKind::Pipe) || is(TokenKind::At)) {
      return fail_parse(
          "a macro body is a query over its expansion arbor; anchor a non-navigating body at the "
          "root: 'macro &" +
          name + ": ^ | ...;'");
    }
    MacroDef def;
    def.data_aware = data_aware;
    def.params = std::move(params);
    def.rest = std::move(rest);
    // Macro bodies are parsed as queries that may start with an expression. has_shell records
    // whether the body contains a shell stage.
    def.body = TRY(query(/*allow_expr_head=*/true));
    def.has_shell = contains_shell_stage(def.body);
    TRY_VOID(expect(TokenKind::Semi, "';' to end the definition"));
    (void)fragments_.add(FragmentEntry{name, std::move(def)});
    return {};
  }

  FragmentDef def;
  def.params = std::move(params);
  if (!tok() || is(TokenKind::Semi)) {
    return fail_parse("fragment '&" + name + "' has an empty body");
  }
  // Catches a body like `def &f: .push(...)`, which would otherwise fail as a query, and explains
  // that a pipeline fragment starts with its pipe.
  if (is_unquoted_name() && tok()->text.starts_with('.') && is(TokenKind::LParen, 1)) {
    return fail_parse("fragment '&" + name +
                      "' body looks like a pipeline stage; a pipeline fragment starts with its "
                      "pipe: 'def &" +
                      name + ": | .push(...) ;'");
  }
  // The first token chooses the shape: a pipe or '@' gives a pipeline, '[' gives predicates, and
  // anything else is parsed as a query.
  if (is(TokenKind::Pipe) || is(TokenKind::At)) {
    def.shape = FragmentShape::Pipeline;
    def.pipe = is(TokenKind::Pipe) ? "|" : "@|";
    // The stages are parsed here only so that errors surface at the definition and so that pushes
    // or navigation can be detected. Splicing uses the body tokens.
    TRY_VOID(pipeline(def.stages, /*scalar=*/false, /*in_expr=*/false));
    if (def.stages.empty()) return fail_parse("fragment '&" + name + "' has an empty body");
    def.pushes_or_navigates = std::ranges::any_of(def.stages, stage_pushes_or_navigates);
  } else if (is(TokenKind::LBracket)) {
    def.shape = FragmentShape::Predicates;
    while (is(TokenKind::LBracket)) {
      def.predicates.push_back(TRY(predicate()));
      // One positional predicate marks the whole fragment positional. That refuses it as a pipe
      // filter, as a condition operand, and as a refinement of a group.
      if (def.predicates.back().positional()) def.positional = true;
    }
  } else {
    auto body = query(/*allow_expr_head=*/false);
    if (!body) {
      QueryError error = std::move(body).error();
      // Query errors are prefixed with the fragment name and hint at the pipeline form, because a
      // body that fails here may have been meant as a pipeline.
      error.message = "in fragment '&" + name + "' body: " + error.message +
                      " (a pipeline fragment's body starts with its pipe: 'def &" + name +
                      ": | ...')";
      return std::unexpected(std::move(error));
    }
    def.query = std::move(*body);
    describe_query_body(def.query, def);
  }
  // The stored body runs from after ':' up to, but not including, the ';'. Every invocation
  // substitutes into and splices a copy of these tokens.
  def.body = tokens_->copy(body_start, pos_);
  TRY_VOID(expect(TokenKind::Semi, "';' to end the definition"));
  (void)fragments_.add(FragmentEntry{name, std::move(def)});
  return {};
}

Parsed<Parser::Invocation> Parser::read_invocation(InvokePlace place) {
  // Reads `&name`, then an optional '!', then an optional argument list, then an optional
  // quantifier. A quantifier read from the name suppresses both the argument list and a trailing
  // quantifier.
  ++pos_;  // &
  if (!is_unquoted_name()) return fail_parse("expected a fragment name after '&'");
  InvokedName named = invoked_name(fragments_, *tok());
  ++pos_;
  if (!named.entry) return fail_parse("unknown fragment '&" + named.name + "'");
  Invocation inv;
  inv.name = std::move(named.name);
  inv.entry = named.entry;
  inv.quant = std::move(named.quant);
  if (is(TokenKind::Bang)) {
    inv.bang = true;
    ++pos_;
  }
  // A '(' right after the name always opens the argument list, whatever the parameter count:
  // a group that follows an invocation without arguments is written after '()'.
  const auto* fragment = std::get_if<FragmentDef>(&inv.entry->def);
  // Applies only to fragments, not macros. When the top-level comma count disagrees with the
  // parameter count, the arguments are kept as raw tokens and the caller reports the mismatch.
  // With `&f(/b|/c)` and no parameters, this gives "takes 0 argument(s), got 1" instead of an
  // expression error.
  if (!inv.quant && is(TokenKind::LParen) && fragment) {
    // A count that cannot fit is reported as such, before the arguments are read (they may not
    // even be expressions: '&f(/b|/c)' with no parameters).
    auto [spans, after] = argument_spans(*tokens_, pos_);
    if (spans.size() != fragment->params.size()) {
      for (auto [from, to] : spans) {
        inv.args.push_back(tokens_->copy(from, to));
      }
      pos_ = after;
      return inv;
    }
  }
  if (!inv.quant && is(TokenKind::LParen)) {
    ++pos_;
    if (is(TokenKind::RParen)) {
      ++pos_;
    } else {
      while (true) {
        size_t arg_start = pos_;
        // Each argument is parsed as an additive expression only to find where it ends. The parsed
        // value is dropped, and its tokens are copied for substitution.
        TRY(additive());
        inv.args.push_back(tokens_->copy(arg_start, pos_));
        if (is(TokenKind::Comma)) {
          ++pos_;
          continue;
        }
        TRY_VOID(expect(TokenKind::RParen, "')' to close fragment arguments"));
        break;
      }
    }
  }
  // In operand position a glued `*` or `+` is arithmetic; a Quant token is still read, to be
  // refused with its own message.
  const bool glued_quantifier = place != InvokePlace::Operand;
  if (!inv.quant && tok() &&
      (is(TokenKind::Quant) || (glued_quantifier && is_invocation_quantifier(*tok())))) {
    inv.quant = *tok();
    ++pos_;
  }
  return inv;
}

// Looks at the current token and the next one without moving pos_. It returns the table entry for
// `&name`, including a stem match for `&name*` or `&name+`, or null when the tokens do not start
// an invocation of a known fragment or macro.
const FragmentEntry* Parser::entry_at_invocation() const {
  const Token* name = tok(1);
  if (!is(TokenKind::Amp) || !name || name->kind != TokenKind::Name || name->quoted) {
    return nullptr;
  }
  return invoked_name(fragments_, *name).entry;
}

Parsed<void> Parser::check_standalone(BranchRole role, bool carries_pipeline,
                                      bool carries_correlation) const {
  // A fragment that carries neither a pipeline nor a correlation passes regardless of role.
  // Otherwise it may not be a union member, may not be followed by `||`, and, if it carries a
  // correlation, may not be the joined side.
  if (!carries_pipeline && !carries_correlation) return {};
  if (role == BranchRole::Member || is(TokenKind::PipePipe)) {
    return fail_parse(
        "a fragment carrying a pipeline or a correlation must stand alone, not in a union");
  }
  if (role == BranchRole::Joined && carries_correlation) {
    return fail_parse(
        "a joined expression cannot itself carry a correlation \u2014 chains are flat; splice a "
        "chain-carrying fragment at driver position");
  }
  return {};
}

Parsed<void> Parser::invocation(InvokePlace place, size_t start, bool in_expr, BranchRole role) {
  // Macros are recognised before anything is consumed and take their own path. Every other entry
  // read below is a FragmentDef.
  if (const FragmentEntry* entry = entry_at_invocation();
      entry && std::holds_alternative<MacroDef>(entry->def)) {
    return macro_invocation(place, start, in_expr, nullptr, role);
  }
  Invocation inv = TRY(read_invocation(place));
  // The splice replaces the tokens from `start` up to here: the '&', the name, the arguments and
  // any quantifier.
  const size_t end = pos_;
  const std::string& name = inv.name;
  const FragmentDef& def = std::get<FragmentDef>(inv.entry->def);
  if (inv.bang) {
    return fail_parse("'!' marks data-aware macros; '&" + name +
                      "' is pure \u2014 invoke it without the '!'");
  }
  if (inv.args.size() != def.params.size()) {
    return fail_parse("fragment '&" + name + "' takes " + std::to_string(def.params.size()) +
                      " argument(s), got " + std::to_string(inv.args.size()));
  }
  std::vector<Token> body = substitute(def.body, def.params, inv.args);
  // An anchor counts as carried along with a pipeline or a correlation. All three forbid trailing
  // predicates, a trailing projection and a quantifier.
  const bool carries = def.has_pipeline || def.has_correlation || def.has_anchor;
  const bool path_place =
      place == InvokePlace::BranchHead || place == InvokePlace::Walk || place == InvokePlace::Group;

  if (path_place && def.shape == FragmentShape::Query) {
    if (place != InvokePlace::BranchHead) {
      if (def.has_pipeline) {
        return fail_parse("fragment '&" + name +
                          "' carries a pipeline; a pipe leaves navigation \u2014 invoke it at "
                          "branch head or as a pipeline stage, not inside a walk");
      }
      if (def.has_correlation) {
        return fail_parse("fragment '&" + name +
                          "' carries a correlation; a chain splices at driver position only");
      }
      if (def.has_anchor) {
        return fail_parse("fragment '&" + name +
                          "' re-anchors; mid-path splicing continues the walk \u2014 invoke it at "
                          "branch head");
      }
      if (def.projected_union) {
        return fail_parse("fragment '&" + name +
                          "' is a projected union; it splices whole at branch head, not inside a "
                          "walk");
      }
      if (def.ends_in_projection && place == InvokePlace::Group) {
        return fail_parse("fragment '&" + name +
                          "' ends in a projection; a group alternative walks on \u2014 invoke it "
                          "where the branch ends");
      }
      // Any token that would continue navigation, such as an axis, a resolution, a projection, a
      // group or another invocation, is refused after a body that ends in a projection.
      if (def.ends_in_projection && (is_axis() || is_resolution_start() || is_projection_start() ||
                                     is(TokenKind::LParen) || is(TokenKind::Amp))) {
        return fail_parse("fragment '&" + name +
                          "' ends in a projection; navigation cannot continue past it \u2014 "
                          "invoke it where the branch ends");
      }
      if (def.ends_in_projection && is(TokenKind::LBracket)) {
        return fail_parse("fragment '&" + name +
                          "' ends in a projection; refinement cannot follow it \u2014 refine "
                          "through the pipe instead");
      }
    }
    if (place == InvokePlace::BranchHead) {
      TRY_VOID(check_standalone(role, def.has_pipeline, def.has_correlation));
    }
    if (carries && is(TokenKind::LBracket)) {
      return fail_parse(
          "a fragment carrying a pipeline, a correlation, or an anchor does not take trailing "
          "predicates; refine it with a pipeline filter: '&name | [cond]'");
    }
    if (carries && is_projection_start()) {
      return fail_parse(
          "a fragment carrying a pipeline, a correlation, or an anchor does not take a trailing "
          "projection; project it through the pipe: '&name | ::key'");
    }
    if (is(TokenKind::Lt) && is_unquoted_name(1) && is(TokenKind::Gt, 2)) {
      return fail_parse(
          "a fragment does not take a trailing trait selector; put the trait inside a "
          "definition: 'def &errs: /entry<error> ;'");
    }
    if (inv.quant) {
      if (carries) {
        return fail_parse("fragment '&" + name +
                          "' carries a pipeline, a correlation, or an anchor; a quantifier "
                          "cannot ride it \u2014 quantify plain navigation");
      }
      // The body is grouped so that the quantifier covers all of it; a top-level union becomes one
      // group of alternatives. For example, `&f+` with body `/a || /b` splices `( /a | /b ) +`.
      std::vector<Token> quantified = has_top_level_union(body) ? as_group(body) : [&] {
        std::vector<Token> g{make_token(TokenKind::LParen)};
        g.insert(g.end(), body.begin(), body.end());
        g.push_back(make_token(TokenKind::RParen));
        return g;
      }();
      quantified.push_back(*inv.quant);
      return splice(start, end, std::move(quantified));
    }
    // Checks whether anything that continues the path follows the invocation.
    const bool continues =
        is_nav_start() || is(TokenKind::LBracket) || is(TokenKind::Amp) || is(TokenKind::LParen);
    // A plain union body is grouped whenever it sits mid-walk, or at branch head with more path
    // after it. In a walk, `/x &u /y` with u = `/a || /b` becomes `/x ( /a | /b ) /y`. At branch
    // head with nothing after it, the union is spliced as written.
    if (!def.ends_in_projection && !carries && has_top_level_union(body) &&
        (place != InvokePlace::BranchHead || continues)) {
      return splice(start, end, as_group(body));
    }
    return splice(start, end, std::move(body));
  }

  if (path_place && def.shape == FragmentShape::Pipeline) {
    return fail_parse("'&" + name + "' is a pipeline fragment; invoke it after a pipe");
  }
  if (place == InvokePlace::BranchHead && def.shape == FragmentShape::Predicates) {
    return fail_parse("'&" + name +
                      "' is a predicate fragment; it refines the step before it ('/div&" + name +
                      "') or reads as a condition ('[&" + name + "]')");
  }

  if (place == InvokePlace::Pipe || place == InvokePlace::AggPipe) {
    const std::string written = place == InvokePlace::Pipe ? "|" : "@|";
    if (def.shape == FragmentShape::Query) {
      return fail_parse("'&" + name + "' is a query fragment; invoke it at path position");
    }
    if (inv.quant) {
      return fail_parse("a quantifier doesn't ride the pipe; quantify '&" + name +
                        "' at path position");
    }
    if (def.shape == FragmentShape::Pipeline) {
      // A pipeline fragment must be invoked with the same pipe, '|' or '@|', that began its
      // definition.
      if (def.pipe != written) {
        return fail_parse("fragment '&" + name + "' begins with '" + def.pipe +
                          "' but was invoked with '" + written + "'");
      }
      if (in_expr && def.pushes_or_navigates) {
        return fail_parse(
            "a fragment spliced inside an expression pipe may not push or navigate (pushes "
            "belong to real capsae; use it as a pipeline stage instead)");
      }
      return splice(start, end, std::move(body));
    }
    if (place == InvokePlace::AggPipe) {
      return fail_parse("'@|' aggregates the whole context; the predicate fragment '&" + name +
                        "' filters per capsa \u2014 invoke it with '|'");
    }
    if (def.positional) {
      return fail_parse("the predicate fragment '&" + name +
                        "' holds a positional predicate; select positionally with '@| [n]'");
    }
    // Each bracketed predicate becomes its own '|' filter, so `[a][b]` splices as `| [a] | [b]`.
    std::vector<Token> filters;
    for (auto& p : split_predicates(body)) {
      filters.push_back(make_token(TokenKind::Pipe));
      filters.insert(filters.end(), p.begin(), p.end());
    }
    return splice(start, end, std::move(filters));
  }

  if (place == InvokePlace::Operand) {
    if (inv.quant) {
      return fail_parse("a quantifier doesn't ride '&" + name +
                        "' in operand position; put the quantified group inside the definition");
    }
    // in_predicate_ is consulted only here, in operand position.
    if (in_predicate_ && def.reverse_resolution) {
      return fail_parse("fragment '&" + name +
                        "' walks reverse resolution '<--', which is not allowed inside a "
                        "predicate (it would scan the whole arbor per node); rewrite as a "
                        "descending path or an incoming edge '<-'");
    }
    if (def.shape == FragmentShape::Query) {
      if (def.has_anchor || def.projected_union) {
        return fail_parse("fragment '&" + name +
                          "' is a projected or anchored union; in operand position a union body "
                          "must be plain navigation from the current node");
      }
      if (def.has_correlation) {
        return fail_parse("fragment '&" + name +
                          "' carries a correlation; a chain splices at driver position only");
      }
      if (def.pushes_or_navigates) {
        return fail_parse("fragment '&" + name +
                          "' carries a pipeline that pushes or navigates; an operand pipe "
                          "transforms a value (pushes belong to real capsae)");
      }
      // A body with a pipeline or a top-level union is parenthesized, so that it stays one operand
      // within the surrounding expression.
      if (def.has_pipeline || has_top_level_union(body)) {
        std::vector<Token> g{make_token(TokenKind::LParen)};
        g.insert(g.end(), body.begin(), body.end());
        g.push_back(make_token(TokenKind::RParen));
        return splice(start, end, std::move(g));
      }
      return splice(start, end, std::move(body));
    }
    if (def.shape == FragmentShape::Pipeline) {
      if (def.pushes_or_navigates) {
        return fail_parse("fragment '&" + name +
                          "' carries a pipeline that pushes or navigates; an operand pipe "
                          "transforms a value (pushes belong to real capsae)");
      }
      return splice(start, end, std::move(body));
    }
    if (def.positional) {
      return fail_parse("the predicate fragment '&" + name +
                        "' holds a positional predicate; a condition operand needs an expression");
    }
    // A predicate fragment read as a condition: its predicates joined with 'and'.
    std::vector<Token> cond{make_token(TokenKind::LParen)};
    // `[a][b]` becomes `( (a) and (b) )`. Each predicate loses its brackets and gets its own
    // parentheses, so the precedence of its expression is kept.
    bool first = true;
    for (auto& p : split_predicates(body)) {
      if (!first) cond.push_back(make_name("and"));
      first = false;
      cond.push_back(make_token(TokenKind::LParen));
      cond.insert(cond.end(), p.begin() + 1, p.end() - 1);
      cond.push_back(make_token(TokenKind::RParen));
    }
    cond.push_back(make_token(TokenKind::RParen));
    return splice(start, end, std::move(cond));
  }

  // A predicate fragment inside a walk or a group alternative refines the element before it:
  // path_invocation attaches its predicates and never brings it here.
  base::fault("predicate fragment '&" + name + "' reached the splicing of whole fragments");
}

// Predicate fragments are not spliced into the token list here. Their predicates are parsed
// straight into the step or group that precedes the invocation. Macros and all other fragment
// shapes go to the splicing paths.
Parsed<void> Parser::path_invocation(std::vector<PathElem>& elems, bool in_group) {
  const size_t start = pos_;
  const InvokePlace place = in_group ? InvokePlace::Group : InvokePlace::Walk;
  // A predicate fragment (or a macro expanding to predicates) refines the element before it;
  // anything else is spliced.
  const FragmentEntry* entry = entry_at_invocation();
  if (entry && std::holds_alternative<MacroDef>(entry->def)) {
    return macro_invocation(place, start, false, &elems);
  }
  const auto* def = entry ? std::get_if<FragmentDef>(&entry->def) : nullptr;
  if (!def || def->shape != FragmentShape::Predicates) return invocation(place, start, false);
  Invocation inv = TRY(read_invocation(place));
  if (inv.bang) {
    return fail_parse("'!' marks data-aware macros; '&" + inv.name +
                      "' is pure \u2014 invoke it without the '!'");
  }
  if (inv.args.size() != def->params.size()) {
    return fail_parse("fragment '&" + inv.name + "' takes " + std::to_string(def->params.size()) +
                      " argument(s), got " + std::to_string(inv.args.size()));
  }
  // The target is resolved before the body is read, so an invocation with nothing to refine, a
  // quantifier, or a positional predicate on a group fails without parsing anything.
  std::vector<Predicate>* target = TRY(refined_predicates(elems, inv, def->positional));
  std::vector<Token> body = substitute(def->body, def->params, inv.args);
  // The same nesting and size limits as splice() apply, even though the token list itself is never
  // changed here.
  TRY_VOID(
      splice_depth(start) + 1 > kMaxNesting
          ? fail_parse("query nested more than " + std::to_string(kMaxNesting) + " levels deep")
          : Parsed<void>{});
  TRY_VOID(add_spliced(body.size()));
  TokenSwap swap(*this, body);
  while (is(TokenKind::LBracket)) target->push_back(TRY(predicate()));
  return {};
}

// A step or a group can be refined. Any other element, or no element at all, is refused, as is a
// quantifier. A group also refuses positional predicates.
Parsed<std::vector<Predicate>*> Parser::refined_predicates(std::vector<PathElem>& elems,
                                                           const Invocation& inv, bool positional) {
  if (elems.empty()) {
    return fail_parse("the predicate fragment '&" + inv.name +
                      "' refines the step before it; nothing precedes it here \u2014 walk first "
                      "('/div&" +
                      inv.name + "')");
  }
  if (inv.quant) {
    return fail_parse("the predicate fragment '&" + inv.name +
                      "' refines what precedes it; a quantifier cannot ride it");
  }
  if (auto* s = std::get_if<Step>(&elems.back().node)) return &s->predicates;
  auto* g = std::get_if<Group>(&elems.back().node);
  if (!g) {
    return fail_parse("the predicate fragment '&" + inv.name +
                      "' refines a hop or a group; a mark or a push takes no predicates");
  }
  if (positional) {
    return fail_parse(
        "a group takes expression predicates only (positional selection has no order across "
        "alternatives)");
  }
  return &g->predicates;
}

}  // namespace brask
