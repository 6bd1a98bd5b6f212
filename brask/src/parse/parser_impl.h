#pragma once
// The parser's state and its rules. Internal to the parser files (parser_*.cc); others use
// parser.h. The rules are split by construct: the query frame and branches
// (parser_query.cc), paths and their elements (parser_path.cc), conditions, expressions and
// operands (parser_expr.cc), pipelines and stages (parser_pipeline.cc), fragment invocation
// sites (parser_fragment.cc) and the join checks (parser_joins.cc).

#include <deque>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/src/error.h"
#include "base/src/stack.h"
#include "brask/src/function/functions.h"
#include "brask/src/parse/fragments.h"
#include "brask/src/parse/parser.h"
#include "brask/src/parse/token_seq.h"
#include "brask/src/syntax/ast.h"
#include "brask/src/syntax/query_error.h"
#include "brask/src/syntax/token.h"

namespace brask {

template <class T>
using Parsed = std::expected<T, QueryError>;

[[nodiscard]] inline std::unexpected<QueryError> fail_parse(std::string message) {
  return std::unexpected(parse_error(std::move(message)));
}

// Literal classification of an unquoted name: true, false, null, int, float, else text.
[[nodiscard]] Value classify_literal(std::string_view text);
// A signed 64-bit integer written as an optional sign and ASCII digits; no value when the text
// has another shape or does not fit. `overflow` is set when the shape fits but the value does
// not.
[[nodiscard]] std::optional<int64_t> parse_signed(std::string_view text, bool* overflow = nullptr);
// ASCII digits only, as an unsigned 64-bit integer; no value otherwise or on overflow.
[[nodiscard]] std::optional<uint64_t> parse_unsigned(std::string_view text);
// "a..b" with optional signed 64-bit ends; no value when the text is not such a range.
[[nodiscard]] std::optional<RangePredicate> parse_range_text(std::string_view text);
// A word: first character an ASCII letter, '_' or a Unicode alphabetic character.
[[nodiscard]] bool is_word_text(std::string_view text);

[[nodiscard]] inline Head head_of(HeadKind kind) {
  Head head;
  head.kind = kind;
  return head;
}
[[nodiscard]] inline Recall recall_of(RecallKind kind) {
  Recall recall;
  recall.kind = kind;
  return recall;
}

// The checks on joined expressions, run after the whole query is parsed.
[[nodiscard]] std::expected<void, QueryError> check_joins(const Query& query);

class Parser {
 public:
  Parser(const std::vector<Token>& tokens, FragmentTable& fragments, const Dataset* data_source)
      : program_tokens_(tokens),
        tokens_(&program_tokens_),
        fragments_(fragments),
        data_source_(data_source) {}
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  Parsed<Query> program();

 private:
  // Parses text produced at parse time (an interpolation hole, a macro expansion) with this
  // parser's state: for its lifetime the parser reads `tokens` from the start; the previous
  // token list and position come back when it ends. `tokens` must outlive the swap.
  class TokenSwap {
   public:
    TokenSwap(Parser& parser, const std::vector<Token>& tokens)
        : parser_(parser),
          seq_(tokens),
          saved_tokens_(parser.tokens_),
          saved_pos_(parser.pos_),
          saved_id_(parser.token_list_id_) {
      parser.tokens_ = &seq_;
      parser.pos_ = 0;
      parser.token_list_id_ = parser.next_token_list_id_++;
    }
    ~TokenSwap() {
      parser_.tokens_ = saved_tokens_;
      parser_.pos_ = saved_pos_;
      parser_.token_list_id_ = saved_id_;
    }
    TokenSwap(const TokenSwap&) = delete;
    TokenSwap& operator=(const TokenSwap&) = delete;

   private:
    Parser& parser_;
    TokenSeq seq_;
    TokenSeq* saved_tokens_;
    size_t saved_pos_;
    int saved_id_;
  };

  // ---- tokens ----
  const Token* tok(size_t ahead = 0) const { return tokens_->at(pos_ + ahead); }
  bool is(TokenKind kind, size_t ahead = 0) const {
    const Token* t = tok(ahead);
    return t && t->kind == kind;
  }
  // An unquoted Name with exactly this text.
  bool is_word(std::string_view text, size_t ahead = 0) const {
    const Token* t = tok(ahead);
    return t && t->kind == TokenKind::Name && !t->quoted && t->text == text;
  }
  bool is_unquoted_name(size_t ahead = 0) const {
    const Token* t = tok(ahead);
    return t && t->kind == TokenKind::Name && !t->quoted;
  }
  Parsed<void> expect(TokenKind kind, std::string_view what);
  std::string current_form() const;

  // ---- depth ----
  Parsed<void> enter();
  void leave() { --depth_; }

  // ---- query frame (parser_query.cc) ----
  Parsed<Query> query(bool allow_expr_head);
  // A joined union's stages are checked for scalar mode by `query`, which knows whether they stay
  // with it or continue the driver's pipeline.
  Parsed<Query> union_query(bool allow_expr_head, bool joined = false);
  // Where a branch stands in its query: the driver's first branch, a joined expression's first
  // branch, or a later member of a union. A fragment carrying a pipeline or a correlation
  // stands alone as the driver; one carrying a correlation cannot be joined.
  enum class BranchRole : uint8_t { Driver, Joined, Member };
  Parsed<Branch> branch(BranchRole role);
  // A parenthesised head at the current position: its length in tokens and the head.
  std::optional<std::pair<size_t, Head>> head_at(size_t ahead) const;
  bool is_axis(size_t ahead = 0) const;
  bool is_resolution_start(size_t ahead = 0) const;
  bool is_projection_start(size_t ahead = 0) const;
  bool is_nav_start(size_t ahead = 0) const;
  Parsed<void> navigation_expected() const;

  // ---- paths (parser_path.cc) ----
  Parsed<std::vector<PathElem>> path_elements(bool in_group);
  Parsed<PathElem> step();
  Parsed<PathElem> group();
  Parsed<PathElem> mark_or_push(bool in_group);
  Parsed<std::optional<std::vector<TraitClause>>> trait_selector();
  Parsed<std::vector<TraitClause>> trait_or();
  Parsed<std::vector<TraitClause>> trait_and();
  Parsed<std::vector<TraitClause>> trait_unary(bool negated);
  Parsed<Predicate> predicate();
  Parsed<std::optional<Projection>> projection();
  Parsed<Branch> rest_of_path(Head head);

  // ---- pushes, shared by paths and stages ----
  struct PushContent {
    Box<Query> query;
    Box<Expr> expr;
  };
  Parsed<PushContent> push_content(std::string_view closer);

  // ---- conditions and expressions (parser_expr.cc) ----
  Parsed<Cond> condition();
  Parsed<Cond> and_condition();
  Parsed<Cond> not_condition();
  Parsed<Cond> comparison();
  Parsed<Expr> additive();
  Parsed<Expr> multiplicative();
  Parsed<Expr> unary();
  Parsed<Expr> operand();
  Parsed<Expr> operand_body();
  Parsed<Expr> dollar_operand();
  Parsed<Expr> capsa_scope_operand(bool stepped_out);
  Parsed<Expr> at_operand();
  Parsed<Expr> paren_form();
  Parsed<Expr> value_match(Expr subject);
  Parsed<Expr> call_operand();
  Parsed<std::vector<Expr>> call_arguments();
  Parsed<Expr> interpolation(const std::vector<TextPart>& parts);
  Parsed<Expr> hole_expression(const std::string& hole);
  Parsed<std::optional<Projection>> edge_projection(std::string_view refusal);

  // ---- pipelines (parser_pipeline.cc) ----
  Parsed<void> pipeline(std::vector<Stage>& stages, bool scalar, bool in_expr);
  Parsed<Stage> per_capsa_stage(bool& scalar, bool in_expr, bool in_map);
  Parsed<Stage> whole_context_stage(bool& scalar);
  static bool projects(const Query& q);
  Parsed<void> check_scalar_navigation(const std::vector<Stage>& stages, bool scalar) const;
  Parsed<Stage> function_stage(CallPlace place);

  // ---- fragments (parser_fragment.cc) ----
  // Where an invocation stands; it decides which fragment shapes fit and how they splice.
  enum class InvokePlace { BranchHead, Walk, Group, Pipe, AggPipe, Operand };
  struct Invocation {
    std::string name;
    const FragmentEntry* entry = nullptr;
    bool bang = false;
    std::vector<std::vector<Token>> args;  // each argument's tokens
    std::optional<Token> quant;
  };
  Parsed<void> definition();
  // Reads `&name`, `!`, arguments and a quantifier at the current '&'.
  Parsed<Invocation> read_invocation(InvokePlace place);
  // Checks the invocation at the current '&' against `place` and splices its body in place of
  // the tokens from `start` (the '&', or the pipe written before it) to the invocation's end;
  // the parser then continues at `start`.
  Parsed<void> invocation(InvokePlace place, size_t start, bool in_expr,
                          BranchRole role = BranchRole::Driver);
  // At a branch head: refuses a spliced body that carries a pipeline or a correlation where it
  // cannot stand alone (a later union member, a '||' after it, a joined expression).
  Parsed<void> check_standalone(BranchRole role, bool carries_pipeline,
                                bool carries_correlation) const;
  // An invocation inside a walk or group alternative: predicate fragments refine the last of
  // `elems`, other fragments are spliced.
  Parsed<void> path_invocation(std::vector<PathElem>& elems, bool in_group);
  // The fragment table entry named by the invocation at the current '&', if any.
  const FragmentEntry* entry_at_invocation() const;
  // The predicates of the last of `elems`, which an invocation of predicates refines; refuses
  // what predicates cannot refine there.
  Parsed<std::vector<Predicate>*> refined_predicates(std::vector<PathElem>& elems,
                                                     const Invocation& inv, bool positional);
  // ---- macros (parser_fragment_macro.cc) ----
  // Expands the macro invoked at the current '&' and splices the parse of its expansion as
  // `place` requires. Inside a walk or group alternative `elems` holds the elements read so
  // far: an expansion of bracketed predicates refines the last of them.
  Parsed<void> macro_invocation(InvokePlace place, size_t start, bool in_expr,
                                std::vector<PathElem>* elems, BranchRole role = BranchRole::Driver);
  Parsed<std::vector<Token>> expand_macro(const Invocation& inv);
  Parsed<void> place_macro_expansion(const Invocation& inv, InvokePlace place, size_t start,
                                     size_t end, bool in_expr, std::vector<Token> text,
                                     BranchRole role);
  Parsed<void> place_quantified_expansion(const Invocation& inv, size_t start, size_t end,
                                          const std::vector<Token>& text);
  Parsed<void> refine_with_expansion(const Invocation& inv, std::vector<PathElem>& elems,
                                     const std::vector<Token>& text);
  // A failure while parsing the expansion `text` of macro `name`, wrapped with the expansion's
  // context at the outermost expansion only: that is what the user wrote.
  QueryError in_expansion(const std::string& name, const std::string& text, QueryError error) const;
  // Replaces tokens [start, end) of the current list with `replacement` (kept by the parser
  // until the parse ends) and moves to `start`.
  Parsed<void> splice(size_t start, size_t end, std::vector<Token> replacement);
  // Counts `count` tokens more that fragment expansion adds to the program; refuses them past
  // kMaxSplicedTokens.
  Parsed<void> add_spliced(size_t count);
  // How many expansions deep the token at `at` of the current list was spliced.
  int splice_depth(size_t at) const { return tokens_->depth(at); }

  TokenSeq program_tokens_;
  TokenSeq* tokens_;
  size_t pos_ = 0;
  // Identifies the token list being parsed (the query's, or a hole's), for the memo below.
  int token_list_id_ = 0;
  int next_token_list_id_ = 1;
  int depth_ = 0;
  // Every level of nesting also asks for room on the thread's stack, which may be too small
  // for kMaxNesting levels (a host thread with a small stack).
  base::StackGuard stack_;
  bool in_predicate_ = false;
  FragmentTable& fragments_;
  const Dataset* data_source_;
  // The bodies spliced into token lists; a deque keeps their tokens where they are.
  std::deque<std::vector<Token>> spliced_bodies_;
  size_t spliced_tokens_ = 0;  // their total size, and predicate bodies parsed in place
  int macro_depth_ = 0;
  std::string last_expansion_text_;

  // Pushes try a query first and fall back to an expression; remembering the outcome per
  // place keeps nested pushes from being parsed an exponential number of times.
  struct PushMemo {
    Parsed<PushContent> result;
    size_t end = 0;
  };
  std::map<std::tuple<int, size_t, int, bool>, PushMemo> push_memo_;
};

}  // namespace brask
