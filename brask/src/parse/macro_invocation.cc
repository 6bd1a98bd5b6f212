// Macro invocation: a macro's text is computed at parse time by running its body over the
// arguments' syntax trees (run_macro_body, macro_body.h); the text is then tokenized, parsed in the
// shape the invocation's place requires, and spliced in place of the invocation. Macros may expand
// into invocations of macros, themselves included; the expansion depth is bounded by the parser's
// nesting limit.

#include <algorithm>

#include "brask/src/parse/fragment_tokens.h"
#include "brask/src/parse/macro_body.h"
#include "brask/src/parse/parser_impl.h"
#include "brask/src/syntax/lexer.h"

namespace brask {

// Reads the invocation at the cursor and expands it. The macro text then goes one of three ways.
// Text that opens with `[` refines the path elements already read, when `elems` is given. With a
// glued quantifier it becomes a repeated group. Otherwise it is checked and spliced in the shape
// that `place` requires. A quantifier is refused before expansion at pipe and operand places, so
// no macro body runs for an invocation that cannot stand.
Parsed<void> Parser::macro_invocation(InvokePlace place, size_t start, bool in_expr,
                                      std::vector<PathElem>* elems, BranchRole role) {
  Invocation inv = TRY(read_invocation(place));
  const size_t end = pos_;
  const std::string& name = inv.name;
  if (inv.quant && (place == InvokePlace::Pipe || place == InvokePlace::AggPipe)) {
    return fail_parse("a quantifier doesn't ride the pipe; quantify '&" + name +
                      "' at path position");
  }
  if (inv.quant && place == InvokePlace::Operand) {
    return fail_parse("a quantifier doesn't ride '&" + name +
                      "' in operand position; put the quantified group inside the definition");
  }
  // The check comes before the increment. The outermost expansion therefore runs at depth 1, and a
  // macro that keeps invoking itself fails once kMaxNesting expansions are open.
  if (macro_depth_ >= kMaxNesting) {
    return fail_parse("query nested more than " + std::to_string(kMaxNesting) + " levels deep");
  }
  ++macro_depth_;
  // Restores the depth on every way out of this function, including the early returns hidden in
  // TRY and the returns of the helpers called below.
  struct Leave {
    int& depth;
    ~Leave() { --depth; }
  } leave{macro_depth_};
  std::vector<Token> text = TRY(expand_macro(inv));
  // A non-null `elems` means the invocation follows path elements. Text opening with a bracket is
  // then read as predicates on those elements, not as spliced tokens.
  if (elems && !text.empty() && text[0].kind == TokenKind::LBracket) {
    return refine_with_expansion(inv, *elems, text);
  }
  if (inv.quant) return place_quantified_expansion(inv, start, end, text);
  return place_macro_expansion(inv, place, start, end, in_expr, std::move(text), role);
}

// Checks that the expansion is plain navigation and splices it back as a parenthesised group
// followed by the quantifier. `shown` is copied first because parsing the text may expand nested
// macros, and each of them overwrites last_expansion_text_.
Parsed<void> Parser::place_quantified_expansion(const Invocation& inv, size_t start, size_t end,
                                                const std::vector<Token>& text) {
  const std::string& name = inv.name;
  const std::string shown = last_expansion_text_;
  // A pipeline opens with `|`, or with `@` directly followed by `|`.
  if (!text.empty() &&
      (text[0].kind == TokenKind::Pipe ||
       (text[0].kind == TokenKind::At && text.size() > 1 && text[1].kind == TokenKind::Pipe))) {
    return fail_parse("macro '&" + name + "' expanded to a pipeline fragment ('" + shown +
                      "'); at path position it must expand to navigation steps");
  }
  // What the expansion carries decides whether a quantifier can ride it, as for a fragment. The
  // text is parsed once; the tokens as parsed (invocations inside already spliced) are what the
  // group repeats, so nested expansions are not evaluated twice.
  std::vector<Token> parsed_tokens;
  // Parses the expansion as a whole query over its own tokens. The parsed tokens are copied inside
  // the lambda, while `text` is still the token list being read.
  Parsed<Query> whole = [&]() -> Parsed<Query> {
    TokenSwap swap(*this, text);
    Query q = TRY(query(/*allow_expr_head=*/false));
    if (pos_ < tokens_->size()) {
      return fail_parse("macro '&" + name + "' expanded to text with trailing content ('" + shown +
                        "')");
    }
    parsed_tokens = tokens_->copy(0, tokens_->size());
    return q;
  }();
  if (!whole) return std::unexpected(in_expansion(name, shown, std::move(whole).error()));
  // A branch counts as anchored when its head is anything but Plain.
  const bool anchored = std::ranges::any_of(
      whole->branches, [](const Branch& b) { return b.head.kind != HeadKind::Plain; });
  if (!whole->pipeline.empty() || !whole->correlations.empty() || anchored) {
    return fail_parse("fragment '&" + name +
                      "' carries a pipeline, a correlation, or an anchor; a quantifier cannot "
                      "ride it \u2014 quantify plain navigation");
  }
  if (std::ranges::any_of(whole->branches,
                          [](const Branch& b) { return b.projection.has_value(); })) {
    return fail_parse("fragment '&" + name +
                      "' ends in a projection; a group alternative walks on \u2014 invoke it "
                      "where the branch ends");
  }
  // For example, parsed tokens `/a || /b` with quantifier `*` become `( /a | /b ) *`, so the
  // quantifier repeats the choice between both branches.
  std::vector<Token> quantified = as_group(parsed_tokens);
  quantified.push_back(*inv.quant);
  return splice(start, end, std::move(quantified));
}

// Turns an invocation into tokens. It checks the `!` marker against the macro's data-awareness,
// then the argument count and the data source. Each argument is parsed as an additive expression,
// the body is run, and the displayed values are joined with single spaces. The joined text is
// lexed.
Parsed<std::vector<Token>> Parser::expand_macro(const Invocation& inv) {
  const MacroDef& def = std::get<MacroDef>(inv.entry->def);
  const std::string& name = inv.name;
  if (inv.bang && !def.data_aware) {
    return fail_parse("'!' marks data-aware macros; '&" + name +
                      "' is pure \u2014 invoke it without the '!'");
  }
  if (!inv.bang && def.data_aware) {
    return fail_parse("macro '&" + name +
                      "' is data-aware (its expansion reads the dataset); invoke it as '&" + name +
                      "!(...)'");
  }
  // With two params and a rest parameter, 2 or 3 arguments pass and 1 fails with "takes 2+".
  // Without a rest parameter, exactly 2 must be given.
  const bool count_ok =
      def.rest ? inv.args.size() >= def.params.size() : inv.args.size() == def.params.size();
  if (!count_ok) {
    return fail_parse("macro '&" + name + "' takes " + std::to_string(def.params.size()) +
                      (def.rest ? "+" : "") + " argument(s), got " +
                      std::to_string(inv.args.size()));
  }
  if (def.data_aware && !data_source_) {
    return fail_parse("macro '&" + name +
                      "!' is data-aware: its expansion reads the dataset, so it needs an input "
                      "(it cannot expand from query text alone)");
  }
  // Each argument's token list is read on its own, so one argument's tokens never run into the
  // next.
  auto argument = [&](size_t i) -> Parsed<Expr> {
    TokenSwap swap(*this, inv.args[i]);
    return additive();
  };
  std::vector<Expr> args;
  args.reserve(inv.args.size());
  for (size_t i = 0; i < inv.args.size(); ++i) args.push_back(TRY(argument(i)));
  auto result = run_macro_body(def, args, data_source_);
  if (!result) return std::unexpected(std::move(result).error());
  if (result->nodes_shaped) {
    return fail_parse("macro '&" + name +
                      "' must produce query text; its body returned nodes (project or "
                      "interpolate)");
  }
  std::string text;
  bool all_branch_shaped = true;
  for (const Value& v : result->values) {
    std::string piece = display_text(v);
    // Text starting like any of these is taken as the start of a branch.
    static constexpr std::string_view kBranchStarts[] = {"/", "\\", "->", "<-", "--",
                                                         "(", "<",  ">",  "^"};
    bool branch_shaped = false;
    for (std::string_view p : kBranchStarts) branch_shaped = branch_shaped || piece.starts_with(p);
    all_branch_shaped = all_branch_shaped && branch_shaped;
    if (!text.empty()) text += ' ';
    text += piece;
  }
  // Two values "/a" and "/b" would join to "/a /b", one path. A single branch-shaped value, or a
  // mix with any non-branch value, passes.
  if (result->values.size() >= 2 && all_branch_shaped) {
    return fail_parse("macro '&" + name + "' expanded to " + std::to_string(result->values.size()) +
                      " branch-shaped values; space-joined they would read as one path \u2014 "
                      "join them into a union (@| join(' || ')) or emit a single group");
  }
  // Also catches a body that yielded no values, since `text` then stays empty.
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
    return fail_parse("macro '&" + name + "' expanded to nothing");
  }
  // Kept so that the placement functions can quote the text in their errors after the tokens have
  // been lexed.
  last_expansion_text_ = text;
  auto tokens = tokenize(text);
  if (!tokens) return std::unexpected(in_expansion(name, text, std::move(tokens).error()));
  return std::move(*tokens);
}

// Refuses pipeline text outside pipe places, and anything else at pipe places. It then parses the
// text alone in the grammar of `place` and splices the parsed tokens over the invocation's range.
Parsed<void> Parser::place_macro_expansion(const Invocation& inv, InvokePlace place, size_t start,
                                           size_t end, bool in_expr, std::vector<Token> text,
                                           BranchRole role) {
  const std::string& name = inv.name;
  const std::string shown = last_expansion_text_;
  const bool pipe_first = !text.empty() && text[0].kind == TokenKind::Pipe;
  const bool agg_first =
      text.size() >= 2 && text[0].kind == TokenKind::At && text[1].kind == TokenKind::Pipe;
  const bool pipeline_text = pipe_first || agg_first;
  // For example, invoking with `@|` a macro whose text begins with `|` fails with a mismatch
  // naming both pipes.
  if (place == InvokePlace::Pipe || place == InvokePlace::AggPipe) {
    const std::string written = place == InvokePlace::Pipe ? "|" : "@|";
    if (!pipeline_text) {
      return fail_parse("macro '&" + name + "' expanded to a query fragment ('" + shown +
                        "'); invoke it at path position");
    }
    const std::string begins = pipe_first ? "|" : "@|";
    if (begins != written) {
      return fail_parse("macro '&" + name + "' expanded to a '" + begins + "' pipeline ('" + shown +
                        "') but was invoked with '" + written + "'");
    }
  } else if (pipeline_text && place == InvokePlace::BranchHead) {
    return fail_parse("macro '&" + name + "' expanded to a pipeline fragment ('" + shown +
                      "'); invoke it after a pipe");
  } else if (pipeline_text && (place == InvokePlace::Walk || place == InvokePlace::Group)) {
    return fail_parse("macro '&" + name + "' expanded to a pipeline fragment ('" + shown +
                      "'); at path position it must expand to navigation steps");
  }
  // Parse the expansion alone in the shape of the place, so that its errors name it; the
  // tokens as parsed (with any invocations inside already spliced) then replace the invocation.
  std::vector<Token> parsed_tokens;
  // These three flags are set only in the BranchHead case and stay false for every other place.
  bool plain_union = false;
  bool carries_pipeline = false;
  bool carries_correlation = false;
  Parsed<void> checked = [&]() -> Parsed<void> {
    TokenSwap swap(*this, text);
    switch (place) {
      case InvokePlace::Pipe:
      case InvokePlace::AggPipe: {
        std::vector<Stage> stages;
        TRY_VOID(pipeline(stages, /*scalar=*/false, in_expr));
        break;
      }
      case InvokePlace::BranchHead: {
        Query q = TRY(query(/*allow_expr_head=*/false));
        carries_pipeline = !q.pipeline.empty();
        carries_correlation = !q.correlations.empty();
        // A plain union has more than one branch, no pipeline and no correlation. Every head must
        // also be Plain and no branch may carry a projection, because grouping such branches would
        // change what they mean.
        plain_union = q.branches.size() > 1 && q.pipeline.empty() && q.correlations.empty() &&
                      std::ranges::none_of(q.branches, [](const Branch& b) {
                        return b.head.kind != HeadKind::Plain || b.projection.has_value();
                      });
        break;
      }
      case InvokePlace::Walk:
      case InvokePlace::Group:
        TRY(path_elements(place == InvokePlace::Group));
        break;
      case InvokePlace::Operand:
        TRY(additive());
        break;
    }
    // Every place requires the grammar to consume the whole expansion. Text such as a full path
    // followed by extra tokens is refused here.
    if (pos_ < tokens_->size()) {
      return fail_parse("macro '&" + name + "' expanded to text with trailing content ('" + shown +
                        "')");
    }
    parsed_tokens = tokens_->copy(0, tokens_->size());
    return {};
  }();
  if (!checked) {
    return std::unexpected(in_expansion(name, shown, std::move(checked).error()));
  }
  // At a branch head the carried pipeline and correlation are checked against the branch's role.
  if (place == InvokePlace::BranchHead) {
    TRY_VOID(check_standalone(role, carries_pipeline, carries_correlation));
  }
  // As with a fragment, a union that the branch walks on from becomes one group, so that the
  // rest of the walk follows every branch.
  const bool continues =
      is_nav_start() || is(TokenKind::LBracket) || is(TokenKind::Amp) || is(TokenKind::LParen);
  // For example, with `&u` expanding to `/a || /b` and followed by `/c`, the splice gives `(/a |
  // /b)/c`, so `/c` follows both branches. Ungrouped, it would read as `/a || /b/c`.
  if (plain_union && continues) return splice(start, end, as_group(parsed_tokens));
  return splice(start, end, std::move(parsed_tokens));
}

// Reads only bracketed predicates from the expansion and appends them, in order, to the predicate
// list chosen by refined_predicates. That choice is told whether any of the new predicates is
// positional.
Parsed<void> Parser::refine_with_expansion(const Invocation& inv, std::vector<PathElem>& elems,
                                           const std::vector<Token>& text) {
  const std::string shown = last_expansion_text_;
  std::vector<Predicate> predicates;
  Parsed<void> parsed = [&]() -> Parsed<void> {
    TokenSwap swap(*this, text);
    while (is(TokenKind::LBracket)) predicates.push_back(TRY(predicate()));
    if (pos_ < tokens_->size()) {
      return fail_parse("macro '&" + inv.name + "' expanded to text with trailing content ('" +
                        shown + "')");
    }
    return {};
  }();
  if (!parsed) {
    return std::unexpected(in_expansion(inv.name, shown, std::move(parsed).error()));
  }
  // One positional predicate anywhere in the expansion is enough to mark the whole refinement
  // positional.
  const bool positional = std::ranges::any_of(predicates, &Predicate::positional);
  std::vector<Predicate>* target = TRY(refined_predicates(elems, inv, positional));
  for (Predicate& p : predicates) target->push_back(std::move(p));
  return {};
}

// Only the outermost expansion (depth 1) adds the prefix. Nested expansions return their errors
// unprefixed, so a chain of macros gets one prefix naming the invoked macro. A trailing-content
// error already names the macro, so it is left as it is.
QueryError Parser::in_expansion(const std::string& name, const std::string& text,
                                QueryError error) const {
  // The expansion's own shape error already names it.
  const bool own = error.message.starts_with("macro '&" + name + "' expanded to text with");
  if (macro_depth_ == 1 && !own) {
    error.message = "in expansion of '&" + name + "' ('" + text + "'): " + error.message;
  }
  return error;
}

}  // namespace brask
