#include "kiv/src/load.h"

#include "blobstore/src/blob_hash.h"
#include "vault/src/entry_id.h"

namespace kiv {
namespace {

// Decodes the latest fact of `kind` per entry into `store(entry, body)`; undecodable ones are
// skipped, so an undecodable latest fact leaves the entry without a body of that kind.
// Stores that key bodies by entry without caring about the order pass `any_order`.
template <class Body, class Store>
std::expected<void, vault::VaultError> latest(vault::VaultReader& r, std::string_view kind,
                                              Store&& store, bool any_order = false) {
  return r.scan_latest_facts(
      kind,
      [&](const vault::FactView& f) {
        if (auto body = decode_body<Body>(f.body)) store(std::string(f.entry), std::move(*body));
      },
      any_order);
}

template <class Body, class Store>
std::expected<void, vault::VaultError> every(vault::VaultReader& r, std::string_view kind,
                                             Store&& store) {
  return r.scan_facts(kind, [&](const vault::FactView& f) {
    if (auto body = decode_body<Body>(f.body)) store(std::string(f.entry), std::move(*body), f.state_ns);
  });
}

}  // namespace

std::expected<LoadedVault, vault::VaultError> load_vault(vault::VaultReader& reader) {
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

#define KIV_TRY(expr)                                    \
  do {                                                   \
    if (auto r_ = (expr); !r_) return std::unexpected(r_.error()); \
  } while (0)

  KIV_TRY(latest<Ident>(reader, "kiv/id", [&](std::string e, Ident b) { v.idents.insert_or_assign(std::move(e), std::move(b)); }, true));
  KIV_TRY(latest<Birth>(reader, "kiv/jot", [&](std::string e, Birth b) { v.births.insert_or_assign(std::move(e), std::move(b)); }, true));
  KIV_TRY(latest<ParsedIndex>(reader, "jot/index",
                              [&](std::string e, ParsedIndex b) { v.parsed.insert_or_assign(std::move(e), std::move(b)); }, true));
  KIV_TRY(latest<AppliedOverlay>(reader, "kiv/applied",
                                 [&](std::string e, AppliedOverlay b) { v.overlays.insert_or_assign(std::move(e), std::move(b)); }, true));
  KIV_TRY(latest<ObsidianIndex>(reader, "obsidian/index",
                                [&](std::string e, ObsidianIndex b) { v.obsidian.insert_or_assign(std::move(e), std::move(b)); }, true));
  KIV_TRY(latest<ProfileConfig>(reader, "kiv/profile", [&](std::string e, ProfileConfig b) {
    if (v.live.contains(e)) v.profiles[b.name] = std::move(b);
  }));
  KIV_TRY(latest<CounterBody>(reader, "kiv/counter",
                              [&](std::string e, CounterBody b) { v.counters.insert_or_assign(std::move(e), b); }, true));
  KIV_TRY(latest<AttachmentBody>(reader, "kiv/attachment",
                                 [&](std::string e, AttachmentBody b) { v.attachments.insert_or_assign(std::move(e), std::move(b)); }, true));
  KIV_TRY(latest<MimeBody>(reader, "core/mime",
                           [&](std::string e, MimeBody b) { v.mime_types.insert_or_assign(std::move(e), std::move(b.mime_type)); }, true));

  auto contents = reader.entries_with_content();
  if (!contents) return std::unexpected(contents.error());
  for (const auto& c : *contents) v.contents[vault::entry_id_text(c.entry)] = blobstore::hash_to_hex(c.blob);

  KIV_TRY(latest<SpaceBody>(reader, "kiv/space", [&](std::string e, SpaceBody b) {
    if (v.live.contains(e)) v.spaces[b.name] = std::move(b);
  }));
  KIV_TRY(latest<TemplateBody>(reader, "kiv/template", [&](std::string e, TemplateBody b) {
    if (v.live.contains(e)) v.templates.insert_or_assign(std::move(e), std::move(b));
  }, true));
  KIV_TRY(latest<SavedQueryBody>(reader, "kiv/saved-query", [&](std::string e, SavedQueryBody b) {
    if (v.live.contains(e)) v.saved_queries.insert_or_assign(std::move(e), std::move(b));
  }, true));
  KIV_TRY(every<ExtractionBody>(reader, "kiv/extraction", [&](std::string e, ExtractionBody b, int64_t ns) {
    v.extractions.push_back(Extraction{std::move(e), std::move(b), ns});
  }));

  KIV_TRY(reader.scan_facts("core/blob-ref", [&](const vault::FactView& f) {
    auto [it, fresh] = v.modified.emplace(std::string(f.entry), f.state_ns);
    if (!fresh && f.state_ns > it->second) it->second = f.state_ns;
  }));

  bool first = true;
  KIV_TRY(latest<VaultBody>(reader, "kiv/vault", [&](std::string, VaultBody b) {
    if (first) v.protocol = std::move(b.protocol);
    first = false;
  }));
#undef KIV_TRY
  return v;
}

}  // namespace kiv
