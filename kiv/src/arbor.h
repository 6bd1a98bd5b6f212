#pragma once
// The arbor: the ordered tree of a vault that every query walks, built once per call from the
// loaded facts and then only read. It is the Dataset the evaluator is specialised for (the class
// is final, so templated evaluator code calls it directly).
//
// Storage is flat: nodes live in arrays indexed by NodeId; children, edges and traits are kept
// as contiguous runs (offset tables) once the build is done.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "brask/src/eval/dataset.h"
#include "kiv/src/entry_index.h"
#include "kiv/src/loaded_vault.h"

namespace kiv {

using brask::Edge;
using brask::NodeId;

enum class NodeKind : uint8_t {
  Root,
  Profile,
  Jot,
  Spaces,
  Space,
  Dir,
  File,
  Attachment,
  Cats,
  Category,
  Tags,
  Tag,
  Todo,
  Bookmark,
};

// One node. `text` is the profile or space name, directory component, attachment file name,
// category path or tag, a jot's number, or the 1-based position of a todo without action (the
// texts its name is read from), a view into the loaded vault's arena; `entry` is the slot of the
// node's entry (jot, file, attachment) or of its owner (todo, bookmark); `position` is the
// 0-based position in the owner's list.
struct ArborNode {
  NodeKind kind = NodeKind::Root;
  uint32_t entry = kNoEntry;
  uint32_t position = 0;
  std::string_view text;

  static constexpr uint32_t kNoEntry = UINT32_MAX;
};

// What the arbor keeps of an entry that has a node. The pointers lead into the arbor's loaded
// vault and entry indexes, which do not move once built.
struct EntrySlot {
  std::string_view id;  // the entry id text
  NodeId node = 0;
  const EntryIndex* index = nullptr;       // jots and files only
  const Ident* ident = nullptr;            // jots only
  const ProfileConfig* profile = nullptr;  // jots only: the profile the jot is under
};

// The properties of a reference-like edge: its "as" (references only) and its annotation, both
// held by the source's entry index.
struct EdgeProps {
  const std::string_view* as = nullptr;
  const EdgeAnnot* annot = nullptr;
};

// Reads the current content of an entry (by its id text); none when it has none or it cannot
// be read.
using ContentReader = std::function<std::optional<std::string>(std::string_view entry)>;

class Arbor final : public brask::Dataset {
 public:
  Arbor(LoadedVault loaded, ContentReader reader, std::optional<brask::Instant> now);
  Arbor(const Arbor&) = delete;
  Arbor& operator=(const Arbor&) = delete;

  // ---- Dataset ----
  NodeId root() const override { return 0; }
  std::span<const NodeId> children(NodeId node) const override;
  std::optional<std::string_view> name(NodeId node) const override;
  std::optional<NodeId> parent(NodeId node) const override;
  std::span<const std::string_view> traits(NodeId node) const override;
  std::optional<brask::Value> property(NodeId node, std::string_view key) const override;
  std::optional<brask::Value> content(NodeId node) const override;
  std::optional<brask::Value> adapter_meta(NodeId node, std::string_view key) const override;
  std::span<const Edge> edges_out(NodeId node) const override;
  std::span<const Edge> edges_in(NodeId node) const override;
  std::optional<brask::Value> edge_property(NodeId source, NodeId target, std::string_view label,
                                            std::string_view key) const override;
  std::optional<brask::Instant> now() const override { return now_; }
  // The instant now() yields is a per-call value: a kept arbor is given a fresh one per call.
  void set_now(std::optional<brask::Instant> now) { now_ = now; }

  // ---- the arbor's own ----
  [[nodiscard]] size_t size() const { return nodes_.size(); }
  [[nodiscard]] const ArborNode* node(NodeId id) const {
    return id < nodes_.size() ? &nodes_[id] : nullptr;
  }
  // The text q returns for a node result; empty for an id that names no node.
  [[nodiscard]] std::string display(NodeId node) const;
  // The facts the arbor was built from; the parsed indexes, overlays and Obsidian indexes are
  // merged into the entry indexes and no longer held here.
  [[nodiscard]] const LoadedVault& loaded() const { return loaded_; }
  [[nodiscard]] const EntryIndex* entry_index(std::string_view entry) const;
  [[nodiscard]] const EdgeProps* edge_props(std::string_view label, NodeId source,
                                            NodeId target) const;
  // The summary of a jot or file, and the section a bookmark of `owner` marks.
  [[nodiscard]] std::string summarize(std::string_view entry) const;
  [[nodiscard]] std::optional<std::string> bookmark_section(std::string_view owner,
                                                            std::string_view bookmark) const;
  // The entry's content as text with invalid UTF-8 replaced; none without content.
  [[nodiscard]] std::optional<std::string> entry_text(std::string_view entry) const;

 private:
  template <class T>
  struct Runs {
    std::vector<uint32_t> offsets{0};
    std::vector<T> items;
    std::span<const T> at(NodeId n) const {
      if (n + 1 >= offsets.size()) return {};
      return {items.data() + offsets[n], items.data() + offsets[n + 1]};
    }
  };

  // The build, phase by phase in the order that fixes node ids; `Build` holds what one phase
  // hands to a later one and is dropped once the arbor is done.
  struct Build;
  NodeId add_node(NodeKind kind, NodeId parent, std::string_view text = {},
                  uint32_t entry = ArborNode::kNoEntry, uint32_t position = 0);
  NodeId add_entry_node(std::string_view entry, NodeKind kind, NodeId parent, std::string_view text,
                        const Ident* ident = nullptr);
  // A number's decimal text, kept in the loaded vault's arena.
  std::string_view number_text(int64_t number);
  void add_index_and_items(Build& b, NodeId node);
  void plan_jots(Build& b);
  void build_entry_indexes(Build& b);
  void build_profiles(Build& b);
  void build_spaces(Build& b);
  void number_categories_and_tags(Build& b) const;
  void build_categories_and_tags(Build& b);
  void build_children();
  void build_edges(Build& b);
  void build_names();
  void build_traits();

  // The position of an entry index in entry_indexes_.
  size_t index_position(const EntryIndex* index) const {
    return static_cast<size_t>(index - entry_indexes_.data());
  }
  const EntrySlot* slot(const ArborNode& n) const {
    return n.entry == ArborNode::kNoEntry ? nullptr : &slots_[n.entry];
  }
  // The slot of an entry id text, if the entry has a node.
  const EntrySlot* slot_of(std::string_view entry) const;
  const TodoBody* todo_of(const ArborNode& n) const;
  const std::string_view* bookmark_of(const ArborNode& n) const;
  // The entry of the extraction of an attachment, if any.
  const std::string_view* extraction_entry(std::string_view attachment) const;
  int64_t backlinks(NodeId node) const;
  int64_t links(NodeId node) const;
  int64_t attachment_count(std::string_view jot) const;

  // First, so that it goes last: the other members view its arena, and lists carved from it.
  LoadedVault loaded_;
  ContentReader reader_;
  std::optional<brask::Instant> now_;

  std::vector<ArborNode> nodes_;
  std::vector<NodeId> parents_;  // the root's own id for the root
  // Views into the nodes' texts and the loaded vault; a view without data means no name.
  std::vector<std::string_view> names_;
  Runs<NodeId> children_;
  Runs<Edge> out_;
  Runs<Edge> in_;
  Runs<std::string_view> traits_;
  std::vector<EntrySlot> slots_;
  EntryTable<uint32_t> slot_of_entry_;     // keys view the slots' ids
  std::vector<EntryIndex> entry_indexes_;  // sized once: slots point into it
  // Keyed by source, target and the interned label's text (labels_ holds the interned views).
  struct EdgeKey {
    NodeId source;
    NodeId target;
    const char* label;
    bool operator==(const EdgeKey&) const = default;
  };
  // Edge properties by key, the first added of a key kept: open-addressed over one array of
  // positions into the list of entries.
  class EdgePropsTable {
   public:
    void add(const EdgeKey& key, const EdgeProps& props) {
      if ((items_.size() + 1) * 2 > slots_.size()) grow();
      size_t pos = hash(key) & (slots_.size() - 1);
      for (; slots_[pos] != 0; pos = (pos + 1) & (slots_.size() - 1))
        if (items_[slots_[pos] - 1].first == key) return;
      items_.emplace_back(key, props);
      slots_[pos] = static_cast<uint32_t>(items_.size());
    }
    const EdgeProps* find(const EdgeKey& key) const {
      if (slots_.empty()) return nullptr;
      for (size_t pos = hash(key) & (slots_.size() - 1); slots_[pos] != 0;
           pos = (pos + 1) & (slots_.size() - 1))
        if (items_[slots_[pos] - 1].first == key) return &items_[slots_[pos] - 1].second;
      return nullptr;
    }

   private:
    static size_t hash(const EdgeKey& k) {
      uint64_t h = (k.source * 0x9E3779B97F4A7C15ull) ^ (k.target * 0xC2B2AE3D27D4EB4Full) ^
                   (reinterpret_cast<uintptr_t>(k.label) * 0x165667B19E3779F9ull);
      return h ^ (h >> 31);
    }
    void grow() {
      slots_.assign(std::max<size_t>(16, slots_.size() * 2), 0);
      for (uint32_t i = 0; i < items_.size(); ++i) {
        size_t pos = hash(items_[i].first) & (slots_.size() - 1);
        while (slots_[pos] != 0) pos = (pos + 1) & (slots_.size() - 1);
        slots_[pos] = i + 1;
      }
    }
    std::vector<std::pair<EdgeKey, EdgeProps>> items_;
    std::vector<uint32_t> slots_;
  };
  EdgePropsTable edge_props_;
  // Labels are literals or views into the loaded vault's arena; each with its number in the
  // order they were first met.
  std::unordered_map<std::string_view, uint32_t> labels_;
  // Attachment entry → the entry of its winning extraction; jot entry → attachment count.
  EntryMap<std::string_view> extraction_of_;
  EntryMap<int64_t> attachments_of_;
  bool cats_unnamed_ = false;
  bool tags_unnamed_ = false;
};

// Builds the arbor of `loaded`. Never fails.
[[nodiscard]] std::unique_ptr<Arbor> build_arbor(LoadedVault loaded, ContentReader reader,
                                                 std::optional<brask::Instant> now);

}  // namespace kiv
