#pragma once
// VaultReader: the read interface of an indexed vault, shared by the opened vault (reading
// index.db) and by historical views (reading an in-memory index of a past state). Both read blob
// content from the vault's `cella/`.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "blobstore/src/blob_store.h"
#include "vault/src/entry_id.h"
#include "vault/src/errors.h"
#include "vault/src/json_value.h"
#include "vault/src/sqlite.h"
#include "vault/src/state.h"

namespace vault {

struct EntryContent {
  EntryId entry;
  BlobHash blob;
};

// An entry's most recently applied fact of one kind.
struct LatestFact {
  EntryId entry;
  std::string kind;
  JsonObject body;
};

// One fact of the log, with the instant of the state that added it.
struct LoggedFact {
  EntryId entry;
  std::string kind;
  JsonObject body;
  std::int64_t state_ns = 0;
};

// One fact row as a scan hands it over; every view is valid only during the visit.
struct FactView {
  std::string_view entry;  // canonical entry id text
  std::string_view kind;
  const simdjson::dom::element& body;  // always a JSON object
  std::int64_t state_ns = 0;           // instant of the adding state; 0 in scans of latest facts
};

using FactVisitor = std::function<void(const FactView&)>;

// One fact row as the log scan hands it over, its body text not yet parsed (parse_fact_body
// parses it as the other scans do); every view is valid only during the visit.
struct RawFactView {
  std::string_view entry;  // canonical entry id text
  std::string_view kind;
  std::string_view body;
  std::int64_t state_ns = 0;
};
// A visitor's failure ends the scan with that failure.
using RawFactVisitor = std::function<std::expected<void, VaultError>(const RawFactView&)>;
// Asked with a row's kind and entry id text before anything else of the row is read.
using FactWanted = std::function<bool(std::string_view kind, std::string_view entry)>;

struct PathEntry {
  std::string path;
  EntryId entry;
};

class VaultReader {
 public:
  VaultReader(VaultReader&&) noexcept = default;
  VaultReader& operator=(VaultReader&&) noexcept = default;
  virtual ~VaultReader() = default;

  // Entries that have a path and a current content blob, ascending by entry id text.
  [[nodiscard]] std::expected<std::vector<EntryContent>, VaultError> entries_with_content();
  // Reads the same rows and fails exactly as entries_with_content does, without listing them:
  // for a caller that needs their failures but not their contents.
  [[nodiscard]] std::expected<void, VaultError> check_entries_with_content();

  // For every entry with a fact of `kind`, its latest one; ascending by entry id text.
  [[nodiscard]] std::expected<std::vector<LatestFact>, VaultError> latest_facts_of_kind(
      std::string_view kind);

  // Every fact of `kind` in application order.
  [[nodiscard]] std::expected<std::vector<LoggedFact>, VaultError> facts_of_kind(
      std::string_view kind);

  // The same rows as the two reads above, visited one at a time with their bodies as parsed
  // JSON, without building owned copies. The first bad row ends the scan with the error the
  // vector forms report.
  [[nodiscard]] std::expected<void, VaultError> scan_latest_facts(std::string_view kind,
                                                                  const FactVisitor& visit);
  [[nodiscard]] std::expected<void, VaultError> scan_facts(std::string_view kind,
                                                           const FactVisitor& visit);

  // The whole fact log in one pass, newest first (descending application order), visiting the
  // rows `wants` accepts; the others are not checked. The entry ids of the rows visited are
  // checked; their bodies are handed over unparsed, so that the visitor may parse them where and
  // when it likes. Rows carry their state instants.
  [[nodiscard]] std::expected<void, VaultError> scan_log_newest_first(const FactWanted& wants,
                                                                      const RawFactVisitor& visit);

  // Paths starting with `prefix` (NFC-normalised first; none or empty lists every path),
  // ascending by path.
  [[nodiscard]] std::expected<std::vector<PathEntry>, VaultError> paths_under(
      std::optional<std::string_view> prefix);
  // Every path with its entry id text, the rows paths_under(none) lists but in no particular
  // order, failing on a bad entry id as it does; visited one at a time, the views valid only
  // during the visit.
  [[nodiscard]] std::expected<void, VaultError> scan_paths(
      const std::function<void(std::string_view path, std::string_view entry)>& visit);

  // The bytes of the current content blob of the entry named by `reference` (an entry id or a
  // path).
  [[nodiscard]] std::expected<std::string, VaultError> read_entry_content(
      std::string_view reference);

  // An entry id text that has an entry, or a path (NFC-normalised) that names one.
  [[nodiscard]] std::expected<EntryId, VaultError> resolve_entry(std::string_view reference);

  [[nodiscard]] const BlobStore& blob_store() const { return store_; }

  // A read transaction on the index: every read while it is open sees the same state of it,
  // even while another process appends states. The reader must outlive it.
  [[nodiscard]] std::expected<ReadTransaction, VaultError> begin_read();
  // Gives back the index's cached pages, after a large read that will not be repeated soon.
  void release_memory() { db_.release_memory(); }
  // Bounds the index's page cache to `pages` pages (SQLite's default when none), for reads that
  // visit each page once.
  [[nodiscard]] std::expected<void, VaultError> set_cache_pages(std::optional<int> pages) {
    return db_.set_cache_pages(pages);
  }

 protected:
  VaultReader(Connection db, BlobStore store) : db_(std::move(db)), store_(std::move(store)) {}

  Connection db_;
  BlobStore store_;
};

// Lookup normalisation of a path: Malformed "empty path" or "path contains NUL", otherwise the
// text in Unicode Normalization Form C.
[[nodiscard]] std::expected<std::string, VaultError> normalize_path(std::string_view path);

// Parses one stored fact body, which must be a JSON object, failing as the scans do for a row
// whose body is not; the element lives in `parser` until its next parse.
[[nodiscard]] std::expected<simdjson::dom::element, VaultError> parse_fact_body(
    simdjson::dom::parser& parser, std::string_view text);

// resolve_entry on a bare connection.
[[nodiscard]] std::expected<EntryId, VaultError> resolve_entry(Connection& db,
                                                               std::string_view reference);

}  // namespace vault
