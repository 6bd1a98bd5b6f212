/*
 * Walks path branches over the dataset. walk_branch seeds a frontier of path states from the
 * branch head, then apply_element applies each element in order: marks record nodes, steps move,
 * groups repeat, pushes bind registers. A step turns into candidate nodes through hop, which
 * enumerates one axis, applies the node test, then the predicates in order and the depth filter of
 * the step's mark. apply_group repeats its alternatives up to the lesser of its max and the
 * dataset's repeat cap, with a sorted list of visited nodes kept per state. project and edge_value
 * turn a node or an arrived edge into the value a path yields.
 */
#pragma once
// Evaluator members, navigation: path walks, groups, hops along every axis, projections of a node.
// Included only through evaluator_impl.h.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/src/interrupt.h"
#include "base/src/overloaded.h"
#include "brask/src/eval/core_meta.h"
#include "brask/src/eval/evaluator.h"
#include "brask/src/value/glob.h"

namespace brask {

template <class DS>
inline auto Evaluator<DS>::walk_branch(const Branch& b, NodeId start,
                                       std::span<const MarkEntry> start_marks,
                                       std::span<const Register> bindings, const Scope& scope)
    -> std::vector<PathState> {
  // Each walk counts its own path states: one that a predicate or a push starts inside this
  // walk counts apart, and this walk's count resumes when it is done.
  const uint64_t outer_states = std::exchange(walk_states_, 0);
  std::vector<PathState> frontier;
  // Each seeded state carries copies of the starting marks and register bindings and counts toward
  // this walk's total.
  const auto add = [&](NodeId node) {
    count_states(1);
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
    // A named mark head starts only from the most recent mark of that name, searched from the top;
    // MarksName starts from every mark of that name.
    case HeadKind::Mark:
      for (auto it = start_marks.rbegin(); it != start_marks.rend(); ++it)
        if (it->name && *it->name == h.name) {
          add(it->node);
          break;
        }
      break;
    case HeadKind::MarkIndex:
      // Mark indices are 1-based from the oldest mark; an index out of range seeds nothing, and
      // the walk then yields no states.
      if (h.index >= 1 && h.index <= start_marks.size()) add(start_marks[h.index - 1].node);
      break;
    case HeadKind::MarkTop:
      if (!start_marks.empty()) add(start_marks.back().node);
      break;
    case HeadKind::MarksAll:
      for (const auto& m : start_marks) add(m.node);
      break;
    case HeadKind::MarksName:
      for (const auto& m : start_marks)
        if (m.name && *m.name == h.name) add(m.node);
      break;
  }
  // Seeds on the same node, such as two marks on one node, go through dedup_states before the
  // first element.
  frontier = exec_detail::dedup_states(std::move(frontier));
  for (const PathElem& e : b.steps) {
    // Once no state remains, the later elements are not applied.
    if (frontier.empty()) break;
    frontier = apply_element(e, std::move(frontier), scope, false);
  }
  walk_states_ = outer_states;
  return frontier;
}

template <class DS>
inline auto Evaluator<DS>::apply_element(const PathElem& e, std::vector<PathState> frontier,
                                         const Scope& scope, bool in_group)
    -> std::vector<PathState> {
  std::vector<PathState> next =
      std::visit(base::Overloaded{
                     [&](const Mark& m) {
                       // The mark is appended after earlier marks, so a MarkTop head later sees it
                       // first.
                       for (PathState& st : frontier)
                         st.marks.push_back(MarkEntry{m.name, st.node});
                       return std::move(frontier);
                     },
                     [&](const Step& step) {
                       std::vector<PathState> out;
                       for (const PathState& st : frontier)
                         step_states(step, st, scope, in_group, out);
                       return out;
                     },
                     [&](const Group& g) { return apply_group(g, std::move(frontier), scope); },
                     [&](const Push& p) {
                       // Each state's value is computed in a scope at that state's node with its
                       // own registers and marks and the walk's scope one level out, then appended
                       // as a register that later elements can read.
                       for (PathState& st : frontier) {
                         Scope ps = scope;
                         ps.node = st.node;
                         ps.registers = st.bindings;
                         ps.marks = st.marks;
                         ps.outer = &scope;
                         Value v = p.is_subcontext() ? subquery_value(*p.query, st.node, &ps)
                                                     : first_value(*p.expr, ps);
                         st.bindings.push_back(Register{p.name, std::move(v)});
                       }
                       return std::move(frontier);
                     },
                 },
                 e.node);
  // A group without reach merges its results itself.
  const auto* group = std::get_if<Group>(&e.node);
  if (group && group->reach == Reach::None) return next;
  return exec_detail::dedup_states(std::move(next));
}

template <class DS>
inline void Evaluator<DS>::step_states(const Step& step, const PathState& st, const Scope& scope,
                                       bool in_group, std::vector<PathState>& out) {
  // Step predicates see the state's registers and marks; one level out is the scope the walk
  // runs in (the capsa the path starts from).
  Scope pscope = scope;
  pscope.registers = st.bindings;
  pscope.marks = st.marks;
  pscope.outer = &scope;
  // Only inside a group does hop get the state's visited list to check candidates against.
  for (const Candidate& c : hop(step, st.node, pscope, in_group ? &st.visited : nullptr)) {
    count_states(1);
    PathState ns;
    ns.node = c.node;
    ns.marks = st.marks;
    ns.bindings = st.bindings;
    // A new state starts with an empty arrived list, so it holds only the edge of this step.
    ns.arrived.push_back(c.edge);
    if (in_group) {
      ns.visited.reserve(st.visited.size() + 1);
      ns.visited = st.visited;
      // visited stays sorted by inserting at the upper bound: [2, 7] with node 5 becomes [2, 5,
      // 7].
      ns.visited.insert(std::upper_bound(ns.visited.begin(), ns.visited.end(), c.node), c.node);
    }
    out.push_back(std::move(ns));
  }
}

template <class DS>
inline auto Evaluator<DS>::apply_group(const Group& g, std::vector<PathState> incoming,
                                       const Scope& scope) -> std::vector<PathState> {
  need_stack();
  const uint64_t cap = ds_.repeat_cap();
  // A max of 3 with a cap of 100 gives limit 3; no max, or a max at or above the cap, gives the
  // cap.
  const uint64_t limit = g.max && *g.max < cap ? *g.max : cap;
  std::vector<PathState> results;
  // Only condition predicates filter group results, in a scope at the state's node with the
  // ordinal cleared; other predicate kinds are passed over here.
  const auto passes = [&](const PathState& st) {
    if (g.predicates.empty()) return true;
    Scope s = scope;
    s.node = st.node;
    s.registers = st.bindings;
    s.marks = st.marks;
    s.ordinal.reset();
    s.outer = &scope;
    for (const Predicate& p : g.predicates) {
      const auto* cp = std::get_if<CondPredicate>(&p.node);
      if (cp && !eval_cond(*cp->cond, s)) return false;
    }
    return true;
  };
  // Without reach, results are merged as they come, as they would be after the group, so
  // that they stay as many as the distinct states reached; with reach they are kept in order
  // and chosen by their repetition at the end.
  exec_detail::StateMerger merged;
  const auto yield = [&](PathState st) {
    count_states(1);
    if (g.reach == Reach::None)
      merged.add(std::move(st));
    else
      results.push_back(std::move(st));
  };
  // With min zero, each incoming state that passes is a result of zero repetitions, taken before
  // any step.
  if (g.min == 0)
    for (const PathState& st : incoming)
      if (passes(st)) yield(exec_detail::result_copy(st));
  std::vector<PathState> live = std::move(incoming);
  std::vector<size_t> live_hashes;
  // Each live state begins with only its own node visited and a count of zero.
  for (PathState& st : live) {
    st.visited.assign(1, st.node);
    st.count = 0;
  }
  // Without reach, a live state that comes back at a later repetition adds nothing: its
  // results would repeat, later, those of its earlier occurrence, provided that occurrence's
  // results counted (its next repetition reached `min`). Live states join `explored` once they
  // have been advanced. When every repetition adds the same number of visited nodes, no state
  // can come back and nothing is remembered.
  exec_detail::LiveIndex explored;
  const bool remembers = g.reach == Reach::None && !exec_detail::fixed_length_body(g);
  if (remembers)
    for (const PathState& st : live) live_hashes.push_back(exec_detail::live_hash(st));
  // Round k advances every live state through every alternative once; rounds end at the limit or
  // when no state remains live.
  for (uint64_t k = 1; k <= limit && !live.empty(); ++k) {
    std::vector<PathState> produced;
    for (const PathState& st : live) {
      for (const auto& alt : g.alternatives) {
        count_states(1);
        std::vector<PathState> states;
        auto rest = alt.begin();
        if (const Step* first = rest != alt.end() ? std::get_if<Step>(&rest->node) : nullptr) {
          // The usual first element, a step, reads the live state in place instead of a copy.
          step_states(*first, st, scope, true, states);
          states = exec_detail::dedup_states(std::move(states));
          ++rest;
        } else {
          // An alternative that does not open with a step starts from a copy of the state.
          states.push_back(st);
        }
        for (; rest != alt.end() && !states.empty(); ++rest)
          states = apply_element(*rest, std::move(states), scope, true);
        for (PathState& s : states) {
          // count records the round that produced the state, which the reach choice at the end
          // compares.
          s.count = k;
          produced.push_back(std::move(s));
        }
      }
    }
    bool any = false;
    // Rounds below min keep their states live but yield no results.
    if (k >= g.min)
      for (const PathState& st : produced)
        if (passes(st)) {
          // With `!` only the latest repetition that yields anything counts.
          if (!any && g.reach == Reach::Bang) results.clear();
          any = true;
          yield(exec_detail::result_copy(st));
        }
    // Live states join explored only from round min onward, so earlier occurrences that yielded
    // nothing are not remembered.
    if (remembers && k >= g.min) explored.adopt(std::move(live), live_hashes);
    live =
        exec_detail::next_live(std::move(produced), remembers ? &explored : nullptr, live_hashes);
    // With ? the first round that yields anything ends the repetition.
    if (g.reach == Reach::Question && any) break;
  }
  if (g.reach == Reach::None) return merged.take();
  // Question keeps the results of the smallest count, every other reach the largest; Bang has
  // already cleared older rounds, so this keeps its latest.
  if (!results.empty()) {
    uint64_t best = results.front().count;
    for (const auto& r : results)
      best = g.reach == Reach::Question ? std::min(best, r.count) : std::max(best, r.count);
    std::erase_if(results, [&](const PathState& r) { return r.count != best; });
  }
  return results;
}

template <class DS>
inline bool Evaluator<DS>::matcher_accepts(const Matcher& m, std::optional<std::string_view> name) {
  switch (m.kind) {
    // These kinds accept any node, even one without a name.
    case MatcherKind::Any:
    case MatcherKind::Dot:
      return true;
    case MatcherKind::Name:
      // A nameless node fails the Name, Glob and Regex matchers.
      return name && *name == m.text;
    case MatcherKind::Glob:
      return name && glob_match(m.text, *name);
    case MatcherKind::Regex: {
      if (!name) return false;
      const Regex* re = regex_.get(m.text);
      // A name the search cannot decide on (a limit was hit) is not taken.
      return re && re->search(*name, regex_.budget()).value_or(false);
    }
  }
  return false;
}

template <class DS>
inline bool Evaluator<DS>::traits_hold(const Step& s, NodeId node) {
  if (s.traits.empty()) return true;
  auto traits = ds_.traits(node);
  for (const TraitClause& clause : s.traits) {
    bool holds = false;
    for (const TraitAlt& alt : clause) {
      // A clause holds when any of its alternatives holds, and every clause must hold; "*" means
      // the node has some trait, and a negated alternative holds when the trait is absent, so
      // clause [!a, b] holds for a node with neither.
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
template <class DS>
inline bool Evaluator<DS>::node_shape_ok(const Step& s, NodeId node) {
  // A leaf step accepts only nodes without children.
  if (s.leaf && !ds_.children(node).empty()) return false;
  return traits_hold(s, node);
}

template <class DS>
inline bool Evaluator<DS>::node_test(const Step& s, NodeId node) {
  return matcher_accepts(s.matcher, ds_.name(node)) && node_shape_ok(s, node);
}

template <class DS>
inline auto Evaluator<DS>::hop(const Step& s, NodeId origin, const Scope& scope,
                               const std::vector<NodeId>* visited) -> std::vector<Candidate> {
  std::vector<Candidate> out;
  base::poll_interrupt();
  const auto structural = [&](NodeId n, uint64_t depth, std::string_view label, NodeId source,
                              NodeId target) {
    base::poll_interrupt();
    if (exec_detail::allowed(visited, n) && node_test(s, n)) {
      const ArrivedEdge edge{source, label, target};
      out.push_back(Candidate{n, depth, edge, edge});
    }
  };
  switch (s.axis) {
    case Axis::Child:
      // A Name matcher asks the dataset for children of that name directly, so only the shape test
      // remains.
      if (s.matcher.kind == MatcherKind::Name) {
        for (NodeId c : ds_.children_named(origin, s.matcher.text))
          if (exec_detail::allowed(visited, c) && node_shape_ok(s, c)) {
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
      // Children are pushed in reverse so the first child pops first, giving pre-order, with
      // direct children at depth 1.
      for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back({*it, 1});
      while (!stack.empty()) {
        auto [n, depth] = stack.back();
        stack.pop_back();
        // A node without a parent records the origin as the edge's source.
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
      // Depth grows by one per ancestor, parent 1 and grandparent 2, and each edge runs from the
      // node just below.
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
      // A node without a parent, or not found among its parent's children, has no siblings.
      if (!p) break;
      auto sibs = ds_.children(*p);
      auto it = std::find(sibs.begin(), sibs.end(), origin);
      if (it == sibs.end()) break;
      auto at = static_cast<size_t>(it - sibs.begin());
      if (s.axis == Axis::NextSibling) {
        // Sibling depth is the distance in positions from the origin: the adjacent sibling is 1,
        // the one beyond 2.
        if (at + 1 < sibs.size()) structural(sibs[at + 1], 1, "[next]", origin, sibs[at + 1]);
      } else if (s.axis == Axis::PreviousSibling) {
        if (at > 0) structural(sibs[at - 1], 1, "[prev]", origin, sibs[at - 1]);
      } else if (s.axis == Axis::FollowingSiblings) {
        for (size_t i = at + 1; i < sibs.size(); ++i)
          structural(sibs[i], i - at, "[next]", origin, sibs[i]);
      } else {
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
          // On edge axes the matcher tests the edge label, not the node name; the node at the
          // other end faces only the shape test.
          if (!matcher_accepts(s.matcher, e.label) || !exec_detail::allowed(visited, e.node) ||
              !node_shape_ok(s, e.node))
            continue;
          // The recorded edge is the first accepted edge joining the two nodes.
          const Edge* first = &e;
          // Each accepted edge gives its own candidate, so two accepted edges to one node give two
          // candidates.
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
          // The first edge field uses the first accepted label between the nodes, while the own
          // edge, which predicates see, keeps this edge's label.
          out.push_back(Candidate{e.node, 1, along(first->label), along(e.label)});
        }
      };
      // Either lists outgoing edges before incoming ones.
      if (s.axis != Axis::In) edges(true);
      if (s.axis != Axis::Out) edges(false);
      break;
    }
    case Axis::Resolve: {
      const Resolution& res = *s.resolution;
      std::optional<std::string_view> hint;
      if (res.hint) hint = *res.hint;
      if (auto r = ds_.resolve(origin, res.property, hint))
        if (exec_detail::allowed(visited, *r) && node_test(s, *r)) {
          const ArrivedEdge edge{origin, res.property, *r};
          out.push_back(Candidate{*r, 1, edge, edge});
        }
      break;
    }
    case Axis::ReverseResolve: {
      const Resolution& res = *s.resolution;
      std::optional<std::string_view> hint;
      if (res.hint) hint = *res.hint;
      // Reverse resolution visits every node from the root in pre-order and keeps those whose
      // property resolves to the origin, so its cost grows with the dataset.
      std::vector<NodeId> stack{ds_.root()};
      while (!stack.empty()) {
        base::poll_interrupt();
        NodeId n = stack.back();
        stack.pop_back();
        auto r = ds_.resolve(n, res.property, hint);
        if (r && *r == origin && exec_detail::allowed(visited, n) && node_test(s, n)) {
          const ArrivedEdge edge{n, res.property, origin};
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
    if (out.empty()) break;
    if (const auto* cp = std::get_if<CondPredicate>(&p.node)) {
      std::vector<Candidate> kept;
      for (const Candidate& c : out) {
        // Condition predicates see the candidate node and its own edge, with the ordinal cleared.
        Scope ps = scope;
        ps.node = c.node;
        ps.edge = c.own;
        ps.ordinal.reset();
        if (eval_cond(*cp->cond, ps)) kept.push_back(c);
      }
      out = std::move(kept);
    } else {
      // Positional predicates keep the range select_positions gives over the current candidates,
      // in hop's order.
      auto [b, e] = exec_detail::select_positions(p, out.size());
      out = std::vector<Candidate>(out.begin() + static_cast<std::ptrdiff_t>(b),
                                   out.begin() + static_cast<std::ptrdiff_t>(e));
    }
  }
  // The step's mark keeps only the shallowest candidates under ? and the deepest otherwise: depths
  // 1, 2, 2 under ! keep the two at depth 2.
  if (s.mark != Reach::None && !out.empty()) {
    uint64_t best = out.front().depth;
    for (const auto& c : out)
      best = s.mark == Reach::Question ? std::min(best, c.depth) : std::max(best, c.depth);
    std::erase_if(out, [&](const Candidate& c) { return c.depth != best; });
  }
  return out;
}

template <class DS>
inline Value Evaluator<DS>::project(const Projection& p, NodeId node) {
  switch (p.kind) {
    case ProjectionKind::Key: {
      // A key projection reads the named property, or the node's content when no key is given; an
      // absent value gives a default Value.
      auto v = p.key ? ds_.property(node, *p.key) : ds_.content(node);
      return v ? std::move(*v) : Value();
    }
    case ProjectionKind::Core:
      // Core and adapter projections pass an empty key when none is given.
      return core_meta(ds_, node, p.key.value_or(""));
    case ProjectionKind::Adapter: {
      auto v = ds_.adapter_meta(node, p.key.value_or(""));
      return v ? std::move(*v) : Value();
    }
  }
  return Value();
}

template <class DS>
inline Value Evaluator<DS>::edge_value(const ArrivedEdge& e, const std::optional<Projection>& p) {
  // Without a projection, or with a keyless key projection, the edge's value is its label as text;
  // other projection kinds give a default Value.
  if (!p || (p->kind == ProjectionKind::Key && !p->key))
    return Value::of_text(std::string(e.label));
  if (p->kind != ProjectionKind::Key) return Value();
  auto v = ds_.edge_property(e.source, e.target, e.label, *p->key);
  return v ? std::move(*v) : Value();
}

}  // namespace brask
