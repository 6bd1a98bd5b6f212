#pragma once
// The expansion arbor a macro body is evaluated over: a small tree built at parse time whose
// root holds one child per macro parameter. Each child carries the argument's canonical text as
// the attribute `form` and holds the argument's syntax tree in its exposed form: one node per
// syntax node, named by its kind word, with its attributes as properties. A data-aware macro
// also sees the real dataset mounted under the root as `/data`; every operation on those nodes
// is forwarded to the dataset.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "brask/src/eval/dataset.h"
#include "brask/src/syntax/ast.h"

namespace brask {

// The written forms of the links of exposed operator chains, in bytes, over one arbor.
inline constexpr size_t kMaxChainFormBytes = size_t{64} << 20;

class ExpansionArbor final : public Dataset {
 public:
  // `data`, when given, is mounted as `/data` and must outlive the arbor.
  explicit ExpansionArbor(const Dataset* data);

  // Adds a node named `name` as the last child of `parent`; the root is root().
  NodeId add(NodeId parent, std::string name);
  void set(NodeId node, std::string key, Value value);
  // The attributes of one of the arbor's own nodes, in the order they were set; none for the
  // root and for mounted nodes.
  [[nodiscard]] std::span<const std::pair<std::string, Value>> attributes(NodeId node) const;
  // Adds the exposed form of a syntax tree under `parent`: one node per syntax node, named by
  // its kind word, with its attributes as properties and its children in the tree's order
  // (reflect_expose.cc). Returns the node made for the tree's root. Beyond the attributes of
  // the language's exposed form: every node with a written form of its own also carries it as
  // `form`; a query's `pipeline` node is present only when the query has stages; a literal
  // part of an interpolated text is a `literal` node; a register reference carries `ref`
  // ("latest", "index", "name", "all", "record", "record-all") with its `index` or `name`.
  NodeId expose(NodeId parent, const Expr& expr);
  NodeId expose(NodeId parent, const Query& query);
  // Whether an exposure was left incomplete because the written forms of the links of its
  // operator chains would exceed kMaxChainFormBytes; the arbor must not then be queried.
  [[nodiscard]] bool exposure_refused() const { return exposure_refused_; }
  void refuse_exposure() { exposure_refused_ = true; }

  std::span<const NodeId> children(NodeId node) const override;
  std::optional<std::string_view> name(NodeId node) const override;
  std::optional<NodeId> parent(NodeId node) const override;
  std::span<const std::string_view> traits(NodeId node) const override;
  std::optional<Value> property(NodeId node, std::string_view key) const override;
  std::optional<Value> content(NodeId node) const override;
  std::optional<Value> adapter_meta(NodeId node, std::string_view key) const override;
  std::span<const Edge> edges_out(NodeId node) const override;
  std::span<const Edge> edges_in(NodeId node) const override;
  std::optional<NodeId> resolve(NodeId node, std::string_view key,
                                std::optional<std::string_view> hint) const override;
  std::optional<Value> edge_property(NodeId source, NodeId target, std::string_view label,
                                     std::string_view key) const override;
  uint64_t repeat_cap() const override;
  bool allows_shell() const override;
  std::optional<Instant> now() const override;

 private:
  // Nodes of the mounted dataset carry this bit on top of their own id.
  static constexpr NodeId kMounted = NodeId{1} << 63;
  struct Node {
    std::string name;
    std::optional<NodeId> parent;
    std::vector<NodeId> children;
    std::vector<std::pair<std::string, Value>> attributes;
  };
  static bool mounted(NodeId id) { return (id & kMounted) != 0; }
  static NodeId inner(NodeId id) { return id & ~kMounted; }
  const Node* own(NodeId id) const;
  std::span<const Edge> translated(std::span<const Edge> edges, NodeId key,
                                   std::map<NodeId, std::vector<Edge>>& cache) const;

  const Dataset* data_;
  std::vector<Node> nodes_;
  size_t chain_form_bytes_ = 0;
  bool exposure_refused_ = false;
  // Translated views of the mounted dataset, made on first use.
  mutable std::map<NodeId, std::vector<NodeId>> mounted_children_;
  mutable std::map<NodeId, std::vector<Edge>> mounted_out_, mounted_in_;
};

}  // namespace brask
