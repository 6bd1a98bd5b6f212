#include "kiv/src/load.h"

#include <algorithm>
#include <array>
#include <functional>
#include <tuple>
#include <type_traits>
#include <vector>

#include "base/src/error.h"
#include "base/src/interrupt.h"

namespace kiv {
namespace {

// Pages of the index the load keeps cached: enough for the inner pages of the tables it scans.
constexpr int kLoadCachePages = 64;

// The fact kinds the load reads.
enum class Kind : uint8_t {
  Ident,
  Birth,
  Parsed,
  Overlay,
  Obsidian,
  Profile,
  Counter,
  Attachment,
  Mime,
  Space,
  Template,
  SavedQuery,
  Extraction,
  BlobRef,
  Vault,
  Count,
};

constexpr std::array<std::string_view, static_cast<size_t>(Kind::Count)> kKindNames = {
    "kiv/id",       "kiv/jot",         "jot/index",      "kiv/applied",   "obsidian/index",
    "kiv/profile",  "kiv/counter",     "kiv/attachment", "core/mime",     "kiv/space",
    "kiv/template", "kiv/saved-query", "kiv/extraction", "core/blob-ref", "kiv/vault",
};

Kind kind_of(std::string_view kind) {
  for (size_t i = 0; i < kKindNames.size(); ++i)
    if (kKindNames[i] == kind) return static_cast<Kind>(i);
  return Kind::Count;
}

// Every fact of these kinds is read; of the others only the latest per entry.
bool takes_every(Kind k) { return k == Kind::Extraction || k == Kind::BlobRef; }

// The size of an entry id text.
constexpr size_t kEntryTextSize = 36;

// Entry id texts, each stored once in the vault's arena; an entry's slot is its position in
// the table (the kinds already met for it are kept by slot).
class EntryTexts {
 public:
  explicit EntryTexts(TextArena& texts) : texts_(texts) {}
  // The stored text and the slot of an entry id text, made on first sight.
  std::pair<std::string_view, uint32_t> slot(std::string_view entry) {
    auto it = slots_.find(entry);
    if (it == slots_.end()) it = slots_.try_emplace(texts_.store(entry)).first;
    return {it->first, static_cast<uint32_t>(it - slots_.begin())};
  }
  [[nodiscard]] size_t size() const { return slots_.size(); }

 private:
  struct Nothing {};
  TextArena& texts_;
  EntryTable<Nothing> slots_;
};

std::expected<LoadedVault, vault::VaultError> load_in_read(vault::VaultReader& reader) {
  LoadedVault v;
  EntryTexts entries(v.texts);

  // Paths come in no particular order. Of an entry's several files the one of the greatest path
  // is kept (the last in path order). A file's space and path view one stored text, "space/path",
  // which is the path without its leading "space/".
  const auto joined = [](const SpacePath& where) {
    return std::string_view(where.space.data(), where.space.size() + 1 + where.path.size());
  };
  TRY_VOID(reader.scan_paths([&](std::string_view path, std::string_view entry_text) {
    std::string_view entry = entries.slot(entry_text).first;
    v.live.insert(entry);
    if (!path.starts_with("space/")) return;
    size_t slash = path.find('/', 6);
    if (slash == std::string_view::npos) return;
    std::string_view rest = v.texts.store(path.substr(6));
    slash -= 6;
    SpacePath where{rest.substr(0, slash), rest.substr(slash + 1)};
    v.files.emplace_hint(v.files.end(), where, entry);
    auto [it, fresh] = v.file_paths.try_emplace(entry, where);
    if (!fresh && joined(it->second) < rest) it->second = where;
  }));
  v.idents.reserve(v.live.size());
  v.births.reserve(v.live.size());
  v.parsed.reserve(v.live.size());
  v.modified.reserve(v.live.size());

  // The log is read once, newest first: the first fact of an entry and kind met is its latest.
  // Kinds kept in entry order are gathered first and stored in that order below.
  // Entries are told apart by their id text: a valid id has exactly one (canonical) text, so
  // the text need not be parsed here as well as in the reader.
  // Each entry met gets a slot number once; a slot's bits tell the kinds already met for it.
  static_assert(static_cast<size_t>(Kind::Count) <= 16);
  std::vector<uint16_t> kinds_met;
  kinds_met.reserve(entries.size() + v.live.size() / 4);
  std::vector<std::pair<std::string_view, ProfileConfig>> profiles;
  std::vector<std::pair<std::string_view, SpaceBody>> spaces;
  std::vector<std::pair<std::string_view, VaultBody>> vaults;
  Kind current = Kind::Count;
  // The stored text of the entry of the row being visited.
  std::string_view entry = {};
  // Stores the decodable body of the latest fact of the entry under it.
  const auto keep_latest = [&](auto& map, const vault::FactView& f) {
    using Body = typename std::decay_t<decltype(map)>::mapped_type;
    if (auto body = decode_body<Body>(f.body, v.texts)) map.try_emplace(entry, std::move(*body));
  };
  TRY_VOID(reader.scan_log_newest_first(
      [&](std::string_view kind, std::string_view entry_text) {
        base::poll_interrupt();
        current = kind_of(kind);
        if (current == Kind::Count) return false;
        // A bad entry id is wanted, so that the reader reports it.
        if (entry_text.size() != kEntryTextSize) return true;
        uint32_t slot;
        std::tie(entry, slot) = entries.slot(entry_text);
        if (takes_every(current)) return true;
        if (slot >= kinds_met.size()) kinds_met.resize(slot + 1, 0);
        uint16_t& met = kinds_met[slot];
        const auto bit = static_cast<uint16_t>(1u << static_cast<unsigned>(current));
        if (met & bit) return false;
        met |= bit;
        return true;
      },
      [&](const vault::FactView& f) {
        switch (current) {
          case Kind::Ident:
            keep_latest(v.idents, f);
            break;
          case Kind::Birth:
            keep_latest(v.births, f);
            break;
          case Kind::Parsed:
            keep_latest(v.parsed, f);
            break;
          case Kind::Overlay:
            keep_latest(v.overlays, f);
            break;
          case Kind::Obsidian:
            keep_latest(v.obsidian, f);
            break;
          case Kind::Counter:
            keep_latest(v.counters, f);
            break;
          case Kind::Attachment:
            keep_latest(v.attachments, f);
            break;
          case Kind::Mime:
            if (auto b = decode_body<MimeBody>(f.body, v.texts))
              v.mime_types.try_emplace(entry, b->mime_type);
            break;
          case Kind::Template:
            if (v.live.contains(entry)) keep_latest(v.templates, f);
            break;
          case Kind::SavedQuery:
            if (v.live.contains(entry)) keep_latest(v.saved_queries, f);
            break;
          case Kind::Profile:
            if (auto b = decode_body<ProfileConfig>(f.body, v.texts))
              profiles.emplace_back(entry, std::move(*b));
            break;
          case Kind::Space:
            if (auto b = decode_body<SpaceBody>(f.body, v.texts))
              spaces.emplace_back(entry, std::move(*b));
            break;
          case Kind::Vault:
            if (auto b = decode_body<VaultBody>(f.body, v.texts))
              vaults.emplace_back(entry, std::move(*b));
            break;
          case Kind::Extraction:
            // Gathered newest first; reversed into application order below.
            if (auto b = decode_body<ExtractionBody>(f.body, v.texts))
              v.extractions.push_back(Extraction{entry, std::move(*b), f.state_ns});
            break;
          case Kind::BlobRef: {
            // Every content change counts for the entry's modification instant; the body itself
            // is not needed (the reader has checked that it is an object).
            auto [it, fresh] = v.modified.try_emplace(entry, f.state_ns);
            if (!fresh && f.state_ns > it->second) it->second = f.state_ns;
            break;
          }
          case Kind::Count:
            break;
        }
      }));

  // Content rows are read for their failures only: nothing the arbor answers shows them.
  TRY_VOID(reader.check_entries_with_content());

  const auto by_entry = [](const auto& a, const auto& b) { return a.first < b.first; };
  // Of two live profiles (spaces) with one name, the one with the greater entry id wins.
  std::sort(profiles.begin(), profiles.end(), by_entry);
  for (auto& [owner, body] : profiles)
    if (v.live.contains(owner)) v.profiles.insert_or_assign(body.name, std::move(body));
  std::sort(spaces.begin(), spaces.end(), by_entry);
  for (auto& [owner, body] : spaces)
    if (v.live.contains(owner)) v.spaces.insert_or_assign(body.name, std::move(body));
  // The first vault body in entry order names the protocol.
  std::sort(vaults.begin(), vaults.end(), by_entry);
  if (!vaults.empty()) v.protocol = vaults.front().second.protocol;
  // Among extractions of one attachment the builder keeps the last one read of the greatest
  // instant, so they are stored in application order.
  std::reverse(v.extractions.begin(), v.extractions.end());

  return v;
}

}  // namespace

std::expected<LoadedVault, vault::VaultError> load_vault(vault::VaultReader& reader) {
  // All reads of one load see one state of the index.
  // An interrupted load unwinds through here: the transaction ends then too, so the connection
  // keeps no snapshot (and no lock) into the next load.
  // The load reads each table once, in order: it visits each page once, and a small page cache
  // serves it as well as the default one of about two megabytes. Afterwards the default is
  // restored and the pages the load left are given back before the arbor is built.
  TRY_VOID(reader.set_cache_pages(kLoadCachePages));
  struct Restore {
    vault::VaultReader& reader;
    ~Restore() {
      // Setting SQLite's default cannot fail in practice; a failure leaves only a small cache.
      (void)reader.set_cache_pages(std::nullopt);
      reader.release_memory();
    }
  } restore{reader};
  auto read = TRY(reader.begin_read());
  auto loaded = load_in_read(reader);
  auto ended = read.end();
  if (loaded && !ended) return std::unexpected(std::move(ended.error()));
  return loaded;
}

}  // namespace kiv
