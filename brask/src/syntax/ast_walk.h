#pragma once
// A pre-order walk over every node of a syntax tree. A visitor overrides the hooks it needs;
// each hook sees a node before its children. Used for whole-tree questions such as "does this
// tree hold a shell stage" or "which joined expressions does this predicate reference".

#include <cstdint>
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

// What a subtree references of a join (A <=> B <=> C): joined contexts (`$*k`, and `$*` without
// a number) and the driver's capsa (`$$`). A query nested in the subtree (a push's or a
// subcontext's) is a query of its own, with its own joins, and is not looked into. This is the
// one definition of a join condition: the parser's checks place them by it and the evaluator
// takes them out of a joined expression by it.
struct JoinReferences {
  bool any_context = false;  // some `$*k` or `$*`
  uint64_t highest = 0;      // the highest k of a `$*k`, 0 when none
  bool outer = false;        // some `$$`
  // A predicate that references the join at all is a join condition.
  [[nodiscard]] bool any() const { return any_context || outer; }
};

[[nodiscard]] JoinReferences join_references(const Branch& branch);
[[nodiscard]] JoinReferences join_references(const PathElem& elem);
[[nodiscard]] JoinReferences join_references(const Predicate& predicate);
[[nodiscard]] JoinReferences join_references(const std::vector<Stage>& stages);

}  // namespace brask
