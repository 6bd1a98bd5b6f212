#pragma once
// A small in-memory tree that implements Dataset, shared by the tests that run queries without
// the arbor: the evaluation corpus, macro expansion and the shell stage.
//
// Unlike the arbor it answers every operation of the interface with data of its own (content,
// adapter metadata, edge properties, resolution, provenance), so every construct of the
// language has something to find. Nodes are numbered in creation order from 0 (the root).

#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "brask/src/eval/dataset.h"
#include "brask/src/value/value.h"

namespace brask {

class FixtureTree final : public Dataset {
 public:
  FixtureTree();  // just the root, without a name
  // Views into node texts must stay valid: a tree moves (its nodes stay put) but never copies.
  FixtureTree(const FixtureTree&) = delete;
  FixtureTree& operator=(const FixtureTree&) = delete;
  FixtureTree(FixtureTree&&) = default;
  FixtureTree& operator=(FixtureTree&&) = default;

  // Adds a child at the end of `parent`'s children and returns its id.
  NodeId add(NodeId parent, std::optional<std::string> name, std::vector<std::string> traits = {},
             std::vector<std::pair<std::string, Value>> properties = {});
  void set_content(NodeId node, Value content);
  void set_adapter_meta(NodeId node, std::string key, Value value);
  // Appends an edge to `source`'s outgoing and `target`'s incoming edges.
  void add_edge(NodeId source, std::string_view label, NodeId target,
                std::vector<std::pair<std::string, Value>> properties = {});
  void set_provenance(NodeId node, Provenance provenance);
  void set_now(std::optional<Instant> now) { now_ = now; }
  void set_repeat_cap(uint64_t cap) { repeat_cap_ = cap; }
  void set_allows_shell(bool allows) { allows_shell_ = allows; }
  // The first node, in creation order, with this name; a fault when there is none.
  [[nodiscard]] NodeId named(std::string_view name) const;
  [[nodiscard]] size_t size() const { return nodes_.size(); }

  std::span<const NodeId> children(NodeId node) const override;
  std::optional<std::string_view> name(NodeId node) const override;
  std::optional<NodeId> parent(NodeId node) const override;
  std::span<const std::string_view> traits(NodeId node) const override;
  std::optional<Value> property(NodeId node, std::string_view key) const override;
  std::optional<Value> content(NodeId node) const override;
  std::optional<Value> adapter_meta(NodeId node, std::string_view key) const override;
  std::span<const Edge> edges_out(NodeId node) const override;
  std::span<const Edge> edges_in(NodeId node) const override;
  // A node resolves its `key` property when that is a text naming a node: with a hint, a child
  // of the top-level node named by the hint; without one, the first such node in creation order.
  std::optional<NodeId> resolve(NodeId node, std::string_view key,
                                std::optional<std::string_view> hint) const override;
  std::optional<Value> edge_property(NodeId source, NodeId target, std::string_view label,
                                     std::string_view key) const override;
  uint64_t repeat_cap() const override { return repeat_cap_; }
  bool allows_shell() const override { return allows_shell_; }
  std::optional<Instant> now() const override { return now_; }
  Provenance provenance(NodeId node) const override;

 private:
  struct Node {
    std::optional<std::string> name;
    std::optional<NodeId> parent;
    std::vector<NodeId> children;
    std::vector<std::string> trait_texts;
    std::vector<std::string_view> traits;  // views of trait_texts
    std::vector<std::pair<std::string, Value>> properties;
    std::optional<Value> content;
    std::vector<std::pair<std::string, Value>> adapter_meta;
    std::vector<Edge> out;
    std::vector<Edge> in;
    Provenance provenance;
  };
  const Node* find(NodeId node) const { return node < nodes_.size() ? &nodes_[node] : nullptr; }

  std::deque<Node> nodes_;  // a deque: adding a node never moves the texts views point into
  std::set<std::string, std::less<>> labels_;
  std::map<std::tuple<NodeId, NodeId, std::string, std::string>, Value, std::less<>>
      edge_properties_;
  std::optional<Instant> now_;
  uint64_t repeat_cap_ = 32;
  bool allows_shell_ = false;
};

// The tree most cases run over (ids in brackets, traits in angle brackets):
//
//   [0] (root, no name)
//   ├─ [1] people
//   │   ├─ [2] ada <person admin>  age 36, city 'London', langs ['en', 'fr'],
//   │   │                          born 1990-03-04T00:00:00Z, content "Ada's page"
//   │   ├─ [3] bob <person>        age 25, city 'Paris', height 1.8 m
//   │   └─ [4] cy  <person>        age 41
//   ├─ [5] notes
//   │   ├─ [6] n1 <note todo open> title 'Plan', author 'ada', words 120,
//   │   │   │                      due 2024-05-01T00:00:00Z, content "plan body"
//   │   │   └─ [7] part
//   │   ├─ [8] n2 <note>           title 'Ideas', author 'bob', words 45
//   │   └─ [9] n3 <note todo done> title 'Ship it', author 'ada', words 300
//   │       └─ [10] sub
//   │           └─ [11] deep
//   ├─ [12] tags
//   │   ├─ [13] alpha              label '/alpha'
//   │   └─ [14] beta               label '/beta'
//   └─ [15] (no name) <hidden>
//
// Edges: ada -knows-> bob (since 2019), bob -knows-> cy (since 2021), cy -knows-> ada
// (a cycle); n1 -cites-> n2, n3 -cites-> n1, n3 -cites-> n2; n1 -tagged-> alpha,
// n2 -tagged-> alpha, n2 -tagged-> beta. Adapter metadata: `size`, the byte length of the
// content, where there is content. n2's provenance: source 'import', instant
// 2024-01-02T03:04:05Z, fragment 'p1'. now() is 2024-06-01T12:00:00Z. The shell stage is not
// allowed; the repetition cap is 32.
const FixtureTree& sample_tree();

// A chain of 40 nodes c1/c2/.../c40 below the root, for repetition limits and deep walks.
const FixtureTree& chain_tree();

}  // namespace brask
