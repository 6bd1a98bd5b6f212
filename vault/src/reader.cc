/*
 * Answers VaultReader's queries from the SQLite index and the blob store. The fact scans share
 * scan_raw_rows, which checks and binds an optional kind, steps the statement, offers each row to
 * `wants`, checks its entry id text and passes views to the visitor. scan_fact_rows parses bodies
 * on top of it, and the vector forms copy each body into an owned JsonObject. Path references are
 * NFC-normalised with ICU before lookup. Content reads go from reference to entry to blob hash to
 * the bytes in the store, with blob failures mapped to vault errors.
 */
#include "vault/src/reader.h"

#include <simdjson.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>

#include "base/src/error.h"
#include "base/src/hex.h"
#include "vault/src/fact.h"
#include "vault/src/index_sql.h"

namespace vault {

namespace {

std::expected<EntryId, VaultError> decode_entry(std::string_view text) {
  auto id = parse_entry_id(text);
  if (!id) return std::unexpected(not_an_entry_id(text));
  return *id;
}

// The failure decode_entry gives for `text`, for rows whose id is handed over as text.
std::expected<void, VaultError> check_entry(std::string_view text) {
  if (!is_entry_id_text(text)) return std::unexpected(not_an_entry_id(text));
  return {};
}

// Runs one fact query, bound to `kind` unless it is empty, and visits the rows `wants` accepts
// (all when it is empty) with their entry ids checked and their bodies unparsed: entry id, kind,
// body and, with `with_state`, the state instant. A visitor's failure ends the scan.
std::expected<void, VaultError> scan_raw_rows(Connection& db, std::string_view query,
                                              std::string_view kind, bool with_state,
                                              const FactWanted& wants,
                                              const RawFactVisitor& visit) {
  // An empty kind skips both the validity check and the binding.
  if (!kind.empty() && !is_valid_fact_kind(kind)) {
    return std::unexpected(invalid_fact_kind(kind));
  }
  auto stmt = TRY(db.prepare(query));
  if (!kind.empty()) {
    TRY_VOID(stmt.bind(1, kind));
  }
  for (;;) {
    auto row = TRY(stmt.step());
    if (!row) break;
    // A valid entry id text is canonical, so the stored text is handed over as it is.
    std::string_view entry_text = stmt.column_text(0), kind_text = stmt.column_text(1);
    // wants runs before check_entry, so a rejected row with a bad entry id never fails the scan.
    if (wants && !wants(kind_text, entry_text)) continue;
    TRY_VOID(check_entry(entry_text));
    // Column 3 is read only for queries that select it; other scans hand over 0.
    TRY_VOID(visit(RawFactView{entry_text, kind_text, stmt.column_text(2),
                               with_state ? stmt.column_int64(3) : 0}));
  }
  return {};
}

// The same rows with their bodies parsed.
std::expected<void, VaultError> scan_fact_rows(Connection& db, std::string_view query,
                                               std::string_view kind, bool with_state,
                                               const FactVisitor& visit) {
  // One parser serves every row: each parse replaces the last element, which is why a FactView
  // body is valid only during its visit.
  simdjson::dom::parser parser;
  return scan_raw_rows(db, query, kind, with_state, nullptr,
                       [&](const RawFactView& f) -> std::expected<void, VaultError> {
                         // A body that is not JSON or not an object ends the scan with that error.
                         auto body = TRY(parse_fact_body(parser, f.body));
                         visit(FactView{f.entry, f.kind, body, f.state_ns});
                         return {};
                       });
}

JsonObject owned_object(const simdjson::dom::element& object) {
  // The body passed parse_fact_body's object check, so the variant holds a JsonObject; with no
  // first_float, floats are kept rather than stopping the conversion.
  return std::get<JsonObject>(json_from_element(object, nullptr).value);
}

}  // namespace

std::expected<simdjson::dom::element, VaultError> parse_fact_body(simdjson::dom::parser& parser,
                                                                  std::string_view text) {
  simdjson::dom::element root;
  // A plain parse, not parse_json, so a stored body with an integer beyond 64 bits fails here.
  if (auto error = parser.parse(text.data(), text.size()).get(root)) {
    return std::unexpected(stored_body_not_json(simdjson::error_message(error)));
  }
  if (!root.is_object()) return std::unexpected(stored_body_not_object());
  return root;
}

namespace {

std::size_t count_code_points(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) {
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx): "é" as C3 A9 counts 1.
    if ((static_cast<unsigned char>(c) & 0xc0) != 0x80) ++count;
  }
  return count;
}

}  // namespace

std::expected<std::string, VaultError> normalize_path(std::string_view path) {
  if (path.empty()) return std::unexpected(empty_path());
  if (path.find('\0') != std::string_view::npos) {
    return std::unexpected(path_has_nul());
  }
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  // Failure to get the shared NFC normaliser is an index error carrying ICU's error name.
  if (U_FAILURE(status)) return std::unexpected(VaultError::index(u_errorName(status)));
  // Ill-formed UTF-8 cannot name a stored path; it is normalised with replacement characters.
  icu::UnicodeString text =
      icu::UnicodeString::fromUTF8(icu::StringPiece(path.data(), path.size()));
  icu::UnicodeString normal = nfc->normalize(text, status);
  if (U_FAILURE(status)) return std::unexpected(VaultError::index(u_errorName(status)));
  std::string out;
  normal.toUTF8String(out);
  return out;
}

std::expected<EntryId, VaultError> resolve_entry(Connection& db, std::string_view reference) {
  // A reference that parses as an entry id is looked up only as an id, never as a path.
  if (auto id = parse_entry_id(reference)) {
    auto stmt = TRY(db.prepare(sql::kEntryExists));
    // Binds the canonical text of the parsed id rather than the reference as given.
    std::string text = entry_id_text(*id);
    TRY_VOID(stmt.bind(1, std::string_view(text)));
    auto row = TRY(stmt.step());
    if (!row) return std::unexpected(no_such_entry(text));
    return *id;
  }
  auto path = TRY(normalize_path(reference));
  auto stmt = TRY(db.prepare(sql::kEntryByPath));
  TRY_VOID(stmt.bind(1, std::string_view(path)));
  auto row = TRY(stmt.step());
  // The error quotes the reference as given, not its normalised form.
  if (!row) return std::unexpected(no_such_path(reference));
  return decode_entry(stmt.column_text(0));
}

std::expected<ReadTransaction, VaultError> VaultReader::begin_read() {
  return ReadTransaction::begin(db_);
}

std::expected<EntryId, VaultError> VaultReader::resolve_entry(std::string_view reference) {
  return vault::resolve_entry(db_, reference);
}

std::expected<std::vector<EntryContent>, VaultError> VaultReader::entries_with_content() {
  auto stmt = TRY(db_.prepare(sql::kEntriesWithContent));
  std::vector<EntryContent> out;
  for (;;) {
    auto row = TRY(stmt.step());
    if (!row) break;
    auto entry = decode_entry(stmt.column_text(0));
    if (!entry) {
      // One bad row fails the whole listing, its error wrapped as an index fault.
      return std::unexpected(bad_entry_id_in_index(entry.error()));
    }
    auto blob = blobstore::parse_hash(stmt.column_text(1));
    if (!blob) {
      return std::unexpected(bad_blob_hash_in_index(blob.error()));
    }
    out.push_back(EntryContent{*entry, *blob});
  }
  return out;
}

std::expected<void, VaultError> VaultReader::check_entries_with_content() {
  // Every row is read in table order, with no test for a path and nothing decoded. A bad row
  // is rare: the bad rows are gathered, and the first of them in entry order that has a path
  // fails the check with the text entries_with_content gives for it.
  std::vector<std::pair<std::string, std::string>> bad;
  {
    auto stmt = TRY(db_.prepare(sql::kContentRows));
    for (;;) {
      auto row = TRY(stmt.step());
      if (!row) break;
      // A row without an entry id has no path to match (NULL equals nothing): never listed.
      if (stmt.is_null(0)) continue;
      std::string_view entry = stmt.column_text(0), hash = stmt.column_text(1);
      // A quick test on the raw texts; a row that fails it is decoded again below to get the exact
      // error.
      if (!is_entry_id_text(entry) || hash.size() != 64 || !base::is_lower_hex(hash))
        bad.emplace_back(entry, hash);
    }
  }
  if (bad.empty()) return {};
  // Pairs sort by entry text first, giving the entry order the listing's errors follow.
  std::sort(bad.begin(), bad.end());
  for (const auto& [entry, hash] : bad) {
    auto has_path = TRY(db_.prepare(sql::kEntryHasPath));
    TRY_VOID(has_path.bind(1, std::string_view(entry)));
    // A bad row whose entry has no path is not listed by entries_with_content, so it fails nothing
    // here.
    if (!TRY(has_path.step())) continue;
    auto id = decode_entry(entry);
    if (!id) return std::unexpected(bad_entry_id_in_index(id.error()));
    auto blob = blobstore::parse_hash(hash);
    if (!blob) return std::unexpected(bad_blob_hash_in_index(blob.error()));
  }
  return {};
}

std::expected<void, VaultError> VaultReader::scan_latest_facts(std::string_view kind,
                                                               const FactVisitor& visit) {
  // Latest-fact rows carry no state column, so state_ns stays 0.
  return scan_fact_rows(db_, sql::kLatestFactOfKind, kind, false, visit);
}

std::expected<void, VaultError> VaultReader::scan_facts(std::string_view kind,
                                                        const FactVisitor& visit) {
  return scan_fact_rows(db_, sql::kFactsOfKind, kind, true, visit);
}

std::expected<void, VaultError> VaultReader::scan_log_newest_first(const FactWanted& wants,
                                                                   const RawFactVisitor& visit) {
  // With an empty kind no kind filter is bound; every row goes to `wants`.
  return scan_raw_rows(db_, sql::kFactLogNewestFirst, {}, true, wants, visit);
}

std::expected<std::vector<LatestFact>, VaultError> VaultReader::latest_facts_of_kind(
    std::string_view kind) {
  std::vector<LatestFact> out;
  TRY_VOID(scan_latest_facts(kind, [&](const FactView& f) {
    // The entry text passed check_entry in the scan, so it parses here.
    out.push_back(LatestFact{*parse_entry_id(f.entry), std::string(f.kind), owned_object(f.body)});
  }));
  return out;
}

std::expected<std::vector<LoggedFact>, VaultError> VaultReader::facts_of_kind(
    std::string_view kind) {
  std::vector<LoggedFact> out;
  TRY_VOID(scan_facts(kind, [&](const FactView& f) {
    out.push_back(LoggedFact{*parse_entry_id(f.entry), std::string(f.kind), owned_object(f.body),
                             f.state_ns});
  }));
  return out;
}

std::expected<void, VaultError> VaultReader::scan_paths(
    const std::function<void(std::string_view path, std::string_view entry)>& visit) {
  auto stmt = TRY(db_.prepare(sql::kAllPaths));
  for (;;) {
    auto row = TRY(stmt.step());
    if (!row) break;
    // A valid entry id text is canonical, so the stored text is handed over as it is.
    std::string_view entry = stmt.column_text(1);
    // A bad entry id ends the scan before the row is visited.
    TRY_VOID(check_entry(entry));
    visit(stmt.column_text(0), entry);
  }
  return {};
}

std::expected<std::vector<PathEntry>, VaultError> VaultReader::paths_under(
    std::optional<std::string_view> prefix) {
  std::string normal;
  if (prefix && !prefix->empty()) {
    // An absent or empty prefix leaves `normal` empty, bound with length 0.
    normal = TRY(normalize_path(*prefix));
  }
  auto stmt = TRY(db_.prepare(sql::kPathsUnderPrefix));
  // The prefix is bound with its length in code points, not bytes.
  TRY_VOID(stmt.bind_all(static_cast<std::int64_t>(count_code_points(normal)),
                         std::string_view(normal)));
  std::vector<PathEntry> out;
  for (;;) {
    auto row = TRY(stmt.step());
    if (!row) break;
    // A bad stored id fails with not_an_entry_id, not wrapped as in entries_with_content.
    auto entry = TRY(decode_entry(stmt.column_text(1)));
    out.push_back(PathEntry{std::string(stmt.column_text(0)), entry});
  }
  return out;
}

std::expected<std::string, VaultError> VaultReader::read_entry_content(std::string_view reference) {
  auto entry = TRY(vault::resolve_entry(db_, reference));
  const std::string entry_text = entry_id_text(entry);
  std::string hash_text;
  {
    auto stmt = TRY(db_.prepare(sql::kBlobOfEntry));
    TRY_VOID(stmt.bind(1, std::string_view(entry_text)));
    auto row = TRY(stmt.step());
    // No row and a NULL blob column both mean the entry has no content blob.
    if (!row || stmt.is_null(0)) {
      return std::unexpected(no_content_blob(entry_text));
    }
    // Copied into an owned string before the statement's scope ends.
    hash_text = stmt.column_text(0);
  }
  auto hash = blobstore::parse_hash(hash_text);
  if (!hash) {
    return std::unexpected(bad_blob_hash_in_index(hash.error()));
  }
  auto bytes = store_.get(*hash);
  if (bytes) return std::move(*bytes);
  // A missing blob names both hash and entry, a damaged one only the hash; any other store failure
  // becomes a substrate error with its display text.
  switch (bytes.error().kind) {
    case blobstore::BlobError::Kind::NotFound:
      return std::unexpected(content_blob_missing(hash_text, entry_text));
    case blobstore::BlobError::Kind::Integrity:
      return std::unexpected(content_blob_damaged(hash_text));
    default:
      return std::unexpected(VaultError::substrate(bytes.error().display()));
  }
}

}  // namespace vault
