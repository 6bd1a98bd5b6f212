/*
 * Computes the value sequence of each expression kind, and the truth of conditions, within a
 * Scope. eval checks the stack and polls for an interrupt, then dispatches on the expression's
 * variant to an eval_node overload. Most overloads yield one value, while path, pipe, outer,
 * conditional, match and context expressions can yield several or none. eval_cond peels negations,
 * short-circuits or and and, and counts a comparison or truth test as holding when any value, or
 * any pair of values, does. captures_of finds the regex groups of the first match comparison it
 * reaches in a condition tree.
 */
#pragma once
// Evaluator members, expressions and conditions: the value of each expression kind in a scope.
// Included only through evaluator_impl.h.

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/src/interrupt.h"
#include "brask/src/eval/evaluator.h"
#include "brask/src/function/functions.h"

namespace brask {

template <class DS>
inline Value Evaluator<DS>::first_value(const Expr& e, const Scope& s) {
  // Only the head of the sequence is kept; an empty sequence gives a default Value.
  auto seq = eval(e, s);
  return seq.empty() ? Value() : std::move(seq.front());
}

template <class DS>
inline std::vector<Value> Evaluator<DS>::eval(const Expr& e, const Scope& s) {
  // Both calls run at every nested evaluation, so they see each level of recursion through eval.
  need_stack();
  base::poll_interrupt();
  return std::visit([&](const auto& node) { return eval_node(node, s); }, e.node);
}

template <class DS>
inline std::vector<Value> Evaluator<DS>::eval_node(const PathExpr& p, const Scope& s) {
  return eval_branch(branch_of(p), s);
}

template <class DS>
inline std::vector<Value> Evaluator<DS>::eval_branch(const Branch& branch, const Scope& s) {
  std::vector<Value> out;
  // Path states that reach one node by different routes give one value: only the first arrival at
  // each node, in walk order, counts.
  std::unordered_set<NodeId> seen;
  for (const PathState& st : walk_branch(branch, s.node, s.marks, s.registers, s)) {
    if (!seen.insert(st.node).second) continue;
    // Without a projection, each distinct node reached contributes true, so a path that reaches
    // nothing yields an empty sequence.
    out.push_back(branch.projection ? project(*branch.projection, st.node) : Value::of_bool(true));
  }
  return out;
}

template <class DS>
inline std::vector<Value> Evaluator<DS>::eval_node(const LiteralExpr& l, const Scope&) {
  return exec_detail::one(l.value);
}

template <class DS>
inline std::vector<Value> Evaluator<DS>::eval_node(const ArithExpr& a, const Scope& s) {
  const auto operand = [&](const Expr& e) {
    Value v = first_value(e, s);
    // Only operands written as literals go through coerce_literal_text; computed operands are used
    // as they are.
    return std::holds_alternative<LiteralExpr>(e.node) ? coerce_literal_text(v) : v;
  };
  // The chain is evaluated link by link from the left, as its nested two-operand form is.
  if (a.operands.empty()) return exec_detail::one(Value());
  Value left = operand(a.operands[0]);
  // The loop ends when operands or operators run out; operands a, b, c with operators - and -
  // compute (a - b) - c.
  for (size_t i = 1; i < a.operands.size() && i - 1 < a.ops.size(); ++i) {
    Value right = operand(a.operands[i]);
    left = arith(a.ops[i - 1], left, right);
  }
  return exec_detail::one(std::move(left));
}

template <class DS>
inline std::vector<Value> Evaluator<DS>::eval_node(const NegExpr& n, const Scope& s) {
  return exec_detail::one(negate(first_value(*n.operand, s)));
}

template <class DS>
inline std::vector<Value> Evaluator<DS>::eval_node(const ParensExpr& p, const Scope& s) {
  return exec_detail::one(Value::of_bool(eval_cond(*p.cond, s)));
}

template <class DS>
inline std::vector<Value> Evaluator<DS>::eval_node(const RecallExpr& r, const Scope& s) {
  return exec_detail::one(exec_detail::recall(r.recall, s.registers));
}

template <class DS>
inline std::vector<Value> Evaluator<DS>::eval_node(const TopicExpr&, const Scope& s) {
  // A scope without a topic gives a default Value, as does a scope without an ordinal below.
  return exec_detail::one(s.topic ? *s.topic : Value());
}

template <class DS>
inline std::vector<Value> Evaluator<DS>::eval_node(const OrdinalExpr&, const Scope& s) {
  return exec_detail::one(s.ordinal ? Value::of_int(*s.ordinal) : Value());
}

template <class DS>
inline std::vector<Value> Evaluator<DS>::eval_node(const ParamExpr&, const Scope&) {
  // A parameter expression yields a default Value here.
  return exec_detail::one(Value());
}

template <class DS>
inline std::vector<Value> Evaluator<DS>::eval_node(const CaptureExpr& c, const Scope& s) {
  // Group numbers are 1-based: group 1 reads captures[0], and group 0 or one past the end gives a
  // default Value.
  if (c.group >= 1 && c.group <= s.captures.size())
    return exec_detail::one(Value::of_text(s.captures[c.group - 1]));
  return exec_detail::one(Value());
}

template <class DS>
inline std::vector<Value> Evaluator<DS>::eval_node(const OuterExpr& o, const Scope& s) {
  if (!s.outer) return exec_detail::one(Value());
  // The inner expression runs in the enclosing scope, seeing its node, registers and topic, and
  // may yield several values.
  return eval(*o.inner, *s.outer);
}

template <class DS>
inline std::vector<Value> Evaluator<DS>::eval_node(const EdgeExpr& e, const Scope& s) {
  if (!s.edge) return exec_detail::one(Value());
  return exec_detail::one(edge_value(*s.edge, e.projection));
}

template <class DS>
inline std::vector<Value> Evaluator<DS>::eval_node(const CapsaeExpr& c, const Scope& s) {
  if (!s.context) return exec_detail::one(Value());
  List out;
  // Each capsa of the context gives one list entry, its node's projection or, without one,
  // capsa_value of it; the whole list is a single value.
  for (const Capsa& k : *s.context)
    out.push_back(c.projection ? project(*c.projection, k.node) : capsa_value(k));
  return exec_detail::one(Value::of_list(std::move(out)));
}

template <class DS>
inline std::vector<Value> Evaluator<DS>::eval_node(const PipedExpr& p, const Scope& s) {
  // Each value of the piped expression becomes a capsa at the current node with that value as its
  // topic; the stages then run in order, each on the capsae the previous one returned.
  std::vector<Capsa> ctx;
  for (Value& v : eval(*p.expr, s)) {
    Capsa c;
    c.node = s.node;
    c.topic = std::move(v);
    ctx.push_back(std::move(c));
  }
  for (const Stage& st : p.stages) ctx = run_stage(st, std::move(ctx), &s, true);
  std::vector<Value> out;
  // A capsa left without a topic yields a default Value, so the result has one value per remaining
  // capsa.
  for (Capsa& c : ctx) out.push_back(c.topic ? std::move(*c.topic) : Value());
  return out;
}

template <class DS>
inline std::vector<Value> Evaluator<DS>::eval_node(const NowExpr&, const Scope&) {
  auto now = ds_.now();
  if (!now) return exec_detail::one(Value());
  Instant i = *now;
  // The dataset's instant is marked as zoned at offset zero whatever zone it carried.
  i.has_zone = true;
  i.offset = 0;
  return exec_detail::one(Value::of_instant(i));
}

template <class DS>
inline std::vector<Value> Evaluator<DS>::eval_node(const CondExpr& c, const Scope& s) {
  // Only the chosen branch is evaluated.
  return eval_cond(*c.cond, s) ? eval(*c.then, s) : eval(*c.otherwise, s);
}

template <class DS>
inline std::vector<Value> Evaluator<DS>::eval_node(const EdgesExpr& e, const Scope& s) {
  List out;
  for (const ArrivedEdge& a : s.arrived) out.push_back(edge_value(a, e.projection));
  return exec_detail::one(Value::of_list(std::move(out)));
}

template <class DS>
inline std::vector<Value> Evaluator<DS>::eval_node(const InterpExpr& in, const Scope& s) {
  std::string text;
  for (const InterpPart& part : in.parts) {
    if (part.expr.has_value())
      append_display_text(text, first_value(*part.expr, s));
    else
      text += part.text;
  }
  return exec_detail::one(Value::of_text(std::move(text)));
}

template <class DS>
inline std::vector<Value> Evaluator<DS>::eval_node(const MatchExpr& m, const Scope& s) {
  // The subject is evaluated once and arms are tried in order, the first hit deciding; a key arm's
  // value is computed only when that arm is reached.
  Value subject = first_value(*m.subject, s);
  for (const MatchArm& arm : m.arms) {
    bool hit;
    if (arm.regex)
      hit = compare(subject, CmpOp::Match, Value::of_text(*arm.regex), &regex_);
    else
      hit = values_equal(subject, first_value(*arm.key, s));
    if (hit) return eval(*arm.result, s);
  }
  return eval(*m.otherwise, s);
}

template <class DS>
inline std::vector<Value> Evaluator<DS>::eval_node(const ContextExpr& c, const Scope& s) {
  NodeId start = s.node;
  if (c.index) {
    // Index 0 is treated as 1. An index past the joined entries yields an empty sequence, while an
    // entry with no node yields one default Value; index 2 with three entries starts from
    // joined[1].
    uint64_t k = std::max<uint64_t>(*c.index, 1);
    if (k > s.joined.size()) return {};
    if (!s.joined[k - 1]) return exec_detail::one(Value());
    start = *s.joined[k - 1];
  }
  // The steps run from the chosen node in a copy of the scope, so marks, registers and the rest of
  // the scope carry over.
  Branch b;
  b.steps = c.steps;
  b.projection = c.projection;
  Scope at = s;
  at.node = start;
  return eval_branch(b, at);
}

template <class DS>
inline std::vector<Value> Evaluator<DS>::eval_node(const RangeExpr&, const Scope&) {
  // A range expression yields a default Value here.
  return exec_detail::one(Value());
}

template <class DS>
inline bool Evaluator<DS>::eval_cond(const Cond& c, const Scope& s) {
  need_stack();
  base::poll_interrupt();
  const Cond* node = &c;
  bool flip = false;
  // A chain of negations becomes a parity flag, so two nots cancel and the operand underneath is
  // evaluated once.
  while (const auto* n = std::get_if<NotCond>(&node->node)) {
    flip = !flip;
    node = n->operand.get();
  }
  bool result = false;
  // Or stops at its first true operand and is false with no operands; and stops at its first false
  // one and is true with no operands.
  if (const auto* o = std::get_if<OrCond>(&node->node)) {
    for (const Cond& operand : o->operands) {
      if (eval_cond(operand, s)) {
        result = true;
        break;
      }
    }
  } else if (const auto* a = std::get_if<AndCond>(&node->node)) {
    result = true;
    for (const Cond& operand : a->operands) {
      if (!eval_cond(operand, s)) {
        result = false;
        break;
      }
    }
  } else if (const auto* cmp = std::get_if<CompareCond>(&node->node)) {
    auto left = eval(*cmp->left, s);
    // A comparison holds if any left and right pair compares true; an empty left side skips the
    // right side and is false. Left [1, 5] > right [3] holds through the pair (5, 3).
    if (!left.empty()) {
      auto right = eval(*cmp->right, s);
      for (const Value& l : left) {
        for (const Value& r : right)
          if (compare(l, cmp->op, r, &regex_)) {
            result = true;
            break;
          }
        if (result) break;
      }
    }
  } else {
    // A truth test holds if any value is truthy, so an empty sequence is false.
    const auto& t = std::get<TruthCond>(node->node);
    for (const Value& v : eval(*t.expr, s))
      if (truthy(v)) {
        result = true;
        break;
      }
  }
  // An odd number of peeled negations inverts the result.
  return result != flip;
}

template <class DS>
inline std::optional<std::vector<std::string>> Evaluator<DS>::captures_of(const Cond& c,
                                                                          const Scope& s) {
  // Negations are skipped without flipping, so a match under a not still supplies its groups.
  const Cond* node = &c;
  while (const auto* n = std::get_if<NotCond>(&node->node)) node = n->operand.get();
  const std::vector<Cond>* operands = nullptr;
  if (const auto* o = std::get_if<OrCond>(&node->node)) operands = &o->operands;
  if (const auto* a = std::get_if<AndCond>(&node->node)) operands = &a->operands;
  // Operands are searched in order and the first that yields captures wins, without evaluating
  // whether it decides the condition.
  if (operands) {
    for (const Cond& operand : *operands) {
      if (auto found = captures_of(operand, s)) return found;
    }
    return std::nullopt;
  }
  const auto* cmp = std::get_if<CompareCond>(&node->node);
  if (!cmp || cmp->op != CmpOp::Match) return std::nullopt;
  // The pattern is the display text of the right side's first value; a pattern regex_ cannot
  // provide, or one with no groups, gives no captures.
  const Regex* re = regex_.get(display_text(first_value(*cmp->right, s)));
  if (!re || re->group_count() == 0) return std::nullopt;
  // Left values are tried in order, and the first whose display text matches supplies the
  // captures.
  for (const Value& v : eval(*cmp->left, s)) {
    std::string subject = display_text(v);
    auto found = re->find(subject, 0, false, regex_.budget());
    // An undecided search supplies no captures, as `=~` does not hold for it either.
    if (!found || !*found) continue;
    const RegexMatch& m = **found;
    std::vector<std::string> out;
    // Group 0, the whole match, is skipped, and an unset group becomes an empty string so
    // positions stay aligned with group numbers: (a)(x)? on "ab" gives ["a", ""].
    for (size_t g = 1; g < m.groups.size(); ++g) {
      const MatchSpan& sp = m.groups[g];
      out.push_back(sp.unset ? std::string() : subject.substr(sp.begin, sp.end - sp.begin));
    }
    return out;
  }
  return std::nullopt;
}

}  // namespace brask
