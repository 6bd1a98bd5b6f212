/*
 * Wraps one SQLite connection so that every failure comes back as a VaultError and prepared
 * statements are reused. Connection::prepare hands out Statement objects backed by a vector of
 * cached sqlite3_stmt handles, most recently used first, and marks each handle in use. A
 * Statement's destructor returns its handle through Connection::release, which resets it, unbinds
 * it and frees the slot. Because a Statement keeps a raw pointer to its Connection, the Connection
 * must outlive every Statement it hands out and stay at one address meanwhile. Transaction and
 * ReadTransaction begin with exec and end through end_transaction, which rolls back when COMMIT
 * fails.
 */
#include "vault/src/sqlite.h"

#include <sqlite3.h>

#include <algorithm>
#include <utility>

#include "base/src/error.h"
#include "base/src/fault.h"

namespace vault {

Statement::Statement(Statement&& other) noexcept
    : connection_(other.connection_), stmt_(other.stmt_) {
  // Only the new Statement now releases the handle; the moved-from one's destructor does nothing.
  other.stmt_ = nullptr;
}

Statement::~Statement() {
  // The handle goes back to the cache rather than being finalized, so the next prepare of the same
  // SQL reuses it.
  if (stmt_ != nullptr) connection_->release(stmt_);
}

std::expected<void, VaultError> Statement::bound(int rc) const {
  if (rc == SQLITE_OK) return {};
  // Uses SQLite's generic text for the code, not the connection's message.
  return std::unexpected(VaultError::index(sqlite3_errstr(rc)));
}

std::expected<void, VaultError> Statement::bind(int index, std::string_view text) {
  return bound(
      sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

std::expected<void, VaultError> Statement::bind(int index, std::int64_t value) {
  return bound(sqlite3_bind_int64(stmt_, index, value));
}

std::expected<void, VaultError> Statement::bind(int index, std::optional<std::int64_t> value) {
  return value ? bind(index, *value) : bind_null(index);
}

std::expected<void, VaultError> Statement::bind(int index,
                                                const std::optional<std::string>& value) {
  return value ? bind(index, std::string_view(*value)) : bind_null(index);
}

std::expected<void, VaultError> Statement::bind_null(int index) {
  return bound(sqlite3_bind_null(stmt_, index));
}

std::expected<bool, VaultError> Statement::step() {
  // Counted before stepping, so failed steps count too.
  ++connection_->steps_;
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Any code other than ROW or DONE takes the connection's most recent message.
  return std::unexpected(connection_->last_error());
}

std::expected<void, VaultError> Statement::run() {
  for (;;) {
    // Rows are stepped through and discarded; the first error ends the loop.
    auto row = TRY(step());
    if (!row) return {};
  }
}

bool Statement::is_null(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

std::int64_t Statement::column_int64(int column) const {
  return sqlite3_column_int64(stmt_, column);
}

void Connection::release_memory() { sqlite3_db_release_memory(db_); }

std::expected<void, VaultError> Connection::set_cache_pages(std::optional<int> pages) {
  // SQLite's default is a cache of about two megabytes, whatever the page size.
  return exec("PRAGMA cache_size = " + (pages ? std::to_string(*pages) : std::string("-2000")));
}

std::string_view Statement::column_text(int column) const {
  // Text is fetched before its byte count, the order SQLite needs for the count to match the
  // returned text. The view stays valid only until the next step or release; a NULL column gives
  // an empty view.
  const unsigned char* text = sqlite3_column_text(stmt_, column);
  int size = sqlite3_column_bytes(stmt_, column);
  if (text == nullptr) return {};
  return {reinterpret_cast<const char*>(text), static_cast<std::size_t>(size)};
}

std::expected<Connection, VaultError> Connection::open(const std::string& path) {
  sqlite3* db = nullptr;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  // Each setting runs only if everything before it succeeded, so rc ends up holding the first
  // failure.
  if (rc == SQLITE_OK) rc = sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  if (rc != SQLITE_OK) {
    // When SQLite returned a handle, its message is more specific than the code's text. The handle
    // is closed on failure either way.
    VaultError error = VaultError::index(db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    sqlite3_close_v2(db);
    return std::unexpected(std::move(error));
  }
  return Connection(db);
}

Connection::Connection(Connection&& other) noexcept
    : db_(other.db_), cache_(std::move(other.cache_)), steps_(other.steps_) {
  // The moved-from Connection keeps no database and an empty cache, so its destructor closes
  // nothing.
  other.db_ = nullptr;
  other.cache_.clear();
}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    // The current database and its statements are closed before the other's are taken over.
    close();
    db_ = other.db_;
    cache_ = std::move(other.cache_);
    steps_ = other.steps_;
    other.db_ = nullptr;
    other.cache_.clear();
  }
  return *this;
}

Connection::~Connection() { close(); }

void Connection::close() {
  // Every cached statement is finalized before closing, including those marked in use.
  for (auto& entry : cache_) sqlite3_finalize(entry.stmt);
  cache_.clear();
  if (db_ != nullptr) sqlite3_close_v2(db_);
  db_ = nullptr;
}

VaultError Connection::last_error() const { return VaultError::index(sqlite3_errmsg(db_)); }

std::expected<void, VaultError> Connection::set_busy_timeout(int milliseconds) {
  if (sqlite3_busy_timeout(db_, milliseconds) != SQLITE_OK) return std::unexpected(last_error());
  return {};
}

std::expected<void, VaultError> Connection::exec(const std::string& sql) {
  // One count for the whole batch, however many statements it holds.
  ++steps_;
  char* message = nullptr;
  int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    // SQLite's message is copied into the error before sqlite3_free releases it.
    VaultError error = VaultError::index(message != nullptr ? message : sqlite3_errstr(rc));
    sqlite3_free(message);
    return std::unexpected(std::move(error));
  }
  return {};
}

std::expected<Statement, VaultError> Connection::prepare(std::string_view sql) {
  // Only free entries match, so two live Statements for the same SQL get separate handles; the
  // second is prepared fresh as a new entry.
  auto hit = std::find_if(cache_.begin(), cache_.end(),
                          [&](const CacheEntry& e) { return !e.in_use && e.sql == sql; });
  if (hit != cache_.end()) {
    // Moves the hit to the front and keeps the others in order: [A, B, C] with a hit on C becomes
    // [C, A, B].
    std::rotate(cache_.begin(), hit, hit + 1);
    cache_.front().in_use = true;
    return Statement(this, cache_.front().stmt);
  }
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) !=
      SQLITE_OK) {
    return std::unexpected(last_error());
  }
  // The new entry goes to the front, already in use.
  cache_.insert(cache_.begin(), CacheEntry{std::string(sql), stmt, true});
  // Evict the least recently used statements that nobody is using.
  for (std::size_t i = cache_.size(); i-- > 0 && cache_.size() > kCacheSize;) {
    if (!cache_[i].in_use) {
      sqlite3_finalize(cache_[i].stmt);
      cache_.erase(cache_.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  return Statement(this, stmt);
}

void Connection::release(sqlite3_stmt* stmt) {
  // Reset and cleared bindings mean the next user starts at the first row with every parameter
  // NULL.
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  for (auto& entry : cache_) {
    if (entry.stmt == stmt) {
      entry.in_use = false;
      return;
    }
  }
  // A handle that is not in the cache ends the process.
  base::fault("Connection::release: statement not in the cache");
}

std::expected<std::int64_t, VaultError> Connection::user_version() {
  auto stmt = TRY(prepare("PRAGMA user_version"));
  auto row = TRY(stmt.step());
  return row ? stmt.column_int64(0) : 0;
}

bool Connection::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

// sqlite3_db_readonly returns 1, 0 or -1 for an unknown name; only 1 counts.
bool Connection::read_only() const { return sqlite3_db_readonly(db_, "main") == 1; }

std::expected<std::optional<std::vector<SchemaObject>>, VaultError> Connection::schema() {
  // Not through the statement cache: a failure must be told apart by its code before anything
  // else runs on the connection.
  constexpr std::string_view kSql = "SELECT type, name, tbl_name, sql FROM sqlite_schema";
  const auto damaged = [](int rc) {
    // Masking to the low byte turns an extended code into its primary code, so every variant of
    // NOTADB or CORRUPT counts.
    return (rc & 0xff) == SQLITE_NOTADB || (rc & 0xff) == SQLITE_CORRUPT;
  };
  ++steps_;
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db_, kSql.data(), static_cast<int>(kSql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    // Damage found while preparing means no schema, not an error.
    if (damaged(sqlite3_extended_errcode(db_))) return std::nullopt;
    return std::unexpected(last_error());
  }
  const auto text = [&](int column) {
    const unsigned char* value = sqlite3_column_text(stmt, column);
    // Each value is copied because SQLite's pointer lasts only until the next step; NULL becomes
    // an empty string.
    return value == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(value));
  };
  std::vector<SchemaObject> objects;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    objects.push_back(SchemaObject{text(0), text(1), text(2), text(3)});
  }
  // Starts as the rows read and is replaced if stepping stopped on an error.
  std::expected<std::optional<std::vector<SchemaObject>>, VaultError> result = std::move(objects);
  if (rc != SQLITE_DONE) {
    if (damaged(sqlite3_extended_errcode(db_))) {
      result = std::nullopt;
    } else {
      result = std::unexpected(last_error());
    }
  }
  // The error code and message were read above, before finalizing could replace them.
  sqlite3_finalize(stmt);
  return result;
}

std::expected<void, VaultError> Connection::reset_database() {
  // SQLite's documented way to empty any database, a damaged one included: VACUUM while the
  // reset flag is set.
  if (sqlite3_db_config(db_, SQLITE_DBCONFIG_RESET_DATABASE, 1, nullptr) != SQLITE_OK) {
    return std::unexpected(last_error());
  }
  auto vacuumed = exec("VACUUM");
  (void)sqlite3_db_config(db_, SQLITE_DBCONFIG_RESET_DATABASE, 0, nullptr);
  return vacuumed;
}

std::expected<void, VaultError> Connection::set_user_version(std::int64_t version) {
  return exec("PRAGMA user_version = " + std::to_string(version));
}

namespace {

// Ends the open transaction of `connection`: `end` ("COMMIT" or "ROLLBACK"), and when that fails
// a rollback, so that the connection is out of the transaction on every path.
std::expected<void, VaultError> end_transaction(Connection& connection, const std::string& end) {
  auto ended = connection.exec(end);
  // Rolls back only if the failed end left the transaction open; the rollback's own result is
  // ignored and the first failure is returned.
  if (!ended && connection.in_transaction()) (void)connection.exec("ROLLBACK");
  return ended;
}

}  // namespace

std::expected<Transaction, VaultError> Transaction::begin(Connection& connection, Mode mode) {
  // If BEGIN fails, no Transaction exists and nothing will roll back.
  TRY_VOID(connection.exec(mode == Mode::immediate ? "BEGIN IMMEDIATE" : "BEGIN"));
  return Transaction(&connection);
}

Transaction::~Transaction() {
  // Committed or moved-from transactions have no connection and do nothing here.
  if (connection_ != nullptr) (void)end_transaction(*connection_, "ROLLBACK");
}

std::expected<void, VaultError> Transaction::commit() {
  // The pointer is cleared before ending, so the destructor never ends the transaction a second
  // time, even when the commit fails.
  Connection* connection = std::exchange(connection_, nullptr);
  // Committing twice ends the process.
  if (connection == nullptr) base::fault("Transaction::commit: no transaction open");
  return end_transaction(*connection, "COMMIT");
}

std::expected<ReadTransaction, VaultError> ReadTransaction::begin(Connection& connection) {
  // Nested inside an open transaction, it owns nothing; end() and the destructor then do nothing.
  if (connection.in_transaction()) return ReadTransaction(nullptr);
  TRY_VOID(connection.exec("BEGIN"));
  return ReadTransaction(&connection);
}

ReadTransaction::~ReadTransaction() { (void)end(); }

std::expected<void, VaultError> ReadTransaction::end() {
  Connection* connection = std::exchange(connection_, nullptr);
  if (connection == nullptr) return {};
  // The transaction wrote nothing, so COMMIT only releases its read snapshot.
  return end_transaction(*connection, "COMMIT");
}

}  // namespace vault
