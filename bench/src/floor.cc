/*
 * Supplies the benchmarks' clock and two measurements over a plain SQLite facts table.
 * rebuild_floor walks the vault's chain, fetches each state's added fact blobs, parses them with
 * simdjson and inserts entry, kind, minified body and the state's creation time, one transaction
 * per state. load_floor reads such a table back in seq order and parses every body, so its time
 * covers reading and decoding. Db and Stmt own the SQLite handles and release them on every return
 * path.
 */
#include "bench/src/floor.h"

#include <simdjson.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>

#include "blobstore/src/blob_store.h"
#include "vault/src/index.h"
#include "vault/src/state.h"

namespace bench {
namespace {

// Owns an SQLite connection and reports its last error.
class Db {
 public:
  explicit Db(const std::string& path, int flags) {
    // Even on failure db_ may hold a handle, which error() reads its message from and the
    // destructor closes.
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) ok_ = false;
  }
  ~Db() { sqlite3_close_v2(db_); }
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;
  sqlite3* get() const { return db_; }
  bool ok() const { return ok_; }
  // db_ stays null only when SQLite could not allocate a handle at all.
  std::string error() const { return db_ ? sqlite3_errmsg(db_) : "cannot open database"; }
  bool exec(const char* sql) {
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
  }

 private:
  sqlite3* db_ = nullptr;
  bool ok_ = true;
};

class Stmt {
 public:
  Stmt(sqlite3* db, const char* sql) {
    // A failed prepare leaves s_ null, which callers check through get().
    sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s_, nullptr);
  }
  ~Stmt() { sqlite3_finalize(s_); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  sqlite3_stmt* get() const { return s_; }

 private:
  sqlite3_stmt* s_ = nullptr;
};

// AUTOINCREMENT seq records insertion order, which load_floor replays with ORDER BY seq.
constexpr const char* kFactsTable = R"(
CREATE TABLE facts (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  entry_id TEXT NOT NULL,
  kind TEXT NOT NULL,
  body TEXT NOT NULL,
  state_ns INTEGER NOT NULL
);
CREATE INDEX idx_facts_kind ON facts(kind, seq);
CREATE INDEX idx_facts_entry_kind ON facts(entry_id, kind, seq);
)";

// Nesting deeper than this is not descended into; fact bodies are a few levels deep.
constexpr int kMaxTouchDepth = 64;

// Visits every value of `e` once and counts them, so the parse cannot be optimised away.
std::size_t touch(simdjson::dom::element e, int depth = 0) {
  using simdjson::dom::element_type;
  std::size_t n = 1;
  // The cap bounds recursion, and a value at the cap still counts as one.
  if (depth >= kMaxTouchDepth) return n;
  switch (e.type()) {
    case element_type::OBJECT: {
      simdjson::dom::object object;
      if (e.get(object)) break;
      for (auto field : object) n += touch(field.value, depth + 1);
      break;
    }
    case element_type::ARRAY: {
      simdjson::dom::array array;
      if (e.get(array)) break;
      for (auto item : array) n += touch(item, depth + 1);
      break;
    }
    default:
      break;
  }
  return n;
}

}  // namespace

double now_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::expected<FloorResult, std::string> rebuild_floor(const std::string& root,
                                                      const std::string& db_path) {
  // Deleting any earlier file keeps CREATE TABLE from failing on an existing table; the result is
  // not checked, so a missing file is no error.
  std::remove(db_path.c_str());
  const double start = now_seconds();
  blobstore::BlobStore store(root + "/cella", true);
  auto head = vault::read_head(store);
  if (!head) return std::unexpected(head.error().display());
  auto chain = vault::walk_chain(store, *head);
  if (!chain) return std::unexpected(chain.error().display());
  Db db(db_path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (!db.ok() || !db.exec(kFactsTable)) return std::unexpected(db.error());
  Stmt insert(db.get(),
              "INSERT INTO facts (entry_id, kind, body, state_ns) VALUES (?1, ?2, ?3, ?4)");
  if (!insert.get()) return std::unexpected(db.error());
  simdjson::dom::parser parser;
  FloorResult result;
  // The chain is visited from its last element to its first, each link's rows committed together.
  for (auto link = chain->rbegin(); link != chain->rend(); ++link) {
    if (!db.exec("BEGIN")) return std::unexpected(db.error());
    for (const auto& hash : link->state.added_facts) {
      auto bytes = store.get(hash);
      if (!bytes) return std::unexpected(bytes.error().display());
      simdjson::dom::element doc;
      // A blob that does not parse, or lacks a string entry, a string kind or a body, is skipped
      // and not counted.
      if (parser.parse(*bytes).get(doc)) continue;
      std::string_view entry, kind;
      simdjson::dom::element body;
      if (doc["entry"].get(entry) || doc["kind"].get(kind) || doc["body"].get(body)) continue;
      // Minifying makes the stored text independent of the blob's whitespace.
      const std::string body_text = simdjson::minify(body);
      sqlite3_stmt* s = insert.get();
      // Each bind returns nonzero on error, so || stops at the first failure; SQLITE_TRANSIENT
      // makes SQLite copy the bytes, since body_text and the parser's views change with the next
      // fact.
      if (sqlite3_bind_text64(s, 1, entry.data(), entry.size(), SQLITE_TRANSIENT, SQLITE_UTF8) ||
          sqlite3_bind_text64(s, 2, kind.data(), kind.size(), SQLITE_TRANSIENT, SQLITE_UTF8) ||
          sqlite3_bind_text64(s, 3, body_text.data(), body_text.size(), SQLITE_TRANSIENT,
                              SQLITE_UTF8) ||
          sqlite3_bind_int64(s, 4, link->state.created_at_ns)) {
        return std::unexpected(db.error());
      }
      if (sqlite3_step(s) != SQLITE_DONE) return std::unexpected(db.error());
      // Reset readies the statement for the next row, whose binds overwrite all four parameters.
      sqlite3_reset(s);
      ++result.rows;
    }
    if (!db.exec("COMMIT")) return std::unexpected(db.error());
  }
  result.seconds = now_seconds() - start;
  return result;
}

std::expected<FloorResult, std::string> load_floor(const std::string& index_db) {
  const double start = now_seconds();
  Db db(index_db, SQLITE_OPEN_READONLY);
  if (!db.ok()) return std::unexpected(db.error());
  Stmt select(db.get(), "SELECT entry_id, kind, body, state_ns FROM facts ORDER BY seq");
  if (!select.get()) return std::unexpected(db.error());
  simdjson::dom::parser parser;
  FloorResult result;
  std::size_t members = 0;
  sqlite3_stmt* s = select.get();
  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    const char* body = reinterpret_cast<const char*>(sqlite3_column_text(s, 2));
    const std::size_t size = static_cast<std::size_t>(sqlite3_column_bytes(s, 2));
    simdjson::dom::element doc;
    // A body that fails to parse still counts in rows and bytes but adds no members.
    if (!parser.parse(body, size).get(doc)) members += touch(doc);
    // Bytes sum the body, entry and kind columns; state_ns is not counted.
    result.bytes += size + static_cast<std::size_t>(sqlite3_column_bytes(s, 0)) +
                    static_cast<std::size_t>(sqlite3_column_bytes(s, 1));
    ++result.rows;
  }
  // Anything but SQLITE_DONE ends the scan as an error, even after rows were read.
  if (rc != SQLITE_DONE) return std::unexpected(db.error());
  result.seconds = now_seconds() - start;
  // An empty table succeeds with zero rows; rows with no parsable body are an error.
  if (members == 0 && result.rows != 0) return std::unexpected("no fact body parsed");
  return result;
}

}  // namespace bench
