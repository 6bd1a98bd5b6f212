#pragma once
// What the arbor is built from: the vault's facts as of one state, decoded and keyed by entry.
// Entry ids are kept in their canonical text form, whose byte order is the entry order. Every
// text is a view into the vault's own arena, which lives and moves with it.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "blobstore/src/blob_hash.h"
#include "kiv/src/entry_table.h"
#include "kiv/src/facts.h"
#include "vault/src/reader.h"

namespace kiv {

template <class T>
using EntryMap = EntryTable<T>;
using EntrySet = EntryTextSet;

struct SpacePath {
  std::string_view space;
  std::string_view path;
  auto operator<=>(const SpacePath&) const = default;
};

struct Extraction {
  std::string_view entry;  // the entry holding the extracted text
  ExtractionBody body;
  int64_t state_ns = 0;
};

struct LoadedVault {
  // Holds every text the views below point to.
  TextArena texts;
  EntrySet live;
  std::map<SpacePath, std::string_view> files;
  EntryMap<SpacePath> file_paths;
  EntryMap<Ident> idents;
  EntryMap<Birth> births;
  EntryMap<ParsedIndex> parsed;
  EntryMap<AppliedOverlay> overlays;
  EntryMap<ObsidianIndex> obsidian;
  std::map<std::string_view, ProfileConfig> profiles;
  EntryMap<CounterBody> counters;
  // Keyed by the attachment's own entry; ordered so that building is deterministic.
  std::map<std::string_view, AttachmentBody> attachments;
  EntryMap<std::string_view> mime_types;
  std::map<std::string_view, SpaceBody> spaces;
  EntryMap<TemplateBody> templates;
  EntryMap<SavedQueryBody> saved_queries;
  std::vector<Extraction> extractions;
  EntryMap<int64_t> modified;
  std::optional<std::string_view> protocol;
};

}  // namespace kiv
