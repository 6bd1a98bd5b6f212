/*
 * Implements a Dataset over one node space with two parts: the arbor's own nodes and the mounted
 * dataset's nodes. Own nodes live in `nodes_` and are addressed by their vector index. Mounted
 * nodes are addressed by the dataset's id with the kMounted bit set. Each query first tries own(),
 * which takes only unmarked ids in range; a marked id has the bit stripped by inner(), is
 * forwarded to the dataset, and any ids that come back are marked again. Child and edge lists are
 * translated once per node and cached in mutable maps, so the spans returned stay backed by stored
 * vectors.
 */
#include "brask/src/macro/reflect.h"

namespace brask {

ExpansionArbor::ExpansionArbor(const Dataset* data) : data_(data) {
  // Node 0 is the unnamed root. The mounted dataset root is pushed before any add(), so it is
  // always the root's first child, ahead of the parameter nodes.
  nodes_.push_back(Node{});
  if (data_) nodes_[0].children.push_back(kMounted | data_->root());
}

NodeId ExpansionArbor::add(NodeId parent, std::string name) {
  // Ids are dense vector indices, so the first added node is 1. `parent` must already be an own
  // node's index.
  NodeId id = nodes_.size();
  nodes_.push_back(Node{std::move(name), parent, {}, {}});
  nodes_[parent].children.push_back(id);
  return id;
}

void ExpansionArbor::set(NodeId node, std::string key, Value value) {
  // Appends rather than replaces, so a key set twice keeps both entries; property() answers with
  // the first one.
  nodes_[node].attributes.emplace_back(std::move(key), std::move(value));
}

std::span<const std::pair<std::string, Value>> ExpansionArbor::attributes(NodeId node) const {
  if (const Node* n = own(node)) return n->attributes;
  return {};
}

const ExpansionArbor::Node* ExpansionArbor::own(NodeId id) const {
  // Marked ids and ids past the end both yield nullptr, which sends callers to the mounted path or
  // to an empty answer.
  return !mounted(id) && id < nodes_.size() ? &nodes_[id] : nullptr;
}

std::span<const NodeId> ExpansionArbor::children(NodeId node) const {
  if (const Node* n = own(node)) return n->children;
  if (!data_ || !mounted(node)) return {};
  // try_emplace inserts an empty list only on the first request for this node; later calls reuse
  // it. std::map elements do not move, so spans handed out earlier stay valid.
  auto [it, fresh] = mounted_children_.try_emplace(node);
  if (fresh) {
    for (NodeId c : data_->children(inner(node))) it->second.push_back(kMounted | c);
  }
  return it->second;
}

std::optional<std::string_view> ExpansionArbor::name(NodeId node) const {
  if (const Node* n = own(node)) {
    // The root has no name, so a path through the arbor starts at its children.
    if (node == 0) return std::nullopt;
    return n->name;
  }
  if (!data_ || !mounted(node)) return std::nullopt;
  // The mounted dataset's root is always named "data", whatever the dataset calls it, which makes
  // it reachable as `/data`.
  if (inner(node) == data_->root()) return "data";
  return data_->name(inner(node));
}

std::optional<NodeId> ExpansionArbor::parent(NodeId node) const {
  if (const Node* n = own(node)) return n->parent;
  if (!data_ || !mounted(node)) return std::nullopt;
  // Links the two parts: the mounted root reports the arbor root as its parent.
  if (inner(node) == data_->root()) return NodeId{0};
  auto p = data_->parent(inner(node));
  if (!p) return std::nullopt;
  return kMounted | *p;
}

std::span<const std::string_view> ExpansionArbor::traits(NodeId node) const {
  if (data_ && mounted(node)) return data_->traits(inner(node));
  return {};
}

std::optional<Value> ExpansionArbor::property(NodeId node, std::string_view key) const {
  if (const Node* n = own(node)) {
    // Linear scan in insertion order; the first entry with a matching key wins.
    for (const auto& [k, v] : n->attributes) {
      if (k == key) return v;
    }
    return std::nullopt;
  }
  if (data_ && mounted(node)) return data_->property(inner(node), key);
  return std::nullopt;
}

std::optional<Value> ExpansionArbor::content(NodeId node) const {
  if (data_ && mounted(node)) return data_->content(inner(node));
  return std::nullopt;
}

std::optional<Value> ExpansionArbor::adapter_meta(NodeId node, std::string_view key) const {
  if (data_ && mounted(node)) return data_->adapter_meta(inner(node), key);
  return std::nullopt;
}

std::span<const Edge> ExpansionArbor::translated(std::span<const Edge> edges, NodeId key,
                                                 std::map<NodeId, std::vector<Edge>>& cache) const {
  // `key` is the marked node id, and each direction has its own cache map, so out and in lists for
  // one node never collide.
  auto [it, fresh] = cache.try_emplace(key);
  if (fresh) {
    for (const Edge& e : edges) it->second.push_back(Edge{e.label, kMounted | e.node});
  }
  return it->second;
}

std::span<const Edge> ExpansionArbor::edges_out(NodeId node) const {
  if (!data_ || !mounted(node)) return {};
  return translated(data_->edges_out(inner(node)), node, mounted_out_);
}

std::span<const Edge> ExpansionArbor::edges_in(NodeId node) const {
  if (!data_ || !mounted(node)) return {};
  return translated(data_->edges_in(inner(node)), node, mounted_in_);
}

std::optional<NodeId> ExpansionArbor::resolve(NodeId node, std::string_view key,
                                              std::optional<std::string_view> hint) const {
  if (!data_ || !mounted(node)) return std::nullopt;
  auto target = data_->resolve(inner(node), key, hint);
  if (!target) return std::nullopt;
  return kMounted | *target;
}

std::optional<Value> ExpansionArbor::edge_property(NodeId source, NodeId target,
                                                   std::string_view label,
                                                   std::string_view key) const {
  // Both endpoints must be mounted; an edge touching an own node has no properties.
  if (!data_ || !mounted(source) || !mounted(target)) return std::nullopt;
  return data_->edge_property(inner(source), inner(target), label, key);
}

// Without a dataset the cap falls back to 32.
uint64_t ExpansionArbor::repeat_cap() const { return data_ ? data_->repeat_cap() : 32; }

bool ExpansionArbor::allows_shell() const { return data_ && data_->allows_shell(); }

std::optional<Instant> ExpansionArbor::now() const { return data_ ? data_->now() : std::nullopt; }

}  // namespace brask
