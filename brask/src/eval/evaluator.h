#pragma once
// The evaluator as a template over the dataset type: the arbor is served by direct calls (a
// final class), any other dataset through `const Dataset&`. Only `run` is public. The members
// are defined by concern in the evaluator_*.h headers, which evaluator_impl.h gathers; include
// that only where the evaluator is instantiated (exec.cc for `Dataset`, the host for its arbor).
// Everyone else includes this header and calls `run` on an instantiation made elsewhere.
//
// Recursion follows the syntax tree, whose nesting the parser limits; nothing here recurses on
// data (subtrees are walked with explicit stacks).

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/src/stack.h"
#include "brask/src/eval/contexts.h"
#include "brask/src/eval/dataset.h"
#include "brask/src/eval/exec.h"
#include "brask/src/function/catalog.h"
#include "brask/src/syntax/ast.h"
#include "brask/src/value/regex.h"
#include "brask/src/value/sort_key.h"
#include "brask/src/value/value.h"

namespace brask {

template <class DS>
class Evaluator {
 public:
  explicit Evaluator(const DS& ds) : ds_(ds) {}

  // Evaluates `query` from the dataset's root with no outer scope. A limit the query reaches
  // is its error, as is a shell stage whose writer could not start.
  std::expected<QueryResult, EvalError> run(const Query& query);

 private:
  using Scope = exec_detail::Scope;
  using PathState = exec_detail::PathState;
  using Candidate = exec_detail::Candidate;
  using Context = exec_detail::Context;
  using JoinedContext = exec_detail::JoinedContext;
  using NamedField = exec_detail::NamedField;

  // ---- limits ----
  // Asked where evaluation recurses along the syntax tree: the parser bounds the nesting, but
  // the host thread's stack may be too small even for that.
  void need_stack() const {
    if (!stack_.room())
      throw exec_detail::LimitReached{"query nested too deeply for the stack of this thread"};
  }

  // Path states: a walk that creates more than kMaxPathStates stops the query.
  void count_states(uint64_t n) {
    walk_states_ += n;
    if (walk_states_ > kMaxPathStates) {
      throw exec_detail::LimitReached{exec_detail::limit_message(kMaxPathStates, "path states")};
    }
  }

  // Join candidates: the nodes the query tries in the slots of its joins, all drivers together.
  void count_join_candidates(uint64_t n) {
    join_candidates_ += n;
    if (join_candidates_ > kMaxJoinCandidates) {
      throw exec_detail::LimitReached{
          exec_detail::limit_message(kMaxJoinCandidates, "join candidates")};
    }
  }

  // Window items: the items the query's windows hold, all windows together.
  void count_window_items(uint64_t n) {
    window_items_ += n;
    if (window_items_ > kMaxWindowItems) {
      throw exec_detail::LimitReached{exec_detail::limit_message(kMaxWindowItems, "window items")};
    }
  }

  // ---- queries (evaluator_queries.h) ----
  Context eval_query(const Query& q, NodeId start, const Scope* outer);
  Value subquery_value(const Query& q, NodeId start, const Scope* outer);

  // ---- joins (evaluator_queries.h) ----
  JoinedContext prepare_join(const Query& joined, NodeId start);
  std::vector<Capsa> apply_joins(std::vector<Capsa> driver, const std::vector<JoinedContext>& joins,
                                 const Scope* outer);
  bool assign_slots(const std::vector<JoinedContext>& joins, std::vector<JoinSlot>& slots,
                    std::vector<size_t>& next, const Scope& driver_scope);

  // ---- navigation (evaluator_navigation.h) ----
  std::vector<PathState> walk_branch(const Branch& b, NodeId start,
                                     std::span<const MarkEntry> start_marks,
                                     std::span<const Register> bindings, const Scope& scope);
  std::vector<PathState> apply_element(const PathElem& e, std::vector<PathState> frontier,
                                       const Scope& scope, bool in_group);
  // The states one step reaches from `st`, appended to `out` (not merged).
  void step_states(const Step& step, const PathState& st, const Scope& scope, bool in_group,
                   std::vector<PathState>& out);
  std::vector<PathState> apply_group(const Group& g, std::vector<PathState> incoming,
                                     const Scope& scope);

  // ---- hops (evaluator_navigation.h) ----
  bool matcher_accepts(const Matcher& m, std::optional<std::string_view> name);
  bool traits_hold(const Step& s, NodeId node);
  bool node_shape_ok(const Step& s, NodeId node);
  bool node_test(const Step& s, NodeId node);
  std::vector<Candidate> hop(const Step& s, NodeId origin, const Scope& scope,
                             const std::vector<NodeId>* visited);

  // ---- projections (evaluator_navigation.h) ----
  Value project(const Projection& p, NodeId node);
  Value edge_value(const ArrivedEdge& e, const std::optional<Projection>& p);

  // ---- expressions (evaluator_expressions.h) ----
  Value first_value(const Expr& e, const Scope& s);
  std::vector<Value> eval(const Expr& e, const Scope& s);
  std::vector<Value> eval_node(const PathExpr& p, const Scope& s);
  // The values of a path operand's branch: one per distinct node reached, its projection or true.
  std::vector<Value> eval_branch(const Branch& branch, const Scope& s);
  std::vector<Value> eval_node(const LiteralExpr& l, const Scope&);
  std::vector<Value> eval_node(const ArithExpr& a, const Scope& s);
  std::vector<Value> eval_node(const NegExpr& n, const Scope& s);
  std::vector<Value> eval_node(const ParensExpr& p, const Scope& s);
  std::vector<Value> eval_node(const RecallExpr& r, const Scope& s);
  std::vector<Value> eval_node(const TopicExpr&, const Scope& s);
  std::vector<Value> eval_node(const OrdinalExpr&, const Scope& s);
  std::vector<Value> eval_node(const ParamExpr&, const Scope&);
  std::vector<Value> eval_node(const CaptureExpr& c, const Scope& s);
  std::vector<Value> eval_node(const OuterExpr& o, const Scope& s);
  std::vector<Value> eval_node(const EdgeExpr& e, const Scope& s);
  std::vector<Value> eval_node(const CapsaeExpr& c, const Scope& s);
  std::vector<Value> eval_node(const PipedExpr& p, const Scope& s);
  std::vector<Value> eval_node(const NowExpr&, const Scope&);
  std::vector<Value> eval_node(const CondExpr& c, const Scope& s);
  std::vector<Value> eval_node(const EdgesExpr& e, const Scope& s);
  std::vector<Value> eval_node(const InterpExpr& in, const Scope& s);
  std::vector<Value> eval_node(const MatchExpr& m, const Scope& s);
  std::vector<Value> eval_node(const ContextExpr& c, const Scope& s);
  std::vector<Value> eval_node(const RangeExpr&, const Scope&);

  // ---- conditions (evaluator_expressions.h) ----
  bool eval_cond(const Cond& c, const Scope& s);
  std::optional<std::vector<std::string>> captures_of(const Cond& c, const Scope& s);

  // ---- stages (evaluator_stages.h) ----
  Value capsa_value(const Capsa& c);
  std::vector<Capsa> run_stage(const Stage& st, std::vector<Capsa> in, const Scope* outer,
                               bool in_expression);
  template <class F>
  std::vector<Capsa> per_capsa(std::vector<Capsa>& in, const Scope* outer, F&& f);
  std::vector<Capsa> stage(const PushStage& p, std::vector<Capsa> in, const Scope*, bool);
  std::vector<Capsa> stage(const ExprPushStage& p, std::vector<Capsa> in, const Scope* outer, bool);
  std::vector<Capsa> stage(const SubcontextStage& p, std::vector<Capsa> in, const Scope* outer,
                           bool);
  std::vector<Capsa> stage(const ExprStage& p, std::vector<Capsa> in, const Scope* outer, bool);
  std::vector<Capsa> stage(const RecallStage& p, std::vector<Capsa> in, const Scope*, bool);
  std::vector<Capsa> stage(const FilterStage& p, std::vector<Capsa> in, const Scope* outer, bool);
  std::vector<Capsa> stage(const SelectStage& p, std::vector<Capsa> in, const Scope*,
                           bool in_expression);
  std::vector<Capsa> stage(const SpreadStage& p, std::vector<Capsa> in, const Scope*, bool);
  std::vector<Capsa> stage(const NavStage& p, std::vector<Capsa> in, const Scope* outer, bool);
  std::vector<Capsa> stage(const MapStage& p, std::vector<Capsa> in, const Scope* outer,
                           bool in_expression);
  std::vector<Capsa> stage(const FuncStage& f, std::vector<Capsa> in, const Scope* outer, bool);
  std::vector<Capsa> stage(const AggStage& a, std::vector<Capsa> in, const Scope* outer,
                           bool in_expression);

  // ---- context aggregates (evaluator_aggregates.h) ----
  std::vector<SortKey> key_list(std::span<const Expr> keys, const Scope& s);
  std::vector<Capsa> reshape(const BuiltinFunction& row, std::span<const Expr> args,
                             std::vector<Capsa> in, const Scope* outer);
  std::vector<Capsa> by_keys(Reshaper reshaper, std::span<const Expr> args, std::vector<Capsa> in,
                             const Scope* outer);
  std::vector<Capsa> group(std::span<const Expr> args, std::vector<Capsa> in, const Scope* outer);
  Record fields(std::span<const Expr> args, const Scope& s);
  std::vector<Capsa> partitioned(Reshaper reshaper, std::span<const Expr> args,
                                 std::vector<Capsa> in, const Scope* outer);

  // ---- node conversions and the shell stage (evaluator_nodes.h) ----
  Value node_value(NodeId root);
  void append_node_xml(std::string& out, NodeId root);
  Value shell(const FuncStage& f, const Capsa& c, const Scope& s);
  const DS& ds_;
  RegexCache regex_;
  std::optional<EvalError> failure_;
  base::StackGuard stack_;
  uint64_t walk_states_ = 0;  // path states the current walk has created
  uint64_t join_candidates_ = 0;
  uint64_t window_items_ = 0;
};

}  // namespace brask
