#pragma once
// The evaluator's view of a tree: a rooted, ordered tree of nodes with names, traits,
// properties, a text body, labelled edges and a few hooks. Everything a query can observe about
// a node comes from these operations or from the core metadata derived from them
// (core_meta.h).
//
// One interface serves two kinds of dispatch. A dataset that the evaluator is specialised for
// (the arbor) derives from Dataset and is declared `final`: code templated on that type calls
// its members directly, without the table of virtual functions. Any other dataset is used
// through `const Dataset&`.
//
// All operations are read-only and cannot fail. An id that names no node behaves like a node
// with no name, no parent, no children, no traits, no properties and no edges.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brask/src/value/quantity.h"
#include "brask/src/value/temporal.h"
#include "brask/src/value/value.h"

namespace brask {

using NodeId = uint64_t;

// A labelled edge as seen from one end: an outgoing edge names its target, an incoming edge
// names its source. The label stays valid as long as the dataset.
struct Edge {
  std::string_view label;
  NodeId node = 0;
};

// The edge by which a navigation step reached a node.
struct ArrivedEdge {
  NodeId source = 0;
  std::string_view label;
  NodeId target = 0;
};

struct Provenance {
  std::optional<std::string> source;
  std::optional<Instant> instant;
  std::optional<std::string> fragment;
};

class Dataset {
 public:
  virtual ~Dataset() = default;

  virtual NodeId root() const { return 0; }
  // Children in stored (document) order.
  virtual std::span<const NodeId> children(NodeId node) const = 0;
  // The name that name tests compare; nodes without a name never pass a name test.
  virtual std::optional<std::string_view> name(NodeId node) const = 0;
  virtual std::optional<NodeId> parent(NodeId node) const = 0;
  virtual std::span<const std::string_view> traits(NodeId node) const = 0;
  // The `::key` lookup.
  virtual std::optional<Value> property(NodeId node, std::string_view key) const = 0;
  // Children whose name equals `name` byte for byte, in child order.
  virtual std::vector<NodeId> children_named(NodeId node, std::string_view name) const;
  // The node's body; what a property access without a key yields.
  virtual std::optional<Value> content(NodeId node) const = 0;
  // The `::::key` lookup: metadata the dataset computes itself.
  virtual std::optional<Value> adapter_meta(NodeId node, std::string_view key) const = 0;
  virtual std::span<const Edge> edges_out(NodeId node) const = 0;
  virtual std::span<const Edge> edges_in(NodeId node) const = 0;
  // What `-->` follows from `node` with the step's key and optional hint.
  virtual std::optional<NodeId> resolve(NodeId node, std::string_view key,
                                        std::optional<std::string_view> hint) const;
  virtual std::optional<Value> edge_property(NodeId source, NodeId target, std::string_view label,
                                             std::string_view key) const = 0;
  // The most repetitions a quantified hop may take.
  virtual uint64_t repeat_cap() const { return 32; }
  // Whether the shell stage may run inside macro expansion over this dataset.
  virtual bool allows_shell() const { return false; }
  // The invocation instant that `now()` yields.
  virtual std::optional<Instant> now() const = 0;
  virtual Provenance provenance(NodeId node) const;
  // How the unit part of a quantity is resolved.
  virtual std::optional<UnitResolution> parse_quantity(std::string_view unit_expression) const;
};

}  // namespace brask
