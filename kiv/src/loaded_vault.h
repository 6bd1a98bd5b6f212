#pragma once
// What the arbor is built from: the vault's facts as of one state, decoded and keyed by entry.
// Entry ids are kept in their canonical text form, whose byte order is the entry order. Every
// text is a view into the vault's own arena, which lives and moves with it.

#include <cstdint>
#include <cstring>
#include <functional>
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

// The hash of the tables keyed by entry id text: eight bytes at a time, multiplied and folded.
// On a 36-byte id it costs a fraction of the standard string hash, and these tables are hashed
// into for every fact and every edge. It takes any text, and finds keys by any text form
// without a copy. It is not noexcept, so that the standard tables keep each
// key's hash beside it and compare hashes before texts.
struct EntryTextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const {
    constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
    uint64_t h = text.size() * kMul;
    const char* p = text.data();
    size_t n = text.size();
    const auto mix = [&](uint64_t word) {
      h = (h ^ word) * kMul;
      h ^= h >> 29;
    };
    for (; n >= 8; p += 8, n -= 8) {
      uint64_t word;
      std::memcpy(&word, p, 8);
      mix(word);
    }
    if (n > 0) {
      uint64_t word = 0;
      for (size_t i = 0; i < n; ++i) word |= uint64_t(static_cast<unsigned char>(p[i])) << (8 * i);
      mix(word);
    }
    return h;
  }
};

template <class T>
using EntryMap = std::unordered_map<std::string_view, T, EntryTextHash, std::equal_to<>>;
using EntrySet = std::unordered_set<std::string_view, EntryTextHash, std::equal_to<>>;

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
