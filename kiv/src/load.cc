#include "kiv/src/load.h"

#include <simdjson.h>

#include "blobstore/src/blob_hash.h"
#include "vault/src/entry_id.h"
#include "vault/src/json_value.h"

namespace kiv {
namespace {

// Decodes the latest fact of `kind` per entry into `store(entry, body)`; undecodable ones are
// skipped, so an undecodable latest fact leaves the entry without a body of that kind.
template <class Body, class Store>
std::expected<void, vault::VaultError> latest(vault::VaultReader& r, simdjson::dom::parser& parser,
                                              std::string_view kind, Store&& store) {
  auto facts = r.latest_facts_of_kind(kind);
  if (!facts) return std::unexpected(facts.error());
  std::string json;
  for (const auto& f : *facts) {
    json = vault::to_compact_json(f.body);
    if (auto body = decode_body<Body>(parser, json)) store(vault::entry_id_text(f.entry), std::move(*body));
  }
  return {};
}

template <class Body, class Store>
std::expected<void, vault::VaultError> every(vault::VaultReader& r, simdjson::dom::parser& parser,
                                             std::string_view kind, Store&& store) {
  auto facts = r.facts_of_kind(kind);
  if (!facts) return std::unexpected(facts.error());
  std::string json;
  for (const auto& f : *facts) {
    json = vault::to_compact_json(f.body);
    if (auto body = decode_body<Body>(parser, json))
      store(vault::entry_id_text(f.entry), std::move(*body), f.state_ns);
  }
  return {};
}

}  // namespace

std::expected<LoadedVault, vault::VaultError> load_vault(vault::VaultReader& reader) {
  LoadedVault v;
  simdjson::dom::parser parser;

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

  KIV_TRY(latest<Ident>(reader, parser, "kiv/id", [&](std::string e, Ident b) { v.idents[e] = std::move(b); }));
  KIV_TRY(latest<Birth>(reader, parser, "kiv/jot", [&](std::string e, Birth b) { v.births[e] = std::move(b); }));
  KIV_TRY(latest<ParsedIndex>(reader, parser, "jot/index",
                              [&](std::string e, ParsedIndex b) { v.parsed[e] = std::move(b); }));
  KIV_TRY(latest<AppliedOverlay>(reader, parser, "kiv/applied",
                                 [&](std::string e, AppliedOverlay b) { v.overlays[e] = std::move(b); }));
  KIV_TRY(latest<ObsidianIndex>(reader, parser, "obsidian/index",
                                [&](std::string e, ObsidianIndex b) { v.obsidian[e] = std::move(b); }));
  KIV_TRY(latest<ProfileConfig>(reader, parser, "kiv/profile", [&](std::string e, ProfileConfig b) {
    if (v.live.contains(e)) v.profiles[b.name] = std::move(b);
  }));
  KIV_TRY(latest<CounterBody>(reader, parser, "kiv/counter",
                              [&](std::string e, CounterBody b) { v.counters[e] = b; }));
  KIV_TRY(latest<AttachmentBody>(reader, parser, "kiv/attachment",
                                 [&](std::string e, AttachmentBody b) { v.attachments[e] = std::move(b); }));
  KIV_TRY(latest<MimeBody>(reader, parser, "core/mime",
                           [&](std::string e, MimeBody b) { v.mime_types[e] = std::move(b.mime_type); }));

  auto contents = reader.entries_with_content();
  if (!contents) return std::unexpected(contents.error());
  for (const auto& c : *contents) v.contents[vault::entry_id_text(c.entry)] = blobstore::hash_to_hex(c.blob);

  KIV_TRY(latest<SpaceBody>(reader, parser, "kiv/space", [&](std::string e, SpaceBody b) {
    if (v.live.contains(e)) v.spaces[b.name] = std::move(b);
  }));
  KIV_TRY(latest<TemplateBody>(reader, parser, "kiv/template", [&](std::string e, TemplateBody b) {
    if (v.live.contains(e)) v.templates[e] = std::move(b);
  }));
  KIV_TRY(latest<SavedQueryBody>(reader, parser, "kiv/saved-query", [&](std::string e, SavedQueryBody b) {
    if (v.live.contains(e)) v.saved_queries[e] = std::move(b);
  }));
  KIV_TRY(every<ExtractionBody>(reader, parser, "kiv/extraction", [&](std::string e, ExtractionBody b, int64_t ns) {
    v.extractions.push_back(Extraction{std::move(e), std::move(b), ns});
  }));

  auto refs = reader.facts_of_kind("core/blob-ref");
  if (!refs) return std::unexpected(refs.error());
  for (const auto& f : *refs) {
    auto [it, fresh] = v.modified.emplace(vault::entry_id_text(f.entry), f.state_ns);
    if (!fresh && f.state_ns > it->second) it->second = f.state_ns;
  }

  bool first = true;
  KIV_TRY(latest<VaultBody>(reader, parser, "kiv/vault", [&](std::string, VaultBody b) {
    if (first) v.protocol = std::move(b.protocol);
    first = false;
  }));
#undef KIV_TRY
  return v;
}

}  // namespace kiv
