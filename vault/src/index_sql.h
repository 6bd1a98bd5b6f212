/*
 * Holds every statement the index runs. kSchema is both what prepare_schema executes and the
 * reference index_check.cc compares databases against. Editing a definition therefore makes
 * existing databases with the old definition count as Foreign.
 */
#pragma once
// The index database's schema batch, reset batch and statements, exactly as they run.

#include <string_view>

namespace vault::sql {

// prepare_schema writes this to user_version, and index_is_current treats any other value as not
// current.
inline constexpr int kSchemaVersion = 2;

// IF NOT EXISTS lets the batch run on a database that already has some objects and add only the
// missing ones. The CHECK on vault_state holds it to one row, and facts.seq orders facts by
// insertion.
inline constexpr std::string_view kSchema = R"(
CREATE TABLE IF NOT EXISTS entries (
  id TEXT PRIMARY KEY,
  fs_ctime_ns INTEGER,
  fs_mtime_ns INTEGER,
  fs_birthtime_ns INTEGER,
  fs_mode INTEGER,
  source_path TEXT,
  ingested_at_ns INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS entry_current_blob (
  entry_id TEXT PRIMARY KEY REFERENCES entries(id),
  blob_hash TEXT,
  size INTEGER,
  mime_type TEXT,
  set_at_ns INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS paths (
  path TEXT PRIMARY KEY,
  entry_id TEXT NOT NULL,
  added_at_ns INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS vault_state (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  head_hash TEXT NOT NULL,
  head_updated_at_ns INTEGER NOT NULL,
  fact_count INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS facts (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  entry_id TEXT NOT NULL,
  kind TEXT NOT NULL,
  body TEXT NOT NULL,
  state_ns INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_entry_current_blob_hash ON entry_current_blob(blob_hash);
CREATE INDEX IF NOT EXISTS idx_paths_entry_id ON paths(entry_id);
CREATE INDEX IF NOT EXISTS idx_facts_kind ON facts(kind, seq);
CREATE INDEX IF NOT EXISTS idx_facts_entry_kind ON facts(entry_id, kind, seq);
)";

// entries is dropped last, after entry_current_blob, the table that references it.
inline constexpr std::string_view kReset =
    "DROP TABLE IF EXISTS entry_current_blob;"
    "DROP TABLE IF EXISTS paths;"
    "DROP TABLE IF EXISTS vault_state;"
    "DROP TABLE IF EXISTS facts;"
    "DROP TABLE IF EXISTS entries;";

// OR IGNORE keeps the first ingested_at_ns, and no statement here changes it afterward.
inline constexpr std::string_view kInsertEntry =
    "INSERT OR IGNORE INTO entries (id, ingested_at_ns) VALUES (?1, ?2)";
inline constexpr std::string_view kInsertFact =
    "INSERT INTO facts (entry_id, kind, body, state_ns) VALUES (?1, ?2, ?3, ?4)";
// On conflict only mime_type changes and set_at_ns stays as first written. A core/blob-ref at
// instant 5 followed by a core/mime at instant 9 leaves set_at_ns at 5.
inline constexpr std::string_view kSetMime =
    "INSERT INTO entry_current_blob (entry_id, mime_type, set_at_ns) VALUES (?1, ?2, ?3) "
    "ON CONFLICT(entry_id) DO UPDATE SET mime_type = excluded.mime_type";
// A NULL parameter keeps the stored value, so a missing or non-integer field leaves the older one.
// Without an entries row nothing changes.
inline constexpr std::string_view kSetFsMetadata =
    "UPDATE entries SET fs_ctime_ns = COALESCE(?2, fs_ctime_ns), "
    "fs_mtime_ns = COALESCE(?3, fs_mtime_ns), fs_birthtime_ns = COALESCE(?4, fs_birthtime_ns), "
    "fs_mode = COALESCE(?5, fs_mode), source_path = COALESCE(?6, source_path) WHERE id = ?1";
// The path is removed only while it still belongs to this entry. Unlinking a path already relinked
// to another entry leaves that link.
inline constexpr std::string_view kUnlinkPath =
    "DELETE FROM paths WHERE path = ?1 AND entry_id = ?2";
// Any row for the path is replaced, moving the path to this entry with a new added_at_ns.
inline constexpr std::string_view kLinkPath =
    "INSERT OR REPLACE INTO paths (path, entry_id, added_at_ns) VALUES (?1, ?2, ?3)";
// Unlike kSetMime, this also moves set_at_ns, and it leaves mime_type as it was.
inline constexpr std::string_view kSetBlob =
    "INSERT INTO entry_current_blob (entry_id, blob_hash, size, set_at_ns) VALUES (?1, ?2, ?3, ?4) "
    "ON CONFLICT(entry_id) DO UPDATE SET blob_hash = excluded.blob_hash, size = excluded.size, "
    "set_at_ns = excluded.set_at_ns";
inline constexpr std::string_view kSetHead =
    "INSERT OR REPLACE INTO vault_state (id, head_hash, head_updated_at_ns, fact_count) "
    "VALUES (1, ?1, ?2, ?3)";
inline constexpr std::string_view kReadHead =
    "SELECT head_hash, fact_count FROM vault_state WHERE id = 1";
inline constexpr std::string_view kEntryExists = "SELECT 1 FROM entries WHERE id = ?1";
inline constexpr std::string_view kEntryByPath = "SELECT entry_id FROM paths WHERE path = ?1";
inline constexpr std::string_view kBlobOfEntry =
    "SELECT blob_hash FROM entry_current_blob WHERE entry_id = ?1";
// entry_id is unique in entry_current_blob, so a row is listed at most once: a test for a path
// gives the rows a join with DISTINCT would give, without the join's temporary b-tree.
inline constexpr std::string_view kEntriesWithContent =
    "SELECT b.entry_id, b.blob_hash FROM entry_current_blob b WHERE b.blob_hash IS NOT NULL "
    "AND EXISTS (SELECT 1 FROM paths p WHERE p.entry_id = b.entry_id) ORDER BY b.entry_id";
// The same rows without the test for a path, in table order: for checking every row cheaply.
inline constexpr std::string_view kContentRows =
    "SELECT entry_id, blob_hash FROM entry_current_blob WHERE blob_hash IS NOT NULL";
inline constexpr std::string_view kEntryHasPath = "SELECT 1 FROM paths WHERE entry_id = ?1 LIMIT 1";
// Takes the row with the highest seq per entry, which is the last applied fact of the kind for
// each entry.
inline constexpr std::string_view kLatestFactOfKind =
    "SELECT f.entry_id, f.kind, f.body FROM facts f JOIN (SELECT entry_id, MAX(seq) AS mseq "
    "FROM facts WHERE kind = ?1 GROUP BY entry_id) m ON f.entry_id = m.entry_id AND "
    "f.seq = m.mseq ORDER BY f.entry_id";
inline constexpr std::string_view kFactLogNewestFirst =
    "SELECT entry_id, kind, body, state_ns FROM facts ORDER BY seq DESC";
inline constexpr std::string_view kFactsOfKind =
    "SELECT entry_id, kind, body, state_ns FROM facts WHERE kind = ?1 ORDER BY seq";
// Every path row in table order: a sequential read of the table, for callers that do not need
// the rows in path order.
inline constexpr std::string_view kAllPaths = "SELECT path, entry_id FROM paths";
// ?1 is the prefix length. With ?1 = 4 and ?2 = 'docs', both 'docs/a' and 'docsx' match.
inline constexpr std::string_view kPathsUnderPrefix =
    "SELECT path, entry_id FROM paths WHERE substr(path, 1, ?1) = ?2 ORDER BY path";

}  // namespace vault::sql
