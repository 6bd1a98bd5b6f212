#include "kiv/src/load.h"

#include <algorithm>
#include <functional>
#include <unordered_set>

#include "base/src/interrupt.h"
#include "blobstore/src/blob_hash.h"
#include "vault/src/entry_id.h"

namespace kiv {
namespace {

// How the facts of one kind are taken from the log, which is read once, newest first.
enum class Take {
  LatestAnyOrder,  // the latest fact per entry; the store keys by entry, order is irrelevant
  LatestByEntry,   // the latest fact per entry, stored ascending by entry id text
  Every,           // every fact, stored in application order
};

// One kind's handling: which facts it takes and how a decodable body is kept. Undecodable
// bodies are skipped; as only the latest fact of an entry is looked at, an undecodable latest
// fact leaves the entry without a body of that kind.
struct KindLoad {
  std::string_view kind;
  Take take;
  // Decodes and stores at once (LatestAnyOrder) or returns a deferred store (the others).
  std::function<std::function<void()>(const vault::FactView&)> decode;
  std::unordered_set<vault::EntryId, vault::EntryIdHash> seen;  // entries already taken
  std::vector<std::pair<std::string, std::function<void()>>> deferred;  // entry, store
};

template <class Body, class Store>
KindLoad kind_load(std::string_view kind, Take take, Store store) {
  KindLoad k{kind, take, nullptr, {}, {}};
  k.decode = [take, store](const vault::FactView& f) -> std::function<void()> {
    auto body = decode_body<Body>(f.body);
    if (!body) return nullptr;
    if (take == Take::LatestAnyOrder) {
      store(std::string(f.entry), std::move(*body), f.state_ns);
      return nullptr;
    }
    return [store, entry = std::string(f.entry), b = std::move(*body), ns = f.state_ns]() mutable {
      store(std::move(entry), std::move(b), ns);
    };
  };
  return k;
}

std::expected<LoadedVault, vault::VaultError> load_in_read(vault::VaultReader& reader) {
  LoadedVault v;

  auto paths = reader.paths_under(std::nullopt);
  if (!paths) return std::unexpected(paths.error());
  for (const auto& p : *paths) {
    std::string entry = vault::entry_id_text(p.entry);
    v.live.insert(entry);
    if (!p.path.starts_with("space/")) continue;
    std::string_view rest = std::string_view(p.path).substr(6);
    size_t slash = rest.find('/');
    if (slash == std::string_view::npos) continue;
    SpacePath where{std::string(rest.substr(0, slash)), std::string(rest.substr(slash + 1))};
    v.files[where] = entry;
    v.file_paths[entry] = std::move(where);
  }

  std::vector<KindLoad> kinds;
  kinds.push_back(kind_load<Ident>("kiv/id", Take::LatestAnyOrder, [&](std::string e, Ident b, int64_t) {
    v.idents.insert_or_assign(std::move(e), std::move(b));
  }));
  kinds.push_back(kind_load<Birth>("kiv/jot", Take::LatestAnyOrder, [&](std::string e, Birth b, int64_t) {
    v.births.insert_or_assign(std::move(e), std::move(b));
  }));
  kinds.push_back(kind_load<ParsedIndex>("jot/index", Take::LatestAnyOrder, [&](std::string e, ParsedIndex b, int64_t) {
    v.parsed.insert_or_assign(std::move(e), std::move(b));
  }));
  kinds.push_back(kind_load<AppliedOverlay>("kiv/applied", Take::LatestAnyOrder,
                                            [&](std::string e, AppliedOverlay b, int64_t) {
                                              v.overlays.insert_or_assign(std::move(e), std::move(b));
                                            }));
  kinds.push_back(kind_load<ObsidianIndex>("obsidian/index", Take::LatestAnyOrder,
                                           [&](std::string e, ObsidianIndex b, int64_t) {
                                             v.obsidian.insert_or_assign(std::move(e), std::move(b));
                                           }));
  // Of two live profiles with one name, the one with the greater entry id wins.
  kinds.push_back(kind_load<ProfileConfig>("kiv/profile", Take::LatestByEntry, [&](std::string e, ProfileConfig b, int64_t) {
    if (v.live.contains(e)) v.profiles[b.name] = std::move(b);
  }));
  kinds.push_back(kind_load<CounterBody>("kiv/counter", Take::LatestAnyOrder, [&](std::string e, CounterBody b, int64_t) {
    v.counters.insert_or_assign(std::move(e), b);
  }));
  kinds.push_back(kind_load<AttachmentBody>("kiv/attachment", Take::LatestAnyOrder,
                                            [&](std::string e, AttachmentBody b, int64_t) {
                                              v.attachments.insert_or_assign(std::move(e), std::move(b));
                                            }));
  kinds.push_back(kind_load<MimeBody>("core/mime", Take::LatestAnyOrder, [&](std::string e, MimeBody b, int64_t) {
    v.mime_types.insert_or_assign(std::move(e), std::move(b.mime_type));
  }));
  kinds.push_back(kind_load<SpaceBody>("kiv/space", Take::LatestByEntry, [&](std::string e, SpaceBody b, int64_t) {
    if (v.live.contains(e)) v.spaces[b.name] = std::move(b);
  }));
  kinds.push_back(kind_load<TemplateBody>("kiv/template", Take::LatestAnyOrder, [&](std::string e, TemplateBody b, int64_t) {
    if (v.live.contains(e)) v.templates.insert_or_assign(std::move(e), std::move(b));
  }));
  kinds.push_back(kind_load<SavedQueryBody>("kiv/saved-query", Take::LatestAnyOrder,
                                            [&](std::string e, SavedQueryBody b, int64_t) {
                                              if (v.live.contains(e)) v.saved_queries.insert_or_assign(std::move(e), std::move(b));
                                            }));
  // Among extractions of one attachment the builder keeps the last one read of the greatest
  // instant, so they are stored in application order.
  kinds.push_back(kind_load<ExtractionBody>("kiv/extraction", Take::Every, [&](std::string e, ExtractionBody b, int64_t ns) {
    v.extractions.push_back(Extraction{std::move(e), std::move(b), ns});
  }));
  // Every content change counts for the entry's modification instant; the body itself is not
  // needed (the reader has checked that it is an object).
  kinds.push_back(KindLoad{"core/blob-ref", Take::Every, [&](const vault::FactView& f) -> std::function<void()> {
                             auto [it, fresh] = v.modified.emplace(std::string(f.entry), f.state_ns);
                             if (!fresh && f.state_ns > it->second) it->second = f.state_ns;
                             return nullptr;
                           }, {}, {}});
  // The first vault body in entry order names the protocol.
  bool first = true;
  kinds.push_back(kind_load<VaultBody>("kiv/vault", Take::LatestByEntry, [&](std::string, VaultBody b, int64_t) {
    if (first) v.protocol = std::move(b.protocol);
    first = false;
  }));

  KindLoad* current = nullptr;
  auto scanned = reader.scan_log_newest_first(
      [&](std::string_view kind, std::string_view entry) {
        base::poll_interrupt();
        current = nullptr;
        for (auto& k : kinds)
          if (k.kind == kind) current = &k;
        if (!current) return false;
        if (current->take == Take::Every) return true;
        // A bad entry id is wanted, so that the reader reports it.
        auto id = vault::parse_entry_id(entry);
        return !id || current->seen.insert(*id).second;
      },
      [&](const vault::FactView& f) {
        if (auto store = current->decode(f)) current->deferred.emplace_back(std::string(f.entry), std::move(store));
      });
  if (!scanned) return std::unexpected(scanned.error());

  auto contents = reader.entries_with_content();
  if (!contents) return std::unexpected(contents.error());
  for (const auto& c : *contents) v.contents[vault::entry_id_text(c.entry)] = blobstore::hash_to_hex(c.blob);

  for (auto& k : kinds) {
    if (k.take == Take::LatestByEntry)
      std::stable_sort(k.deferred.begin(), k.deferred.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
    else
      std::reverse(k.deferred.begin(), k.deferred.end());
    for (auto& [entry, store] : k.deferred) {
      base::poll_interrupt();
      store();
    }
  }

  return v;
}

}  // namespace

std::expected<LoadedVault, vault::VaultError> load_vault(vault::VaultReader& reader) {
  // All reads of one load see one state of the index.
  if (auto begun = reader.begin_read(); !begun) return std::unexpected(begun.error());
  // An interrupted load unwinds through here: the read must end then too, or the connection
  // would keep its snapshot (and its lock) into the next load.
  struct EndRead {
    vault::VaultReader& reader;
    ~EndRead() { (void)reader.end_read(); }
  } end_on_unwind{reader};
  auto loaded = load_in_read(reader);
  auto ended = reader.end_read();
  if (loaded && !ended) return std::unexpected(ended.error());
  return loaded;
}

}  // namespace kiv
