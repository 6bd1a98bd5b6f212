#pragma once
// A pre-order walk over every node of a syntax tree. A visitor overrides the hooks it needs;
// each hook sees a node before its children. Used for whole-tree questions such as "does this
// tree hold a shell stage" or "which joined expressions does this predicate reference".

#include <vector>

#include "brask/src/syntax/ast.h"

namespace brask {

class AstVisitor {
 public:
  virtual ~AstVisitor() = default;
  // Returning false skips the query's children (its joined expressions, branches and stages).
  virtual bool on_query(const Query&) { return true; }
  virtual void on_stage(const Stage&) {}
  virtual void on_expr(const Expr&) {}
  virtual void on_cond(const Cond&) {}
  virtual void on_predicate(const Predicate&) {}
  virtual void on_step(const Step&) {}
};

void walk(const Query& query, AstVisitor& visitor);
void walk(const Branch& branch, AstVisitor& visitor);
void walk(const std::vector<PathElem>& steps, AstVisitor& visitor);
void walk(const PathElem& elem, AstVisitor& visitor);
void walk(const Predicate& predicate, AstVisitor& visitor);
void walk(const Cond& cond, AstVisitor& visitor);
void walk(const Expr& expr, AstVisitor& visitor);
void walk(const Stage& stage, AstVisitor& visitor);

}  // namespace brask
