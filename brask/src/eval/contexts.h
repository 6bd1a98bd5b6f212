#pragma once
// What the evaluator carries between its steps (scopes, path states, contexts) and the
// operations on them that need no dataset. The operations that read the dataset are members of
// `Evaluator` (evaluator.h); these are compiled once, in contexts.cc.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "brask/src/eval/dataset.h"
#include "brask/src/eval/exec.h"
#include "brask/src/syntax/ast.h"
#include "brask/src/value/sort_key.h"
#include "brask/src/value/value.h"

namespace brask {
namespace exec_detail {

// What an expression evaluated for one capsa sees.
struct Scope {
  NodeId node = 0;
  std::optional<int64_t> ordinal;
  const Value* topic = nullptr;
  std::span<const Register> registers;
  std::span<const MarkEntry> marks;
  std::span<const std::string> captures;
  std::span<const JoinSlot> joined;
  std::span<const ArrivedEdge> arrived;
  std::optional<ArrivedEdge> edge;
  const std::vector<Capsa>* context = nullptr;
  const Scope* outer = nullptr;
};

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
  uint64_t depth = 1;
  ArrivedEdge edge;
  ArrivedEdge own;
};

// The capsae of one step of a pipeline, and whether they still stand for nodes (see
// `node_shaped`).
struct Context {
  std::vector<Capsa> capsae;
  bool node_shaped = true;
};

// A joined expression evaluated once: its nodes, and the conditions (final-step predicates that
// reference the driver or an earlier joined expression) each slot assignment must satisfy.
// The expression does not depend on the driver, so its nodes are computed once per query and
// shared by every driver capsa; only the conditions are evaluated per assignment. They point
// into the query's syntax tree, which outlives the evaluation.
struct JoinedContext {
  std::vector<NodeId> nodes;
  std::vector<const Cond*> conditions;
  bool outer = false;
};

// One field of group, record or rec: its name and the expression of its value.
struct NamedField {
  std::string name;
  const Expr* expr;
};

// A query that reaches one of its limits stops at once: the evaluator throws this from where
// the limit is reached and `run` returns its message as the query's error. It never leaves the
// evaluator, and nothing else catches it; what the query built so far is released on the way.
struct LimitReached {
  std::string message;
};

// The message of a query stopped at one of its limits: "query stopped at its limit of
// {limit} {what}".
std::string limit_message(uint64_t limit, std::string_view what);

// Positions of a `[n]` or `[a..b]` selection over `size` items, as a half-open range.
std::pair<size_t, size_t> select_positions(const Predicate& p, size_t size);

// The shape of a query's result, read from its syntax alone: it stands for nodes until a
// projection, a stage that computes values, or an aggregate that does not keep nodes. group
// and window make lists of their members' values; ungroup brings back the shape from before
// the matching group. The shape is static so that a query that matches nothing still has one:
// an empty list of nodes and an empty list of values are different results (a subquery counts
// the first and takes the values of the second).
bool node_shaped(const Query& q);

// The result of a finished context: its nodes when the query is node-shaped and no capsa holds
// a topic (a push or recall stage can leave one even where the syntax keeps nodes), its topics
// otherwise, with null for a capsa that has none.
QueryResult to_result(Context ctx);

// Capsae with the same node and the same registers are one; the first is kept.
std::vector<Capsa> dedup_capsae(std::vector<Capsa> in);

inline bool same_edge(const ArrivedEdge& a, const ArrivedEdge& b) {
  return a.source == b.source && a.target == b.target && a.label == b.label;
}

struct SameEdge {
  bool operator()(const ArrivedEdge& a, const ArrivedEdge& b) const { return same_edge(a, b); }
};

struct EdgeHash {
  size_t operator()(const ArrivedEdge& e) const {
    size_t h = std::hash<std::string_view>{}(e.label);
    h ^= std::hash<uint64_t>{}(e.source) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    h ^= std::hash<uint64_t>{}(e.target) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
  }
};

// Positions of items by their hash, for de-duplication: open addressing in one array, so that
// recording an item allocates nothing of its own. The items live elsewhere; `find` asks the
// caller whether the item at a position with the same hash is the one looked for.
class HashSlots {
 public:
  void reserve(size_t items) {
    size_t want = 16;
    while (want < items * 2) want *= 2;
    if (want > slots_.size()) rehash(want);
  }

  template <class Same>
  [[nodiscard]] std::optional<size_t> find(size_t hash, Same&& same) const {
    if (slots_.empty()) return std::nullopt;
    const size_t mask = slots_.size() - 1;
    for (size_t i = home(hash, mask);; i = (i + 1) & mask) {
      const Slot& s = slots_[i];
      if (s.position == 0) return std::nullopt;
      if (s.hash == hash && same(s.position - 1)) return s.position - 1;
    }
  }

  void insert(size_t hash, size_t position) {
    if ((used_ + 1) * 2 > slots_.size()) rehash(slots_.empty() ? 16 : slots_.size() * 2);
    place(hash, position + 1);
    ++used_;
  }

  void clear() {
    slots_.clear();
    used_ = 0;
  }

 private:
  struct Slot {
    size_t hash = 0;
    size_t position = 0;  // the item's position plus one; 0 marks a free slot
  };

  static size_t home(size_t hash, size_t mask) {
    return static_cast<size_t>((static_cast<uint64_t>(hash) * 0x9e3779b97f4a7c15ull) >> 32) & mask;
  }

  void place(size_t hash, size_t position) {
    const size_t mask = slots_.size() - 1;
    size_t i = home(hash, mask);
    while (slots_[i].position != 0) i = (i + 1) & mask;
    slots_[i] = Slot{hash, position};
  }

  void rehash(size_t size) {
    std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(size));
    for (const Slot& s : old)
      if (s.position != 0) place(s.hash, s.position);
  }

  std::vector<Slot> slots_;
  size_t used_ = 0;
};

// Path states merged as they come: states with the same node, marks and bindings are one, the
// first is kept and gathers the edges the later ones arrived by (each edge once).
class StateMerger {
 public:
  void reserve(size_t states) {
    out_.reserve(states);
    seen_.reserve(states);
  }
  void add(PathState st);
  [[nodiscard]] bool empty() const { return out_.empty(); }
  std::vector<PathState> take() { return std::move(out_); }

 private:
  using EdgeSet = std::unordered_set<ArrivedEdge, EdgeHash, SameEdge>;
  std::vector<PathState> out_;
  HashSlots seen_;
  std::unordered_map<size_t, EdgeSet> edge_index_;  // out position → its arrived edges, once many
};

std::vector<PathState> dedup_states(std::vector<PathState> in);

// Live states of a quantified group already explored, kept to recognise one that comes back.
// Two live states are the same when they agree in everything their future depends on (node,
// marks, bindings, the nodes visited) and in the edges they arrived by. States are moved in once
// their repetition has been advanced, so the index holds no copies.
class LiveIndex {
 public:
  [[nodiscard]] bool contains(const PathState& st, size_t hash) const;
  void adopt(std::vector<PathState> states, std::span<const size_t> hashes);

 private:
  std::vector<PathState> kept_;
  HashSlots by_hash_;
};

size_t live_hash(const PathState& st);

// True when every alternative of the group takes the same number of steps and none holds a
// group: each repetition then adds that many nodes to a state's visited nodes, so a live state
// can never equal one of an earlier repetition and remembering them would find nothing.
bool fixed_length_body(const Group& g);

// The live states of a group's next repetition: identical states are one (they have the same
// future), and a state in `explored` is dropped, since its future is already being explored
// from its earlier occurrence. `hashes` receives the `live_hash` of each state kept.
std::vector<PathState> next_live(std::vector<PathState> produced, const LiveIndex* explored,
                                 std::vector<size_t>& hashes);

// A copy of a state for a group's results, without the nodes visited (results do not need them).
PathState result_copy(const PathState& st);

Value recall(const Recall& r, std::span<const Register> regs);

// In an expression pipe, a context of exactly one capsa whose topic is a list is taken as the
// list's elements.
std::vector<Capsa> spread_single_list(std::vector<Capsa> in, bool in_expression);

bool has_null(const std::vector<SortKey>& keys);

std::vector<Capsa> permute(std::vector<Capsa> in, const std::vector<size_t>& order);

// The fields of group, record and rec: a literal text name then a value, or a value whose
// name derives from it.
std::vector<NamedField> field_list(std::span<const Expr> args);

inline bool allowed(const std::vector<NodeId>* visited, NodeId n) {
  return !visited || !std::binary_search(visited->begin(), visited->end(), n);
}

inline std::vector<Value> one(Value v) {
  std::vector<Value> out;
  out.push_back(std::move(v));
  return out;
}

}  // namespace exec_detail
}  // namespace brask
