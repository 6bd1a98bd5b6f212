#pragma once
// The merged index of one jot or file: its parsed index, corrected by its overlay, extended by
// its Obsidian index.

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kiv/src/facts.h"
#include "kiv/src/loaded_vault.h"

namespace kiv {

struct AnnotatedRef {
  std::string as;
  EdgeAnnot annot;
};

struct KeyedAnnot {
  std::string key;  // a path or a resource name
  EdgeAnnot annot;
};

struct EntryIndex {
  // Ascending, without duplicates.
  std::vector<std::string> tags;
  std::vector<std::string> categories;
  // Target entry text → its references, at most one per category.
  std::map<std::string, std::vector<AnnotatedRef>> references;
  std::vector<KeyedAnnot> file_references;
  std::vector<XFileRefBody> cross_file_references;
  std::vector<KeyedAnnot> resources;
  std::vector<InterJotResourceBody> inter_jot_resources;
  std::vector<UrlBody> urls;
  std::vector<std::string> bookmarks;
  std::vector<TodoBody> todos;
  std::vector<std::string> unresolved_references;
};

// Builds the merged index of `entry`. The lists of the entry's parsed index are moved out of it
// rather than copied, so call it once per entry: the arbor shares one index between the nodes of
// an entry.
[[nodiscard]] EntryIndex build_entry_index(LoadedVault& vault, const std::string& entry);

}  // namespace kiv
