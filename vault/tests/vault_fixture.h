#pragma once
// Small vaults for the tests, written with the vault writer into a temporary directory.

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "blobstore/tests/temp_dir.h"
#include "ingest/src/blob_json.h"
#include "ingest/src/vault_writer.h"
#include "vault/src/sqlite.h"

namespace vault::testing {

// A valid version-7 entry id numbered `n`.
inline std::string eid(unsigned n) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "01900000-0000-7000-8000-%012x", n);
  return buf;
}

class VaultFixture {
 public:
  VaultFixture() : writer_(ingest::VaultWriter::create(dir_.str()).value()) {}

  std::string root() const { return dir_.str(); }
  ingest::VaultWriter& writer() { return writer_; }
  const std::filesystem::path& path() const { return dir_.path(); }

  BlobHash fact(const std::string& kind, const std::string& entry, const std::string& body = "{}") {
    return writer_.put_fact(kind, entry, body).value();
  }
  BlobHash blob(std::string_view bytes) { return writer_.put_blob(bytes).value(); }

  // Appends a state after the current head (or starts a chain) and moves the head to it.
  BlobHash state(const std::vector<BlobHash>& facts, std::optional<std::int64_t> created = {}) {
    return state_after(writer_.head(), facts, created);
  }
  BlobHash state_after(const std::optional<BlobHash>& previous, const std::vector<BlobHash>& facts,
                       std::optional<std::int64_t> created = {}) {
    std::int64_t t = created.value_or(next_instant_);
    next_instant_ = t + 1'000'000'000;
    BlobHash hash = writer_.put_state(previous, facts, t).value();
    EXPECT_TRUE(writer_.set_head(hash).has_value());
    return hash;
  }

  // A direct connection to index.db, for checking rows.
  Connection index() const { return Connection::open(root() + "/index.db").value(); }

 private:
  blobstore::testing::TempDir dir_;
  ingest::VaultWriter writer_;
  std::int64_t next_instant_ = 1'700'000'000'000'000'000;
};

// The single integer or text a query yields.
inline std::int64_t query_int(Connection& db, const std::string& sql) {
  auto stmt = db.prepare(sql).value();
  EXPECT_TRUE(stmt.step().value()) << sql;
  return stmt.column_int64(0);
}

inline std::string query_text(Connection& db, const std::string& sql) {
  auto stmt = db.prepare(sql).value();
  EXPECT_TRUE(stmt.step().value()) << sql;
  return std::string(stmt.column_text(0));
}

}  // namespace vault::testing
