#include "kiv/src/entry_index.h"

#include <algorithm>

namespace kiv {
namespace {

std::vector<AnnotatedRef>::iterator same_category(std::vector<AnnotatedRef>& group,
                                                  const EdgeAnnot& annot) {
  return std::find_if(group.begin(), group.end(),
                      [&](const AnnotatedRef& r) { return r.annot.category == annot.category; });
}

void sort_unique(std::vector<std::string>& texts) {
  std::sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
}

}  // namespace

EntryIndex build_entry_index(LoadedVault& vault, const std::string& entry) {
  EntryIndex index;
  if (auto it = vault.parsed.find(entry); it != vault.parsed.end()) {
    ParsedIndex& p = it->second;
    index.tags = std::move(p.tags);
    index.categories = std::move(p.categories);
    for (auto& ref : p.references) {
      // The target's text moves into the map when it is a new key.
      auto& group = index.references.try_emplace(std::move(ref.entry)).first->second;
      if (same_category(group, ref.annot) == group.end())
        group.push_back({std::move(ref.as), std::move(ref.annot)});
    }
    p.references.clear();
    index.unresolved_references = std::move(p.unresolved_references);
    index.urls = std::move(p.urls);
    index.todos = std::move(p.todos);
    index.bookmarks = std::move(p.bookmarks);
    index.file_references.reserve(p.file_references.size());
    for (auto& f : p.file_references)
      index.file_references.push_back({std::move(f.key), std::move(f.annot)});
    index.resources.reserve(p.resources.size());
    for (auto& r : p.resources) index.resources.push_back({std::move(r.key), std::move(r.annot)});
    p.file_references.clear();
    p.resources.clear();
    index.cross_file_references = std::move(p.cross_file_references);
    index.inter_jot_resources = std::move(p.inter_jot_resources);
  }
  if (auto it = vault.overlays.find(entry); it != vault.overlays.end()) {
    const AppliedOverlay& o = it->second;
    index.tags.insert(index.tags.end(), o.tags.begin(), o.tags.end());
    index.categories.insert(index.categories.end(), o.categories.begin(), o.categories.end());
    for (const auto& ref : o.references) {
      auto& group = index.references[ref.entry];
      auto same = same_category(group, ref.annot);
      if (same != group.end())
        *same = {ref.as, ref.annot};
      else
        group.push_back({ref.as, ref.annot});
    }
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
