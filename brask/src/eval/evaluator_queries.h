#pragma once
// Evaluator members, queries and joins: a query from its start node, joined expressions and their
// slots. Included only through evaluator_impl.h.

#include <algorithm>
#include <utility>
#include <vector>

#include "brask/src/eval/evaluator.h"
#include "brask/src/syntax/ast_walk.h"

namespace brask {

template <class DS>
std::expected<QueryResult, EvalError> Evaluator<DS>::run(const Query& query) {
  try {
    Context ctx = eval_query(query, ds_.root(), nullptr);
    if (failure_) return std::unexpected(*failure_);
    return exec_detail::to_result(std::move(ctx));
  } catch (exec_detail::LimitReached& limit) {
    return std::unexpected(EvalError{std::move(limit.message)});
  } catch (const RegexBudgetSpent& spent) {
    return std::unexpected(
        EvalError{exec_detail::limit_message(spent.limit, "regular-expression steps")});
  }
}

template <class DS>
inline auto Evaluator<DS>::eval_query(const Query& q, NodeId start, const Scope* outer) -> Context {
  need_stack();
  // Joined expressions first, each from the same start node without an outer scope.
  std::vector<JoinedContext> joins;
  joins.reserve(q.correlations.size());
  for (const Query& c : q.correlations) joins.push_back(prepare_join(c, start));

  std::vector<Capsa> capsae;
  std::span<const MarkEntry> start_marks = outer ? outer->marks : std::span<const MarkEntry>();
  for (const Branch& b : q.branches) {
    Scope walk_scope = outer ? *outer : Scope{};
    walk_scope.node = start;
    for (PathState& st : walk_branch(b, start, start_marks, {}, walk_scope)) {
      Capsa c;
      c.node = st.node;
      c.registers = std::move(st.bindings);
      c.marks = std::move(st.marks);
      c.arrived = std::move(st.arrived);
      if (b.projection) c.topic = project(*b.projection, c.node);
      capsae.push_back(std::move(c));
    }
  }
  capsae = exec_detail::dedup_capsae(std::move(capsae));
  if (!joins.empty()) capsae = apply_joins(std::move(capsae), joins, outer);

  Context ctx{std::move(capsae), true};
  for (const Stage& s : q.pipeline) ctx.capsae = run_stage(s, std::move(ctx.capsae), outer, false);
  ctx.node_shaped = exec_detail::node_shaped(q);
  return ctx;
}

template <class DS>
inline Value Evaluator<DS>::subquery_value(const Query& q, NodeId start, const Scope* outer) {
  Context ctx = eval_query(q, start, outer);
  QueryResult r = exec_detail::to_result(std::move(ctx));
  if (r.nodes_shaped) return Value::of_int(static_cast<int64_t>(r.nodes.size()));
  if (r.values.empty()) return Value();
  if (r.values.size() == 1) return std::move(r.values[0]);
  return Value::of_list(std::move(r.values));
}

template <class DS>
inline auto Evaluator<DS>::prepare_join(const Query& joined, NodeId start) -> JoinedContext {
  // The join conditions are the final-step predicates that reference $$ or $*k; the
  // expression is evaluated without them. The conditions kept are those of `joined`, not of the
  // stripped copy: they must stay valid after this returns.
  Query stripped = joined;
  JoinedContext jc;
  jc.outer = joined.outer;
  for (size_t bi = 0; bi < stripped.branches.size(); ++bi) {
    auto& steps = stripped.branches[bi].steps;
    if (steps.empty()) continue;
    auto* step = std::get_if<Step>(&steps.back().node);
    if (!step) continue;
    std::vector<Predicate> kept;
    const auto& original = std::get<Step>(joined.branches[bi].steps.back().node).predicates;
    for (size_t pi = 0; pi < step->predicates.size(); ++pi) {
      const auto* cp = std::get_if<CondPredicate>(&step->predicates[pi].node);
      if (cp && join_references(step->predicates[pi]).any()) {
        jc.conditions.push_back(std::get<CondPredicate>(original[pi].node).cond.get());
        continue;
      }
      kept.push_back(step->predicates[pi]);
    }
    step->predicates = std::move(kept);
  }
  Context ctx = eval_query(stripped, start, nullptr);
  QueryResult r = exec_detail::to_result(std::move(ctx));
  if (r.nodes_shaped) jc.nodes = std::move(r.nodes);
  return jc;
}

// Each driver capsa keeps its place and gets one slot per joined expression (the first
// assignment that satisfies every condition, not every combination), which `$*k` reads in the
// stages after it; a driver capsa for which no assignment exists is dropped.
template <class DS>
inline std::vector<Capsa> Evaluator<DS>::apply_joins(std::vector<Capsa> driver,
                                                     const std::vector<JoinedContext>& joins,
                                                     const Scope* outer) {
  std::vector<Capsa> out;
  std::vector<size_t> next;
  for (Capsa& c : driver) {
    Scope driver_scope = exec_detail::scope_of(c, std::nullopt, nullptr, outer);
    std::vector<JoinSlot> slots;
    if (assign_slots(joins, slots, next, driver_scope)) {
      c.joined = std::move(slots);
      out.push_back(std::move(c));
    }
  }
  return out;
}

// Fills one slot per joined expression, in order, with the first candidate whose join
// conditions hold given the slots before it and from which every later slot can be filled;
// an outer joined expression may stay unmatched once its candidates are exhausted. A search
// with backtracking, kept on explicit stacks (`slots`, and `next`: per slot, the option to try
// next) because a chain may join any number of expressions.
template <class DS>
inline bool Evaluator<DS>::assign_slots(const std::vector<JoinedContext>& joins,
                                        std::vector<JoinSlot>& slots, std::vector<size_t>& next,
                                        const Scope& driver_scope) {
  slots.clear();
  next.assign(joins.size(), 0);
  size_t k = 0;
  while (k < joins.size()) {
    const JoinedContext& jc = joins[k];
    size_t& option = next[k];
    bool placed = false;
    while (!placed && option < jc.nodes.size()) {
      count_join_candidates(1);
      slots.push_back(jc.nodes[option++]);
      // A condition sees the candidate as its own node, `$$` as the driver capsa (one scope out)
      // and `$*k` as slot k among those filled so far, this candidate last.
      Scope s;
      s.node = *slots.back();
      s.joined = slots;
      s.outer = &driver_scope;
      placed = std::all_of(jc.conditions.begin(), jc.conditions.end(),
                           [&](const Cond* cond) { return eval_cond(*cond, s); });
      if (!placed) slots.pop_back();
    }
    // An outer joined expression has one more option after its candidates: the empty slot.
    // Taken last, it is reached again on backtracking only once, then the slot is exhausted.
    if (!placed && jc.outer && option == jc.nodes.size()) {
      ++option;
      slots.push_back(std::nullopt);
      placed = true;
    }
    if (placed) {
      if (++k < joins.size()) next[k] = 0;
      continue;
    }
    if (k == 0) return false;
    --k;
    slots.pop_back();
  }
  return true;
}

}  // namespace brask
