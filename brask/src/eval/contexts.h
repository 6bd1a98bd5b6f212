#pragma once
// What the evaluator carries between its steps (scopes, path states, contexts) and the
// operations on them that need no dataset. The operations that read the dataset are members of
// `Evaluator` (evaluator.h); these are compiled once, in contexts.cc.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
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

std::vector<PathState> dedup_states(std::vector<PathState> in);

// Live states of a quantified group already explored, kept to recognise one that comes back.
// Two live states are the same when they agree in everything their future depends on (node,
// marks, bindings, the nodes visited) and in the edges they arrived by.
class LiveIndex {
 public:
  [[nodiscard]] bool contains(const PathState& st, size_t hash) const;
  void add(const PathState& st, size_t hash);

 private:
  std::vector<PathState> kept_;
  std::unordered_multimap<size_t, size_t> by_hash_;
};

size_t live_hash(const PathState& st);

// The live states of a group's next repetition: identical states are one (they have the same
// future), and a state in `explored` is dropped, since its future is already being explored
// from its earlier occurrence. With `remember`, the states kept join `explored`.
std::vector<PathState> next_live(std::vector<PathState> produced, LiveIndex* explored,
                                 bool remember);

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
