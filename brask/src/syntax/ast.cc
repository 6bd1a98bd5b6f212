#include "brask/src/syntax/ast.h"

#include "base/src/overloaded.h"
#include "brask/src/syntax/ast_walk.h"

namespace brask {

using base::Overloaded;

std::string_view kind_word(const PathElem& elem) {
  return std::visit(Overloaded{
                        [](const Step&) { return std::string_view("step"); },
                        [](const Group&) { return std::string_view("group"); },
                        [](const Push& p) {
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
                          return t.expr.has_value() ? kind_word(*t.expr)
                                                    : std::string_view("literal");
                        },
                    },
                    cond.node);
}

std::string_view kind_word(const Expr& expr) {
  static constexpr std::string_view kWords[] = {
      "path",    "literal", "arith",   "neg",    "parens", "recall",  "topic",
      "ordinal", "param",   "capture", "outer",  "edge",   "capsae",  "piped",
      "now",     "cond",    "edges",   "interp", "match",  "context", "range",
  };
  static_assert(std::size(kWords) == std::variant_size_v<decltype(Expr::node)>);
  return kWords[expr.node.index()];
}

std::string_view kind_word(const Stage& stage) {
  static constexpr std::string_view kWords[] = {
      "func",   "push",   "subcontext", "expr",   "expr-push", "agg",
      "select", "filter", "recall",     "spread", "nav",       "map",
  };
  static_assert(std::size(kWords) == std::variant_size_v<decltype(Stage::node)>);
  return kWords[stage.node.index()];
}

bool is_single_hop(Axis axis) {
  return axis == Axis::Child || axis == Axis::Parent || axis == Axis::NextSibling ||
         axis == Axis::PreviousSibling || axis == Axis::Out || axis == Axis::In;
}

std::string_view axis_spelling(Axis axis) {
  static constexpr std::string_view kSpellings[] = {
      "/", "//", "\\", "\\\\", ">", "<", ">>", "<<", "->", "<-", "--", "-->", "<--",
  };
  return kSpellings[static_cast<int>(axis)];
}

std::string_view matcher_kind_word(MatcherKind kind) {
  static constexpr std::string_view kWords[] = {"name", "glob", "regex", "any", "dot"};
  return kWords[static_cast<int>(kind)];
}

std::string_view projection_kind_word(ProjectionKind kind) {
  static constexpr std::string_view kWords[] = {"key", "core", "adapter"};
  return kWords[static_cast<int>(kind)];
}

// ---- walk -----------------------------------------------------------------------------------

namespace {

// Children of hand-built trees may be empty; there is nothing to walk then.
template <class T>
void walk(const Box<T>& box, AstVisitor& v) {
  if (box.has_value()) walk(*box, v);
}

}  // namespace

void walk(const Query& query, AstVisitor& v) {
  if (!v.on_query(query)) return;
  for (const Query& joined : query.correlations) walk(joined, v);
  for (const Branch& branch : query.branches) walk(branch, v);
  for (const Stage& stage : query.pipeline) walk(stage, v);
}

void walk(const Branch& branch, AstVisitor& v) { walk(branch.steps, v); }

void walk(const std::vector<PathElem>& steps, AstVisitor& v) {
  for (const PathElem& elem : steps) walk(elem, v);
}

void walk(const PathElem& elem, AstVisitor& v) {
  std::visit(Overloaded{
                 [&](const Step& s) {
                   v.on_step(s);
                   for (const Predicate& p : s.predicates) walk(p, v);
                 },
                 [&](const Group& g) {
                   for (const auto& alt : g.alternatives) walk(alt, v);
                   for (const Predicate& p : g.predicates) walk(p, v);
                 },
                 [&](const Push& p) {
                   if (p.expr.has_value()) walk(p.expr, v);
                   if (p.query.has_value()) walk(p.query, v);
                 },
                 [&](const Mark&) {},
             },
             elem.node);
}

void walk(const Predicate& predicate, AstVisitor& v) {
  v.on_predicate(predicate);
  if (const auto* c = std::get_if<CondPredicate>(&predicate.node)) walk(c->cond, v);
}

void walk(const Cond& cond, AstVisitor& v) {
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
                     if (part.expr.has_value()) walk(part.expr, v);
                   }
                 },
                 [&](const MatchExpr& e) {
                   walk(e.subject, v);
                   for (const MatchArm& arm : e.arms) {
                     if (arm.key.has_value()) walk(arm.key, v);
                     walk(arm.result, v);
                   }
                   walk(e.otherwise, v);
                 },
                 [&](const ContextExpr& e) { walk(e.steps, v); },
                 [](const auto&) {},
             },
             expr.node);
}

void walk(const Stage& stage, AstVisitor& v) {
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
                 [](const auto&) {},
             },
             stage.node);
}

namespace {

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

}  // namespace

Cond or_chain(Cond left, Cond right) { return chain<OrCond>(std::move(left), std::move(right)); }
Cond and_chain(Cond left, Cond right) { return chain<AndCond>(std::move(left), std::move(right)); }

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

bool contains_shell_stage(const Query& query) {
  struct Finder : AstVisitor {
    bool found = false;
    void on_stage(const Stage& stage) override {
      if (const auto* f = std::get_if<FuncStage>(&stage.node); f && f->name == "sh") found = true;
    }
  } finder;
  walk(query, finder);
  return finder.found;
}

}  // namespace brask
