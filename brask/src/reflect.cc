/*
 * Builds a navigable tree that describes a parsed query and can mount a dataset under the same
 * root. Nodes added by the expose functions live in nodes_ and are addressed by index, each with a
 * name, parent, children and key-value attributes; node 0 is the root. Dataset nodes are addressed
 * by their own ids tagged with kMounted. Every accessor first tries an own node, then forwards a
 * mounted id to the dataset without its tag and tags the ids it gets back. Child and edge lists of
 * mounted nodes are translated once and cached.
 */
#include "brask/src/reflect.h"

#include <variant>

#include "brask/src/unparse.h"

namespace brask {

// Node 0 is the root; with a dataset, its first child is the dataset's root, tagged as mounted.
ExpansionArbor::ExpansionArbor(const Dataset* data) : data_(data) {
  nodes_.push_back(Node{});
  if (data_) nodes_[0].children.push_back(kMounted | data_->root());
}

// The new id is the vector size before the push, so ids are dense and a node's index equals its
// id.
NodeId ExpansionArbor::add(NodeId parent, std::string name) {
  NodeId id = nodes_.size();
  nodes_.push_back(Node{std::move(name), parent, {}, {}});
  nodes_[parent].children.push_back(id);
  return id;
}

// Attributes are appended, not replaced, and property() returns the first one with a matching key.
void ExpansionArbor::set(NodeId node, std::string key, Value value) {
  nodes_[node].attributes.emplace_back(std::move(key), std::move(value));
}

// Each branch becomes a "branch" node with one attribute for its head kind (none for a plain
// head), followed by its steps and an optional "projection" child.
void ExpansionArbor::expose_branch(NodeId parent, const Branch& branch) {
  NodeId b = add(parent, "branch");
  switch (branch.head.kind) {
    case HeadKind::Plain: break;
    case HeadKind::Anchored: set(b, "anchored", Value::of_bool(true)); break;
    case HeadKind::Mark: set(b, "mark", Value::of_text(branch.head.name)); break;
    case HeadKind::MarkIndex:
      set(b, "mark-index", Value::of_int(static_cast<int64_t>(branch.head.index)));
      break;
    case HeadKind::MarkTop: set(b, "mark-top", Value::of_bool(true)); break;
    case HeadKind::MarksAll: set(b, "marks-all", Value::of_bool(true)); break;
    case HeadKind::MarksName: set(b, "marks-name", Value::of_text(branch.head.name)); break;
  }
  expose_steps(b, branch.steps);
  if (branch.projection) {
    NodeId p = add(b, "projection");
    set(p, "kind", Value::of_text(std::string(projection_kind_word(branch.projection->kind))));
    if (branch.projection->key) set(p, "key", Value::of_text(*branch.projection->key));
  }
}

void ExpansionArbor::expose_steps(NodeId parent, const std::vector<PathElem>& steps) {
  for (const PathElem& elem : steps) {
    // Each path element becomes a node named by its kind; a step records its axis, matcher and
    // options as attributes, while a group gets one "alt" child per alternative.
    NodeId e = add(parent, std::string(kind_word(elem)));
    if (const Step* s = std::get_if<Step>(&elem.node)) {
      set(e, "axis", Value::of_text(std::string(axis_spelling(s->axis))));
      set(e, "matcher-kind", Value::of_text(std::string(matcher_kind_word(s->matcher.kind))));
      set(e, "matcher", Value::of_text(s->matcher.text));
      if (s->leaf) set(e, "leaf", Value::of_bool(true));
      if (!s->property.empty()) set(e, "property", Value::of_text(s->property));
      if (s->hint) set(e, "hint", Value::of_text(*s->hint));
      expose_predicates(e, s->predicates);
    } else if (const Group* g = std::get_if<Group>(&elem.node)) {
      for (const auto& alternative : g->alternatives) expose_steps(add(e, "alt"), alternative);
      expose_predicates(e, g->predicates);
    }
  }
}

void ExpansionArbor::expose_predicates(NodeId parent, const std::vector<Predicate>& predicates) {
  for (const Predicate& p : predicates) {
    NodeId n = add(parent, "predicate");
    // Index and range predicates become attributes; an open side of a range is simply absent.
    if (const auto* i = std::get_if<IndexPredicate>(&p.node)) {
      set(n, "kind", Value::of_text("index"));
      set(n, "value", Value::of_int(i->value));
    } else if (const auto* r = std::get_if<RangePredicate>(&p.node)) {
      set(n, "kind", Value::of_text("range"));
      if (r->from) set(n, "from", Value::of_int(*r->from));
      if (r->to) set(n, "to", Value::of_int(*r->to));
    } else {
      set(n, "kind", Value::of_text("expr"));
      expose_cond(n, *std::get<CondPredicate>(p.node).cond);
    }
  }
}

void ExpansionArbor::expose_cond(NodeId parent, const Cond& cond) {
  // A truth condition adds no node of its own: its expression hangs directly under the parent.
  if (const auto* t = std::get_if<TruthCond>(&cond.node)) {
    expose(parent, *t->expr);
    return;
  }
  NodeId n = add(parent, std::string(kind_word(cond)));
  if (const auto* c = std::get_if<OrCond>(&cond.node)) {
    expose_cond(n, *c->left);
    expose_cond(n, *c->right);
  } else if (const auto* c = std::get_if<AndCond>(&cond.node)) {
    expose_cond(n, *c->left);
    expose_cond(n, *c->right);
  } else if (const auto* c = std::get_if<NotCond>(&cond.node)) {
    expose_cond(n, *c->operand);
  } else if (const auto* c = std::get_if<CompareCond>(&cond.node)) {
    set(n, "op", Value::of_text(std::string(op_text(c->op))));
    expose(n, *c->left);
    expose(n, *c->right);
  }
}

// The expression's depth is bounded by the parser's nesting limit.
void ExpansionArbor::expose(NodeId parent, const Expr& expr) {
  NodeId n = add(parent, std::string(kind_word(expr)));
  set(n, "form", Value::of_text(unparse_expr(expr)));
  if (const auto* e = std::get_if<LiteralExpr>(&expr.node)) {
    set(n, "value", e->value);
    set(n, "type", Value::of_text(std::string(kind_name(e->value.kind()))));
  } else if (const auto* e = std::get_if<ArithExpr>(&expr.node)) {
    set(n, "op", Value::of_text(std::string(op_text(e->op))));
    expose(n, *e->left);
    expose(n, *e->right);
  } else if (const auto* e = std::get_if<NegExpr>(&expr.node)) {
    expose(n, *e->operand);
  } else if (const auto* e = std::get_if<ParamExpr>(&expr.node)) {
    set(n, "name", Value::of_text(e->name));
  } else if (const auto* e = std::get_if<PathExpr>(&expr.node)) {
    expose_branch(n, e->branch);
  } else if (const auto* e = std::get_if<ParensExpr>(&expr.node)) {
    expose_cond(n, *e->cond);
  }
}

const ExpansionArbor::Node* ExpansionArbor::own(NodeId id) const {
  // Yields null for mounted ids and for ids past the end of nodes_, so callers fall through to the
  // dataset path.
  return !mounted(id) && id < nodes_.size() ? &nodes_[id] : nullptr;
}

std::span<const NodeId> ExpansionArbor::children(NodeId node) const {
  if (const Node* n = own(node)) return n->children;
  if (!data_ || !mounted(node)) return {};
  // The list is filled on the first call for a node and never changed afterwards, so the returned
  // span keeps pointing at the same elements on later calls.
  auto [it, fresh] = mounted_children_.try_emplace(node);
  if (fresh) {
    for (NodeId c : data_->children(inner(node))) it->second.push_back(kMounted | c);
  }
  return it->second;
}

std::optional<std::string_view> ExpansionArbor::name(NodeId node) const {
  if (const Node* n = own(node)) {
    // The own root has no name, and the mounted dataset root is always named "data" rather than
    // whatever the dataset calls it.
    if (node == 0) return std::nullopt;
    return n->name;
  }
  if (!data_ || !mounted(node)) return std::nullopt;
  if (inner(node) == data_->root()) return "data";
  return data_->name(inner(node));
}

std::optional<NodeId> ExpansionArbor::parent(NodeId node) const {
  if (const Node* n = own(node)) return n->parent;
  if (!data_ || !mounted(node)) return std::nullopt;
  // The dataset root's parent is node 0, which joins the two trees into one.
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
  // Edges keep their labels; only the node ids are tagged, once per node for each direction.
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
  // Both ends must be mounted, since own nodes carry no edges.
  if (!data_ || !mounted(source) || !mounted(target)) return std::nullopt;
  return data_->edge_property(inner(source), inner(target), label, key);
}

// Without a dataset, the cap is 32, shell is not allowed and there is no current time.
uint64_t ExpansionArbor::repeat_cap() const { return data_ ? data_->repeat_cap() : 32; }

bool ExpansionArbor::allows_shell() const { return data_ && data_->allows_shell(); }

std::optional<Instant> ExpansionArbor::now() const {
  return data_ ? data_->now() : std::nullopt;
}

}  // namespace brask
