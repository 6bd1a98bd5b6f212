// Construction of the arbor: all nodes in their fixed creation order, then all edges, then the
// answers that depend on both (traits).

#include <algorithm>
#include <charconv>
#include <memory>
#include <set>
#include <unordered_set>

#include "base/src/fault.h"
#include "base/src/interrupt.h"
#include "kiv/src/arbor.h"
#include "kiv/src/concurrent.h"

namespace kiv {
namespace {

std::string_view after_last(std::string_view text, std::string_view sep) {
  size_t at = text.rfind(sep);
  return at == std::string_view::npos ? text : text.substr(at + sep.size());
}

// The positions of distinct texts in the byte order of the texts. Each text's first eight
// bytes, zero-padded, as a big-endian integer order most pairs by one comparison; texts that tie
// on it (one may be a prefix of the other) are compared in full.
std::vector<uint32_t> text_order(const std::vector<std::string_view>& texts) {
  struct Keyed {
    uint64_t head;
    uint32_t at;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(texts.size());
  for (uint32_t at = 0; at < texts.size(); ++at) {
    std::string_view t = texts[at];
    uint64_t head = 0;
    for (size_t i = 0; i < 8; ++i)
      head = head << 8 | (i < t.size() ? static_cast<unsigned char>(t[i]) : 0u);
    keyed.push_back({head, at});
  }
  std::sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
    return a.head != b.head ? a.head < b.head : texts[a.at] < texts[b.at];
  });
  std::vector<uint32_t> order(keyed.size());
  for (size_t i = 0; i < keyed.size(); ++i) order[i] = keyed[i].at;
  return order;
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

// An edge as it is made: from, the number of its interned label, to. Kept small: every edge
// of the vault is in this list at once, beside the runs made from it.
struct MadeEdge {
  NodeId source;
  uint32_t label;
  NodeId target;
};

// The node count from which work is done on a second thread: below it, starting the thread
// costs about as much as the work.
constexpr size_t kBesideFrom = 16384;

// A live jot of a profile, as its node is made.
struct JotRef {
  int64_t number;
  std::string_view entry;
  const Ident* ident;
};

}  // namespace

// What the build phases hand to each other.
struct Arbor::Build {
  // The live jots of each profile, in the profiles' name order, each list by number.
  std::vector<std::vector<JotRef>> profile_jots;
  // The position in entry_indexes_ of the index of each jot and file entry. An entry that is
  // both a jot and a file has one index.
  EntryTable<uint32_t> indexes;
  // The nodes of the tags and of the categories of every entry index, in list order: those of
  // entry_indexes_[i] are at tag_runs[i] .. tag_runs[i + 1] (likewise for categories).
  std::vector<uint32_t> tag_runs{0}, category_runs{0};
  std::vector<NodeId> tag_of, category_of;
  // The distinct categories and tags in the order they were numbered, and their byte orders.
  std::vector<std::string_view> all_categories, all_tags;
  std::vector<uint32_t> category_order, tag_order;
};

Arbor::Arbor(LoadedVault loaded, ContentReader reader, std::optional<brask::Instant> now)
    : loaded_(std::move(loaded)), reader_(std::move(reader)), now_(now) {
  const LoadedVault& v = loaded_;
  const size_t entries = v.idents.size() + v.attachments.size() + v.files.size();
  slot_of_entry_.reserve(entries);
  slots_.reserve(entries);

  Build b;
  // 1. The root.
  add_node(NodeKind::Root, 0);
  cats_unnamed_ = v.profiles.contains("cats");
  tags_unnamed_ = v.profiles.contains("tags");
  // 2. Profiles with their jots; 3. spaces with their directories and files; 4. categories;
  // 5. tags. Then what needs every node: children runs, edges, names and traits.
  plan_jots(b);
  build_entry_indexes(b);
  {
    // Every entry index is built: the parsed indexes, overlays and Obsidian indexes live on in
    // them. What is left of those is freed, and the tags and categories of the indexes are
    // numbered, on a second thread while the nodes of profiles and spaces are made.
    struct Leftovers {
      EntryMap<ParsedIndex> parsed;
      EntryMap<AppliedOverlay> overlays;
      EntryMap<ObsidianIndex> obsidian;
    } leftovers{std::move(loaded_.parsed), std::move(loaded_.overlays),
                std::move(loaded_.obsidian)};
    loaded_.parsed = {};
    loaded_.overlays = {};
    loaded_.obsidian = {};
    Concurrent aside(
        [&] {
          leftovers = {};
          number_categories_and_tags(b);
        },
        entry_indexes_.size() >= kBesideFrom / 4);
    build_profiles(b);
    build_spaces(b);
    // The plan of jots and the positions of the indexes have served; their room goes back
    // before the largest allocations of the build.
    b.profile_jots = {};
    b.indexes = {};
    aside.join();
  }
  build_categories_and_tags(b);
  build_children();
  // Every node is made: the node lists give back the room their growth left, before the last
  // and largest allocations of the build.
  nodes_.shrink_to_fit();
  parents_.shrink_to_fit();
  // Names need the nodes only: they are made beside the edges (the list is allocated here).
  names_.resize(nodes_.size());
  build_edges(b);
  build_traits();
}

NodeId Arbor::add_node(NodeKind kind, NodeId parent, std::string_view text, uint32_t entry,
                       uint32_t position) {
  NodeId id = nodes_.size();
  nodes_.push_back(ArborNode{kind, entry, position, text});
  parents_.push_back(parent);
  return id;
}

// `entry` views the loaded vault's arena, which outlives the slot that holds it.
NodeId Arbor::add_entry_node(std::string_view entry, NodeKind kind, NodeId parent,
                             std::string_view text, const Ident* ident) {
  auto slot = static_cast<uint32_t>(slots_.size());
  NodeId id = add_node(kind, parent, text, slot);
  slots_.push_back(EntrySlot{entry, id, nullptr, ident});
  slot_of_entry_[entry] = slot;
  return id;
}

std::string_view Arbor::number_text(int64_t number) {
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  return loaded_.texts.store(std::string_view(digits, static_cast<size_t>(end - digits)));
}

// The merged index of every jot and file, in the order their nodes are made. They are
// independent of each other: on a large vault the second half is built on a second thread.
void Arbor::build_entry_indexes(Build& b) {
  std::vector<std::string_view> order;
  const auto want = [&](std::string_view entry) {
    if (b.indexes.try_emplace(entry, static_cast<uint32_t>(order.size())).second)
      order.push_back(entry);
  };
  for (const auto& jots : b.profile_jots)
    for (const JotRef& jot : jots) want(jot.entry);
  for (const auto& [where, entry] : loaded_.files) want(entry);
  entry_indexes_.resize(order.size());
  // Each index moves what it keeps out of its own entry's parsed index, overlay and Obsidian
  // index: the two halves touch disjoint entries of the loaded tables.
  const auto build = [&](size_t from, size_t to, bool poll) {
    for (size_t i = from; i < to; ++i) {
      if (poll) base::poll_interrupt();
      entry_indexes_[i] = build_entry_index(loaded_, order[i]);
    }
  };
  // The lists the indexes make are carved from the vault's arena, and on the second thread
  // from an arena of its own, which the vault's takes over.
  const size_t half = order.size() / 2;
  TextArena second_lists;
  // Taken over on every path, once the second thread is done (it is joined first).
  struct TakeOver {
    TextArena& into;
    TextArena& from;
    ~TakeOver() { into.absorb(std::move(from)); }
  } take_over{loaded_.texts, second_lists};
  Concurrent second(
      [&] {
        ListArenaScope lists(second_lists);
        build(half, order.size(), false);
      },
      order.size() >= kBesideFrom / 4);
  {
    ListArenaScope lists(loaded_.texts);
    build(0, half, true);
  }
  second.join();
}

// The todo and bookmark nodes of a jot or file, whose merged index is built. A todo without
// action is named by its 1-based position, kept as the node's text.
void Arbor::add_index_and_items(Build& b, NodeId node) {
  base::poll_interrupt();
  uint32_t slot = nodes_[node].entry;
  auto made = b.indexes.find(slots_[slot].id);
  if (made == b.indexes.end()) base::fault("jot or file without an entry index");
  const EntryIndex& index = entry_indexes_[made->second];
  slots_[slot].index = &index;
  for (uint32_t i = 0; i < index.todos.size(); ++i)
    add_node(NodeKind::Todo, node, index.todos[i].action ? std::string_view() : number_text(i + 1),
             slot, i);
  for (uint32_t i = 0; i < index.bookmarks.size(); ++i)
    add_node(NodeKind::Bookmark, node, {}, slot, i);
}

// The live jots of each profile, by number (then entry), for profiles in name order.
void Arbor::plan_jots(Build& b) {
  const LoadedVault& v = loaded_;
  std::unordered_map<std::string_view, std::vector<JotRef>> jots_by_profile;
  for (const auto& [entry, ident] : v.idents)
    if (v.live.contains(entry)) jots_by_profile[ident.profile].push_back({ident.id, entry, &ident});
  b.profile_jots.reserve(v.profiles.size());
  for (const auto& [name, profile] : v.profiles) {
    auto& jots = b.profile_jots.emplace_back();
    auto it = jots_by_profile.find(name);
    if (it == jots_by_profile.end()) continue;
    jots = std::move(it->second);
    std::sort(jots.begin(), jots.end(), [](const JotRef& a, const JotRef& c) {
      return a.number != c.number ? a.number < c.number : a.entry < c.entry;
    });
  }
}

// 2. Profiles in name order, each with its live jots by number; each jot with its attachments
// (by file name), then its todos and bookmarks.
void Arbor::build_profiles(Build& b) {
  const LoadedVault& v = loaded_;
  std::unordered_map<std::string_view,
                     std::vector<const std::pair<const std::string_view, AttachmentBody>*>,
                     EntryTextHash>
      attachments_by_jot;
  for (const auto& a : v.attachments)
    if (!a.second.detached) attachments_by_jot[a.second.jot].push_back(&a);
  for (const auto& [jot, list] : attachments_by_jot)
    attachments_of_[jot] = static_cast<int64_t>(list.size());
  // The extraction with the greatest state instant wins; among equal instants the one read last.
  {
    std::unordered_map<std::string_view, const Extraction*, EntryTextHash> best;
    for (const auto& x : v.extractions) {
      auto& winner = best[x.body.of];
      if (!winner || x.state_ns >= winner->state_ns) winner = &x;
    }
    for (const auto& [of, x] : best) extraction_of_[of] = x->entry;
  }
  size_t at = 0;
  for (const auto& [name, profile] : v.profiles) {
    NodeId pnode = add_node(NodeKind::Profile, 0, name);
    for (const JotRef& jot : b.profile_jots[at++]) {
      NodeId jnode =
          add_entry_node(jot.entry, NodeKind::Jot, pnode, number_text(jot.number), jot.ident);
      slots_[nodes_[jnode].entry].profile = &profile;
      if (auto found = attachments_by_jot.find(jot.entry); found != attachments_by_jot.end()) {
        auto& list = found->second;
        std::stable_sort(list.begin(), list.end(), [](const auto* a, const auto* c) {
          return a->second.filename < c->second.filename;
        });
        for (const auto* a : list)
          add_entry_node(a->first, NodeKind::Attachment, jnode, a->second.filename);
      }
      add_index_and_items(b, jnode);
    }
  }
}

// 3. The spaces node, the spaces in name order, then every file in (space, path) order under its
// directories; a space that only files name is created after the others.
void Arbor::build_spaces(Build& b) {
  const LoadedVault& v = loaded_;
  if (v.spaces.empty() && v.files.empty()) return;
  NodeId spaces = add_node(NodeKind::Spaces, 0);
  std::map<std::string_view, NodeId> space_nodes;
  for (const auto& [name, body] : v.spaces)
    space_nodes[name] = add_node(NodeKind::Space, spaces, name);
  // A directory is keyed by its parent node and its own component: the parent node already
  // stands for the path above it, so a path of n bytes costs O(n) time and memory however deep
  // it is. The views point into `v.files`.
  std::map<std::pair<NodeId, std::string_view>, NodeId> dirs;
  for (const auto& [where, entry] : v.files) {
    auto sit = space_nodes.find(where.space);
    if (sit == space_nodes.end())
      sit = space_nodes.emplace(where.space, add_node(NodeKind::Space, spaces, where.space)).first;
    NodeId parent = sit->second;
    const std::string_view path = where.path;
    size_t from = 0;
    for (size_t slash; (slash = path.find('/', from)) != std::string_view::npos; from = slash + 1) {
      std::string_view component = path.substr(from, slash - from);
      auto dit = dirs.find(std::make_pair(parent, component));
      if (dit == dirs.end())
        dit = dirs.emplace(std::make_pair(parent, component),
                           add_node(NodeKind::Dir, parent, component))
                  .first;
      parent = dit->second;
    }
    NodeId fnode = add_entry_node(entry, NodeKind::File, parent, {});
    add_index_and_items(b, fnode);
  }
}

// Popular tags and categories recur on most entries: they are numbered once through a hash
// table (the views point into the entry indexes), and each entry index's list is noted as
// numbers. Reads the entry indexes only, so it runs beside the making of nodes.
void Arbor::number_categories_and_tags(Build& b) const {
  EntryTable<uint32_t> category_number, tag_number;
  const auto number = [](EntryTable<uint32_t>& numbers, std::vector<std::string_view>& all,
                         std::string_view text) {
    auto [it, fresh] = numbers.try_emplace(text, static_cast<uint32_t>(all.size()));
    if (fresh) all.push_back(text);
    return it->second;
  };
  for (const EntryIndex& index : entry_indexes_) {
    for (std::string_view c : index.categories)
      b.category_of.push_back(number(category_number, b.all_categories, c));
    b.category_runs.push_back(static_cast<uint32_t>(b.category_of.size()));
    for (std::string_view t : index.tags) b.tag_of.push_back(number(tag_number, b.all_tags, t));
    b.tag_runs.push_back(static_cast<uint32_t>(b.tag_of.size()));
  }
  b.category_order = text_order(b.all_categories);
  b.tag_order = text_order(b.all_tags);
}

// 4. Categories, nested at "::", and 5. tags, each in byte order: the few distinct ones were
// sorted while they were numbered, and the numbers of each entry index's lists become the nodes
// they name, so that the edges are made without looking texts up again.
void Arbor::build_categories_and_tags(Build& b) {
  const auto& all_categories = b.all_categories;
  const auto& all_tags = b.all_tags;
  std::vector<NodeId> category_node(all_categories.size()), tag_node(all_tags.size());
  if (!all_categories.empty()) {
    NodeId cats = add_node(NodeKind::Cats, 0);
    // Category path (and prefix) → its node.
    EntryTable<NodeId> category_nodes;
    category_nodes.reserve(all_categories.size());
    // Each category is nested under its prefixes at each "::" ("a", "a::b" for "a::b::c").
    for (uint32_t at : b.category_order) {
      std::string_view cat = all_categories[at];
      NodeId parent = cats;
      for (size_t from = 0;;) {
        size_t sep = cat.find("::", from);
        std::string_view prefix = cat.substr(0, sep);
        auto it = category_nodes.find(prefix);
        if (it == category_nodes.end())
          it = category_nodes.try_emplace(prefix, add_node(NodeKind::Category, parent, prefix))
                   .first;
        parent = it->second;
        if (sep == std::string_view::npos) break;
        from = sep + 2;
      }
      category_node[at] = parent;
    }
  }
  if (!all_tags.empty()) {
    NodeId tags = add_node(NodeKind::Tags, 0);
    for (uint32_t at : b.tag_order) tag_node[at] = add_node(NodeKind::Tag, tags, all_tags[at]);
  }
  for (NodeId& n : b.category_of) n = category_node[n];
  for (NodeId& n : b.tag_of) n = tag_node[n];
}

// Every node exists now: children runs in creation order (the root is nobody's child).
void Arbor::build_children() {
  const size_t n = nodes_.size();
  std::vector<NodeId> ids(n - 1);
  for (NodeId id = 1; id < n; ++id) ids[id - 1] = id;
  group_runs(
      children_, n, ids, [&](NodeId id) { return parents_[id]; }, [](NodeId id) { return id; });
}

// Edges, visiting nodes in id order: a tag's "tagged" edges, then per jot or file its
// references, cross-file and file references, inter-jot resources and "cat" edges.
void Arbor::build_edges(Build& b) {
  const LoadedVault& v = loaded_;
  const size_t n = nodes_.size();
  std::vector<MadeEdge> made;
  // Room for the most edges the entry indexes can make, so that the list is allocated once.
  {
    size_t most = 0;
    for (const ArborNode& node : nodes_) {
      if (node.kind != NodeKind::Jot && node.kind != NodeKind::File) continue;
      if (const EntryIndex* index = slots_[node.entry].index)
        most += index->tags.size() + index->references.size() +
                index->cross_file_references.size() + index->file_references.size() +
                index->inter_jot_resources.size() + index->categories.size();
    }
    made.reserve(most);
  }
  // Tag node → the jot and file nodes it tags, in id order. Every tag of an entry index has
  // its node. The tag nodes are made after every jot and file, so these runs are made on a
  // second thread while the edges of jots and files are, after the names. One thread does
  // both, so that the build's work beside it never needs more than one thread (each thread
  // that allocates beside another makes the heap keep one more region).
  Runs<NodeId> tagged;
  Concurrent tagging(
      [&] {
        build_names();
        std::vector<std::pair<NodeId, NodeId>> pairs;
        for (NodeId id = 0; id < n; ++id) {
          const ArborNode& node = nodes_[id];
          if ((node.kind == NodeKind::Jot || node.kind == NodeKind::File) &&
              slots_[node.entry].index) {
            const size_t at = index_position(slots_[node.entry].index);
            for (uint32_t k = b.tag_runs[at]; k < b.tag_runs[at + 1]; ++k)
              pairs.emplace_back(b.tag_of[k], id);
          }
        }
        group_runs(
            tagged, n, pairs, [](const auto& p) { return p.first; },
            [](const auto& p) { return p.second; });
      },
      n >= kBesideFrom);
  bool tagged_made = false;
  // Labels are interned: the first view of a text is kept (a literal or a view into the arena),
  // and numbered.
  std::vector<std::string_view> label_texts;
  struct Label {
    std::string_view text;
    uint32_t number;
  };
  const auto label = [&](std::string_view text) -> Label {
    auto [it, fresh] = labels_.try_emplace(text, static_cast<uint32_t>(label_texts.size()));
    if (fresh) label_texts.push_back(it->first);
    return Label{it->first, it->second};
  };
  const auto connect = [&](NodeId source, const Label& lbl, NodeId target) {
    made.push_back(MadeEdge{source, lbl.number, target});
  };
  // A reference-like edge: labelled by its category's last segment, with properties when it
  // carries any (the first edge of a key keeps them).
  const auto annotated = [&](NodeId source, NodeId target, std::string_view fallback,
                             const std::string_view* as, const EdgeAnnot& annot) {
    std::string_view text = fallback;
    if (annot.category) {
      std::string_view tail = after_last(*annot.category, "::");
      if (!tail.empty()) text = tail;
    }
    const Label lbl = label(text);
    connect(source, lbl, target);
    if (as || !annot.empty())
      edge_props_.add(EdgeKey{source, target, lbl.text.data()}, EdgeProps{as, &annot});
  };
  const auto node_of_entry = [&](std::string_view entry) -> std::optional<NodeId> {
    const EntrySlot* s = slot_of(entry);
    if (!s) return std::nullopt;
    return s->node;
  };

  const Label tagged_label = label("tagged"), cat_label = label("cat");
  for (NodeId id = 0; id < n; ++id) {
    base::poll_interrupt();
    const ArborNode& node = nodes_[id];
    if (node.kind == NodeKind::Tag) {
      if (!tagged_made) {
        tagging.join();
        tagged_made = true;
      }
      for (NodeId target : tagged.at(id)) connect(id, tagged_label, target);
      continue;
    }
    if (node.kind != NodeKind::Jot && node.kind != NodeKind::File) continue;
    const EntrySlot& slot = slots_[node.entry];
    if (!slot.index) base::fault("jot or file without an entry index");
    const EntryIndex& index = *slot.index;
    // A target that is not an entry id text names no slot: every slot's id is canonical text,
    // as the reader checked it, so the lookup alone tells.
    // References come grouped by target: the target's node is looked up once per group.
    std::optional<NodeId> ref_target;
    std::string_view target_entry;
    for (size_t i = 0; i < index.references.size(); ++i) {
      const TargetRef& ref = index.references[i];
      if (i == 0 || ref.entry != target_entry) {
        target_entry = ref.entry;
        ref_target = node_of_entry(target_entry);
      }
      if (ref_target) annotated(id, *ref_target, "ref", &ref.as, ref.annot);
    }
    for (const auto& x : index.cross_file_references) {
      auto it = v.files.find(SpacePath{x.space, x.path});
      if (it == v.files.end()) continue;
      if (auto target = node_of_entry(it->second)) annotated(id, *target, "file", nullptr, x.annot);
    }
    if (node.kind == NodeKind::Jot) {
      if (!slot.ident) base::fault("jot without identity");
      if (slot.profile && slot.profile->default_space) {
        for (const auto& f : index.file_references) {
          auto it = v.files.find(SpacePath{*slot.profile->default_space, f.key});
          if (it == v.files.end()) continue;
          if (auto target = node_of_entry(it->second))
            annotated(id, *target, "file", nullptr, f.annot);
        }
      }
    }
    for (const auto& r : index.inter_jot_resources) {
      if (!r.entry) continue;
      auto owner = node_of_entry(*r.entry);
      if (!owner) continue;
      for (NodeId child : children_.at(*owner)) {
        if (nodes_[child].kind == NodeKind::Attachment && nodes_[child].text == r.name) {
          annotated(id, child, "resource", nullptr, r.annot);
          break;
        }
      }
    }
    const size_t at = index_position(&index);
    for (uint32_t k = b.category_runs[at]; k < b.category_runs[at + 1]; ++k)
      connect(id, cat_label, b.category_of[k]);
  }

  tagging.join();

  // The two directions are grouped side by side.
  Concurrent incoming(
      [&] {
        group_runs(
            in_, n, made, [](const MadeEdge& e) { return e.target; },
            [&](const MadeEdge& e) {
              return Edge{label_texts[e.label], e.source};
            });
      },
      n >= kBesideFrom);
  group_runs(
      out_, n, made, [](const MadeEdge& e) { return e.source; },
      [&](const MadeEdge& e) {
        return Edge{label_texts[e.label], e.target};
      });
  incoming.join();
}

// Names, which are views into the nodes' texts and the loaded vault, neither of which changes
// from here on. Runs beside the making of the edges, so it reads nothing they make.
void Arbor::build_names() {
  const LoadedVault& v = loaded_;
  const size_t n = nodes_.size();
  for (NodeId id = 0; id < n; ++id) {
    const ArborNode& node = nodes_[id];
    switch (node.kind) {
      case NodeKind::Root:
        break;
      case NodeKind::Profile:
      case NodeKind::Jot:
      case NodeKind::Space:
      case NodeKind::Dir:
      case NodeKind::Attachment:
      case NodeKind::Tag:
        names_[id] = node.text;
        break;
      case NodeKind::Spaces:
        names_[id] = "space";
        break;
      case NodeKind::File: {
        auto fp = v.file_paths.find(slots_[node.entry].id);
        if (fp != v.file_paths.end()) names_[id] = after_last(fp->second.path, "/");
        break;
      }
      case NodeKind::Cats:
        if (!cats_unnamed_) names_[id] = "cats";
        break;
      case NodeKind::Category:
        names_[id] = after_last(node.text, "::");
        break;
      case NodeKind::Tags:
        if (!tags_unnamed_) names_[id] = "tags";
        break;
      case NodeKind::Todo:
        if (const TodoBody* todo = todo_of(node))
          names_[id] = todo->action ? *todo->action : node.text;
        break;
      case NodeKind::Bookmark:
        if (const std::string_view* b = bookmark_of(node)) names_[id] = *b;
        break;
    }
  }
}

// Traits, which need the finished edges; they are appended run by run.
void Arbor::build_traits() {
  const LoadedVault& v = loaded_;
  const size_t n = nodes_.size();
  traits_.offsets.assign(1, 0);
  traits_.offsets.reserve(n + 1);
  auto& t = traits_.items;
  // Room for the most traits a node can have (a jot: four words and its tags), so that the
  // list is allocated once instead of doubling through the largest allocation of the build.
  {
    size_t most = 0;
    for (const ArborNode& node : nodes_) {
      most += 2;
      if ((node.kind == NodeKind::Jot || node.kind == NodeKind::File) && slots_[node.entry].index)
        most += 2 + slots_[node.entry].index->tags.size();
    }
    t.reserve(most);
  }
  for (NodeId id = 0; id < n; ++id) {
    base::poll_interrupt();
    if (id > 0) traits_.offsets.push_back(static_cast<uint32_t>(t.size()));
    const ArborNode& node = nodes_[id];
    const auto add_todo_orphan_tags = [&](const EntryIndex& index) {
      if (std::any_of(index.todos.begin(), index.todos.end(),
                      [](const TodoBody& td) { return !td.done; }))
        t.push_back("todo");
      if (node.kind == NodeKind::Jot) {
        const ProfileConfig* profile = slots_[node.entry].profile;
        if (profile && profile->jots_frozen) t.push_back("frozen");
      }
      if (backlinks(id) == 0) t.push_back("orphan");
      for (const auto& tag : index.tags) t.push_back(tag);
    };
    switch (node.kind) {
      case NodeKind::Root:
      case NodeKind::Spaces:
      case NodeKind::Cats:
      case NodeKind::Tags:
        break;
      case NodeKind::Profile:
        t.push_back("profile");
        if (v.profiles.at(node.text).jots_frozen) t.push_back("frozen");
        break;
      case NodeKind::Jot:
        t.push_back("jot");
        add_todo_orphan_tags(*slots_[node.entry].index);
        break;
      case NodeKind::Space:
        t.push_back("space");
        break;
      case NodeKind::Dir:
        t.push_back("dir");
        break;
      case NodeKind::File:
        t.push_back("file");
        add_todo_orphan_tags(*slots_[node.entry].index);
        break;
      case NodeKind::Attachment:
        t.push_back("attachment");
        if (extraction_entry(slots_[node.entry].id)) t.push_back("extracted");
        break;
      case NodeKind::Category:
        t.push_back("cat");
        break;
      case NodeKind::Tag:
        t.push_back("tag");
        break;
      case NodeKind::Todo:
        t.push_back("todo");
        if (const TodoBody* todo = todo_of(node)) t.push_back(todo->done ? "done" : "open");
        break;
      case NodeKind::Bookmark:
        t.push_back("bookmark");
        break;
    }
  }
  traits_.offsets.push_back(static_cast<uint32_t>(t.size()));
}

std::unique_ptr<Arbor> build_arbor(LoadedVault loaded, ContentReader reader,
                                   std::optional<brask::Instant> now) {
  return std::make_unique<Arbor>(std::move(loaded), std::move(reader), now);
}

}  // namespace kiv
