// Construction of the arbor: all nodes in their fixed creation order, then all edges, then the
// answers that depend on both (traits).

#include <algorithm>
#include <memory>
#include <set>
#include <unordered_set>

#include "base/src/fault.h"
#include "base/src/interrupt.h"
#include "kiv/src/arbor.h"

namespace kiv {
namespace {

bool is_hex_lower(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// The canonical text of a version-7 UUID.
bool reads_as_entry_id(std::string_view s) {
  if (s.size() != 36) return false;
  for (size_t i = 0; i < 36; ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? s[i] != '-' : !is_hex_lower(s[i])) return false;
  }
  return s[14] == '7';
}

// The prefixes of a category path at each "::": "a", "a::b", "a::b::c".
std::vector<std::string> category_prefixes(const std::string& path) {
  std::vector<std::string> out;
  size_t from = 0;
  for (;;) {
    size_t at = path.find("::", from);
    if (at == std::string::npos) break;
    out.push_back(path.substr(0, at));
    from = at + 2;
  }
  out.push_back(path);
  return out;
}

std::string_view after_last(std::string_view text, std::string_view sep) {
  size_t at = text.rfind(sep);
  return at == std::string_view::npos ? text : text.substr(at + sep.size());
}

// Groups `items` into one run per node, keyed by `key(item)` < n, keeping their order within a
// run (a stable counting sort: two passes, no per-node lists).
template <class Runs, class Item, class Key, class Project>
void group_runs(Runs& runs, size_t n, const std::vector<Item>& items, Key key, Project project) {
  runs.offsets.assign(n + 1, 0);
  for (const auto& item : items) ++runs.offsets[key(item) + 1];
  for (size_t i = 0; i < n; ++i) runs.offsets[i + 1] += runs.offsets[i];
  std::vector<uint32_t> next(runs.offsets.begin(), runs.offsets.end() - 1);
  runs.items.resize(items.size());
  for (const auto& item : items) runs.items[next[key(item)]++] = project(item);
}

// An edge as it is made: from, label, to.
struct MadeEdge {
  NodeId source;
  std::string_view label;
  NodeId target;
};

}  // namespace

Arbor::Arbor(LoadedVault loaded, ContentReader reader, std::optional<brask::Instant> now)
    : loaded_(std::move(loaded)), reader_(std::move(reader)), now_(now) {
  const LoadedVault& v = loaded_;
  std::unordered_map<std::string, uint32_t> slot_of_entry;

  const auto add = [&](NodeKind kind, NodeId parent, std::string text = {}, uint32_t entry = ArborNode::kNoEntry,
                       uint32_t position = 0) -> NodeId {
    NodeId id = nodes_.size();
    nodes_.push_back(ArborNode{kind, entry, position, std::move(text)});
    parents_.push_back(parent);
    return id;
  };
  const auto add_entry = [&](const std::string& entry, NodeKind kind, NodeId parent, std::string text) {
    auto slot = static_cast<uint32_t>(slots_.size());
    NodeId id = add(kind, parent, std::move(text), slot);
    slots_.push_back(EntrySlot{entry, id, nullptr});
    slot_of_entry[entry] = slot;
    return id;
  };
  // The merged index, then the todo and bookmark nodes of a jot or file.
  const auto add_index_and_items = [&](NodeId node) {
    base::poll_interrupt();
    uint32_t slot = nodes_[node].entry;
    auto& index = entry_index_[slots_[slot].id] = build_entry_index(loaded_, slots_[slot].id);
    slots_[slot].index = &index;
    for (uint32_t i = 0; i < index.todos.size(); ++i) add(NodeKind::Todo, node, {}, slot, i);
    for (uint32_t i = 0; i < index.bookmarks.size(); ++i) add(NodeKind::Bookmark, node, {}, slot, i);
  };

  const size_t entries = v.idents.size() + v.attachments.size() + v.files.size();
  slot_of_entry.reserve(entries);
  slots_.reserve(entries);
  entry_index_.reserve(v.idents.size() + v.files.size());

  // 1. The root.
  add(NodeKind::Root, 0);
  cats_unnamed_ = v.profiles.contains("cats");
  tags_unnamed_ = v.profiles.contains("tags");

  // 2. Profiles with their jots, each jot with its attachments, todos and bookmarks.
  std::map<std::string, std::vector<std::pair<int64_t, const std::string*>>> jots_by_profile;
  for (const auto& [entry, ident] : v.idents)
    if (v.live.contains(entry)) jots_by_profile[ident.profile].push_back({ident.id, &entry});
  std::unordered_map<std::string, std::vector<const std::pair<const std::string, AttachmentBody>*>> attachments_by_jot;
  for (const auto& a : v.attachments)
    if (!a.second.detached) attachments_by_jot[a.second.jot].push_back(&a);
  for (const auto& [jot, list] : attachments_by_jot) attachments_of_[jot] = static_cast<int64_t>(list.size());
  // The extraction with the greatest state instant wins; among equal instants the one read last.
  {
    std::unordered_map<std::string, const Extraction*> best;
    for (const auto& x : v.extractions) {
      auto& b = best[x.body.of];
      if (!b || x.state_ns >= b->state_ns) b = &x;
    }
    for (const auto& [of, x] : best) extraction_of_[of] = &x->entry;
  }
  for (const auto& [name, profile] : v.profiles) {
    NodeId pnode = add(NodeKind::Profile, 0, name);
    auto it = jots_by_profile.find(name);
    if (it == jots_by_profile.end()) continue;
    auto& jots = it->second;
    std::sort(jots.begin(), jots.end(), [](const auto& a, const auto& b) {
      return a.first != b.first ? a.first < b.first : *a.second < *b.second;
    });
    for (const auto& [number, entry] : jots) {
      NodeId jnode = add_entry(*entry, NodeKind::Jot, pnode, {});
      if (auto at = attachments_by_jot.find(*entry); at != attachments_by_jot.end()) {
        auto& list = at->second;
        std::stable_sort(list.begin(), list.end(),
                         [](const auto* a, const auto* b) { return a->second.filename < b->second.filename; });
        for (const auto* a : list) add_entry(a->first, NodeKind::Attachment, jnode, a->second.filename);
      }
      add_index_and_items(jnode);
    }
  }

  // 3. Spaces, their directories and files.
  if (!v.spaces.empty() || !v.files.empty()) {
    NodeId spaces = add(NodeKind::Spaces, 0);
    std::map<std::string, NodeId, std::less<>> space_nodes;
    for (const auto& [name, body] : v.spaces) space_nodes[name] = add(NodeKind::Space, spaces, name);
    // A directory is keyed by its parent node and its own component: the parent node already
    // stands for the path above it, so a path of n bytes costs O(n) time and memory however deep
    // it is. The views point into `v.files`.
    std::map<std::pair<NodeId, std::string_view>, NodeId> dirs;
    for (const auto& [where, entry] : v.files) {
      auto sit = space_nodes.find(where.space);
      if (sit == space_nodes.end()) sit = space_nodes.emplace(where.space, add(NodeKind::Space, spaces, where.space)).first;
      NodeId parent = sit->second;
      const std::string_view path = where.path;
      size_t from = 0;
      for (size_t slash; (slash = path.find('/', from)) != std::string_view::npos;
           from = slash + 1) {
        std::string_view component = path.substr(from, slash - from);
        auto dit = dirs.find(std::make_pair(parent, component));
        if (dit == dirs.end())
          dit = dirs.emplace(std::make_pair(parent, component),
                             add(NodeKind::Dir, parent, std::string(component)))
                    .first;
        parent = dit->second;
      }
      NodeId fnode = add_entry(entry, NodeKind::File, parent, {});
      add_index_and_items(fnode);
    }
  }

  // 4. Categories, nested at "::".
  std::set<std::string> all_categories, all_tags;
  for (const auto& [entry, index] : entry_index_) {
    all_categories.insert(index.categories.begin(), index.categories.end());
    all_tags.insert(index.tags.begin(), index.tags.end());
  }
  std::unordered_map<std::string, NodeId> category_nodes;
  if (!all_categories.empty()) {
    NodeId cats = add(NodeKind::Cats, 0);
    for (const auto& cat : all_categories) {
      NodeId parent = cats;
      for (auto& prefix : category_prefixes(cat)) {
        auto it = category_nodes.find(prefix);
        if (it == category_nodes.end()) it = category_nodes.emplace(prefix, add(NodeKind::Category, parent, prefix)).first;
        parent = it->second;
      }
    }
  }

  // 5. Tags.
  std::unordered_map<std::string, NodeId> tag_nodes;
  if (!all_tags.empty()) {
    NodeId tags = add(NodeKind::Tags, 0);
    for (const auto& tag : all_tags) tag_nodes.emplace(tag, add(NodeKind::Tag, tags, tag));
  }

  // Every node exists now: children runs in creation order (the root is nobody's child).
  const size_t n = nodes_.size();
  {
    std::vector<NodeId> ids(n - 1);
    for (NodeId id = 1; id < n; ++id) ids[id - 1] = id;
    group_runs(children_, n, ids, [&](NodeId id) { return parents_[id]; }, [](NodeId id) { return id; });
  }

  // Edges, visiting nodes in id order.
  std::vector<MadeEdge> made;
  std::unordered_map<std::string, std::vector<NodeId>> tagged;  // tag → jot and file nodes in id order
  for (NodeId id = 0; id < n; ++id) {
    const ArborNode& node = nodes_[id];
    if ((node.kind == NodeKind::Jot || node.kind == NodeKind::File) && slots_[node.entry].index)
      for (const auto& tag : slots_[node.entry].index->tags) tagged[tag].push_back(id);
  }
  // Labels are interned: the views in `labels` point into `words_`, whose elements never move.
  std::unordered_set<std::string_view> labels;
  const auto label = [&](std::string_view text) -> std::string_view {
    if (auto it = labels.find(text); it != labels.end()) return *it;
    words_.emplace_back(text);
    return *labels.insert(words_.back()).first;
  };
  const auto connect = [&](NodeId source, std::string_view lbl, NodeId target) {
    made.push_back(MadeEdge{source, lbl, target});
  };
  // A reference-like edge: labelled by its category's last segment, with properties when it
  // carries any (the first edge of a key keeps them).
  const auto annotated = [&](NodeId source, NodeId target, std::string_view fallback, const std::string* as,
                             const EdgeAnnot& annot) {
    std::string_view lbl = fallback;
    if (annot.category) {
      std::string_view tail = after_last(*annot.category, "::");
      if (!tail.empty()) lbl = tail;
    }
    lbl = label(lbl);
    connect(source, lbl, target);
    if (as || !annot.empty()) {
      auto key = std::make_tuple(std::string(lbl), source, target);
      if (!edge_props_.contains(key))
        edge_props_.emplace(std::move(key), EdgeProps{as ? std::optional<std::string>(*as) : std::nullopt, annot.tags,
                                                      annot.category, annot.bookmark, annot.fragment,
                                                      annot.bookmark_range});
    }
  };
  const auto node_of_entry = [&](const std::string& entry) -> std::optional<NodeId> {
    auto it = slot_of_entry.find(entry);
    if (it == slot_of_entry.end()) return std::nullopt;
    return slots_[it->second].node;
  };

  const std::string_view tagged_label = label("tagged"), cat_label = label("cat");
  for (NodeId id = 0; id < n; ++id) {
    base::poll_interrupt();
    const ArborNode& node = nodes_[id];
    if (node.kind == NodeKind::Tag) {
      if (auto it = tagged.find(node.text); it != tagged.end())
        for (NodeId target : it->second) connect(id, tagged_label, target);
      continue;
    }
    if (node.kind != NodeKind::Jot && node.kind != NodeKind::File) continue;
    const EntrySlot& slot = slots_[node.entry];
    if (!slot.index) base::fault("jot or file without an entry index");
    const EntryIndex& index = *slot.index;
    for (const auto& [target_entry, group] : index.references) {
      if (!reads_as_entry_id(target_entry)) continue;
      auto target = node_of_entry(target_entry);
      if (!target) continue;
      for (const auto& ref : group) annotated(id, *target, "ref", &ref.as, ref.annot);
    }
    for (const auto& x : index.cross_file_references) {
      auto it = v.files.find(SpacePath{x.space, x.path});
      if (it == v.files.end()) continue;
      if (auto target = node_of_entry(it->second)) annotated(id, *target, "file", nullptr, x.annot);
    }
    if (node.kind == NodeKind::Jot) {
      auto ident = v.idents.find(slot.id);
      if (ident == v.idents.end()) base::fault("jot without identity");
      auto profile = v.profiles.find(ident->second.profile);
      if (profile != v.profiles.end() && profile->second.default_space) {
        for (const auto& f : index.file_references) {
          auto it = v.files.find(SpacePath{*profile->second.default_space, f.key});
          if (it == v.files.end()) continue;
          if (auto target = node_of_entry(it->second)) annotated(id, *target, "file", nullptr, f.annot);
        }
      }
    }
    for (const auto& r : index.inter_jot_resources) {
      if (!r.entry || !reads_as_entry_id(*r.entry)) continue;
      auto owner = node_of_entry(*r.entry);
      if (!owner) continue;
      for (NodeId child : children_.at(*owner)) {
        if (nodes_[child].kind == NodeKind::Attachment && nodes_[child].text == r.name) {
          annotated(id, child, "resource", nullptr, r.annot);
          break;
        }
      }
    }
    for (const auto& cat : index.categories) {
      auto it = category_nodes.find(cat);
      if (it != category_nodes.end()) connect(id, cat_label, it->second);
    }
  }

  group_runs(out_, n, made, [](const MadeEdge& e) { return e.source; },
             [](const MadeEdge& e) { return Edge{e.label, e.target}; });
  group_runs(in_, n, made, [](const MadeEdge& e) { return e.target; },
             [](const MadeEdge& e) { return Edge{e.label, e.source}; });
  std::vector<MadeEdge>().swap(made);

  // Names and traits, which need the finished edges; traits are appended run by run.
  names_.resize(n);
  traits_.offsets.assign(1, 0);
  traits_.offsets.reserve(n + 1);
  auto& t = traits_.items;
  for (NodeId id = 0; id < n; ++id) {
    base::poll_interrupt();
    if (id > 0) traits_.offsets.push_back(static_cast<uint32_t>(t.size()));
    const ArborNode& node = nodes_[id];
    const auto add_todo_orphan_tags = [&](const EntryIndex& index) {
      if (std::any_of(index.todos.begin(), index.todos.end(), [](const TodoBody& td) { return !td.done; }))
        t.push_back("todo");
      if (node.kind == NodeKind::Jot) {
        const Ident& ident = v.idents.at(slots_[node.entry].id);
        auto profile = v.profiles.find(ident.profile);
        if (profile != v.profiles.end() && profile->second.jots_frozen) t.push_back("frozen");
      }
      if (backlinks(id) == 0) t.push_back("orphan");
      for (const auto& tag : index.tags) t.push_back(tag);
    };
    switch (node.kind) {
      case NodeKind::Root: break;
      case NodeKind::Profile:
        names_[id] = node.text;
        t.push_back("profile");
        if (v.profiles.at(node.text).jots_frozen) t.push_back("frozen");
        break;
      case NodeKind::Jot:
        names_[id] = std::to_string(v.idents.at(slots_[node.entry].id).id);
        t.push_back("jot");
        add_todo_orphan_tags(*slots_[node.entry].index);
        break;
      case NodeKind::Spaces: names_[id] = "space"; break;
      case NodeKind::Space: names_[id] = node.text; t.push_back("space"); break;
      case NodeKind::Dir: names_[id] = node.text; t.push_back("dir"); break;
      case NodeKind::File: {
        auto fp = v.file_paths.find(slots_[node.entry].id);
        if (fp != v.file_paths.end()) names_[id] = std::string(after_last(fp->second.path, "/"));
        t.push_back("file");
        add_todo_orphan_tags(*slots_[node.entry].index);
        break;
      }
      case NodeKind::Attachment:
        names_[id] = node.text;
        t.push_back("attachment");
        if (extraction_entry(slots_[node.entry].id)) t.push_back("extracted");
        break;
      case NodeKind::Cats:
        if (!cats_unnamed_) names_[id] = "cats";
        break;
      case NodeKind::Category: names_[id] = std::string(after_last(node.text, "::")); t.push_back("cat"); break;
      case NodeKind::Tags:
        if (!tags_unnamed_) names_[id] = "tags";
        break;
      case NodeKind::Tag: names_[id] = node.text; t.push_back("tag"); break;
      case NodeKind::Todo:
        if (const TodoBody* todo = todo_of(node)) {
          names_[id] = todo->action ? *todo->action : std::to_string(node.position + 1);
          t.push_back("todo");
          t.push_back(todo->done ? "done" : "open");
        } else {
          t.push_back("todo");
        }
        break;
      case NodeKind::Bookmark:
        if (const std::string* b = bookmark_of(node)) names_[id] = *b;
        t.push_back("bookmark");
        break;
    }
  }
  traits_.offsets.push_back(static_cast<uint32_t>(t.size()));
}

std::unique_ptr<Arbor> build_arbor(LoadedVault loaded, ContentReader reader, std::optional<brask::Instant> now) {
  return std::make_unique<Arbor>(std::move(loaded), std::move(reader), now);
}

}  // namespace kiv
