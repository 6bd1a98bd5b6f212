// The SQLite owner: a failed bind is an error rather than a statement run with a missing value,
// and transactions end on every path.

#include "vault/src/sqlite.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vault {
namespace {

// Opens a fresh in-memory database; in SQLite every ":memory:" connection has its own private
// database.
Connection memory_db() {
  auto db = Connection::open(":memory:");
  EXPECT_TRUE(db.has_value());
  return std::move(*db);
}

TEST(Statement, BindToAMissingParameterFails) {
  auto db = memory_db();
  auto stmt = db.prepare("SELECT ?1");
  ASSERT_TRUE(stmt.has_value());
  // The statement has only the one parameter ?1.
  EXPECT_TRUE(stmt->bind(1, std::int64_t{1}).has_value());
  // A bind counts as refused when it fails with a message containing "out of range".
  const auto refused = [](const std::expected<void, VaultError>& bound) {
    return !bound.has_value() && bound.error().display().find("out of range") != std::string::npos;
  };
  // Each bind form fails for index 2, and index 0 fails too, since parameters are numbered from 1.
  EXPECT_TRUE(refused(stmt->bind(2, std::string_view("x"))));
  EXPECT_TRUE(refused(stmt->bind(0, std::int64_t{1})));
  EXPECT_TRUE(refused(stmt->bind(2, std::optional<std::int64_t>{})));
  EXPECT_TRUE(refused(stmt->bind(2, std::optional<std::string>("x"))));
  EXPECT_TRUE(refused(stmt->bind_null(2)));
  // bind_all fails when given more values than the statement has parameters.
  EXPECT_TRUE(refused(stmt->bind_all(std::int64_t{1}, std::string_view("one too many"))));
  // bind_all binds from index 1, so one value fills ?1.
  EXPECT_TRUE(stmt->bind_all(std::string_view("x")).has_value());
  ASSERT_TRUE(stmt->step().value());
  EXPECT_EQ(stmt->column_text(0), "x");
}

TEST(Transaction, RollsBackUnlessCommitted) {
  auto db = memory_db();
  ASSERT_TRUE(db.exec("CREATE TABLE t (x)").has_value());
  // Both begin modes roll back on scope exit and commit on request.
  for (auto mode : {Transaction::Mode::deferred, Transaction::Mode::immediate}) {
    {
      auto transaction = Transaction::begin(db, mode);
      ASSERT_TRUE(transaction.has_value());
      EXPECT_TRUE(db.in_transaction());
      ASSERT_TRUE(db.exec("INSERT INTO t VALUES (1)").has_value());
    }
    // The uncommitted transaction rolled back when it was destroyed.
    EXPECT_FALSE(db.in_transaction());
    auto transaction = Transaction::begin(db, mode);
    ASSERT_TRUE(transaction.has_value());
    ASSERT_TRUE(db.exec("INSERT INTO t VALUES (2)").has_value());
    ASSERT_TRUE(transaction->commit().has_value());
    EXPECT_FALSE(db.in_transaction());
  }
  auto stmt = db.prepare("SELECT group_concat(x) FROM t");
  ASSERT_TRUE(stmt->step().value());
  // Only the committed value 2 from each mode survives, giving "2,2".
  EXPECT_EQ(stmt->column_text(0), "2,2");
}

TEST(ReadTransaction, EndsOnEveryPathAndNestsWithoutOwning) {
  auto db = memory_db();
  {
    auto read = ReadTransaction::begin(db);
    ASSERT_TRUE(read.has_value());
    EXPECT_TRUE(db.in_transaction());
    {
      // Inside an open transaction a read owns nothing: ending it leaves the outer one open.
      auto inner = ReadTransaction::begin(db);
      ASSERT_TRUE(inner.has_value());
      EXPECT_TRUE(inner->end().has_value());
      EXPECT_TRUE(db.in_transaction());
    }
    EXPECT_TRUE(db.in_transaction());
    // Moving the read hands over the open transaction, which ends when moved goes out of scope.
    auto moved = std::move(*read);
    EXPECT_TRUE(db.in_transaction());
  }
  // The outer read ended when it was destroyed, even though it was moved from.
  EXPECT_FALSE(db.in_transaction());
  auto read = ReadTransaction::begin(db);
  ASSERT_TRUE(read.has_value());
  EXPECT_TRUE(read->end().has_value());
  EXPECT_FALSE(db.in_transaction());
  // Ending a read that has already ended succeeds and does nothing.
  EXPECT_TRUE(read->end().has_value());
}

}  // namespace
}  // namespace vault
