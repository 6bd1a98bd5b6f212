/*
 * Gives the language's names for node kinds and the printed spellings of axes, matchers and
 * projections. It also holds a pre-order walk that drives an AstVisitor over a query tree, helpers
 * that build flat `||`, `&&` and arithmetic chains, and a scan that finds join references. The
 * walk calls the visitor on a node before it walks that node's children. The return value of
 * `on_query` decides whether a nested query is entered at all. The join-reference scan uses that
 * to stay out of nested queries and to collect `$*` and outer references from everything else.
 */
#include "brask/src/syntax/ast.h"

#include <algorithm>

#include "base/src/overloaded.h"
#include "brask/src/syntax/ast_walk.h"

namespace brask {

using base::Overloaded;

const Branch& branch_of(const PathExpr& path) { return path.branch; }

const Branch& branch_of(const NavStage& nav) {
  // A function-local static, so the returned reference stays valid for the whole program;
  // returning a default-built Branch by value through a reference would dangle.
  static const Branch kEmpty;
  return nav.branch.has_value() ? *nav.branch : kEmpty;
}

std::string_view kind_word(const PathElem& elem) {
  return std::visit(Overloaded{
                        [](const Step&) { return std::string_view("step"); },
                        [](const Group&) { return std::string_view("group"); },
                        [](const Push& p) {
                          // The kind is decided only by whether `query` is set, so a push with
                          // neither an expression nor a query still reads as "expr-push".
                          return std::string_view(p.is_subcontext() ? "subcontext" : "expr-push");
                        },
                        [](const Mark&) { return std::string_view("mark"); },
                    },
                    elem.node);
}

std::string_view kind_word(const Cond& cond) {
  return std::visit(Overloaded{
                        [](const OrCond&) { return std::string_view("or"); },
                        [](const AndCond&) { return std::string_view("and"); },
                        [](const NotCond&) { return std::string_view("not"); },
                        [](const CompareCond&) { return std::string_view("compare"); },
                        [](const TruthCond& t) {
                          // A truth condition takes the word of the expression it tests, e.g. a
                          // path test reads "path"; only an empty one reads "literal".
                          return t.expr.has_value() ? kind_word(*t.expr)
                                                    : std::string_view("literal");
                        },
                    },
                    cond.node);
}

std::string_view kind_word(const Expr& expr) {
  return std::visit(Overloaded{
                        [](const PathExpr&) { return std::string_view("path"); },
                        [](const LiteralExpr&) { return std::string_view("literal"); },
                        [](const ArithExpr&) { return std::string_view("arith"); },
                        [](const NegExpr&) { return std::string_view("neg"); },
                        [](const ParensExpr&) { return std::string_view("parens"); },
                        [](const RecallExpr&) { return std::string_view("recall"); },
                        [](const TopicExpr&) { return std::string_view("topic"); },
                        [](const OrdinalExpr&) { return std::string_view("ordinal"); },
                        [](const ParamExpr&) { return std::string_view("param"); },
                        [](const CaptureExpr&) { return std::string_view("capture"); },
                        [](const OuterExpr&) { return std::string_view("outer"); },
                        [](const EdgeExpr&) { return std::string_view("edge"); },
                        [](const CapsaeExpr&) { return std::string_view("capsae"); },
                        [](const PipedExpr&) { return std::string_view("piped"); },
                        [](const NowExpr&) { return std::string_view("now"); },
                        [](const CondExpr&) { return std::string_view("cond"); },
                        [](const EdgesExpr&) { return std::string_view("edges"); },
                        [](const InterpExpr&) { return std::string_view("interp"); },
                        [](const MatchExpr&) { return std::string_view("match"); },
                        [](const ContextExpr&) { return std::string_view("context"); },
                        [](const RangeExpr&) { return std::string_view("range"); },
                    },
                    expr.node);
}

std::string_view kind_word(const Stage& stage) {
  return std::visit(Overloaded{
                        [](const FuncStage&) { return std::string_view("func"); },
                        [](const PushStage&) { return std::string_view("push"); },
                        [](const SubcontextStage&) { return std::string_view("subcontext"); },
                        [](const ExprStage&) { return std::string_view("expr"); },
                        [](const ExprPushStage&) { return std::string_view("expr-push"); },
                        [](const AggStage&) { return std::string_view("agg"); },
                        [](const SelectStage&) { return std::string_view("select"); },
                        [](const FilterStage&) { return std::string_view("filter"); },
                        [](const RecallStage&) { return std::string_view("recall"); },
                        [](const SpreadStage&) { return std::string_view("spread"); },
                        [](const NavStage&) { return std::string_view("nav"); },
                        [](const MapStage&) { return std::string_view("map"); },
                    },
                    stage.node);
}

// Six axes qualify. The ranged axes (`//`, two backslashes, `>>`, `<<`) and `--`, `-->`, `<--`
// return false.
bool is_single_hop(Axis axis) {
  return axis == Axis::Child || axis == Axis::Parent || axis == Axis::NextSibling ||
         axis == Axis::PreviousSibling || axis == Axis::Out || axis == Axis::In;
}

std::string_view axis_spelling(Axis axis) {
  // Indexed by the Axis value, so the table must keep the enumerator order of Axis and grow with
  // it. For example, Axis::Out is 8 and reads "->", and Axis::ReverseResolve is 12 and reads
  // "<--".
  static constexpr std::string_view kSpellings[] = {
      "/", "//", "\\", "\\\\", ">", "<", ">>", "<<", "->", "<-", "--", "-->", "<--",
  };
  return kSpellings[static_cast<int>(axis)];
}

std::string_view matcher_kind_word(MatcherKind kind) {
  // Same order as MatcherKind: Name=0 "name" through Dot=4 "dot"; a new kind needs its word at the
  // matching position.
  static constexpr std::string_view kWords[] = {"name", "glob", "regex", "any", "dot"};
  return kWords[static_cast<int>(kind)];
}

std::string_view projection_kind_word(ProjectionKind kind) {
  // Same order as ProjectionKind: Key=0, Core=1, Adapter=2.
  static constexpr std::string_view kWords[] = {"key", "core", "adapter"};
  return kWords[static_cast<int>(kind)];
}

// ---- walk -----------------------------------------------------------------------------------

namespace {

// Children of hand-built trees may be empty; there is nothing to walk then.
template <class T>
void walk(const Box<T>& box, AstVisitor& v) {
  // Unwraps a box and forwards to the overload for its pointee, so every `walk(box, v)` below
  // tolerates empty children.
  if (box.has_value()) walk(*box, v);
}

}  // namespace

void walk(const Query& query, AstVisitor& v) {
  // Returning false skips the whole query: its correlations, branches and pipeline are all left
  // unvisited. Otherwise they are visited in that order.
  if (!v.on_query(query)) return;
  for (const Query& joined : query.correlations) walk(joined, v);
  for (const Branch& branch : query.branches) walk(branch, v);
  for (const Stage& stage : query.pipeline) walk(stage, v);
}

// The head and projection hold no subtrees, so only the steps are walked.
void walk(const Branch& branch, AstVisitor& v) { walk(branch.steps, v); }

void walk(const std::vector<PathElem>& steps, AstVisitor& v) {
  for (const PathElem& elem : steps) walk(elem, v);
}

void walk(const PathElem& elem, AstVisitor& v) {
  std::visit(Overloaded{
                 [&](const Step& s) {
                   // Only steps get a callback of their own; groups, pushes and marks are visible
                   // to a visitor only through their children. The step's predicates follow its
                   // callback.
                   v.on_step(s);
                   for (const Predicate& p : s.predicates) walk(p, v);
                 },
                 [&](const Group& g) {
                   // Every alternative is walked in full before the group's predicates.
                   for (const auto& alt : g.alternatives) walk(alt, v);
                   for (const Predicate& p : g.predicates) walk(p, v);
                 },
                 [&](const Push& p) {
                   if (p.expr.has_value()) walk(p.expr, v);
                   // A subcontext's query goes through `on_query`, so a visitor that refuses
                   // queries stops here.
                   if (p.query.has_value()) walk(p.query, v);
                 },
                 [&](const Mark&) {},
             },
             elem.node);
}

void walk(const Predicate& predicate, AstVisitor& v) {
  // The predicate callback comes first. Index and range predicates have no children, so for them
  // this callback is all a visitor sees.
  v.on_predicate(predicate);
  std::visit(Overloaded{
                 [&](const CondPredicate& p) { walk(p.cond, v); },
                 [](const IndexPredicate&) {},
                 [](const RangePredicate&) {},
             },
             predicate.node);
}

void walk(const Cond& cond, AstVisitor& v) {
  // Pre-order: the chain node is reported before its operands, which then follow left to right.
  v.on_cond(cond);
  std::visit(Overloaded{
                 [&](const OrCond& c) {
                   for (const Cond& operand : c.operands) walk(operand, v);
                 },
                 [&](const AndCond& c) {
                   for (const Cond& operand : c.operands) walk(operand, v);
                 },
                 [&](const NotCond& c) { walk(c.operand, v); },
                 [&](const CompareCond& c) {
                   // The left operand is walked before the right, matching source order.
                   walk(c.left, v);
                   walk(c.right, v);
                 },
                 [&](const TruthCond& c) { walk(c.expr, v); },
             },
             cond.node);
}

void walk(const Expr& expr, AstVisitor& v) {
  v.on_expr(expr);
  std::visit(Overloaded{
                 [&](const PathExpr& e) { walk(e.branch, v); },
                 [&](const ArithExpr& e) {
                   for (const Expr& operand : e.operands) walk(operand, v);
                 },
                 [&](const NegExpr& e) { walk(e.operand, v); },
                 [&](const ParensExpr& e) { walk(e.cond, v); },
                 [&](const OuterExpr& e) { walk(e.inner, v); },
                 [&](const PipedExpr& e) {
                   walk(e.expr, v);
                   for (const Stage& s : e.stages) walk(s, v);
                 },
                 [&](const CondExpr& e) {
                   walk(e.cond, v);
                   walk(e.then, v);
                   walk(e.otherwise, v);
                 },
                 [&](const InterpExpr& e) {
                   for (const InterpPart& part : e.parts) {
                     // Plain-text parts carry no expression and are skipped.
                     if (part.expr.has_value()) walk(part.expr, v);
                   }
                 },
                 [&](const MatchExpr& e) {
                   walk(e.subject, v);
                   for (const MatchArm& arm : e.arms) {
                     // A regex arm has no key expression, so only its result is walked.
                     if (arm.key.has_value()) walk(arm.key, v);
                     walk(arm.result, v);
                   }
                   // The fallback result comes after all arms.
                   walk(e.otherwise, v);
                 },
                 [&](const ContextExpr& e) { walk(e.steps, v); },
                 // Leaves: none holds an expression, condition, path or query.
                 [](const LiteralExpr&) {},
                 [](const RecallExpr&) {},
                 [](const TopicExpr&) {},
                 [](const OrdinalExpr&) {},
                 [](const ParamExpr&) {},
                 [](const CaptureExpr&) {},
                 [](const EdgeExpr&) {},
                 [](const CapsaeExpr&) {},
                 [](const NowExpr&) {},
                 [](const EdgesExpr&) {},
                 [](const RangeExpr&) {},
             },
             expr.node);
}

void walk(const Stage& stage, AstVisitor& v) {
  // The stage is reported before its arguments, condition, branch or inner stage.
  v.on_stage(stage);
  std::visit(Overloaded{
                 [&](const FuncStage& s) {
                   for (const Expr& e : s.args) walk(e, v);
                 },
                 [&](const AggStage& s) {
                   for (const Expr& e : s.args) walk(e, v);
                 },
                 [&](const SubcontextStage& s) { walk(s.query, v); },
                 [&](const ExprStage& s) { walk(s.expr, v); },
                 [&](const ExprPushStage& s) { walk(s.expr, v); },
                 [&](const SelectStage& s) { walk(s.predicate, v); },
                 [&](const FilterStage& s) { walk(s.cond, v); },
                 [&](const NavStage& s) { walk(s.branch, v); },
                 [&](const MapStage& s) { walk(s.inner, v); },
                 // Leaves: none holds an expression, condition, path or query.
                 [](const PushStage&) {},
                 [](const RecallStage&) {},
                 [](const SpreadStage&) {},
             },
             stage.node);
}

namespace {

// Appends to `left` when it is already a chain of this kind, so parsing `a || b || c` left to
// right yields one OrCond with three operands. For example, or_chain(Or{a,b}, c) gives Or{a,b,c},
// and or_chain(And{a,b}, c) gives Or{And{a,b}, c}. `right` is never flattened, which keeps `a ||
// (b || c)` distinct from the left-nested form.
template <class Chain>
Cond chain(Cond left, Cond right) {
  if (auto* c = std::get_if<Chain>(&left.node)) {
    c->operands.push_back(std::move(right));
    return left;
  }
  Chain c;
  c.operands.reserve(2);
  c.operands.push_back(std::move(left));
  c.operands.push_back(std::move(right));
  return Cond{std::move(c)};
}

// Accumulates across every node it is shown. A ContextExpr sets `any_context` and raises `highest`
// to its index; an OuterExpr sets `outer`.
struct JoinReferenceFinder : AstVisitor {
  JoinReferences refs;
  void on_expr(const Expr& expr) override {
    if (const auto* c = std::get_if<ContextExpr>(&expr.node)) {
      refs.any_context = true;
      // A bare `$*` has no index and leaves `highest` alone; `$*2` and then `$*5` give 5.
      if (c->index) refs.highest = std::max(refs.highest, *c->index);
    }
    // Only the flag is set here; the walk still descends into the outer expression's inner operand
    // afterwards.
    if (std::holds_alternative<OuterExpr>(expr.node)) refs.outer = true;
  }
  // Refusing every query keeps references inside subcontexts and correlations from counting for
  // the enclosing node.
  bool on_query(const Query&) override { return false; }
};

template <class Node>
JoinReferences find_join_references(const Node& node) {
  JoinReferenceFinder finder;
  walk(node, finder);
  return finder.refs;
}

}  // namespace

Cond or_chain(Cond left, Cond right) { return chain<OrCond>(std::move(left), std::move(right)); }
Cond and_chain(Cond left, Cond right) { return chain<AndCond>(std::move(left), std::move(right)); }

// `ops` grows in step with `operands`, keeping ops.size() == operands.size() - 1. For example,
// arith_chain(a, +, b) gives operands [a, b] and ops [+]; adding (*, c) then gives [a, b, c] and
// [+, *].
Expr arith_chain(Expr left, ArithOp op, Expr right) {
  if (auto* a = std::get_if<ArithExpr>(&left.node)) {
    a->ops.push_back(op);
    a->operands.push_back(std::move(right));
    return left;
  }
  ArithExpr a;
  a.operands.reserve(2);
  a.operands.push_back(std::move(left));
  a.operands.push_back(std::move(right));
  a.ops.push_back(op);
  return Expr{std::move(a)};
}

// Each overload runs a fresh finder over one node and its subtree, stopping at nested queries.
JoinReferences join_references(const Branch& branch) { return find_join_references(branch); }
JoinReferences join_references(const PathElem& elem) { return find_join_references(elem); }
JoinReferences join_references(const Predicate& predicate) {
  return find_join_references(predicate);
}

// One finder is shared by all stages, so the result merges their references; an empty list yields
// a default-built JoinReferences.
JoinReferences join_references(const std::vector<Stage>& stages) {
  JoinReferenceFinder finder;
  for (const Stage& stage : stages) walk(stage, finder);
  return finder.refs;
}

}  // namespace brask
