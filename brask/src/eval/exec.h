#pragma once
// The evaluator: runs a syntax tree over a Dataset and yields a list of nodes or a list of
// values. It is written once as a template over the dataset type (evaluator.h): the arbor is
// served by direct calls, any other dataset through `const Dataset&` (`evaluate` below).

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "base/src/error.h"
#include "brask/src/eval/dataset.h"
#include "brask/src/syntax/ast.h"
#include "brask/src/value/value.h"

namespace brask {

// A register: a value filed by a push, with its optional name.
struct Register {
  std::optional<std::string> name;
  Value value;
};

// A mark: a position recorded under an optional name.
struct MarkEntry {
  std::optional<std::string> name;
  NodeId node = 0;
  friend bool operator==(const MarkEntry&, const MarkEntry&) = default;
};

// One slot of a joined expression: the node chosen for it, or none when unmatched.
using JoinSlot = std::optional<NodeId>;

// One item of a context. Every capsa has a node, even one that carries a value: a value made
// from a node keeps it, so later steps can still navigate from there.
struct Capsa {
  NodeId node = 0;
  std::optional<Value> topic;         // the value it carries; none while it stands for its node
  std::vector<Register> registers;    // pushed values, in push order
  std::vector<MarkEntry> marks;       // pushed positions, in push order
  std::vector<Capsa> members;         // what a group gathered, for ungroup and keyed stages
  std::vector<std::string> captures;  // regex groups of the filter that kept it
  std::vector<JoinSlot> joined;       // one slot per joined expression of its query
  std::vector<ArrivedEdge> arrived;   // the edges by which its path reached the node
};

// What a query yields: nodes when the result is node-shaped and no capsa holds a topic,
// values otherwise.
struct QueryResult {
  bool nodes_shaped = false;
  std::vector<NodeId> nodes;
  std::vector<Value> values;
};

// The only run-time failure of evaluation (the shell stage's writer thread could not start).
struct EvalError {
  std::string message;

  [[nodiscard]] const std::string& display() const { return message; }
};
static_assert(base::ErrorValue<EvalError>);

// The work one query may cause is bounded: each limit below ends the query with an error that
// names it, "query stopped at its limit of {n} {what}" (the regular-expression steps of
// kMaxRegexSteps too).
//
// Path states: the states one walk creates, counting its start nodes, every node a step
// reaches and every state a quantified group advances or yields (about 2 GB if all were held at
// once). A walk started by a predicate or a push counts apart, so the limit bounds the time and
// memory of each walk, not their number (nested walks multiply; Ctrl-C stops them). Ordinary
// walks stay far below it: '//*' creates one state per node, '^(/*)*' three, '^((/*)*)*' twenty.
inline constexpr uint64_t kMaxPathStates = 10'000'000;

// Join candidates: the nodes tried in a join's slots, over all driver capsae of the query; each
// try evaluates the slot's join conditions. A join of 1,000 capsae with 1,000 nodes tries at
// most 1,000,000; one of 10,000 with 10,000 would try 100,000,000 and run for minutes.
inline constexpr uint64_t kMaxJoinCandidates = 20'000'000;

// Window items: the items all windows of the query hold, each a copy of a capsa's value
// (about 1 GB at worst): 'window(30)' over 100,000 capsae holds 3,000,000.
inline constexpr uint64_t kMaxWindowItems = 5'000'000;

// Evaluates a query from the dataset's root, with no outer scope.
[[nodiscard]] std::expected<QueryResult, EvalError> evaluate(const Dataset& dataset,
                                                             const Query& query);

}  // namespace brask
