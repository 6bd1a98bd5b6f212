#pragma once
// A thin owner of one SQLite connection with a cache of 16 prepared statements. Every SQLite
// failure comes back as VaultError::Index carrying SQLite's own message.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vault/src/errors.h"

struct sqlite3;
struct sqlite3_stmt;

namespace vault {

class Connection;

// One object of a database's schema, as sqlite_schema lists it.
struct SchemaObject {
  std::string type;
  std::string name;
  std::string table;
  std::string sql;  // empty for the indexes SQLite makes for constraints
  bool operator==(const SchemaObject&) const = default;
};

// A cached statement in use: bound, stepped, then reset and unbound when this goes away.
class Statement {
 public:
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement(Statement&& other) noexcept;
  ~Statement();

  // Binding fails (SQLite's message as an Index error) for an index the statement does not have,
  // a text longer than SQLite's length limit, or when memory runs out; the statement must not be
  // stepped then.
  [[nodiscard]] std::expected<void, VaultError> bind(int index, std::string_view text);
  [[nodiscard]] std::expected<void, VaultError> bind(int index, std::int64_t value);
  // None binds NULL.
  [[nodiscard]] std::expected<void, VaultError> bind(int index, std::optional<std::int64_t> value);
  [[nodiscard]] std::expected<void, VaultError> bind(int index,
                                                     const std::optional<std::string>& value);
  [[nodiscard]] std::expected<void, VaultError> bind_null(int index);
  // Binds `values` to parameters 1, 2, ... in order; the first failure is the result.
  template <typename... Values>
  [[nodiscard]] std::expected<void, VaultError> bind_all(const Values&... values) {
    std::expected<void, VaultError> result;
    int index = 0;
    (void)(... && (result = bind(++index, values)).has_value());
    return result;
  }

  // Runs one step: true when a row is available, false when done.
  [[nodiscard]] std::expected<bool, VaultError> step();
  // Steps to completion, for statements that return no rows.
  [[nodiscard]] std::expected<void, VaultError> run();

  [[nodiscard]] bool is_null(int column) const;
  [[nodiscard]] std::int64_t column_int64(int column) const;
  [[nodiscard]] std::string_view column_text(int column) const;

 private:
  friend class Connection;
  Statement(Connection* connection, sqlite3_stmt* stmt) : connection_(connection), stmt_(stmt) {}
  [[nodiscard]] std::expected<void, VaultError> bound(int rc) const;

  Connection* connection_;
  sqlite3_stmt* stmt_;
};

class Connection {
 public:
  // Opens `path` read-write, creating it, URI names allowed, no per-connection mutex. SQLite
  // opens a file it may not write read-only instead. The connection is set up for files that
  // may have been crafted: its schema cannot be written through SQL, and functions with side
  // effects do not run from views, triggers or other definitions stored in the file.
  [[nodiscard]] static std::expected<Connection, VaultError> open(const std::string& path);

  Connection(Connection&&) noexcept;
  Connection& operator=(Connection&&) noexcept;
  ~Connection();

  [[nodiscard]] std::expected<void, VaultError> set_busy_timeout(int milliseconds);
  // Runs a batch of statements separated by semicolons.
  [[nodiscard]] std::expected<void, VaultError> exec(const std::string& sql);
  // A statement from the cache, prepared on first use.
  [[nodiscard]] std::expected<Statement, VaultError> prepare(std::string_view sql);

  [[nodiscard]] std::expected<std::int64_t, VaultError> user_version();

  // True while a transaction is open on the connection.
  [[nodiscard]] bool in_transaction() const;
  // True when SQLite opened the database read-only.
  [[nodiscard]] bool read_only() const;
  // Every object of the database's schema; no value when the file is not a database or is
  // damaged.
  [[nodiscard]] std::expected<std::optional<std::vector<SchemaObject>>, VaultError> schema();
  // Empties the database whatever it holds, also a file that is not a database or is damaged,
  // under SQLite's locks: afterwards it is an empty database of user_version 0.
  [[nodiscard]] std::expected<void, VaultError> reset_database();
  [[nodiscard]] std::expected<void, VaultError> set_user_version(std::int64_t version);

  // Gives back the memory of the connection's page cache that no statement holds; pages are read
  // again as they are needed.
  void release_memory();
  // Bounds the connection's page cache to `pages` pages; SQLite's default when none.
  [[nodiscard]] std::expected<void, VaultError> set_cache_pages(std::optional<int> pages);

  // SQLite's message for the connection's most recent failure.
  [[nodiscard]] VaultError last_error() const;

  // Number of statements run to completion or stepped on this connection; tests use it to show
  // that work was or was not done.
  [[nodiscard]] std::uint64_t steps() const { return steps_; }

 private:
  friend class Statement;
  struct CacheEntry {
    std::string sql;
    sqlite3_stmt* stmt;
    bool in_use;
  };
  static constexpr std::size_t kCacheSize = 16;

  explicit Connection(sqlite3* db) : db_(db) {}
  void release(sqlite3_stmt* stmt);
  void close();

  sqlite3* db_ = nullptr;
  std::vector<CacheEntry> cache_;  // most recently used first
  std::uint64_t steps_ = 0;
};

// Runs a block of statements in one transaction: begun at construction, rolled back at
// destruction unless committed. An immediate transaction takes the write lock when it begins; a
// deferred one when it first writes.
class Transaction {
 public:
  enum class Mode { deferred, immediate };
  [[nodiscard]] static std::expected<Transaction, VaultError> begin(Connection& connection,
                                                                    Mode mode = Mode::immediate);
  Transaction(Transaction&& other) noexcept : connection_(other.connection_) {
    other.connection_ = nullptr;
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();
  // Commits; a commit that fails is rolled back, so no transaction stays open either way.
  [[nodiscard]] std::expected<void, VaultError> commit();

 private:
  explicit Transaction(Connection* connection) : connection_(connection) {}
  Connection* connection_;
};

// A read transaction: every read on the connection while it is open sees one state of the
// database, even while another connection appends. It ends with end(), or on every other path
// (an error returned, an exception unwinding) when it goes away. Begun while the connection is
// already in a transaction, it owns nothing and ends nothing: the reads already see one state.
class ReadTransaction {
 public:
  [[nodiscard]] static std::expected<ReadTransaction, VaultError> begin(Connection& connection);
  ReadTransaction(ReadTransaction&& other) noexcept : connection_(other.connection_) {
    other.connection_ = nullptr;
  }
  ReadTransaction(const ReadTransaction&) = delete;
  ReadTransaction& operator=(const ReadTransaction&) = delete;
  ~ReadTransaction();
  // Ends the transaction, reporting a failure to end it (it is rolled back then); afterwards
  // nothing is open and ending again does nothing.
  [[nodiscard]] std::expected<void, VaultError> end();

 private:
  explicit ReadTransaction(Connection* connection) : connection_(connection) {}
  Connection* connection_;
};

}  // namespace vault
