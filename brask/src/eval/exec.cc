#include "brask/src/eval/exec.h"

#include "brask/src/eval/exec_impl.h"
#include "brask/src/syntax/ast_walk.h"

namespace brask {
namespace exec_detail {
namespace {

class JoinReferenceFinder : public AstVisitor {
 public:
  bool found = false;
  void on_expr(const Expr& e) override {
    if (std::holds_alternative<OuterExpr>(e.node)) found = true;
    if (const auto* c = std::get_if<ContextExpr>(&e.node); c && c->index) found = true;
  }
};

}  // namespace

bool references_join(const Expr& e) {
  JoinReferenceFinder f;
  walk(e, f);
  return f.found;
}

bool references_join(const Cond& c) {
  JoinReferenceFinder f;
  walk(c, f);
  return f.found;
}

}  // namespace exec_detail

std::expected<QueryResult, EvalError> evaluate(const Dataset& dataset, const Query& query) {
  Evaluator<Dataset> evaluator(dataset);
  return evaluator.run(query);
}

}  // namespace brask
