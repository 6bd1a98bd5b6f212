/*
 * Evaluates a parsed Query over a dataset type DS into a context of capsae, then into a
 * QueryResult. Control runs from run into eval_query, which prepares joined expressions, walks
 * each branch from the start node through walk_branch, apply_element, apply_group and hop,
 * deduplicates, applies joins, and then folds the pipeline through run_stage into the overloaded
 * stage functions. Expressions and conditions are evaluated against a Scope, a non-owning view of
 * one capsa built by scope_of and chained to its enclosing scope by pointer. A regex cache, a
 * stack guard and a recorded shell failure are shared across the run; limits surface as
 * LimitReached, which run turns into an EvalError.
 */
#pragma once
// The evaluator as a template over the dataset type. Include this header only where the
// evaluator is instantiated: exec.cc for `Dataset` (dynamic dispatch) and the host for the
// arbor (a final class, so every dataset call is direct).
//
// Recursion follows the syntax tree, whose nesting the parser limits; nothing here recurses on
// data (subtrees are walked with explicit stacks).

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/src/interrupt.h"
#include "base/src/stack.h"
#include "brask/src/eval/core_meta.h"
#include "brask/src/eval/dataset.h"
#include "brask/src/eval/exec.h"
#include "brask/src/eval/shell.h"
#include "brask/src/function/catalog.h"
#include "brask/src/function/functions.h"
#include "brask/src/function/stdlib.h"
#include "brask/src/syntax/ast.h"
#include "brask/src/value/glob.h"
#include "brask/src/value/regex.h"
#include "brask/src/value/sort_key.h"
#include "brask/src/value/value.h"
#include "kelmo/src/collator.h"

namespace brask {

namespace exec_detail {

// What an expression evaluated for one capsa sees.
struct Scope {
  // The node the expression stands on: the capsa's node, a step candidate, or a path state's node
  // in push and group predicates.
  NodeId node = 0;
  // A 1-based position in the context. It is left unset in step and group predicates and for join
  // drivers, where OrdinalExpr then yields null.
  std::optional<int64_t> ordinal;
  // Points into the capsa's topic; null when the capsa stands for its node.
  const Value* topic = nullptr;
  // These spans view the capsa's vectors without owning them, so a Scope must not outlive the
  // capsa or any change to those vectors.
  std::span<const Register> registers;
  std::span<const MarkEntry> marks;
  std::span<const std::string> captures;
  std::span<const JoinSlot> joined;
  std::span<const ArrivedEdge> arrived;
  // Set only for step predicates, to the candidate's own edge, which EdgeExpr reads.
  std::optional<ArrivedEdge> edge;
  // The whole context, read by CapsaeExpr; null outside stages and for join drivers.
  const std::vector<Capsa>* context = nullptr;
  // The enclosing scope, in which OuterExpr evaluates; null at the top of a query.
  const Scope* outer = nullptr;
};

// Builds the scope of one capsa: every field is viewed, not copied, and edge is left unset. Pass a
// context and an ordinal only when the capsa sits in a stage's context.
inline Scope scope_of(const Capsa& c, std::optional<int64_t> ordinal,
                      const std::vector<Capsa>* context, const Scope* outer) {
  Scope s;
  s.node = c.node;
  s.ordinal = ordinal;
  s.topic = c.topic ? &*c.topic : nullptr;
  s.registers = c.registers;
  s.marks = c.marks;
  s.captures = c.captures;
  s.joined = c.joined;
  s.arrived = c.arrived;
  s.context = context;
  s.outer = outer;
  return s;
}

// One live position of a walk, carrying the marks, bindings and arriving edges gathered so far;
// path states become capsae when a walk ends.
struct PathState {
  NodeId node = 0;
  std::vector<MarkEntry> marks;
  std::vector<Register> bindings;
  std::vector<ArrivedEdge> arrived;
  std::vector<NodeId> visited;  // sorted; only inside quantified groups
  uint64_t count = 0;           // repetition that produced the state
};

// A node a hop reached. `edge` is what the state records (for an edge hop, the first accepted
// edge joining the two nodes); `own` is the edge this candidate came by, which the step's
// predicates see as `$-`: an edge hop yields one candidate per edge, so two edges with different
// labels or properties between the same nodes are told apart there.
struct Candidate {
  NodeId node = 0;
  // The distance from the hop's origin, in steps or sibling positions; a step's reach marker keeps
  // only the nearest or the farthest candidates.
  uint64_t depth = 1;
  ArrivedEdge edge;
  ArrivedEdge own;
};

// Properties are not compared, so two edges that differ only in properties count as one when
// dedup_states merges arrived edges.
inline bool same_edge(const ArrivedEdge& a, const ArrivedEdge& b) {
  return a.source == b.source && a.target == b.target && a.label == b.label;
}

struct SameEdge {
  bool operator()(const ArrivedEdge& a, const ArrivedEdge& b) const { return same_edge(a, b); }
};

// Hashes exactly the fields same_edge compares, as an unordered_set keyed with both requires.
struct EdgeHash {
  size_t operator()(const ArrivedEdge& e) const {
    size_t h = std::hash<std::string_view>{}(e.label);
    h ^= std::hash<uint64_t>{}(e.source) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    h ^= std::hash<uint64_t>{}(e.target) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
  }
};

// The number of arrived edges up to which dedup_states scans a state's list linearly; beyond it,
// the edges move into a hash set.
inline constexpr size_t kLinearEdgeSearch = 16;

// An order-sensitive comparison: names must match and values must be identical() position by
// position.
inline bool same_registers(std::span<const Register> a, std::span<const Register> b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].name != b[i].name || !identical(a[i].value, b[i].value)) return false;
  return true;
}

// Registers contribute only their names and value kinds, not their values, so states that differ
// only in values share a hash. Both callers here confirm a match with a full comparison.
inline size_t hash_state(NodeId node, std::span<const MarkEntry> marks,
                         std::span<const Register> regs) {
  size_t h = std::hash<uint64_t>()(node);
  const auto mix = [&](size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
  for (const auto& m : marks) {
    mix(std::hash<uint64_t>()(m.node));
    if (m.name) mix(std::hash<std::string>()(*m.name));
  }
  mix(regs.size());
  for (const auto& r : regs) {
    if (r.name) mix(std::hash<std::string>()(*r.name));
    mix(static_cast<size_t>(r.value.kind()));
  }
  return h;
}

// Positions of a `[n]` or `[a..b]` selection over `size` items, as a half-open range.
inline std::pair<size_t, size_t> select_positions(const Predicate& p, size_t size) {
  const auto len = static_cast<int64_t>(size);
  if (const auto* ip = std::get_if<IndexPredicate>(&p.node)) {
    int64_t n = ip->value;
    // An index counts from 1, a negative one counts from the end, and zero selects nothing. Over 5
    // items, 2 gives {1,2}, -1 gives position 5 and so {4,5}, and 0 or 7 give the empty {0,0}.
    int64_t pos = n > 0 ? n : (n < 0 ? len + n + 1 : 0);
    if (pos < 1 || pos > len) return {0, 0};
    return {static_cast<size_t>(pos - 1), static_cast<size_t>(pos)};
  }
  const auto& rp = std::get<RangePredicate>(p.node);
  // A range defaults to the whole list. A negative bound counts from the end, and a from before
  // the first item is clamped to 1: over 5 items, -9 gives 1.
  int64_t start = 1;
  if (rp.from && *rp.from > 0) start = *rp.from;
  if (rp.from && *rp.from < 0) start = std::max<int64_t>(len + *rp.from + 1, 1);
  int64_t end = len;
  if (rp.to) {
    if (*rp.to == 0) return {0, 0};
    // Over 5 items, [2..-2] gives start 2 and end 5 - 2 + 1 = 4, so the half-open {1,4}, items 2
    // to 4. An upper bound past the end is clamped to the length.
    end = *rp.to > 0 ? std::min(*rp.to, len) : len + *rp.to + 1;
  }
  // Ranges that are reversed or lie wholly outside the list select nothing.
  if (start > end || start > len || end < 1) return {0, 0};
  return {static_cast<size_t>(start - 1), static_cast<size_t>(end)};
}

// True when the tree of `e` references `$$` or `$*k` (a join condition).
bool references_join(const Expr& e);
bool references_join(const Cond& c);

// A query that reaches one of its limits stops at once: the evaluator throws this from where
// the limit is reached and `run` returns its message as the query's error. It never leaves the
// evaluator, and nothing else catches it; what the query built so far is released on the way.
struct LimitReached {
  // The full text that run returns as the error, naming the limit that was reached.
  std::string message;
};

}  // namespace exec_detail

// Holds a reference to the dataset, so the dataset must outlive the evaluator. Its regex cache and
// recorded failure persist across all calls of a run.
template <class DS>
class Evaluator {
 public:
  using Scope = exec_detail::Scope;
  using PathState = exec_detail::PathState;
  using Candidate = exec_detail::Candidate;

  explicit Evaluator(const DS& ds) : ds_(ds) {}

  // Evaluates from the dataset root with no outer scope. A shell failure does not stop evaluation:
  // it is recorded in failure_, and the finished result is turned into an error here. A reached
  // limit unwinds to the catch, and the partial context is discarded on the way.
  std::expected<QueryResult, EvalError> run(const Query& query) {
    try {
      Context ctx = eval_query(query, ds_.root(), nullptr);
      if (failure_) return std::unexpected(*failure_);
      return to_result(std::move(ctx));
    } catch (exec_detail::LimitReached& limit) {
      return std::unexpected(EvalError{std::move(limit.message)});
    }
  }

  // ---- limits -------------------------------------------------------------------------------

  // Asked where evaluation recurses along the syntax tree: the parser bounds the nesting, but
  // the host thread's stack may be too small even for that.
  void need_stack() const {
    // Checked before each recursion along the syntax tree, so deep nesting ends the query with an
    // error instead of overflowing the thread's stack.
    if (!stack_.room())
      throw exec_detail::LimitReached{"query nested too deeply for the stack of this thread"};
  }

  // The capsae flowing through a pipeline and whether the result is node-shaped; eval_query sets
  // the flag from the query after the stages have run.
  struct Context {
    std::vector<Capsa> capsae;
    bool node_shaped = true;
  };

  // ---- queries ------------------------------------------------------------------------------

  Context eval_query(const Query& q, NodeId start, const Scope* outer) {
    need_stack();
    // Joined expressions first, each from the same start node without an outer scope.
    std::vector<JoinedContext> joins;
    joins.reserve(q.correlations.size());
    for (const Query& c : q.correlations) joins.push_back(prepare_join(c, start));

    std::vector<Capsa> capsae;
    // Mark heads in the branches refer to the marks of the capsa the query runs from, when there
    // is an outer scope.
    std::span<const MarkEntry> start_marks = outer ? outer->marks : std::span<const MarkEntry>();
    for (const Branch& b : q.branches) {
      // Each branch walks in a copy of the outer scope placed at the start node, so step
      // predicates see the outer capsa's registers and topic.
      Scope walk_scope = outer ? *outer : Scope{};
      walk_scope.node = start;
      for (PathState& st : walk_branch(b, start, start_marks, {}, walk_scope)) {
        Capsa c;
        c.node = st.node;
        c.registers = std::move(st.bindings);
        c.marks = std::move(st.marks);
        c.arrived = std::move(st.arrived);
        // A projected branch gives each capsa a topic while the capsa keeps its node for later
        // navigation.
        if (b.projection) c.topic = project(*b.projection, c.node);
        capsae.push_back(std::move(c));
      }
    }
    // Several branches may reach the same node with the same registers; only the first such capsa
    // is kept, in branch order.
    capsae = dedup_capsae(std::move(capsae));
    // Joins run after deduplication and may drop capsae for which no assignment of joined
    // candidates exists.
    if (!joins.empty()) capsae = apply_joins(std::move(capsae), joins, outer);

    Context ctx{std::move(capsae), true};
    // Stages run in written order, each consuming the context the previous one returned; false
    // marks a query pipeline, not an expression pipe.
    for (const Stage& s : q.pipeline)
      ctx.capsae = run_stage(s, std::move(ctx.capsae), outer, false);
    ctx.node_shaped = node_shaped(q);
    return ctx;
  }

  // True when the catalog marks the named function as keeping its capsae's nodes.
  static bool keeps_nodes(std::string_view name) {
    const BuiltinFunction* row = find_function(name);
    return row && row->keeps_nodes;
  }

  // Decides from the query alone whether the result is a list of nodes. Traced over a branch
  // without projection followed by group and then ungroup: shaped starts true, group saves true
  // and sets false, and ungroup restores true. A navigation stage resets the shape from its own
  // projection. Push, select and filter keep the shape. Any other stage or aggregate clears it,
  // unless the catalog says the function keeps nodes.
  static bool node_shaped(const Query& q) {
    bool shaped = true;
    for (const Branch& b : q.branches)
      if (b.projection) shaped = false;
    std::vector<bool> saved;
    for (const Stage& s : q.pipeline) {
      if (const auto* nav = std::get_if<NavStage>(&s.node)) {
        shaped = !nav->branch.projection;
        continue;
      }
      if (const auto* agg = std::get_if<AggStage>(&s.node)) {
        if (agg->name == "group" || agg->name == "window") {
          saved.push_back(shaped);
          shaped = false;
          continue;
        }
        if (agg->name == "ungroup") {
          // An ungroup with no group before it yields node shape.
          shaped = saved.empty() ? true : saved.back();
          if (!saved.empty()) saved.pop_back();
          continue;
        }
        if (shaped && keeps_nodes(agg->name)) continue;
        shaped = false;
        continue;
      }
      if (shaped && (std::holds_alternative<PushStage>(s.node) ||
                     std::holds_alternative<SelectStage>(s.node) ||
                     std::holds_alternative<FilterStage>(s.node)))
        continue;
      shaped = false;
    }
    return shaped;
  }

  // Yields nodes only when the query is node-shaped and no capsa carries a topic. Otherwise every
  // capsa gives a value, null when it has no topic, so the output has exactly one entry per capsa.
  QueryResult to_result(Context ctx) {
    QueryResult r;
    bool any_topic = std::any_of(ctx.capsae.begin(), ctx.capsae.end(),
                                 [](const Capsa& c) { return c.topic.has_value(); });
    if (ctx.node_shaped && !any_topic) {
      r.nodes_shaped = true;
      for (const Capsa& c : ctx.capsae) r.nodes.push_back(c.node);
    } else {
      for (Capsa& c : ctx.capsae) r.values.push_back(c.topic ? std::move(*c.topic) : Value());
    }
    return r;
  }

  // A subquery's value: the node count when node-shaped (a subquery reaching 3 nodes gives 3),
  // null when it yields no values, the value itself when it yields one, and a list otherwise.
  Value subquery_value(const Query& q, NodeId start, const Scope* outer) {
    Context ctx = eval_query(q, start, outer);
    QueryResult r = to_result(std::move(ctx));
    if (r.nodes_shaped) return Value::of_int(static_cast<int64_t>(r.nodes.size()));
    if (r.values.empty()) return Value();
    if (r.values.size() == 1) return std::move(r.values[0]);
    return Value::of_list(std::move(r.values));
  }

  // Capsae with the same node and the same registers are one; the first is kept.
  std::vector<Capsa> dedup_capsae(std::vector<Capsa> in) {
    std::vector<Capsa> out;
    out.reserve(in.size());
    std::unordered_multimap<size_t, size_t> seen;
    for (Capsa& c : in) {
      // Marks are not part of the identity: an empty span is hashed in their place, and the topic,
      // marks and other fields of a later duplicate are discarded.
      size_t h = exec_detail::hash_state(c.node, {}, c.registers);
      bool dup = false;
      auto range = seen.equal_range(h);
      for (auto it = range.first; it != range.second && !dup; ++it) {
        const Capsa& o = out[it->second];
        dup = o.node == c.node && exec_detail::same_registers(o.registers, c.registers);
      }
      if (dup) continue;
      seen.emplace(h, out.size());
      out.push_back(std::move(c));
    }
    return out;
  }

  // ---- joins --------------------------------------------------------------------------------

  struct JoinedContext {
    // Empty when the joined query's result is not node-shaped, in which case its slot has no
    // candidates.
    std::vector<NodeId> nodes;
    // These point into the query passed to prepare_join, so that query must outlive this context.
    std::vector<const Cond*> conditions;
    // When set, the slot may be left empty once all its candidates have failed.
    bool outer = false;
  };

  JoinedContext prepare_join(const Query& joined, NodeId start) {
    // The join conditions are the final-step predicates that reference $$ or $*k; the
    // expression is evaluated without them.
    Query stripped = joined;
    JoinedContext jc;
    jc.outer = joined.outer;
    // Only the last element of each branch is scanned; a branch whose last element is not a step
    // keeps all its predicates.
    for (size_t bi = 0; bi < stripped.branches.size(); ++bi) {
      auto& steps = stripped.branches[bi].steps;
      if (steps.empty()) continue;
      auto* step = std::get_if<Step>(&steps.back().node);
      if (!step) continue;
      std::vector<Predicate> kept;
      const auto& original = std::get<Step>(joined.branches[bi].steps.back().node).predicates;
      for (size_t pi = 0; pi < step->predicates.size(); ++pi) {
        const auto* cp = std::get_if<CondPredicate>(&step->predicates[pi].node);
        if (cp && exec_detail::references_join(*cp->cond)) {
          // The pointer is taken from joined, not from stripped, because stripped is destroyed
          // when this function returns.
          jc.conditions.push_back(std::get<CondPredicate>(original[pi].node).cond.get());
          continue;
        }
        kept.push_back(step->predicates[pi]);
      }
      step->predicates = std::move(kept);
    }
    // The stripped query runs from the driver's start node without an outer scope, so its
    // remaining predicates cannot see the driver.
    Context ctx = eval_query(stripped, start, nullptr);
    QueryResult r = to_result(std::move(ctx));
    // A joined query that yields values leaves nodes empty. A non-outer slot then never fills, and
    // every driver is dropped.
    if (r.nodes_shaped) jc.nodes = std::move(r.nodes);
    return jc;
  }

  // Driver order is kept. next is reused across drivers to save allocations, and assign_slots
  // resets it. The driver scope has no ordinal and no context, so OrdinalExpr and CapsaeExpr yield
  // null inside join conditions.
  std::vector<Capsa> apply_joins(std::vector<Capsa> driver, const std::vector<JoinedContext>& joins,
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
  bool assign_slots(const std::vector<JoinedContext>& joins, std::vector<JoinSlot>& slots,
                    std::vector<size_t>& next, const Scope& driver_scope) {
    slots.clear();
    // Traced with two joined expressions, A with candidates a1 and a2, and B with b1, whose
    // condition holds only with a2. a1 is placed; b1 fails and B is exhausted, so k backs to 0 and
    // a1 is popped. a2 is then tried, B restarts at b1, which now holds, and the search succeeds
    // with slots {a2, b1}.
    next.assign(joins.size(), 0);
    size_t k = 0;
    while (k < joins.size()) {
      const JoinedContext& jc = joins[k];
      size_t& option = next[k];
      bool placed = false;
      // option is a reference into next, so advancing it records which candidate to try after a
      // backtrack.
      while (!placed && option < jc.nodes.size()) {
        slots.push_back(jc.nodes[option++]);
        Scope s;
        // A condition sees the candidate as its own node and the driver one scope out; it has no
        // topic, registers or marks of its own.
        s.node = *slots.back();
        // The joined span ends with this candidate, so a condition that reads a later slot finds
        // no slot there and gets an empty sequence.
        s.joined = slots;
        s.outer = &driver_scope;
        placed = std::all_of(jc.conditions.begin(), jc.conditions.end(),
                             [&](const Cond* cond) { return eval_cond(*cond, s); });
        if (!placed) slots.pop_back();
      }
      // The empty option of an outer slot is reached only when option equals the candidate count.
      // Incrementing past it means a later backtrack finds the slot exhausted instead of trying
      // the empty option again.
      if (!placed && jc.outer && option == jc.nodes.size()) {
        ++option;
        slots.push_back(std::nullopt);
        placed = true;
      }
      if (placed) {
        // The next slot restarts from its first candidate, because its conditions may hold for
        // different nodes given the new prefix.
        if (++k < joins.size()) next[k] = 0;
        continue;
      }
      // No candidate for the first slot leads to a full assignment, so the driver has none.
      if (k == 0) return false;
      --k;
      // Drops the previous slot's choice so the loop retries that slot from its next option.
      slots.pop_back();
    }
    return true;
  }

  // ---- navigation ---------------------------------------------------------------------------

  std::vector<PathState> walk_branch(const Branch& b, NodeId start,
                                     std::span<const MarkEntry> start_marks,
                                     std::span<const Register> bindings, const Scope& scope) {
    // Seeds the frontier from the branch head, then applies each path element to all states at
    // once. Seeded states carry the given marks and bindings and arrive by no edge.
    std::vector<PathState> frontier;
    const auto add = [&](NodeId node) {
      PathState st;
      st.node = node;
      st.marks.assign(start_marks.begin(), start_marks.end());
      st.bindings.assign(bindings.begin(), bindings.end());
      frontier.push_back(std::move(st));
    };
    const Head& h = b.head;
    switch (h.kind) {
      case HeadKind::Plain:
        add(start);
        break;
      case HeadKind::Anchored:
        add(ds_.root());
        break;
      case HeadKind::Mark:
        // A named mark head starts only from the latest mark with that name.
        for (auto it = start_marks.rbegin(); it != start_marks.rend(); ++it)
          if (it->name && *it->name == h.name) {
            add(it->node);
            break;
          }
        break;
      case HeadKind::MarkIndex:
        // Mark indexes count from 1: with marks [x, y, z], index 2 starts at y, and 0 or an index
        // past the end gives no start.
        if (h.index >= 1 && h.index <= start_marks.size()) add(start_marks[h.index - 1].node);
        break;
      case HeadKind::MarkTop:
        if (!start_marks.empty()) add(start_marks.back().node);
        break;
      // Every mark becomes a start; marks on the same node give a single start after dedup_states.
      case HeadKind::MarksAll:
        for (const auto& m : start_marks) add(m.node);
        break;
      case HeadKind::MarksName:
        for (const auto& m : start_marks)
          if (m.name && *m.name == h.name) add(m.node);
        break;
    }
    frontier = dedup_states(std::move(frontier));
    for (const PathElem& e : b.steps) {
      // An empty frontier skips the remaining elements, and the branch yields nothing.
      if (frontier.empty()) break;
      frontier = apply_element(e, std::move(frontier), scope, false);
    }
    return frontier;
  }

  std::vector<PathState> apply_element(const PathElem& e, std::vector<PathState> frontier,
                                       const Scope& scope, bool in_group) {
    std::vector<PathState> next;
    if (const auto* m = std::get_if<Mark>(&e.node)) {
      // A mark element records each state's current node under its name; it moves no state.
      for (PathState& st : frontier) st.marks.push_back(MarkEntry{m->name, st.node});
      next = std::move(frontier);
    } else if (const auto* step = std::get_if<Step>(&e.node)) {
      for (const PathState& st : frontier) {
        // Step predicates see the state's registers and marks; one level out is the scope
        // the walk runs in (the capsa the path starts from).
        Scope pscope = scope;
        pscope.registers = st.bindings;
        pscope.marks = st.marks;
        pscope.outer = &scope;
        // Inside a group, the state's visited nodes are passed so that a repetition cannot revisit
        // a node already on its path.
        for (const Candidate& c : hop(*step, st.node, pscope, in_group ? &st.visited : nullptr)) {
          PathState ns;
          ns.node = c.node;
          ns.marks = st.marks;
          ns.bindings = st.bindings;
          // A new state's arrived edges hold only this hop's edge. Earlier hops are not carried,
          // and dedup_states may add the edges of other states that reach the same node.
          ns.arrived.push_back(c.edge);
          if (in_group) {
            ns.visited = st.visited;
            // Inserted in sorted position, since allowed looks nodes up with binary_search.
            ns.visited.insert(std::upper_bound(ns.visited.begin(), ns.visited.end(), c.node),
                              c.node);
          }
          next.push_back(std::move(ns));
        }
      }
    } else if (const auto* g = std::get_if<Group>(&e.node)) {
      next = apply_group(*g, std::move(frontier), scope);
    } else {
      const auto& p = std::get<Push>(e.node);
      for (PathState& st : frontier) {
        Scope ps = scope;
        ps.node = st.node;
        ps.registers = st.bindings;
        ps.marks = st.marks;
        ps.outer = &scope;
        // A push evaluates at the state's node with the state's bindings; a subcontext push files
        // the subquery's value, a node count when node-shaped, as a new register.
        Value v =
            p.is_subcontext() ? subquery_value(*p.query, st.node, &ps) : first_value(*p.expr, ps);
        st.bindings.push_back(Register{p.name, std::move(v)});
      }
      next = std::move(frontier);
    }
    // Every element deduplicates its output, which keeps the frontier from multiplying along
    // equivalent paths.
    return dedup_states(std::move(next));
  }

  // Repeats the group's alternatives breadth-first, one repetition per round, for at most min(max,
  // the dataset's repeat cap) rounds. All states produced in a round stay live for the next round.
  // Those produced at or past the minimum that pass the group predicates become results, tagged
  // with their round in count.
  std::vector<PathState> apply_group(const Group& g, std::vector<PathState> incoming,
                                     const Scope& scope) {
    need_stack();
    const uint64_t cap = ds_.repeat_cap();
    // A bound past the dataset's cap is lowered to the cap, so an open repetition still ends.
    const uint64_t limit = g.max && *g.max < cap ? *g.max : cap;
    std::vector<PathState> results;
    const auto passes = [&](const PathState& st) {
      // Only condition predicates are checked here.
      if (g.predicates.empty()) return true;
      Scope s = scope;
      s.node = st.node;
      s.registers = st.bindings;
      s.marks = st.marks;
      // Group predicates see no ordinal.
      s.ordinal.reset();
      s.outer = &scope;
      for (const Predicate& p : g.predicates) {
        const auto* cp = std::get_if<CondPredicate>(&p.node);
        if (cp && !eval_cond(*cp->cond, s)) return false;
      }
      return true;
    };
    // With a minimum of 0, the unchanged incoming states are results too, standing for zero
    // repetitions.
    if (g.min == 0)
      for (const PathState& st : incoming)
        if (passes(st)) results.push_back(st);
    std::vector<PathState> live = std::move(incoming);
    for (PathState& st : live) {
      // Visited starts with each state's own node, so a repetition cannot lead back to where the
      // group began.
      st.visited.assign(1, st.node);
      st.count = 0;
    }
    // The loop stops early when no state survives a round.
    for (uint64_t k = 1; k <= limit && !live.empty(); ++k) {
      std::vector<PathState> produced;
      for (const PathState& st : live) {
        for (const auto& alt : g.alternatives) {
          std::vector<PathState> states(1, st);
          for (const PathElem& e : alt) {
            if (states.empty()) break;
            // true tells the elements that they run inside a group, so steps consult and extend
            // each state's visited set.
            states = apply_element(e, std::move(states), scope, true);
          }
          for (PathState& s : states) {
            s.count = k;
            produced.push_back(std::move(s));
          }
        }
      }
      bool any = false;
      if (k >= g.min)
        for (const PathState& st : produced)
          if (passes(st)) {
            results.push_back(st);
            any = true;
          }
      live = std::move(produced);
      // A Question reach stops at the first round that yields a result.
      if (g.reach == Reach::Question && any) break;
    }
    // Keeps only the results with the fewest repetitions for Question and the most otherwise:
    // results with counts {2, 2, 3} keep the two of count 2 or the one of count 3.
    if (g.reach != Reach::None && !results.empty()) {
      uint64_t best = results.front().count;
      for (const auto& r : results)
        best = g.reach == Reach::Question ? std::min(best, r.count) : std::max(best, r.count);
      std::erase_if(results, [&](const PathState& r) { return r.count != best; });
    }
    // Visited sets belong to the group's walk; they are cleared so that steps after the group are
    // not restricted by them.
    for (PathState& r : results) r.visited.clear();
    return results;
  }

  // Merges states that are equal in node, marks and bindings. The first stays in place and gains
  // the arrived edges it lacks, so a node reached along several paths records each edge once.
  std::vector<PathState> dedup_states(std::vector<PathState> in) {
    // Zero or one state has nothing to merge.
    if (in.size() < 2) return in;
    std::vector<PathState> out;
    out.reserve(in.size());
    std::unordered_multimap<size_t, size_t> seen;
    seen.reserve(in.size());
    using EdgeSet = std::unordered_set<ArrivedEdge, exec_detail::EdgeHash, exec_detail::SameEdge>;
    std::unordered_map<size_t, EdgeSet> edge_index;  // out position → its arrived edges, once many
    for (PathState& st : in) {
      size_t h = exec_detail::hash_state(st.node, st.marks, st.bindings);
      PathState* first = nullptr;
      auto range = seen.equal_range(h);
      for (auto it = range.first; it != range.second; ++it) {
        PathState& o = out[it->second];
        if (o.node == st.node && o.marks == st.marks &&
            exec_detail::same_registers(o.bindings, st.bindings)) {
          first = &o;
          break;
        }
      }
      if (!first) {
        seen.emplace(h, out.size());
        out.push_back(std::move(st));
        continue;
      }
      // Short lists are searched; once a state has gathered many arrived edges (many paths
      // reaching one node) they are indexed, so merging stays linear in the edges.
      const size_t pos = static_cast<size_t>(first - out.data());
      // The index is keyed by position in out, which keeps identifying the state however far out
      // grows.
      auto indexed = edge_index.find(pos);
      for (const ArrivedEdge& e : st.arrived) {
        if (indexed == edge_index.end()) {
          // A state with 15 edges is still scanned. Once it holds 16, the next merge copies them
          // into a set, and from then on every edge goes through the set.
          if (first->arrived.size() < exec_detail::kLinearEdgeSearch) {
            if (std::none_of(first->arrived.begin(), first->arrived.end(),
                             [&](const ArrivedEdge& f) { return exec_detail::same_edge(f, e); }))
              first->arrived.push_back(e);
            continue;
          }
          indexed =
              edge_index.emplace(pos, EdgeSet(first->arrived.begin(), first->arrived.end())).first;
        }
        // The set and the list stay in step: an edge is appended only when the set accepts it as
        // new.
        if (indexed->second.insert(e).second) first->arrived.push_back(e);
      }
    }
    return out;
  }

  // ---- hops ---------------------------------------------------------------------------------

  bool matcher_accepts(const Matcher& m, std::optional<std::string_view> name) {
    // Any and Dot accept every node, named or not; the other matchers reject a node without a
    // name. A regex the cache does not return rejects the name.
    switch (m.kind) {
      case MatcherKind::Any:
      case MatcherKind::Dot:
        return true;
      case MatcherKind::Name:
        return name && *name == m.text;
      case MatcherKind::Glob:
        return name && glob_match(m.text, *name);
      case MatcherKind::Regex: {
        if (!name) return false;
        const Regex* re = regex_.get(m.text);
        // A name the search cannot decide on (a limit was hit) is not taken.
        return re && re->search(*name).value_or(false);
      }
    }
    return false;
  }

  // All clauses must hold; within a clause, one alternative suffices. * asks for any trait at all,
  // and a negated alternative holds when its trait is absent: the clause [a, !b] holds for a node
  // that has a or lacks b.
  bool traits_hold(const Step& s, NodeId node) {
    if (s.traits.empty()) return true;
    auto traits = ds_.traits(node);
    for (const TraitClause& clause : s.traits) {
      bool holds = false;
      for (const TraitAlt& alt : clause) {
        bool present = alt.name == "*"
                           ? !traits.empty()
                           : std::find(traits.begin(), traits.end(), alt.name) != traits.end();
        if (present != alt.negated) {
          holds = true;
          break;
        }
      }
      if (!holds) return false;
    }
    return true;
  }

  // Traits filter and leaf flag: the parts of the node test that look at the node itself.
  bool node_shape_ok(const Step& s, NodeId node) {
    // A leaf step accepts only nodes without children.
    if (s.leaf && !ds_.children(node).empty()) return false;
    return traits_hold(s, node);
  }

  bool node_test(const Step& s, NodeId node) {
    return matcher_accepts(s.matcher, ds_.name(node)) && node_shape_ok(s, node);
  }

  // No visited set means the step runs outside a group, and any node is allowed.
  static bool allowed(const std::vector<NodeId>* visited, NodeId n) {
    return !visited || !std::binary_search(visited->begin(), visited->end(), n);
  }

  // Gathers a step's candidates along its axis, applies its predicates in order, then its reach
  // marker. Interrupts are polled once per hop and once per structural candidate, so long scans
  // can be stopped.
  std::vector<Candidate> hop(const Step& s, NodeId origin, const Scope& scope,
                             const std::vector<NodeId>* visited) {
    std::vector<Candidate> out;
    base::poll_interrupt();
    // The shared test for the structural axes (visited set, name matcher and node shape); the same
    // edge is recorded both for the state and for the predicates.
    const auto structural = [&](NodeId n, uint64_t depth, std::string_view label, NodeId source,
                                NodeId target) {
      base::poll_interrupt();
      if (allowed(visited, n) && node_test(s, n)) {
        const ArrivedEdge edge{source, label, target};
        out.push_back(Candidate{n, depth, edge, edge});
      }
    };
    switch (s.axis) {
      case Axis::Child:
        // A named child step asks the dataset for children by name, so only the shape test
        // remains.
        if (s.matcher.kind == MatcherKind::Name) {
          for (NodeId c : ds_.children_named(origin, s.matcher.text))
            if (allowed(visited, c) && node_shape_ok(s, c)) {
              const ArrivedEdge edge{origin, "[child]", c};
              out.push_back(Candidate{c, 1, edge, edge});
            }
        } else {
          for (NodeId c : ds_.children(origin)) structural(c, 1, "[child]", origin, c);
        }
        break;
      case Axis::Descendants: {
        // Pre-order with an explicit stack of (node, depth).
        std::vector<std::pair<NodeId, uint64_t>> stack;
        auto kids = ds_.children(origin);
        // Children are pushed in reverse so that the first child pops first, giving document
        // order; a child's depth is one more than its parent's.
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back({*it, 1});
        while (!stack.empty()) {
          auto [n, depth] = stack.back();
          stack.pop_back();
          // The recorded edge runs from the node's parent, falling back to the origin when the
          // dataset reports no parent.
          structural(n, depth, "[child]", ds_.parent(n).value_or(origin), n);
          auto sub = ds_.children(n);
          for (auto it = sub.rbegin(); it != sub.rend(); ++it) stack.push_back({*it, depth + 1});
        }
        break;
      }
      case Axis::Parent:
        if (auto p = ds_.parent(origin)) structural(*p, 1, "[parent]", origin, *p);
        break;
      case Axis::Ancestors: {
        uint64_t depth = 1;
        NodeId below = origin;
        // Ancestors come nearest first, each edge running from the node below up to its parent;
        // the parent itself has depth 1.
        for (auto p = ds_.parent(origin); p; p = ds_.parent(*p), ++depth) {
          structural(*p, depth, "[parent]", below, *p);
          below = *p;
        }
        break;
      }
      case Axis::NextSibling:
      case Axis::PreviousSibling:
      case Axis::FollowingSiblings:
      case Axis::PrecedingSiblings: {
        auto p = ds_.parent(origin);
        if (!p) break;
        auto sibs = ds_.children(*p);
        // The origin is located among its parent's children; a root, or an origin missing from
        // that list, has no siblings.
        auto it = std::find(sibs.begin(), sibs.end(), origin);
        if (it == sibs.end()) break;
        auto at = static_cast<size_t>(it - sibs.begin());
        if (s.axis == Axis::NextSibling) {
          if (at + 1 < sibs.size()) structural(sibs[at + 1], 1, "[next]", origin, sibs[at + 1]);
        } else if (s.axis == Axis::PreviousSibling) {
          if (at > 0) structural(sibs[at - 1], 1, "[prev]", origin, sibs[at - 1]);
        } else if (s.axis == Axis::FollowingSiblings) {
          // Depth is the distance in positions: with the origin at index 2, the sibling at index 4
          // has depth 2.
          for (size_t i = at + 1; i < sibs.size(); ++i)
            structural(sibs[i], i - at, "[next]", origin, sibs[i]);
        } else {
          // Preceding siblings are listed in document order, farthest first, so their depth
          // decreases.
          for (size_t i = 0; i < at; ++i) structural(sibs[i], at - i, "[prev]", origin, sibs[i]);
        }
        break;
      }
      case Axis::Out:
      case Axis::In:
      case Axis::Either: {
        const auto edges = [&](bool outgoing) {
          auto list = outgoing ? ds_.edges_out(origin) : ds_.edges_in(origin);
          for (const Edge& e : list) {
            // Edge axes test the matcher against the edge label, not the node's name, and test the
            // shape of the node at the other end.
            if (!matcher_accepts(s.matcher, e.label) || !allowed(visited, e.node) ||
                !node_shape_ok(s, e.node))
              continue;
            // The recorded edge is the first accepted edge joining the two nodes.
            const Edge* first = &e;
            // Among parallel edges to the same node, the first with a matching label is recorded
            // for the state, while each edge still yields its own candidate.
            for (const Edge& f : list) {
              if (f.node == e.node && matcher_accepts(s.matcher, f.label)) {
                first = &f;
                break;
              }
            }
            const auto along = [&](std::string_view label) {
              return outgoing ? ArrivedEdge{origin, label, e.node}
                              : ArrivedEdge{e.node, label, origin};
            };
            out.push_back(Candidate{e.node, 1, along(first->label), along(e.label)});
          }
        };
        // Either walks the outgoing edges first, then the incoming ones.
        if (s.axis != Axis::In) edges(true);
        if (s.axis != Axis::Out) edges(false);
        break;
      }
      case Axis::Resolve: {
        std::optional<std::string_view> hint;
        if (s.hint) hint = *s.hint;
        // Resolve follows one property of the origin to at most one node, passing the optional
        // hint through.
        if (auto r = ds_.resolve(origin, s.property, hint))
          if (allowed(visited, *r) && node_test(s, *r)) {
            const ArrivedEdge edge{origin, s.property, *r};
            out.push_back(Candidate{*r, 1, edge, edge});
          }
        break;
      }
      case Axis::ReverseResolve: {
        std::optional<std::string_view> hint;
        if (s.hint) hint = *s.hint;
        // Reverse resolution scans the whole tree from the root in pre-order, so each such hop
        // visits every node in the tree.
        std::vector<NodeId> stack{ds_.root()};
        while (!stack.empty()) {
          base::poll_interrupt();
          NodeId n = stack.back();
          stack.pop_back();
          auto r = ds_.resolve(n, s.property, hint);
          if (r && *r == origin && allowed(visited, n) && node_test(s, n)) {
            const ArrivedEdge edge{n, s.property, origin};
            out.push_back(Candidate{n, 1, edge, edge});
          }
          auto kids = ds_.children(n);
          for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
        }
        break;
      }
    }
    // Predicates in written order, each on what the previous one left.
    for (const Predicate& p : s.predicates) {
      // Once no candidate remains, the later predicates are skipped.
      if (out.empty()) break;
      if (const auto* cp = std::get_if<CondPredicate>(&p.node)) {
        std::vector<Candidate> kept;
        for (const Candidate& c : out) {
          // A condition sees the candidate as its node and the edge it came by, with no ordinal;
          // the caller's scope stays one level out.
          Scope ps = scope;
          ps.node = c.node;
          ps.edge = c.own;
          ps.ordinal.reset();
          if (eval_cond(*cp->cond, ps)) kept.push_back(c);
        }
        out = std::move(kept);
      } else {
        // Index and range predicates select among the candidates that the earlier predicates kept.
        auto [b, e] = exec_detail::select_positions(p, out.size());
        out = std::vector<Candidate>(out.begin() + static_cast<std::ptrdiff_t>(b),
                                     out.begin() + static_cast<std::ptrdiff_t>(e));
      }
    }
    // A reach marker keeps only the nearest or the farthest candidates: descendants at depths 1,
    // 2, 2 and 3 keep depth 1 for Question and depth 3 otherwise.
    if (s.mark != Reach::None && !out.empty()) {
      uint64_t best = out.front().depth;
      for (const auto& c : out)
        best = s.mark == Reach::Question ? std::min(best, c.depth) : std::max(best, c.depth);
      std::erase_if(out, [&](const Candidate& c) { return c.depth != best; });
    }
    return out;
  }

  // ---- projections --------------------------------------------------------------------------

  Value project(const Projection& p, NodeId node) {
    // A key projection reads the named property, or the node's content when no key is given; core
    // and adapter projections pass their key or the empty text. A missing value becomes null.
    switch (p.kind) {
      case ProjectionKind::Key: {
        auto v = p.key ? ds_.property(node, *p.key) : ds_.content(node);
        return v ? std::move(*v) : Value();
      }
      case ProjectionKind::Core:
        return core_meta(ds_, node, p.key.value_or(""));
      case ProjectionKind::Adapter: {
        auto v = ds_.adapter_meta(node, p.key.value_or(""));
        return v ? std::move(*v) : Value();
      }
    }
    return Value();
  }

  // No projection, or a key projection without a key, yields the edge label; any other projection
  // kind yields null; a keyed projection reads the edge's property.
  Value edge_value(const ArrivedEdge& e, const std::optional<Projection>& p) {
    if (!p || (p->kind == ProjectionKind::Key && !p->key))
      return Value::of_text(std::string(e.label));
    if (p->kind != ProjectionKind::Key) return Value();
    auto v = ds_.edge_property(e.source, e.target, e.label, *p->key);
    return v ? std::move(*v) : Value();
  }

  // ---- expressions --------------------------------------------------------------------------

  Value first_value(const Expr& e, const Scope& s) {
    // An expression that yields nothing gives null.
    auto seq = eval(e, s);
    return seq.empty() ? Value() : std::move(seq.front());
  }

  std::vector<Value> one(Value v) {
    std::vector<Value> out;
    out.push_back(std::move(v));
    return out;
  }

  // Expressions yield sequences: path expressions may give several values, and most others give
  // exactly one.
  std::vector<Value> eval(const Expr& e, const Scope& s) {
    need_stack();
    base::poll_interrupt();
    return std::visit([&](const auto& node) { return eval_node(node, s); }, e.node);
  }

  // Yields one value per distinct node reached: the projection's value, or true. A path used as a
  // condition therefore holds when any node is reached and fails on an empty walk.
  std::vector<Value> eval_node(const PathExpr& p, const Scope& s) {
    std::vector<Value> out;
    std::unordered_set<NodeId> seen;
    for (const PathState& st : walk_branch(p.branch, s.node, s.marks, s.registers, s)) {
      if (!seen.insert(st.node).second) continue;
      out.push_back(p.branch.projection ? project(*p.branch.projection, st.node)
                                        : Value::of_bool(true));
    }
    return out;
  }
  std::vector<Value> eval_node(const LiteralExpr& l, const Scope&) { return one(l.value); }
  std::vector<Value> eval_node(const ArithExpr& a, const Scope& s) {
    const auto operand = [&](const Expr& e) {
      Value v = first_value(e, s);
      // Literal operands go through coerce_literal_text; values computed by other expressions are
      // used as they are.
      return std::holds_alternative<LiteralExpr>(e.node) ? coerce_literal_text(v) : v;
    };
    Value left = operand(*a.left);
    Value right = operand(*a.right);
    return one(arith(a.op, left, right));
  }
  std::vector<Value> eval_node(const NegExpr& n, const Scope& s) {
    return one(negate(first_value(*n.operand, s)));
  }
  std::vector<Value> eval_node(const ParensExpr& p, const Scope& s) {
    return one(Value::of_bool(eval_cond(*p.cond, s)));
  }
  std::vector<Value> eval_node(const RecallExpr& r, const Scope& s) {
    return one(recall(r.recall, s.registers));
  }
  std::vector<Value> eval_node(const TopicExpr&, const Scope& s) {
    return one(s.topic ? *s.topic : Value());
  }
  std::vector<Value> eval_node(const OrdinalExpr&, const Scope& s) {
    return one(s.ordinal ? Value::of_int(*s.ordinal) : Value());
  }
  // Parameters yield null in this evaluator.
  std::vector<Value> eval_node(const ParamExpr&, const Scope&) { return one(Value()); }
  std::vector<Value> eval_node(const CaptureExpr& c, const Scope& s) {
    // Capture groups are numbered from 1; group 0, and any group past the captures held, yields
    // null.
    if (c.group >= 1 && c.group <= s.captures.size())
      return one(Value::of_text(s.captures[c.group - 1]));
    return one(Value());
  }
  std::vector<Value> eval_node(const OuterExpr& o, const Scope& s) {
    if (!s.outer) return one(Value());
    // The inner expression runs in the enclosing scope; at the top, with no enclosing scope, it
    // yields null.
    return eval(*o.inner, *s.outer);
  }
  std::vector<Value> eval_node(const EdgeExpr& e, const Scope& s) {
    if (!s.edge) return one(Value());
    return one(edge_value(*s.edge, e.projection));
  }
  std::vector<Value> eval_node(const CapsaeExpr& c, const Scope& s) {
    // Outside a stage there is no context, and null is yielded; inside one, the result is one list
    // over every capsa of the context.
    if (!s.context) return one(Value());
    List out;
    for (const Capsa& k : *s.context)
      out.push_back(c.projection ? project(*c.projection, k.node) : capsa_value(k));
    return one(Value::of_list(std::move(out)));
  }
  // Each value of the expression becomes a capsa at the current node. The stages then run as an
  // expression pipe, with this scope as their outer scope, and each resulting capsa yields its
  // topic or null.
  std::vector<Value> eval_node(const PipedExpr& p, const Scope& s) {
    std::vector<Capsa> ctx;
    for (Value& v : eval(*p.expr, s)) {
      Capsa c;
      c.node = s.node;
      c.topic = std::move(v);
      ctx.push_back(std::move(c));
    }
    for (const Stage& st : p.stages) ctx = run_stage(st, std::move(ctx), &s, true);
    std::vector<Value> out;
    for (Capsa& c : ctx) out.push_back(c.topic ? std::move(*c.topic) : Value());
    return out;
  }
  std::vector<Value> eval_node(const NowExpr&, const Scope&) {
    auto now = ds_.now();
    if (!now) return one(Value());
    Instant i = *now;
    // The instant is marked as zoned, at offset 0.
    i.has_zone = true;
    i.offset = 0;
    return one(Value::of_instant(i));
  }
  std::vector<Value> eval_node(const CondExpr& c, const Scope& s) {
    // Only the chosen branch is evaluated.
    return eval_cond(*c.cond, s) ? eval(*c.then, s) : eval(*c.otherwise, s);
  }
  std::vector<Value> eval_node(const EdgesExpr& e, const Scope& s) {
    List out;
    // Yields one value per arriving edge of the scope, by the same projection rules as the edge
    // expression.
    for (const ArrivedEdge& a : s.arrived) out.push_back(edge_value(a, e.projection));
    return one(Value::of_list(std::move(out)));
  }
  std::vector<Value> eval_node(const InterpExpr& in, const Scope& s) {
    std::string text;
    for (const InterpPart& part : in.parts) {
      // Embedded expressions contribute their first value's display text; literal parts are copied
      // as they are.
      if (part.expr.has_value())
        append_display_text(text, first_value(*part.expr, s));
      else
        text += part.text;
    }
    return one(Value::of_text(std::move(text)));
  }
  std::vector<Value> eval_node(const MatchExpr& m, const Scope& s) {
    Value subject = first_value(*m.subject, s);
    for (const MatchArm& arm : m.arms) {
      bool hit;
      // Arms are tried in order. A regex arm matches through compare's match operator; any other
      // arm matches by value equality with its key's first value. The subject is evaluated once.
      if (arm.regex)
        hit = compare(subject, CmpOp::Match, Value::of_text(*arm.regex), &regex_);
      else
        hit = values_equal(subject, first_value(*arm.key, s));
      if (hit) return eval(*arm.result, s);
    }
    return eval(*m.otherwise, s);
  }
  std::vector<Value> eval_node(const ContextExpr& c, const Scope& s) {
    NodeId start = s.node;
    if (c.index) {
      // A slot index counts from 1, with 0 read as 1. An index past the filled slots yields an
      // empty sequence, which is false as a condition; an unmatched outer slot yields null.
      uint64_t k = std::max<uint64_t>(*c.index, 1);
      if (k > s.joined.size()) return {};
      if (!s.joined[k - 1]) return one(Value());
      start = *s.joined[k - 1];
    }
    // The steps are rebuilt into a path expression and walked from the chosen start, with the rest
    // of the scope unchanged.
    Branch b;
    b.steps = c.steps;
    b.projection = c.projection;
    PathExpr p{std::move(b)};
    Scope at = s;
    at.node = start;
    return eval_node(p, at);
  }
  // A range has no value of its own; partitioned reads it from the argument's syntax.
  std::vector<Value> eval_node(const RangeExpr&, const Scope&) { return one(Value()); }

  // Latest takes the last register; Index counts from 1, with 0 read as 1; Name takes the latest
  // register with that name. Record keeps named registers, a later value replacing an earlier one
  // in its place; RecordAll also names unnamed ones by position. With registers [x=1, unnamed 2,
  // x=3], Record gives {x: 3} and RecordAll gives {x: 3, #2: 2}.
  static Value recall(const Recall& r, std::span<const Register> regs) {
    switch (r.kind) {
      case RecallKind::Latest:
        return regs.empty() ? Value() : regs.back().value;
      case RecallKind::Index: {
        uint64_t n = std::max<uint64_t>(r.index, 1);
        return n <= regs.size() ? regs[n - 1].value : Value();
      }
      case RecallKind::Name:
        for (auto it = regs.rbegin(); it != regs.rend(); ++it)
          if (it->name && *it->name == r.name) return it->value;
        return Value();
      case RecallKind::All: {
        List out;
        for (const auto& reg : regs) out.push_back(reg.value);
        return Value::of_list(std::move(out));
      }
      case RecallKind::Record:
      case RecallKind::RecordAll: {
        Record rec;
        for (size_t i = 0; i < regs.size(); ++i) {
          std::string name;
          if (regs[i].name)
            name = *regs[i].name;
          else if (r.kind == RecallKind::RecordAll)
            name = "#" + std::to_string(i + 1);
          else
            continue;
          auto it = std::find_if(rec.begin(), rec.end(),
                                 [&](const RecordEntry& e) { return e.name == name; });
          if (it != rec.end())
            it->value = regs[i].value;
          else
            rec.push_back(RecordEntry{std::move(name), regs[i].value});
        }
        return Value::of_record(std::move(rec));
      }
    }
    return Value();
  }

  // ---- conditions ---------------------------------------------------------------------------

  bool eval_cond(const Cond& c, const Scope& s) {
    // Nots are peeled iteratively, and their parity flips the result at the end; Or and And
    // short-circuit. A comparison holds when any left value compares true with any right value; an
    // empty left side makes it false without evaluating the right. A truth condition holds when
    // any value is truthy.
    need_stack();
    base::poll_interrupt();
    const Cond* node = &c;
    bool flip = false;
    while (const auto* n = std::get_if<NotCond>(&node->node)) {
      flip = !flip;
      node = n->operand.get();
    }
    bool result = false;
    if (const auto* o = std::get_if<OrCond>(&node->node)) {
      result = eval_cond(*o->left, s) || eval_cond(*o->right, s);
    } else if (const auto* a = std::get_if<AndCond>(&node->node)) {
      result = eval_cond(*a->left, s) && eval_cond(*a->right, s);
    } else if (const auto* cmp = std::get_if<CompareCond>(&node->node)) {
      auto left = eval(*cmp->left, s);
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
      const auto& t = std::get<TruthCond>(node->node);
      for (const Value& v : eval(*t.expr, s))
        if (truthy(v)) {
          result = true;
          break;
        }
    }
    return result != flip;
  }

  // Only a match comparison yields captures: Nots are skipped, and for Or and And the left side is
  // tried before the right. The pattern is the display text of the right side's first value, and
  // the first left value that matches supplies the groups without group 0, so capture 1 is element
  // 0. An unset group gives the empty text, and a pattern without groups gives none.
  std::optional<std::vector<std::string>> captures_of(const Cond& c, const Scope& s) {
    const Cond* node = &c;
    while (const auto* n = std::get_if<NotCond>(&node->node)) node = n->operand.get();
    if (const auto* o = std::get_if<OrCond>(&node->node)) {
      auto l = captures_of(*o->left, s);
      return l ? l : captures_of(*o->right, s);
    }
    if (const auto* a = std::get_if<AndCond>(&node->node)) {
      auto l = captures_of(*a->left, s);
      return l ? l : captures_of(*a->right, s);
    }
    const auto* cmp = std::get_if<CompareCond>(&node->node);
    if (!cmp || cmp->op != CmpOp::Match) return std::nullopt;
    const Regex* re = regex_.get(display_text(first_value(*cmp->right, s)));
    if (!re || re->group_count() == 0) return std::nullopt;
    for (const Value& v : eval(*cmp->left, s)) {
      std::string subject = display_text(v);
      auto found = re->find(subject);
      // An undecided search supplies no captures, as `=~` does not hold for it either.
      if (!found || !*found) continue;
      const RegexMatch& m = **found;
      std::vector<std::string> out;
      for (size_t g = 1; g < m.groups.size(); ++g) {
        const MatchSpan& sp = m.groups[g];
        out.push_back(sp.unset ? std::string() : subject.substr(sp.begin, sp.end - sp.begin));
      }
      return out;
    }
    return std::nullopt;
  }

  // ---- stages -------------------------------------------------------------------------------

  Value capsa_value(const Capsa& c) {
    // A capsa's value for aggregates and lists: its topic, else its node's name as text, else
    // null.
    if (c.topic) return *c.topic;
    auto n = ds_.name(c.node);
    return n ? Value::of_text(std::string(*n)) : Value();
  }

  // Dispatches on the stage's kind to the matching overload of stage.
  std::vector<Capsa> run_stage(const Stage& st, std::vector<Capsa> in, const Scope* outer,
                               bool in_expression) {
    need_stack();
    return std::visit(
        [&](const auto& node) { return stage(node, std::move(in), outer, in_expression); },
        st.node);
  }

  // Runs `f(capsa, scope, out)` for every capsa, in order.
  template <class F>
  std::vector<Capsa> per_capsa(std::vector<Capsa>& in, const Scope* outer, F&& f) {
    // Each capsa sees a scope with a 1-based ordinal and the whole input as its context, which
    // stays intact while f reads it; f may append any number of capsae to out.
    std::vector<Capsa> out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
      Scope s = exec_detail::scope_of(in[i], static_cast<int64_t>(i + 1), &in, outer);
      f(in[i], s, out);
    }
    return out;
  }

  // A capsa with a topic files it as a register and goes back to standing for its node; one
  // without a topic files a mark of its node. Either way the capsa keeps its node, so the node
  // shape is preserved.
  std::vector<Capsa> stage(const PushStage& p, std::vector<Capsa> in, const Scope*, bool) {
    for (Capsa& c : in) {
      if (c.topic) {
        c.registers.push_back(Register{p.name, std::move(*c.topic)});
        c.topic.reset();
      } else {
        c.marks.push_back(MarkEntry{p.name, c.node});
      }
    }
    return in;
  }
  std::vector<Capsa> stage(const ExprPushStage& p, std::vector<Capsa> in, const Scope* outer,
                           bool) {
    return per_capsa(in, outer, [&](Capsa& c, const Scope& s, std::vector<Capsa>& out) {
      // The value is filed as a new register; the topic is left as it was.
      Value v = first_value(*p.expr, s);
      Capsa n = c;
      n.registers.push_back(Register{p.name, std::move(v)});
      out.push_back(std::move(n));
    });
  }
  std::vector<Capsa> stage(const SubcontextStage& p, std::vector<Capsa> in, const Scope* outer,
                           bool) {
    return per_capsa(in, outer, [&](Capsa& c, const Scope& s, std::vector<Capsa>& out) {
      // The subquery starts at the capsa's node with the capsa's scope one level out; a
      // node-shaped subquery files a count.
      Value v = subquery_value(*p.query, c.node, &s);
      Capsa n = c;
      n.registers.push_back(Register{p.name, std::move(v)});
      out.push_back(std::move(n));
    });
  }
  std::vector<Capsa> stage(const ExprStage& p, std::vector<Capsa> in, const Scope* outer, bool) {
    return per_capsa(in, outer, [&](Capsa& c, const Scope& s, std::vector<Capsa>& out) {
      // Every capsa is kept, with the expression's first value as its topic, or null when the
      // expression yields nothing.
      Value v = first_value(*p.expr, s);
      Capsa n = c;
      n.topic = std::move(v);
      out.push_back(std::move(n));
    });
  }
  std::vector<Capsa> stage(const RecallStage& p, std::vector<Capsa> in, const Scope*, bool) {
    // The recalled value replaces the topic; the registers are left as they are.
    for (Capsa& c : in) c.topic = recall(p.recall, c.registers);
    return in;
  }
  std::vector<Capsa> stage(const FilterStage& p, std::vector<Capsa> in, const Scope* outer, bool) {
    return per_capsa(in, outer, [&](Capsa& c, const Scope& s, std::vector<Capsa>& out) {
      if (!eval_cond(*p.cond, s)) return;
      Capsa n = c;
      // Captures are replaced only when the condition supplies some; otherwise the capsa keeps
      // those of an earlier filter.
      if (auto caps = captures_of(*p.cond, s)) n.captures = std::move(*caps);
      out.push_back(std::move(n));
    });
  }
  std::vector<Capsa> stage(const SelectStage& p, std::vector<Capsa> in, const Scope*,
                           bool in_expression) {
    in = spread_single_list(std::move(in), in_expression);
    // Positions refer to the context after an expression pipe's single list has been spread.
    auto [b, e] = exec_detail::select_positions(p.predicate, in.size());
    return std::vector<Capsa>(std::make_move_iterator(in.begin() + static_cast<std::ptrdiff_t>(b)),
                              std::make_move_iterator(in.begin() + static_cast<std::ptrdiff_t>(e)));
  }
  std::vector<Capsa> stage(const SpreadStage& p, std::vector<Capsa> in, const Scope*, bool) {
    std::vector<Capsa> out;
    for (Capsa& c : in) {
      // A non-empty list topic gives one capsa per item, each a copy that keeps the node,
      // registers and marks; a non-list, non-null topic passes unchanged.
      if (c.topic && c.topic->is(Kind::List) && !c.topic->list().empty()) {
        for (const Value& item : c.topic->list()) {
          Capsa n = c;
          n.topic = item;
          out.push_back(std::move(n));
        }
      } else if (c.topic && !c.topic->is_null() && !c.topic->is(Kind::List)) {
        out.push_back(std::move(c));
      } else if (p.outer) {
        c.topic = Value();
        out.push_back(std::move(c));
      }
    }
    return out;
  }
  std::vector<Capsa> stage(const NavStage& p, std::vector<Capsa> in, const Scope* outer, bool) {
    std::vector<Capsa> out;
    for (size_t i = 0; i < in.size(); ++i) {
      const Capsa& c = in[i];
      Scope s = exec_detail::scope_of(c, static_cast<int64_t>(i + 1), &in, outer);
      // The walk starts from the capsa's node, marks and registers, in the capsa's scope.
      for (PathState& st : walk_branch(p.branch, c.node, c.marks, c.registers, s)) {
        Capsa n;
        n.node = st.node;
        n.registers = std::move(st.bindings);
        n.marks = std::move(st.marks);
        n.arrived = std::move(st.arrived);
        // Captures and join slots carry over; the topic and members do not, so a navigation
        // without projection returns to node shape.
        n.captures = c.captures;
        n.joined = c.joined;
        if (p.branch.projection) n.topic = project(*p.branch.projection, n.node);
        out.push_back(std::move(n));
      }
    }
    // Different capsae may reach the same node with the same registers; the first of them is kept.
    return dedup_capsae(std::move(out));
  }
  std::vector<Capsa> stage(const MapStage& p, std::vector<Capsa> in, const Scope* outer,
                           bool in_expression) {
    for (Capsa& c : in) {
      // Capsae without a topic pass untouched.
      if (!c.topic) continue;
      const auto topics = [](std::vector<Capsa>& ctx) {
        List out;
        for (Capsa& k : ctx) out.push_back(k.topic ? std::move(*k.topic) : Value());
        return out;
      };
      if (c.topic->is(Kind::List)) {
        List all;
        for (const Value& item : c.topic->list()) {
          Capsa one = c;
          one.topic = item;
          std::vector<Capsa> ctx;
          ctx.push_back(std::move(one));
          // The inner stage runs on a one-capsa context per item, and all results are
          // concatenated, so a list topic stays a list even when each item maps to a single value.
          ctx = run_stage(*p.inner, std::move(ctx), outer, in_expression);
          for (Value& v : topics(ctx)) all.push_back(std::move(v));
        }
        c.topic = Value::of_list(std::move(all));
      } else {
        std::vector<Capsa> ctx(1, c);
        ctx = run_stage(*p.inner, std::move(ctx), outer, in_expression);
        List got = topics(ctx);
        // A non-list topic mapped to exactly one value takes that value; zero or several results
        // become a list.
        c.topic = got.size() == 1 ? std::move(got[0]) : Value::of_list(std::move(got));
      }
    }
    return in;
  }

  // Checked in this order: keyed functions on grouped capsae, sh, json and xml of capsae without a
  // topic, record building, aggregate-only functions run per capsa, then ordinary per-capsa calls.
  // Every path except the keyed one clears members, so a later ungroup treats those capsae as
  // plain ones.
  std::vector<Capsa> stage(const FuncStage& f, std::vector<Capsa> in, const Scope* outer, bool) {
    const BuiltinFunction* row = find_function(f.name);
    const bool keyed = row && row->kind == FunctionKind::Keyed;
    return per_capsa(in, outer, [&](Capsa& c, const Scope& s, std::vector<Capsa>& out) {
      if (keyed) {
        // A keyed function applies to a group's members; a capsa that gathered none passes
        // unchanged.
        if (c.members.empty()) {
          out.push_back(c);
          return;
        }
        Capsa n = c;
        // The members are reshaped in the group's scope, and the topic becomes the list of their
        // values.
        n.members = reshape(f.name, f.args, std::move(n.members), &s);
        List values;
        for (const Capsa& m : n.members) values.push_back(capsa_value(m));
        n.topic = Value::of_list(std::move(values));
        out.push_back(std::move(n));
        return;
      }
      if (f.name == "sh") {
        Capsa n = c;
        n.members.clear();
        n.topic = shell(f, c, s);
        out.push_back(std::move(n));
        return;
      }
      // When the capsa has a topic, json and xml fall through to the ordinary function calls.
      if ((f.name == "json" || f.name == "xml") && !c.topic) {
        Capsa n = c;
        n.members.clear();
        if (f.name == "json") {
          n.topic = Value::of_text(literal_text(node_value(c.node)));
        } else {
          std::string text;
          append_node_xml(text, c.node);
          n.topic = Value::of_text(std::move(text));
        }
        out.push_back(std::move(n));
        return;
      }
      if (f.name == "record" || f.name == "rec") {
        Capsa n = c;
        n.members.clear();
        n.topic = Value::of_record(fields(f.args, s));
        out.push_back(std::move(n));
        return;
      }
      if (is_aggregate_function(f.name) && !is_per_capsa_function(f.name)) {
        // An aggregate used per capsa works on the topic or on the node's name; one result is
        // taken as it is, several become a list.
        Value topic = c.topic ? *c.topic : capsa_value(c);
        auto got = call_per_capsa(f.name, topic, f.args, &regex_);
        Capsa n = c;
        n.members.clear();
        n.topic =
            got.size() == 1 ? std::move(got[0]) : Value::of_list(List(got.begin(), got.end()));
        out.push_back(std::move(n));
        return;
      }
      // An ordinary call may yield any number of values, each becoming a capsa; zero values drop
      // the capsa.
      for (Value& v : call_per_capsa(f.name, c.topic ? *c.topic : Value(), f.args, &regex_)) {
        Capsa n = c;
        n.members.clear();
        n.topic = std::move(v);
        out.push_back(std::move(n));
      }
    });
  }

  // Reshaping and keyed functions reorder, filter or regroup the capsae. Any other name folds the
  // whole context into one capsa at the first capsa's node, or at node 0 when the context is
  // empty.
  std::vector<Capsa> stage(const AggStage& a, std::vector<Capsa> in, const Scope* outer,
                           bool in_expression) {
    in = spread_single_list(std::move(in), in_expression);
    const BuiltinFunction* row = find_function(a.name);
    if (row && (row->kind == FunctionKind::Reshaping || row->kind == FunctionKind::Keyed))
      return reshape(a.name, a.args, std::move(in), outer);
    std::vector<Value> values;
    values.reserve(in.size());
    for (const Capsa& c : in) values.push_back(capsa_value(c));
    Capsa result;
    result.node = in.empty() ? 0 : in.front().node;
    result.topic = call_aggregate(a.name, values, a.args);
    std::vector<Capsa> out;
    out.push_back(std::move(result));
    return out;
  }

  // In an expression pipe, a context of exactly one capsa whose topic is a list is taken as the
  // list's elements.
  std::vector<Capsa> spread_single_list(std::vector<Capsa> in, bool in_expression) {
    // The new capsae keep only the node and one item each; registers, marks and members are not
    // carried.
    if (!in_expression || in.size() != 1 || !in[0].topic || !in[0].topic->is(Kind::List)) return in;
    std::vector<Capsa> out;
    for (const Value& item : in[0].topic->list()) {
      Capsa n;
      n.node = in[0].node;
      n.topic = item;
      out.push_back(std::move(n));
    }
    return out;
  }

  // ---- context aggregates -------------------------------------------------------------------

  std::vector<SortKey> key_list(std::span<const Expr> keys, const Scope& s) {
    // One sort key per key expression, evaluated in the capsa's scope.
    std::vector<SortKey> out;
    out.reserve(keys.size());
    for (const Expr& k : keys) out.push_back(sort_key(first_value(k, s)));
    return out;
  }

  static bool has_null(const std::vector<SortKey>& keys) {
    return std::any_of(keys.begin(), keys.end(),
                       [](const SortKey& k) { return k.cls == SortClass::Null; });
  }

  // Applies a reshaping or keyed function by name and returns the capsae it keeps, in their new
  // order; a name not handled here leaves the context unchanged.
  std::vector<Capsa> reshape(const std::string& name, std::span<const Expr> args,
                             std::vector<Capsa> in, const Scope* outer) {
    // first and last keep one capsa; an empty context stays empty.
    if (name == "first" || name == "last") {
      if (in.empty()) return in;
      std::vector<Capsa> out;
      out.push_back(std::move(name == "first" ? in.front() : in.back()));
      return out;
    }
    if (name == "reverse") {
      std::reverse(in.begin(), in.end());
      return in;
    }
    if (name == "sort") {
      // A text literal as first argument selects collation by locale over the topics' display
      // text; without one, topics sort stably by their sort keys. A capsa without a topic sorts as
      // null, or as the empty text under a locale.
      const Value* locale = literal_arg(args, 0);
      std::vector<size_t> order(in.size());
      for (size_t i = 0; i < order.size(); ++i) order[i] = i;
      if (locale && locale->is(Kind::Text)) {
        kelmo::Collator collator = kelmo::collator_for_sort(locale->text());
        std::vector<std::string> texts;
        texts.reserve(in.size());
        for (const Capsa& c : in) texts.push_back(c.topic ? display_text(*c.topic) : std::string());
        order = kelmo::collated_order(collator, texts);
      } else {
        std::vector<SortKey> keys;
        for (const Capsa& c : in) keys.push_back(sort_key(c.topic ? *c.topic : Value()));
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
          base::poll_interrupt();
          return keys[a].compare(keys[b]) < 0;
        });
      }
      return permute(std::move(in), order);
    }
    if (name == "unique") {
      // Capsae are unique by the display text of their topic, and the first is kept; capsae
      // without a topic count as the empty text.
      std::unordered_set<std::string> seen;
      std::vector<Capsa> out;
      for (Capsa& c : in)
        if (seen.insert(c.topic ? display_text(*c.topic) : std::string()).second)
          out.push_back(std::move(c));
      return out;
    }
    if (name == "ungroup") {
      // A capsa with members is replaced by them; any other capsa passes through.
      std::vector<Capsa> out;
      for (Capsa& c : in) {
        if (c.members.empty()) {
          out.push_back(std::move(c));
        } else {
          for (Capsa& m : c.members) out.push_back(std::move(m));
        }
      }
      return out;
    }
    // The keyed aggregates evaluate their keys in each capsa's scope.
    const bool counted = name == "top" || name == "bottom";
    std::span<const Expr> keys = args;
    // top and bottom take a count first, so their keys start at the second argument.
    if (counted && !keys.empty()) keys = keys.subspan(1);
    if (name == "window" || name == "shift") return partitioned(name, args, std::move(in), outer);
    if (name == "group") return group(args, std::move(in), outer);
    std::vector<std::vector<SortKey>> k(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
      Scope s = exec_detail::scope_of(in[i], static_cast<int64_t>(i + 1), &in, outer);
      // Keys are evaluated once per capsa, in the capsa's own scope, before any comparison.
      k[i] = key_list(keys, s);
    }
    std::vector<size_t> order;
    for (size_t i = 0; i < in.size(); ++i) order.push_back(i);
    const auto cmp = [&](size_t a, size_t b) {
      base::poll_interrupt();
      return compare_key_lists(k[a], k[b]);
    };
    if (name == "sort_by") {
      // The sort is stable, so capsae with equal keys keep their order.
      std::stable_sort(order.begin(), order.end(),
                       [&](size_t a, size_t b) { return cmp(a, b) < 0; });
      return permute(std::move(in), order);
    }
    if (name == "unique_by") {
      std::vector<size_t> kept;
      // Keeps the first capsa of each distinct key list, comparing each capsa with every kept one.
      for (size_t i : order)
        if (std::none_of(kept.begin(), kept.end(), [&](size_t j) { return cmp(i, j) == 0; }))
          kept.push_back(i);
      return permute(std::move(in), kept);
    }
    // From here on, capsae with any null key are left out.
    std::erase_if(order, [&](size_t i) { return has_null(k[i]); });
    if (counted) {
      const Value* nv = literal_arg(args, 0);
      // The count must be an integer literal; otherwise, or when negative, it is 0 and nothing is
      // kept. Traced: top(2, x) over x = 5, null, 9, 5 drops the null, sorts 9, 5, 5 stably and
      // keeps 9 and the first 5.
      int64_t n = nv && nv->is(Kind::Int) ? std::max<int64_t>(nv->int_value(), 0) : 0;
      bool descending = name == "top";
      std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return descending ? cmp(a, b) > 0 : cmp(a, b) < 0;
      });
      if (order.size() > static_cast<size_t>(n)) order.resize(static_cast<size_t>(n));
      return permute(std::move(in), order);
    }
    if (name == "min_by" || name == "max_by") {
      if (order.empty()) return {};
      size_t best = order.front();
      for (size_t i : order) {
        int c = cmp(i, best);
        // Every capsa that ties with the best key is kept, in context order.
        if (name == "min_by" ? c < 0 : c > 0) best = i;
      }
      std::erase_if(order, [&](size_t i) { return cmp(i, best) != 0; });
      return permute(std::move(in), order);
    }
    return in;
  }

  // order may name a subset of the capsae; each index may appear at most once, because the capsa
  // is moved out.
  static std::vector<Capsa> permute(std::vector<Capsa> in, const std::vector<size_t>& order) {
    std::vector<Capsa> out;
    out.reserve(order.size());
    for (size_t i : order) out.push_back(std::move(in[i]));
    return out;
  }

  // group(fields): one capsa per distinct key list, in order of first appearance.
  std::vector<Capsa> group(std::span<const Expr> args, std::vector<Capsa> in, const Scope* outer) {
    // Capsae with a null key are dropped, and buckets are searched linearly. Each group capsa sits
    // at its first member's node, files the field values as named registers, carries its members'
    // values as a list topic, and keeps the members for ungroup and keyed stages.
    std::vector<NamedField> fields_list = field_list(args);
    struct Bucket {
      std::vector<SortKey> keys;
      std::vector<Value> values;
      std::vector<Capsa> members;
    };
    std::vector<Bucket> buckets;
    for (size_t i = 0; i < in.size(); ++i) {
      Scope s = exec_detail::scope_of(in[i], static_cast<int64_t>(i + 1), &in, outer);
      std::vector<Value> values;
      std::vector<SortKey> keys;
      for (const NamedField& f : fields_list) {
        values.push_back(first_value(*f.expr, s));
        keys.push_back(sort_key(values.back()));
      }
      if (has_null(keys)) continue;
      auto it = std::find_if(buckets.begin(), buckets.end(),
                             [&](const Bucket& b) { return compare_key_lists(b.keys, keys) == 0; });
      if (it == buckets.end()) {
        buckets.push_back(Bucket{std::move(keys), std::move(values), {}});
        it = buckets.end() - 1;
      }
      it->members.push_back(std::move(in[i]));
    }
    std::vector<Capsa> out;
    for (Bucket& b : buckets) {
      Capsa g;
      g.node = b.members.front().node;
      for (size_t f = 0; f < fields_list.size(); ++f)
        g.registers.push_back(Register{fields_list[f].name, b.values[f]});
      List topic;
      for (const Capsa& m : b.members) topic.push_back(capsa_value(m));
      g.topic = Value::of_list(std::move(topic));
      g.members = std::move(b.members);
      out.push_back(std::move(g));
    }
    return out;
  }

  struct NamedField {
    std::string name;
    // Points into the argument span, which must outlive the field.
    const Expr* expr;
  };

  // The fields of group, record and rec: a literal text name then a value, or a value whose
  // name derives from it.
  static std::vector<NamedField> field_list(std::span<const Expr> args) {
    // Traced over the arguments ("n", e1, e2): n names the value of e1, then e2 forms a field of
    // its own, named by derived_field_name or by the empty text when no name is derived. A text
    // literal in last position is a value, not a name.
    std::vector<NamedField> out;
    for (size_t i = 0; i < args.size(); ++i) {
      const auto* lit = std::get_if<LiteralExpr>(&args[i].node);
      if (lit && lit->value.is(Kind::Text) && i + 1 < args.size()) {
        out.push_back(NamedField{lit->value.text(), &args[i + 1]});
        ++i;
        continue;
      }
      out.push_back(NamedField{derived_field_name(args[i]).value_or(""), &args[i]});
    }
    return out;
  }

  // Record entries follow field order; a repeated name gives a second entry.
  Record fields(std::span<const Expr> args, const Scope& s) {
    Record rec;
    for (const NamedField& f : field_list(args))
      rec.push_back(RecordEntry{f.name, first_value(*f.expr, s)});
    return rec;
  }

  // Computes window or shift topics within partitions, while the capsae stay in context order.
  // Traced: shift over a, b, c in one partition gives null, a, b; window(3) at position 4 covers
  // positions 2 to 4, and at position 0 only position 0.
  std::vector<Capsa> partitioned(const std::string& name, std::span<const Expr> args,
                                 std::vector<Capsa> in, const Scope* outer) {
    // Partition of each capsa: equal partition values share one; null stands alone.
    const Expr* part_expr = args.size() >= 2 ? &args[1] : nullptr;
    std::vector<std::vector<size_t>> parts;
    if (!part_expr) {
      parts.emplace_back();
      for (size_t i = 0; i < in.size(); ++i) parts.back().push_back(i);
    } else {
      std::vector<SortKey> part_keys;
      std::vector<size_t> key_of_part;
      for (size_t i = 0; i < in.size(); ++i) {
        Scope s = exec_detail::scope_of(in[i], static_cast<int64_t>(i + 1), &in, outer);
        SortKey k = sort_key(first_value(*part_expr, s));
        size_t p = parts.size();
        // A null key never matches and is never matched, so each capsa with a null key gets a
        // partition of its own.
        if (k.cls != SortClass::Null)
          for (size_t j = 0; j < part_keys.size(); ++j)
            if (part_keys[j].cls != SortClass::Null && part_keys[j].compare(k) == 0) {
              p = j;
              break;
            }
        if (p == parts.size()) {
          parts.emplace_back();
          part_keys.push_back(std::move(k));
        }
        parts[p].push_back(i);
      }
    }
    std::vector<Value> values;
    for (const Capsa& c : in) values.push_back(capsa_value(c));
    std::vector<Value> topics(in.size());
    if (name == "shift") {
      const Value* nv = literal_arg(args, 0);
      // Shift defaults to 1; a negative count looks ahead.
      int64_t n = nv && nv->is(Kind::Int) ? nv->int_value() : 1;
      for (const auto& p : parts)
        for (size_t pos = 0; pos < p.size(); ++pos) {
          __int128 from = static_cast<__int128>(pos) - n;
          topics[p[pos]] = from >= 0 && from < static_cast<__int128>(p.size())
                               ? values[p[static_cast<size_t>(from)]]
                               : Value();
        }
    } else {
      // Offsets come from the query and may be anywhere in the 64-bit range: positions plus
      // offsets are computed in 128 bits, then clipped to the partition.
      std::optional<__int128> a, b;
      if (const auto* r = args.empty() ? nullptr : std::get_if<RangeExpr>(&args[0].node)) {
        a = r->from;
        b = r->to;
      } else if (const Value* nv = literal_arg(args, 0); nv && nv->is(Kind::Int)) {
        // window(n) covers the n items ending at the current one: offsets 1 - n to 0.
        a = 1 - static_cast<__int128>(nv->int_value());
        b = 0;
      }
      for (const auto& p : parts) {
        const auto len = static_cast<__int128>(p.size());
        for (__int128 pos = 0; pos < len; ++pos) {
          // Missing bounds extend to the partition's ends; a window whose bounds cross is an empty
          // list.
          const __int128 lo = a ? std::max<__int128>(pos + *a, 0) : 0;
          const __int128 hi = b ? std::min<__int128>(pos + *b, len - 1) : len - 1;
          List window;
          for (__int128 q = lo; q <= hi; ++q) window.push_back(values[p[static_cast<size_t>(q)]]);
          topics[p[static_cast<size_t>(pos)]] = Value::of_list(std::move(window));
        }
      }
    }
    // Topics are replaced only after every window or shift has been built from the original
    // values.
    for (size_t i = 0; i < in.size(); ++i) in[i].topic = std::move(topics[i]);
    return in;
  }

  // ---- node conversions (json and xml of a capsa without topic) -----------------------------

  // A node as a value: its own value without children, a list when its children are named
  // 0, 1, 2, ... in order, a record of its children otherwise. Walked with an explicit stack.
  Value node_value(NodeId root) {
    // Children's values collect in their parent's frame in child order. Children named "0", "1",
    // "2" give a list, while "0", "2" give a record; an unnamed child's record entry has the empty
    // name.
    struct Frame {
      NodeId node;
      std::vector<Value> done;
      size_t next = 0;
    };
    std::vector<Frame> stack;
    stack.push_back(Frame{root, {}, 0});
    Value result;
    while (!stack.empty()) {
      Frame& f = stack.back();
      auto kids = ds_.children(f.node);
      if (f.next < kids.size()) {
        NodeId child = kids[f.next++];
        // f is not used after this push, which may move the stack's storage.
        stack.push_back(Frame{child, {}, 0});
        continue;
      }
      Value v;
      if (kids.empty()) {
        auto c = ds_.content(f.node);
        v = c ? std::move(*c) : Value();
      } else {
        bool numbered = true;
        for (size_t i = 0; i < kids.size() && numbered; ++i) {
          auto n = ds_.name(kids[i]);
          numbered = n && *n == std::to_string(i);
        }
        if (numbered) {
          v = Value::of_list(List(f.done.begin(), f.done.end()));
        } else {
          Record rec;
          for (size_t i = 0; i < kids.size(); ++i) {
            auto n = ds_.name(kids[i]);
            rec.push_back(RecordEntry{n ? std::string(*n) : std::string(), std::move(f.done[i])});
          }
          v = Value::of_record(std::move(rec));
        }
      }
      stack.pop_back();
      if (stack.empty())
        result = std::move(v);
      else
        stack.back().done.push_back(std::move(v));
    }
    return result;
  }

  void append_node_xml(std::string& out, NodeId root) {
    // Explicit stack: (node, closing tag to write after its children, next child).
    struct Frame {
      NodeId node;
      std::string close;
      size_t next = 0;
    };
    std::vector<Frame> stack;
    // An unnamed node writes no tag: its children are written in its place, and an unnamed leaf
    // writes nothing. A named leaf writes its escaped content, if any, between its tags.
    const auto open = [&](NodeId n) {
      auto name = ds_.name(n);
      auto kids = ds_.children(n);
      if (!name) {
        stack.push_back(Frame{n, {}, 0});
        return;
      }
      std::string tag(xml_element_name(*name));
      if (kids.empty()) {
        auto c = ds_.content(n);
        out +=
            "<" + tag + ">" + (c ? xml_escape(display_text(*c)) : std::string()) + "</" + tag + ">";
        return;
      }
      out += "<" + tag + ">";
      stack.push_back(Frame{n, "</" + tag + ">", 0});
    };
    open(root);
    while (!stack.empty()) {
      Frame& f = stack.back();
      auto kids = ds_.children(f.node);
      if (f.next < kids.size()) {
        open(kids[f.next++]);
        continue;
      }
      out += f.close;
      stack.pop_back();
    }
  }

  // No argument gives null. The command is the first argument's display text, and a topic is
  // passed as the command's input. A failure is recorded for run and yields null while evaluation
  // goes on; an empty result also yields null.
  Value shell(const FuncStage& f, const Capsa& c, const Scope& s) {
    if (f.args.empty()) return Value();
    std::string command = display_text(first_value(f.args[0], s));
    std::optional<std::string> input;
    if (c.topic) input = display_text(*c.topic);
    auto out = run_shell(command, input);
    if (!out) {
      failure_ = EvalError{out.error()};
      return Value();
    }
    return *out ? Value::of_text(std::move(**out)) : Value();
  }

 private:
  const DS& ds_;
  // Compiled patterns are cached for the whole run and shared by matchers, comparisons and
  // functions.
  RegexCache regex_;
  // Set by a failed shell stage; a later failure replaces an earlier one.
  std::optional<EvalError> failure_;
  // Measures the remaining stack for need_stack.
  base::StackGuard stack_;
};

}  // namespace brask
