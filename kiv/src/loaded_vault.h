#pragma once
// What the arbor is built from: the vault's facts as of one state, decoded and keyed by entry.
// Entry ids are kept in their canonical text form, whose byte order is the entry order.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "blobstore/src/blob_hash.h"
#include "kiv/src/facts.h"
#include "vault/src/reader.h"

namespace kiv {

struct SpacePath {
  std::string space;
  std::string path;
  auto operator<=>(const SpacePath&) const = default;
};

struct Extraction {
  std::string entry;  // the entry holding the extracted text
  ExtractionBody body;
  int64_t state_ns = 0;
};

struct LoadedVault {
  std::unordered_set<std::string> live;
  std::map<SpacePath, std::string> files;
  std::unordered_map<std::string, SpacePath> file_paths;
  std::unordered_map<std::string, Ident> idents;
  std::unordered_map<std::string, Birth> births;
  std::unordered_map<std::string, ParsedIndex> parsed;
  std::unordered_map<std::string, AppliedOverlay> overlays;
  std::unordered_map<std::string, ObsidianIndex> obsidian;
  std::map<std::string, ProfileConfig> profiles;
  std::unordered_map<std::string, CounterBody> counters;
  // Keyed by the attachment's own entry; ordered so that building is deterministic.
  std::map<std::string, AttachmentBody> attachments;
  std::unordered_map<std::string, std::string> mime_types;
  // Entry → content blob hash, ascending by entry (the arbor shows none of it).
  std::vector<vault::EntryContent> contents;
  std::map<std::string, SpaceBody> spaces;
  std::unordered_map<std::string, TemplateBody> templates;
  std::unordered_map<std::string, SavedQueryBody> saved_queries;
  std::vector<Extraction> extractions;
  std::unordered_map<std::string, int64_t> modified;
  std::optional<std::string> protocol;
};

}  // namespace kiv
