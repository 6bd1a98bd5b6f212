/*
 * Builds an in-memory Dataset for tests and answers each Dataset query from per-node records held
 * in a deque indexed by NodeId. Builder calls must all come before the tree is shared: sample_tree
 * and chain_tree build theirs once and then hand it out only as const. Edge labels are interned in
 * a set so each Edge can hold a view, and edge properties sit in a map keyed by source, target,
 * label and key. Read methods treat an unknown id as an empty node, while builders stop on one.
 */
#include "brask/tests/tree_fixture.h"

#include "base/src/fault.h"
#include "brask/src/value/quantity.h"
#include "brask/src/value/temporal.h"

namespace brask {

// The root is id 0 with no name and no parent, so add(0, ...) makes top-level nodes.
FixtureTree::FixtureTree() { nodes_.emplace_back(); }

NodeId FixtureTree::add(NodeId parent, std::optional<std::string> name,
                        std::vector<std::string> traits,
                        std::vector<std::pair<std::string, Value>> properties) {
  // Checked before emplace_back, since emplacing grows size() and would let a parent equal to the
  // new id pass.
  if (parent >= nodes_.size()) base::fault("fixture tree: parent does not exist");
  // Ids follow creation order: the next id is the current size.
  NodeId id = nodes_.size();
  // A deque keeps references to existing elements valid on emplace_back at the end, so both node
  // and nodes_[parent] below stay usable.
  Node& node = nodes_.emplace_back();
  node.name = std::move(name);
  node.parent = parent;
  node.trait_texts = std::move(traits);
  // Views are taken only after trait_texts has moved into the node, so they point at the node's
  // own strings; trait_texts must not change afterwards.
  for (const std::string& t : node.trait_texts) node.traits.push_back(t);
  node.properties = std::move(properties);
  nodes_[parent].children.push_back(id);
  return id;
}

void FixtureTree::set_content(NodeId node, Value content) {
  // at() throws std::out_of_range for an unknown id; a second call replaces the earlier content.
  nodes_.at(node).content = std::move(content);
}

void FixtureTree::set_adapter_meta(NodeId node, std::string key, Value value) {
  // Entries are appended, so a repeated key is stored twice and adapter_meta() returns the first
  // one.
  nodes_.at(node).adapter_meta.emplace_back(std::move(key), std::move(value));
}

void FixtureTree::add_edge(NodeId source, std::string_view label, NodeId target,
                           std::vector<std::pair<std::string, Value>> properties) {
  // The set keeps one stable copy per distinct label for the views stored in each Edge; a repeated
  // label returns the existing element.
  std::string_view kept = *labels_.emplace(label).first;
  nodes_.at(source).out.push_back(Edge{kept, target});
  // The incoming record stores the source as its node, so each edge can be walked from either end.
  nodes_.at(target).in.push_back(Edge{kept, source});
  for (auto& [key, value] : properties) {
    // Keyed by the whole (source, target, label, key), so a second edge with the same label
    // between the same nodes overwrites the first edge's value for each shared key.
    edge_properties_[{source, target, std::string(label), std::move(key)}] = std::move(value);
  }
}

void FixtureTree::set_provenance(NodeId node, Provenance provenance) {
  nodes_.at(node).provenance = std::move(provenance);
}

// A linear scan; unnamed nodes never match, since an empty optional compares unequal to any text.
NodeId FixtureTree::named(std::string_view wanted) const {
  for (NodeId id = 0; id < nodes_.size(); ++id) {
    if (nodes_[id].name == wanted) return id;
  }
  base::fault("fixture tree: no node with that name");
}

std::span<const NodeId> FixtureTree::children(NodeId node) const {
  const Node* n = find(node);
  // An unknown id reads as a node with no children, as in the other read methods.
  return n ? std::span<const NodeId>(n->children) : std::span<const NodeId>();
}

std::optional<std::string_view> FixtureTree::name(NodeId node) const {
  const Node* n = find(node);
  if (!n || !n->name) return std::nullopt;
  return *n->name;
}

std::optional<NodeId> FixtureTree::parent(NodeId node) const {
  const Node* n = find(node);
  return n ? n->parent : std::nullopt;
}

std::span<const std::string_view> FixtureTree::traits(NodeId node) const {
  const Node* n = find(node);
  return n ? std::span<const std::string_view>(n->traits) : std::span<const std::string_view>();
}

std::optional<Value> FixtureTree::property(NodeId node, std::string_view key) const {
  if (const Node* n = find(node)) {
    for (const auto& [k, v] : n->properties) {
      // When a key appears twice, the first pair wins.
      if (k == key) return v;
    }
  }
  return std::nullopt;
}

std::optional<Value> FixtureTree::content(NodeId node) const {
  const Node* n = find(node);
  return n ? n->content : std::nullopt;
}

std::optional<Value> FixtureTree::adapter_meta(NodeId node, std::string_view key) const {
  if (const Node* n = find(node)) {
    for (const auto& [k, v] : n->adapter_meta) {
      if (k == key) return v;
    }
  }
  return std::nullopt;
}

std::span<const Edge> FixtureTree::edges_out(NodeId node) const {
  const Node* n = find(node);
  return n ? std::span<const Edge>(n->out) : std::span<const Edge>();
}

std::span<const Edge> FixtureTree::edges_in(NodeId node) const {
  const Node* n = find(node);
  return n ? std::span<const Edge>(n->in) : std::span<const Edge>();
}

std::optional<NodeId> FixtureTree::resolve(NodeId node, std::string_view key,
                                           std::optional<std::string_view> hint) const {
  // Only a text property can name a target; a missing or non-text property resolves to nothing.
  auto target = property(node, key);
  if (!target || !target->is(Kind::Text)) return std::nullopt;
  // With a hint, only children of top-level nodes carrying that name are searched, and a miss does
  // not fall back to the global scan. In the sample tree, n1's author 'ada' with hint 'people'
  // resolves to id 2.
  if (hint) {
    for (NodeId top : children(root())) {
      if (name(top) != *hint) continue;
      for (NodeId child : children(top)) {
        if (name(child) == target->text()) return child;
      }
    }
    return std::nullopt;
  }
  for (NodeId id = 0; id < nodes_.size(); ++id) {
    if (nodes_[id].name == target->text()) return id;
  }
  return std::nullopt;
}

std::optional<Value> FixtureTree::edge_property(NodeId source, NodeId target,
                                                std::string_view label,
                                                std::string_view key) const {
  // The map's std::less<> comparator compares this tuple of views against the stored string
  // tuples, so the lookup builds no strings.
  auto it = edge_properties_.find(std::make_tuple(source, target, label, key));
  if (it == edge_properties_.end()) return std::nullopt;
  return it->second;
}

Provenance FixtureTree::provenance(NodeId node) const {
  const Node* n = find(node);
  return n ? n->provenance : Provenance{};
}

namespace {

Value instant(std::string_view text) {
  auto i = parse_instant_text(text);
  // Fixture texts are fixed, so a parse failure stops through base::fault rather than becoming an
  // empty value.
  if (!i) base::fault("fixture tree: bad instant text");
  return Value::of_instant(*i);
}

Value text(std::string_view t) { return Value::of_text(std::string(t)); }

FixtureTree build_sample() {
  FixtureTree t;
  t.set_now(instant("2024-06-01T12:00:00Z").instant());

  NodeId people = t.add(0, "people");
  NodeId ada = t.add(people, "ada", {"person", "admin"},
                     {{"age", Value::of_int(36)},
                      {"city", text("London")},
                      {"langs", Value::of_list({text("en"), text("fr")})},
                      {"born", instant("1990-03-04T00:00:00Z")}});
  auto height = parse_quantity_text("1.8 m");
  if (!height) base::fault("fixture tree: bad quantity text");
  NodeId bob = t.add(people, "bob", {"person"},
                     {{"age", Value::of_int(25)},
                      {"city", text("Paris")},
                      {"height", Value::of_quantity(*height)}});
  NodeId cy = t.add(people, "cy", {"person"}, {{"age", Value::of_int(41)}});

  NodeId notes = t.add(0, "notes");
  NodeId n1 = t.add(notes, "n1", {"note", "todo", "open"},
                    {{"title", text("Plan")},
                     {"author", text("ada")},
                     {"words", Value::of_int(120)},
                     {"due", instant("2024-05-01T00:00:00Z")}});
  t.add(n1, "part");
  NodeId n2 =
      t.add(notes, "n2", {"note"},
            {{"title", text("Ideas")}, {"author", text("bob")}, {"words", Value::of_int(45)}});
  NodeId n3 =
      t.add(notes, "n3", {"note", "todo", "done"},
            {{"title", text("Ship it")}, {"author", text("ada")}, {"words", Value::of_int(300)}});
  // The inner add runs first, so sub is 10 and deep, its child, is 11.
  t.add(t.add(n3, "sub"), "deep");

  NodeId tags = t.add(0, "tags");
  NodeId alpha = t.add(tags, "alpha", {}, {{"label", text("/alpha")}});
  NodeId beta = t.add(tags, "beta", {}, {{"label", text("/beta")}});
  t.add(0, std::nullopt, {"hidden"});

  t.set_content(ada, text("Ada's page"));
  // 10 is the byte length of "Ada's page"; the 9 for n1 below is that of "plan body".
  t.set_adapter_meta(ada, "size", Value::of_int(10));
  t.set_content(n1, text("plan body"));
  t.set_adapter_meta(n1, "size", Value::of_int(9));

  t.add_edge(ada, "knows", bob, {{"since", Value::of_int(2019)}});
  t.add_edge(bob, "knows", cy, {{"since", Value::of_int(2021)}});
  // Added without properties, so edge_property gives nothing for this edge under any key.
  t.add_edge(cy, "knows", ada);
  t.add_edge(n1, "cites", n2);
  t.add_edge(n3, "cites", n1);
  t.add_edge(n3, "cites", n2);
  t.add_edge(n1, "tagged", alpha);
  t.add_edge(n2, "tagged", alpha);
  t.add_edge(n2, "tagged", beta);

  t.set_provenance(n2, Provenance{"import", instant("2024-01-02T03:04:05Z").instant(), "p1"});
  return t;
}

FixtureTree build_chain() {
  FixtureTree t;
  NodeId at = 0;
  // Each node goes under the previous one, starting at the root, so ci has id i and c40 lies 40
  // levels deep.
  for (int i = 1; i <= 40; ++i) at = t.add(at, "c" + std::to_string(i));
  return t;
}

}  // namespace

const FixtureTree& sample_tree() {
  // A function-local static is built on the first call with thread-safe initialization and then
  // shared as const, so tests can only read it.
  static const FixtureTree tree = build_sample();
  return tree;
}

const FixtureTree& chain_tree() {
  static const FixtureTree tree = build_chain();
  return tree;
}

}  // namespace brask
