#pragma once
// The merged index of one jot or file: its parsed index, corrected by its overlay, extended by
// its Obsidian index.

#include <string_view>
#include <vector>

#include "kiv/src/facts.h"
#include "kiv/src/loaded_vault.h"

namespace kiv {

// A reference: its target (`entry`, an entry id text as written), its "as" and annotation.
using TargetRef = EdgeBody;
// A path or a resource name with its annotation.
using KeyedAnnot = StrOr;

struct EntryIndex {
  // Ascending, without duplicates.
  List<std::string_view> tags;
  List<std::string_view> categories;
  // Grouped by target in byte order, at most one per category in a group; within a group in
  // the order they were added.
  List<TargetRef> references;
  List<KeyedAnnot> file_references;
  List<XFileRefBody> cross_file_references;
  List<InterJotResourceBody> inter_jot_resources;
  List<UrlBody> urls;
  List<std::string_view> bookmarks;
  List<TodoBody> todos;
  // A parsed index's resources and unresolved references are not kept: nothing in the arbor
  // shows them.
};

// Builds the merged index of `entry`. The lists of the entry's parsed index are moved out of it
// rather than copied, so call it once per entry: the arbor shares one index between the nodes of
// an entry. Its texts are views into the vault's arena.
[[nodiscard]] EntryIndex build_entry_index(LoadedVault& vault, std::string_view entry);

}  // namespace kiv
