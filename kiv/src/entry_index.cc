#include "kiv/src/entry_index.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

namespace kiv {
namespace {

void sort_unique(List<std::string_view>& texts) {
  std::sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
}

// The references of a parsed index, grouped by target in byte order with the first of each
// category kept, each group in list order. Sorting (not a search per reference) keeps a note
// with many references to one target linear in them up to the sort.
List<TargetRef> grouped_references(List<EdgeBody>& refs) {
  // Most lists name each target once, in byte order already: they are the result as they are.
  const bool ascending =
      std::adjacent_find(refs.begin(), refs.end(), [](const EdgeBody& a, const EdgeBody& b) {
        return !(a.entry < b.entry);
      }) == refs.end();
  if (ascending) return std::move(refs);
  struct Numbered {
    const EdgeBody* ref;
    uint32_t at;
  };
  std::vector<Numbered> order;
  order.reserve(refs.size());
  for (uint32_t i = 0; i < refs.size(); ++i) order.push_back({&refs[i], i});
  // By target, then category, then list position: the first of a category in a group leads.
  std::sort(order.begin(), order.end(), [](const Numbered& a, const Numbered& b) {
    if (a.ref->entry != b.ref->entry) return a.ref->entry < b.ref->entry;
    if (a.ref->annot.category != b.ref->annot.category)
      return a.ref->annot.category < b.ref->annot.category;
    return a.at < b.at;
  });
  order.erase(std::unique(order.begin(), order.end(),
                          [](const Numbered& a, const Numbered& b) {
                            return a.ref->entry == b.ref->entry &&
                                   a.ref->annot.category == b.ref->annot.category;
                          }),
              order.end());
  std::sort(order.begin(), order.end(), [](const Numbered& a, const Numbered& b) {
    return a.ref->entry != b.ref->entry ? a.ref->entry < b.ref->entry : a.at < b.at;
  });
  // The result takes the list's own room: a list carved from an arena would otherwise leave
  // its room unused there for as long as the vault lives.
  std::vector<TargetRef> grouped;
  grouped.reserve(order.size());
  for (const Numbered& n : order) grouped.push_back(std::move(refs[n.at]));
  refs.assign(std::make_move_iterator(grouped.begin()), std::make_move_iterator(grouped.end()));
  return std::move(refs);
}

// Applies one overlay reference: it replaces the reference of its target with the same category
// in place, or is added at the end of its target's group.
void apply_reference(List<TargetRef>& refs, const EdgeBody& ref) {
  auto from = std::lower_bound(
      refs.begin(), refs.end(), ref.entry,
      [](const TargetRef& r, std::string_view target) { return r.entry < target; });
  auto to = from;
  while (to != refs.end() && to->entry == ref.entry) ++to;
  auto same = std::find_if(
      from, to, [&](const TargetRef& r) { return r.annot.category == ref.annot.category; });
  if (same != to) {
    *same = ref;
    return;
  }
  refs.insert(to, ref);
}

}  // namespace

EntryIndex build_entry_index(LoadedVault& vault, std::string_view entry) {
  EntryIndex index;
  if (auto it = vault.parsed.find(entry); it != vault.parsed.end()) {
    ParsedIndex& p = it->second;
    index.tags = std::move(p.tags);
    index.categories = std::move(p.categories);
    index.references = grouped_references(p.references);
    index.urls = std::move(p.urls);
    index.todos = std::move(p.todos);
    index.bookmarks = std::move(p.bookmarks);
    index.file_references = std::move(p.file_references);
    index.cross_file_references = std::move(p.cross_file_references);
    index.inter_jot_resources = std::move(p.inter_jot_resources);
  }
  if (auto it = vault.overlays.find(entry); it != vault.overlays.end()) {
    const AppliedOverlay& o = it->second;
    index.tags.insert(index.tags.end(), o.tags.begin(), o.tags.end());
    index.categories.insert(index.categories.end(), o.categories.begin(), o.categories.end());
    for (const auto& ref : o.references) apply_reference(index.references, ref);
    for (const auto& todo : o.todos) {
      auto same = std::find_if(index.todos.begin(), index.todos.end(),
                               [&](const TodoBody& t) { return t.raw == todo.raw; });
      if (same != index.todos.end())
        *same = todo;
      else
        index.todos.push_back(todo);
    }
  }
  if (auto it = vault.obsidian.find(entry); it != vault.obsidian.end()) {
    const ObsidianIndex& ob = it->second;
    index.tags.insert(index.tags.end(), ob.tags.begin(), ob.tags.end());
    index.categories.insert(index.categories.end(), ob.categories.begin(), ob.categories.end());
    for (const auto* links : {&ob.links, &ob.embeds}) {
      for (const auto& link : *links) {
        XFileRefBody ref{link.space, link.path, {}};
        if (std::find(index.cross_file_references.begin(), index.cross_file_references.end(),
                      ref) == index.cross_file_references.end())
          index.cross_file_references.push_back(std::move(ref));
      }
    }
  }
  sort_unique(index.tags);
  sort_unique(index.categories);
  return index;
}

}  // namespace kiv
