/*
 * Derives the core metadata of a node from the dataset's parent, children, name, traits and
 * provenance calls, with no state kept between calls. `core_meta` compares `key` against each
 * known key in turn, and any key it does not match yields a null Value. `node_index` and
 * `path_below_root` are shared helpers for the index and path keys. Keys that use ancestors walk
 * the parent chain again on every call, and the index keys search each sibling list linearly.
 */
#pragma once
// The core metadata keys (`:::key`), computed by the engine from the Dataset operations alone,
// identically for every dataset. Templated on the dataset type so that the arbor is served by
// direct calls; `DS` is Dataset itself for datasets reached through dynamic dispatch.

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "brask/src/eval/dataset.h"
#include "brask/src/value/value.h"

namespace brask {

// The node's 1-based position among its parent's children; none for the root or a node
// missing from its parent's list.
template <class DS>
std::optional<int64_t> node_index(const DS& ds, NodeId node) {
  auto parent = ds.parent(node);
  if (!parent) return std::nullopt;
  auto siblings = ds.children(*parent);
  // Linear search over the siblings; the first occurrence is the one whose position counts.
  auto it = std::find(siblings.begin(), siblings.end(), node);
  if (it == siblings.end()) return std::nullopt;
  // Example: siblings {7, 9, 4} and node 4 give offset 2, so the index is 3.
  return static_cast<int64_t>(it - siblings.begin()) + 1;
}

// The node and its ancestors below the root, top-down.
template <class DS>
std::vector<NodeId> path_below_root(const DS& ds, NodeId node) {
  std::vector<NodeId> path;
  // The loop stops at a node without a parent, so the root is never pushed and the root alone
  // gives an empty path.
  for (std::optional<NodeId> n = node; n && ds.parent(*n); n = ds.parent(*n)) path.push_back(*n);
  std::reverse(path.begin(), path.end());
  return path;
}

template <class DS>
Value core_meta(const DS& ds, NodeId node, std::string_view key) {
  const auto opt_int = [](std::optional<int64_t> v) { return v ? Value::of_int(*v) : Value(); };
  const auto parent = ds.parent(node);
  if (key == "id") return Value::of_int(static_cast<int64_t>(node));
  if (key == "name") {
    auto n = ds.name(node);
    return n ? Value::of_text(std::string(*n)) : Value();
  }
  if (key == "index") return opt_int(node_index(ds, node));
  if (key == "depth") {
    int64_t depth = 0;
    // Counts the ancestors: the root has depth 0 and a child of the root has depth 1.
    for (auto p = parent; p; p = ds.parent(*p)) ++depth;
    return Value::of_int(depth);
  }
  if (key == "traits") {
    List out;
    for (auto t : ds.traits(node)) out.push_back(Value::of_text(std::string(t)));
    return Value::of_list(std::move(out));
  }
  if (key == "is-leaf") return Value::of_bool(ds.children(node).empty());
  if (key == "is-root") return Value::of_bool(!parent);
  if (key == "id-path") {
    std::vector<NodeId> ids;
    // Unlike path_below_root, this includes the root. Example: root 0, child 5, node 12 gives
    // "/0/5/12".
    for (std::optional<NodeId> n = node; n; n = ds.parent(*n)) ids.push_back(*n);
    std::string out;
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) out += "/" + std::to_string(*it);
    return Value::of_text(std::move(out));
  }
  if (key == "instant") {
    auto p = ds.provenance(node);
    return p.instant ? Value::of_instant(*p.instant) : Value();
  }
  if (key == "parent-id") return parent ? Value::of_int(static_cast<int64_t>(*parent)) : Value();
  if (key == "name-path") {
    std::string out;
    for (NodeId n : path_below_root(ds, node))
      if (auto name = ds.name(n)) {
        out += "/";
        out += *name;
      }
    return Value::of_text(out.empty() ? "/" : std::move(out));
  }
  if (key == "n-children") return Value::of_int(static_cast<int64_t>(ds.children(node).size()));
  if (key == "n-siblings") {
    if (!parent) return Value();
    auto n = static_cast<int64_t>(ds.children(*parent).size());
    // The clamp keeps the count at 0 when the parent lists no children, for example when the node
    // is missing from its parent's list.
    return Value::of_int(std::max<int64_t>(n - 1, 0));
  }
  if (key == "index-path") {
    std::string out;
    for (NodeId n : path_below_root(ds, node)) {
      auto i = node_index(ds, n);
      out += "/";
      // A node missing from its parent's list still adds its "/", which leaves an empty segment.
      if (i) out += std::to_string(*i);
    }
    return Value::of_text(out.empty() ? "/" : std::move(out));
  }
  if (key == "provenance") {
    auto p = ds.provenance(node);
    // With none of the three parts present, the value is null rather than empty text.
    if (!p.source && !p.instant && !p.fragment) return Value();
    std::string out;
    if (p.source) out += "?" + *p.source;
    if (p.instant) out += "@" + display_text(Value::of_instant(*p.instant));
    if (p.fragment) out += "#" + *p.fragment;
    return Value::of_text(std::move(out));
  }
  if (key == "parent-name") {
    if (!parent) return Value();
    auto n = ds.name(*parent);
    return n ? Value::of_text(std::string(*n)) : Value();
  }
  // Every node comes from a rooted tree here, so this is always false.
  if (key == "is-non-tree") return Value::of_bool(false);
  if (key == "parent-index") return parent ? opt_int(node_index(ds, *parent)) : Value();
  if (key == "is-top-level")
    return Value::of_bool(parent && *parent == ds.root() && !ds.parent(*parent));
  if (key == "n-descendants") {
    int64_t count = 0;
    // Explicit stack, not recursion: it counts every node below this one, but not the node itself.
    // Visiting order does not matter for the count.
    std::vector<NodeId> stack(ds.children(node).begin(), ds.children(node).end());
    while (!stack.empty()) {
      NodeId n = stack.back();
      stack.pop_back();
      ++count;
      auto kids = ds.children(n);
      stack.insert(stack.end(), kids.begin(), kids.end());
    }
    return Value::of_int(count);
  }
  if (key == "is-last-child" || key == "is-first-child") {
    if (!parent) return Value::of_bool(false);
    auto i = node_index(ds, node);
    // A node absent from its parent's list is neither the first nor the last child.
    if (!i) return Value::of_bool(false);
    if (key == "is-first-child") return Value::of_bool(*i == 1);
    return Value::of_bool(*i == static_cast<int64_t>(ds.children(*parent).size()));
  }
  // "dpid", "source" and every unknown key.
  return Value();
}

}  // namespace brask
