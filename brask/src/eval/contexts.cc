/*
 * Holds the helpers that need no dataset: positions and result shape, de-duplication of capsae and
 * path states, recall of registers, and the field lists of group and record calls. De-duplication
 * stores only positions into the output vector in HashSlots, keyed by a hash. A match is confirmed
 * by a full comparison, so unequal items may share a hash. StateMerger, dedup_states, LiveIndex
 * and next_live all build on hash_state and same_registers. LiveIndex::adopt expects the hashes
 * that next_live produced, in the same order as the states it is given.
 */
#include "brask/src/eval/contexts.h"

#include <functional>

#include "brask/src/function/catalog.h"
#include "brask/src/function/functions.h"

namespace brask {
namespace exec_detail {
namespace {

// This many arrived edges are searched linearly before a state's edges are moved into a hash set.
constexpr size_t kLinearEdgeSearch = 16;

// Registers must match one by one and in order, by name and by identical value.
bool same_registers(std::span<const Register> a, std::span<const Register> b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].name != b[i].name || !identical(a[i].value, b[i].value)) return false;
  return true;
}

// Registers add only their name and the kind of their value to the hash, not the value itself.
// States that differ only in a register's value therefore collide, and same_registers tells them
// apart.
size_t hash_state(NodeId node, std::span<const MarkEntry> marks, std::span<const Register> regs) {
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

}  // namespace

// Positions are 1-based, and negative ones count from the end. For size 5: [2] gives {1,2}; [-1]
// gives position 5, so {4,5}; [0] gives {0,0}. A range such as [2..-2] gives start 2 and end
// 5-2+1=4, so {1,4}. A from of -10 is clamped to 1, and a to of 0 is empty. An empty or inverted
// range always gives {0,0}.
std::pair<size_t, size_t> select_positions(const Predicate& p, size_t size) {
  const auto len = static_cast<int64_t>(size);
  if (const auto* ip = std::get_if<IndexPredicate>(&p.node)) {
    int64_t n = ip->value;
    int64_t pos = n > 0 ? n : (n < 0 ? len + n + 1 : 0);
    if (pos < 1 || pos > len) return {0, 0};
    return {static_cast<size_t>(pos - 1), static_cast<size_t>(pos)};
  }
  const auto& rp = std::get<RangePredicate>(p.node);
  int64_t start = 1;
  if (rp.from && *rp.from > 0) start = *rp.from;
  if (rp.from && *rp.from < 0) start = std::max<int64_t>(len + *rp.from + 1, 1);
  int64_t end = len;
  if (rp.to) {
    if (*rp.to == 0) return {0, 0};
    end = *rp.to > 0 ? std::min(*rp.to, len) : len + *rp.to + 1;
  }
  if (start > end || start > len || end < 1) return {0, 0};
  return {static_cast<size_t>(start - 1), static_cast<size_t>(end)};
}

// A projection in any branch makes the start value-shaped. Each navigation stage then resets the
// shape from its own branch, whatever came before it.
bool node_shaped(const Query& q) {
  bool shaped = true;
  for (const Branch& b : q.branches)
    if (b.projection) shaped = false;
  std::vector<bool> saved;
  for (const Stage& s : q.pipeline) {
    if (const auto* nav = std::get_if<NavStage>(&s.node)) {
      shaped = !branch_of(*nav).projection;
      continue;
    }
    if (const auto* agg = std::get_if<AggStage>(&s.node)) {
      const BuiltinFunction* row = find_function(agg->name);
      const std::optional<Reshaper> reshaper = row ? row->reshaper : std::nullopt;
      if (reshaper == Reshaper::Group || reshaper == Reshaper::Window) {
        saved.push_back(shaped);
        shaped = false;
        continue;
      }
      if (reshaper == Reshaper::Ungroup) {
        // An ungroup with no matching group gives node shape.
        shaped = saved.empty() ? true : saved.back();
        if (!saved.empty()) saved.pop_back();
        continue;
      }
      if (shaped && row && row->keeps_nodes) continue;
      shaped = false;
      continue;
    }
    if (shaped &&
        (std::holds_alternative<PushStage>(s.node) || std::holds_alternative<SelectStage>(s.node) ||
         std::holds_alternative<FilterStage>(s.node)))
      continue;
    shaped = false;
  }
  return shaped;
}

// ctx is taken by value, so topics are moved out rather than copied.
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

std::vector<Capsa> dedup_capsae(std::vector<Capsa> in) {
  std::vector<Capsa> out;
  out.reserve(in.size());
  HashSlots seen;
  seen.reserve(in.size());
  for (Capsa& c : in) {
    // Marks are left out of the key, so capsae that differ only in marks count as one.
    const size_t h = hash_state(c.node, {}, c.registers);
    if (seen.find(h, [&](size_t i) {
          return out[i].node == c.node && same_registers(out[i].registers, c.registers);
        }))
      continue;
    seen.insert(h, out.size());
    out.push_back(std::move(c));
  }
  return out;
}

// Only node, marks and bindings identify a state. Its arrived edges are merged into the first
// state kept, and each edge is compared by source, target and label.
void StateMerger::add(PathState st) {
  const size_t h = hash_state(st.node, st.marks, st.bindings);
  const std::optional<size_t> found = seen_.find(h, [&](size_t i) {
    const PathState& o = out_[i];
    return o.node == st.node && o.marks == st.marks && same_registers(o.bindings, st.bindings);
  });
  if (!found) {
    seen_.insert(h, out_.size());
    out_.push_back(std::move(st));
    return;
  }
  // Short lists are searched; once a state has gathered many arrived edges (many paths
  // reaching one node) they are indexed, so merging stays linear in the edges.
  const size_t pos = *found;
  PathState& first = out_[pos];
  auto indexed = edge_index_.find(pos);
  for (const ArrivedEdge& e : st.arrived) {
    if (indexed == edge_index_.end()) {
      if (first.arrived.size() < kLinearEdgeSearch) {
        if (std::none_of(first.arrived.begin(), first.arrived.end(),
                         [&](const ArrivedEdge& f) { return same_edge(f, e); }))
          first.arrived.push_back(e);
        continue;
      }
      // The set is built once, from the edges gathered so far. Later edges in this call and in
      // later calls for the same position go through it.
      indexed = edge_index_.emplace(pos, EdgeSet(first.arrived.begin(), first.arrived.end())).first;
    }
    if (indexed->second.insert(e).second) first.arrived.push_back(e);
  }
}

std::vector<PathState> dedup_states(std::vector<PathState> in) {
  // With fewer than two states there is nothing to merge, so no hash table is built.
  if (in.size() < 2) return in;
  StateMerger merger;
  merger.reserve(in.size());
  for (PathState& st : in) merger.add(std::move(st));
  return merger.take();
}

namespace {

// Arrived edges are compared in order, so the same edges in a different order make different live
// states.
bool same_live(const PathState& a, const PathState& b) {
  return a.node == b.node && a.visited == b.visited && a.marks == b.marks &&
         same_registers(a.bindings, b.bindings) &&
         std::equal(a.arrived.begin(), a.arrived.end(), b.arrived.begin(), b.arrived.end(),
                    same_edge);
}

}  // namespace

std::string limit_message(uint64_t limit, std::string_view what) {
  return "query stopped at its limit of " + std::to_string(limit) + " " + std::string(what);
}

size_t live_hash(const PathState& st) {
  size_t h = hash_state(st.node, st.marks, st.bindings);
  // Visited nodes are folded into the hash in order. Arrived edges are not hashed, so states that
  // differ only in their edges collide and are told apart by same_live.
  for (NodeId v : st.visited) h = h * 1'000'003 + std::hash<uint64_t>()(v);
  return h;
}

bool LiveIndex::contains(const PathState& st, size_t hash) const {
  return by_hash_.find(hash, [&](size_t i) { return same_live(kept_[i], st); }).has_value();
}

// hashes[i] must be the live hash of states[i]; next_live fills its hashes vector in exactly this
// order.
void LiveIndex::adopt(std::vector<PathState> states, std::span<const size_t> hashes) {
  kept_.reserve(kept_.size() + states.size());
  by_hash_.reserve(kept_.size() + states.size());
  for (size_t i = 0; i < states.size(); ++i) {
    by_hash_.insert(hashes[i], kept_.size());
    kept_.push_back(std::move(states[i]));
  }
}

std::vector<PathState> next_live(std::vector<PathState> produced, const LiveIndex* explored,
                                 std::vector<size_t>& hashes) {
  std::vector<PathState> out;
  out.reserve(produced.size());
  hashes.clear();
  hashes.reserve(produced.size());
  HashSlots round;
  round.reserve(produced.size());
  for (PathState& st : produced) {
    const size_t h = live_hash(st);
    // A state is dropped when it repeats one from this round or one already explored. Only the
    // states kept get a hash pushed, which keeps hashes parallel to out.
    if (round.find(h, [&](size_t i) { return same_live(out[i], st); })) continue;
    if (explored && explored->contains(st, h)) continue;
    round.insert(h, out.size());
    out.push_back(std::move(st));
    hashes.push_back(h);
  }
  return out;
}

// A group with no alternatives counts as fixed-length. Only Step elements count as steps.
bool fixed_length_body(const Group& g) {
  std::optional<size_t> length;
  for (const auto& alt : g.alternatives) {
    size_t steps = 0;
    for (const PathElem& e : alt) {
      if (std::holds_alternative<Group>(e.node)) return false;
      if (std::holds_alternative<Step>(e.node)) ++steps;
    }
    if (length && *length != steps) return false;
    length = steps;
  }
  return true;
}

PathState result_copy(const PathState& st) {
  PathState r;
  r.node = st.node;
  r.marks = st.marks;
  r.bindings = st.bindings;
  r.arrived = st.arrived;
  r.count = st.count;
  return r;
}

Value recall(const Recall& r, std::span<const Register> regs) {
  switch (r.kind) {
    case RecallKind::Latest:
      // With no registers, Latest and every other lookup that finds nothing give Value().
      return regs.empty() ? Value() : regs.back().value;
    case RecallKind::Index: {
      // An index of 0 is read as 1; registers are numbered from 1.
      uint64_t n = std::max<uint64_t>(r.index, 1);
      return n <= regs.size() ? regs[n - 1].value : Value();
    }
    case RecallKind::Name:
      // Searching from the end makes the latest register with that name win.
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
        // A repeated name overwrites the earlier value but keeps the earlier position. Record
        // skips unnamed registers, while RecordAll names them by their 1-based position; for
        // example, registers [a:1, unnamed 2] give {a:1, "#2":2}.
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

std::vector<Capsa> spread_single_list(std::vector<Capsa> in, bool in_expression) {
  if (!in_expression || in.size() != 1 || !in[0].topic || !in[0].topic->is(Kind::List)) return in;
  std::vector<Capsa> out;
  // The new capsae keep only the node and one item as topic, without registers, marks or captures.
  for (const Value& item : in[0].topic->list()) {
    Capsa n;
    n.node = in[0].node;
    n.topic = item;
    out.push_back(std::move(n));
  }
  return out;
}

bool has_null(const std::vector<SortKey>& keys) {
  return std::any_of(keys.begin(), keys.end(),
                     [](const SortKey& k) { return k.cls == SortClass::Null; });
}

// out[k] is in[order[k]], so the result is as long as order.
std::vector<Capsa> permute(std::vector<Capsa> in, const std::vector<size_t>& order) {
  std::vector<Capsa> out;
  out.reserve(order.size());
  for (size_t i : order) out.push_back(std::move(in[i]));
  return out;
}

// A text literal followed by another argument names that argument. For example, ("a", x, y) gives
// a:x, then y under its derived name. A text literal in last place is a value, and a value with no
// derived name gets the empty name.
std::vector<NamedField> field_list(std::span<const Expr> args) {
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

}  // namespace exec_detail
}  // namespace brask
