/*
 * Tests opening a vault end to end against vaults built with VaultFixture. The areas covered are
 * the cella/ check and preparation, reading the head pinax, errors from damaged blobs, and how
 * index.db is built, caught up, kept or emptied. Most tests open the vault and then read index.db
 * through a separate connection from v.index(), comparing its tables with the facts written.
 * Others call sync_index, apply_state and walk_chain directly on a connection and a BlobStore.
 * That reaches cases opening alone does not produce, such as an index already ahead of the head,
 * states applied twice, or a cyclic chain.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "blobstore/src/meta.h"
#include "vault/src/index_sql.h"
#include "vault/src/vault.h"
#include "vault/src/vault_root.h"
#include "vault/tests/vault_fixture.h"

namespace vault {
namespace {

using testing::eid;
using testing::query_int;
using testing::query_text;
using testing::VaultFixture;

// A cella that is a plain file fails just as a missing one does. open_vault reports the same
// message because the root is checked before anything is created.
TEST(VaultRoot, CellaMustBeADirectory) {
  blobstore::testing::TempDir dir;
  auto missing = check_vault_root(dir.str());
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().display(), "not found: no vault at " + dir.str() + " (missing cella/)");
  EXPECT_TRUE(missing.error().is_not_found());
  blobstore::testing::write_file(dir.path() / "cella", "a file");
  EXPECT_FALSE(check_vault_root(dir.str()).has_value());
  auto opened = open_vault(dir.str());
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error().display(), "not found: no vault at " + dir.str() + " (missing cella/)");
}

// Opening runs prepare_cella, so a removed tmp/ comes back and a file already inside pinax-locks/
// survives.
TEST(VaultRoot, PrepareCellaCreatesMissingDirectoriesAndKeepsExisting) {
  VaultFixture v;
  v.state({v.fact("kiv/vault", eid(1))});
  std::filesystem::remove_all(v.path() / "cella" / "tmp");
  blobstore::testing::write_file(v.path() / "cella" / "pinax-locks" / "keep", "x");
  ASSERT_TRUE(open_vault(v.root()).has_value());
  EXPECT_TRUE(std::filesystem::is_directory(v.path() / "cella" / "tmp"));
  EXPECT_TRUE(std::filesystem::exists(v.path() / "cella" / "pinax-locks" / "keep"));

  // A file where a directory belongs cannot be replaced: Io with the system's text.
  std::filesystem::remove_all(v.path() / "cella" / "tmp");
  // With a file named tmp in the way, create_directories cannot make the directory, and
  // prepare_cella stops with Io.
  blobstore::testing::write_file(v.path() / "cella" / "tmp", "x");
  auto blocked = prepare_cella(v.root() + "/cella");
  ASSERT_FALSE(blocked.has_value());
  EXPECT_EQ(blocked.error().kind, VaultError::Kind::Io);
}

// Each case writes a different head pinax, or none, into a fresh vault. The same message must come
// from read_head and from open_vault. The head must be exactly 64 lowercase hex digits, with no
// trailing newline and no leading space.
TEST(ReadHead, ReportsEachDefect) {
  struct Case {
    std::optional<std::string> head;  // none: no head pinax
    std::string message;
  };
  const std::string good(64, 'c');
  const Case cases[] = {
      {std::nullopt, "not found: head pinax (not a vault?)"},
      {good + "\n", "integrity error: head pinax bytes are not 64 lowercase hex digits"},
      {std::string(63, 'c'), "integrity error: head pinax bytes are not 64 lowercase hex digits"},
      {std::string(63, 'c') + "C",
       "integrity error: head pinax bytes are not 64 lowercase hex digits"},
      {" " + std::string(63, 'c'),
       "integrity error: head pinax bytes are not 64 lowercase hex digits"},
      {"", "integrity error: head pinax bytes are not 64 lowercase hex digits"},
  };
  for (const auto& c : cases) {
    VaultFixture v;
    ASSERT_TRUE(v.writer().write_head_raw(c.head).has_value());
    auto head = read_head(BlobStore(v.root() + "/cella", true));
    ASSERT_FALSE(head.has_value()) << c.message;
    EXPECT_EQ(head.error().display(), c.message);
    auto opened = open_vault(v.root());
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().display(), c.message);
  }
  VaultFixture v;
  ASSERT_TRUE(v.writer().write_head_raw(good).has_value());
  EXPECT_EQ(blobstore::hash_to_hex(read_head(BlobStore(v.root() + "/cella", true)).value()), good);
  // A head that is a directory cannot be read: Substrate with the system's text.
  std::filesystem::remove(v.path() / "cella" / "pinakes" / "head");
  // A directory where the head file belongs fails in the read itself, so the system's text comes
  // through as a substrate error rather than an integrity error.
  std::filesystem::create_directories(v.path() / "cella" / "pinakes" / "head");
  auto unreadable = read_head(BlobStore(v.root() + "/cella", true));
  ASSERT_FALSE(unreadable.has_value());
  EXPECT_EQ(unreadable.error().display(), "substrate error: Is a directory (os error 21)");
}

// Each case damages either the head state or its single fact in a one-state vault. The message
// must name the blob's hash and the kind of failure, except for the store-level failures, which
// name no hash.
TEST(OpenVault, ReportsDamagedStateAndFactBlobs) {
  struct Case {
    const char* what;
    std::function<void(VaultFixture&, const BlobHash& state, const BlobHash& fact)> damage;
    std::function<std::string(const BlobHash& state, const BlobHash& fact)> message;
  };
  auto hex = [](const BlobHash& h) { return blobstore::hash_to_hex(h); };
  const Case cases[] = {
      {"head state missing",
       [&](VaultFixture& v, const BlobHash& s, const BlobHash&) {
         ASSERT_TRUE(v.writer().remove_deposit(hex(s)).has_value());
       },
       [&](const BlobHash& s, const BlobHash&) { return "not found: state " + hex(s); }},
      {"head state bytes changed",
       [&](VaultFixture& v, const BlobHash& s, const BlobHash&) {
         // Valid state bytes, with a meta made to match them, are written under the old name, so
         // the content no longer belongs to that hash.
         std::string other =
             R"({"type":"state","version":1,"previous":null,"added_facts":[],"created_at_ns":1})";
         ASSERT_TRUE(v.writer().write_deposit_file(hex(s), "bytes", other).has_value());
         ASSERT_TRUE(v.writer()
                         .write_deposit_file(hex(s), "meta", blobstore::format_meta(other))
                         .has_value());
       },
       [&](const BlobHash& s, const BlobHash&) { return "integrity error: state " + hex(s); }},
      {"state meta malformed",
       [&](VaultFixture& v, const BlobHash& s, const BlobHash&) {
         // A meta file the store cannot read stops opening with a substrate error that names no
         // blob.
         ASSERT_TRUE(v.writer().write_deposit_file(hex(s), "meta", "size 01\n").has_value());
       },
       [&](const BlobHash&, const BlobHash&) {
         return std::string("substrate error: malformed meta file in cella");
       }},
      {"state bytes missing",
       [&](VaultFixture& v, const BlobHash& s, const BlobHash&) {
         // Only the bytes file is affected, and the system's "no such file" text is passed through
         // unchanged.
         ASSERT_TRUE(v.writer().write_deposit_file(hex(s), "bytes", std::nullopt).has_value());
       },
       [&](const BlobHash&, const BlobHash&) {
         return std::string("substrate error: No such file or directory (os error 2)");
       }},
      {"fact missing",
       [&](VaultFixture& v, const BlobHash&, const BlobHash& f) {
         ASSERT_TRUE(v.writer().remove_deposit(hex(f)).has_value());
       },
       [&](const BlobHash&, const BlobHash& f) { return "not found: fact " + hex(f); }},
      {"fact damaged",
       [&](VaultFixture& v, const BlobHash&, const BlobHash& f) {
         // The bytes "{}" replace the fact's own, so the blob no longer matches its name.
         ASSERT_TRUE(v.writer().write_deposit_file(hex(f), "bytes", "{}").has_value());
       },
       [&](const BlobHash&, const BlobHash& f) { return "integrity error: fact " + hex(f); }},
  };
  for (const auto& c : cases) {
    VaultFixture v;
    BlobHash fact = v.fact("kiv/vault", eid(1), R"({"protocol":"0.5"})");
    BlobHash state = v.state({fact});
    c.damage(v, state, fact);
    auto opened = open_vault(v.root());
    ASSERT_FALSE(opened.has_value()) << c.what;
    EXPECT_EQ(opened.error().display(), c.message(state, fact)) << c.what;
  }
}

// The first state holds a blob that is not a fact. It is skipped rather than failing the sync, yet
// fact_count is 3 while facts has 2 rows. Two states take two transactions. head_updated_at_ns is
// the second state's creation time, one second after the first.
TEST(OpenVault, FreshIndexReplaysTheWholeChain) {
  VaultFixture v;
  v.state({v.fact("kiv/vault", eid(1), R"({"protocol":"0.5"})"), v.blob("not a fact")});
  BlobHash head = v.state({v.fact("kiv/jot", eid(2), R"({"b":1,"a":"x"})")});
  auto vault = open_vault(v.root());
  ASSERT_TRUE(vault.has_value()) << vault.error().display();
  EXPECT_TRUE(vault->sync_stats().rebuilt);
  EXPECT_EQ(vault->sync_stats().states_applied, 2u);
  EXPECT_EQ(vault->sync_stats().transactions, 2u);
  EXPECT_EQ(vault->sync_stats().facts_applied, 2u);
  EXPECT_EQ(vault->sync_stats().facts_skipped, 1u);
  EXPECT_EQ(vault->head(), head);

  auto db = v.index();
  EXPECT_EQ(db.user_version().value(), 2);
  EXPECT_EQ(query_text(db, "SELECT head_hash FROM vault_state"), blobstore::hash_to_hex(head));
  EXPECT_EQ(query_int(db, "SELECT fact_count FROM vault_state"), 3);  // the skipped blob counts
  EXPECT_EQ(query_int(db, "SELECT head_updated_at_ns FROM vault_state"), 1'700'000'001'000'000'000);
  EXPECT_EQ(query_int(db, "SELECT count(*) FROM facts"), 2);
  EXPECT_EQ(query_text(db, "SELECT body FROM facts WHERE kind = 'kiv/jot'"), R"({"b":1,"a":"x"})");
  EXPECT_EQ(query_int(db, "SELECT ingested_at_ns FROM entries WHERE id = '" + eid(1) + "'"),
            1'700'000'000'000'000'000);
}

// Entry 1 appears in both states, but its ingested_at_ns is the first state's time. Its fs_mode
// comes from the first state and its fs_mtime_ns from the second, so a later fs-metadata fact does
// not clear members it does not set.
TEST(OpenVault, AnEntryRowComesFromTheFirstStateThatMentionsIt) {
  VaultFixture v;
  v.state({v.fact("kiv/jot", eid(1)), v.fact("core/fs-metadata", eid(1), R"({"mode":420})"),
           v.fact("kiv/jot", eid(2)), v.fact("kiv/id", eid(1))});
  v.state({v.fact("core/fs-metadata", eid(1), R"({"mtime_ns":5})"), v.fact("kiv/jot", eid(3)),
           v.fact("kiv/id", eid(3))});
  ASSERT_TRUE(open_vault(v.root()).has_value());
  auto db = v.index();
  EXPECT_EQ(query_int(db, "SELECT count(*) FROM entries"), 3);
  const auto ingested = [&](int n) {
    return query_int(db, "SELECT ingested_at_ns FROM entries WHERE id = '" + eid(n) + "'");
  };
  EXPECT_EQ(ingested(1), 1'700'000'000'000'000'000);
  EXPECT_EQ(ingested(2), 1'700'000'000'000'000'000);
  EXPECT_EQ(ingested(3), 1'700'000'001'000'000'000);
  EXPECT_EQ(query_int(db, "SELECT fs_mode FROM entries WHERE id = '" + eid(1) + "'"), 420);
  EXPECT_EQ(query_int(db, "SELECT fs_mtime_ns FROM entries WHERE id = '" + eid(1) + "'"), 5);
}

// statements_run counts every statement run on the vault's connection, so any replay or schema
// batch would raise it above 3.
TEST(OpenVault, CurrentIndexRunsNoReplay) {
  VaultFixture v;
  v.state({v.fact("kiv/vault", eid(1))});
  ASSERT_TRUE(open_vault(v.root()).has_value());
  auto again = open_vault(v.root());
  ASSERT_TRUE(again.has_value());
  EXPECT_FALSE(again->sync_stats().rebuilt);
  EXPECT_EQ(again->sync_stats().states_applied, 0u);
  EXPECT_EQ(again->sync_stats().transactions, 0u);
  // The schema check, user_version, then the indexed head: the complete schema is not run
  // again, and no state or fact was read into the index.
  EXPECT_EQ(again->statements_run(), 3u);
  auto db = v.index();
  EXPECT_EQ(query_int(db, "SELECT count(*) FROM facts"), 1);
}

// An index at the current version with objects of its schema missing gets them back without
// being rebuilt.
TEST(OpenVault, CurrentIndexMissingSchemaObjectsGetsThemBack) {
  VaultFixture v;
  v.state({v.fact("kiv/vault", eid(1))});
  ASSERT_TRUE(open_vault(v.root()).has_value());
  // Dropping two indexes leaves user_version current but the schema incomplete. That sends
  // open_vault through prepare_schema without emptying the file.
  ASSERT_TRUE(
      v.index().exec("DROP INDEX idx_facts_kind; DROP INDEX idx_paths_entry_id").has_value());
  auto again = open_vault(v.root());
  ASSERT_TRUE(again.has_value()) << again.error().display();
  EXPECT_FALSE(again->sync_stats().rebuilt);
  auto db = v.index();
  EXPECT_EQ(query_int(db,
                      "SELECT count(*) FROM sqlite_schema WHERE name IN ('idx_facts_kind', "
                      "'idx_paths_entry_id')"),
            2);
  EXPECT_EQ(query_int(db, "SELECT count(*) FROM facts"), 1);
}

// The first opening indexes state one. Of the two states added afterwards, only those are applied,
// and fact_count 4 is the running total over all three states.
TEST(OpenVault, BehindIndexReplaysOnlyNewStatesOldestFirst) {
  VaultFixture v;
  v.state({v.fact("kiv/vault", eid(1))});
  ASSERT_TRUE(open_vault(v.root()).has_value());
  v.state({v.fact("core/path", eid(2), R"({"path":"a.md","linked":true})")});
  v.state({v.fact("core/path", eid(2), R"({"path":"a.md","linked":false})"),
           v.fact("core/path", eid(3), R"({"path":"b.md","linked":true})")});
  auto vault = open_vault(v.root());
  ASSERT_TRUE(vault.has_value());
  EXPECT_FALSE(vault->sync_stats().rebuilt);
  EXPECT_EQ(vault->sync_stats().states_applied, 2u);
  auto db = v.index();
  EXPECT_EQ(query_int(db, "SELECT fact_count FROM vault_state"), 4);
  // Oldest first: the unlink came after the link, so only b.md is left.
  EXPECT_EQ(query_int(db, "SELECT count(*) FROM paths"), 1);
  EXPECT_EQ(query_text(db, "SELECT path FROM paths"), "b.md");
}

// The observer hears of each pass when it starts and after each state, with the totals of the
// pass; inside a state it hears every kSyncProgressFacts facts.
TEST(OpenVault, ObserverFollowsRebuildAndCatchUp) {
  VaultFixture v;
  v.state({v.fact("kiv/vault", eid(1)), v.fact("kiv/jot", eid(2))});
  std::vector<BlobHash> big;
  for (int i = 0; i < static_cast<int>(kSyncProgressFacts) + 5; ++i) {
    big.push_back(v.fact("kiv/jot", eid(3), "{\"n\":" + std::to_string(i) + "}"));
  }
  v.state(big);
  std::vector<SyncProgress> seen;
  auto record = [&seen](const SyncProgress& p) { seen.push_back(p); };
  ASSERT_TRUE(open_vault(v.root(), record).has_value());
  // The first state has 2 facts and the big one has kSyncProgressFacts + 5, so the pass covers
  // kSyncProgressFacts + 7 facts.
  const std::uint64_t total = kSyncProgressFacts + 7;
  ASSERT_EQ(seen.size(), 4u);  // start, first state, 1024th fact, second state
  for (const SyncProgress& p : seen) {
    EXPECT_TRUE(p.rebuilding);
    EXPECT_EQ(p.states_total, 2u);
    EXPECT_EQ(p.facts_total, total);
  }
  EXPECT_EQ(seen[0].states_done, 0u);
  EXPECT_EQ(seen[0].facts_done, 0u);
  EXPECT_EQ(seen[1].states_done, 1u);
  EXPECT_EQ(seen[1].facts_done, 2u);
  EXPECT_EQ(seen[2].states_done, 1u);
  // The mid-state report fires when the pass total reaches kSyncProgressFacts. That is after the
  // first state's 2 facts and kSyncProgressFacts - 2 facts of the second.
  EXPECT_EQ(seen[2].facts_done, kSyncProgressFacts);
  EXPECT_EQ(seen[3].states_done, 2u);
  EXPECT_EQ(seen[3].facts_done, total);

  seen.clear();
  // A catch-up of one new state gives the start report and one after the state, with rebuilding
  // false and totals that count only the new work.
  v.state({v.fact("kiv/jot", eid(4))});
  ASSERT_TRUE(open_vault(v.root(), record).has_value());
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_FALSE(seen[1].rebuilding);
  EXPECT_EQ(seen[1].states_done, 1u);
  EXPECT_EQ(seen[1].states_total, 1u);
  EXPECT_EQ(seen[1].facts_total, 1u);

  seen.clear();
  ASSERT_TRUE(open_vault(v.root(), record).has_value());
  EXPECT_TRUE(seen.empty());  // a current index has nothing to tell
}

// An observer that throws stops the catch-up: the states committed before stay, the one in
// progress rolls back, and the next opening finishes the work.
TEST(OpenVault, ThrowingObserverKeepsTheIndexWhole) {
  VaultFixture v;
  v.state({v.fact("kiv/vault", eid(1))});
  std::vector<BlobHash> big;
  for (int i = 0; i < static_cast<int>(kSyncProgressFacts) + 5; ++i) {
    big.push_back(v.fact("kiv/jot", eid(2), "{\"n\":" + std::to_string(i) + "}"));
  }
  v.state(big);
  struct Stop {};
  // The throw comes when the pass has done kSyncProgressFacts facts, inside the big state, after
  // the one-fact first state has committed.
  auto stop_inside_the_big_state = [](const SyncProgress& p) {
    if (p.facts_done == kSyncProgressFacts) throw Stop{};
  };
  EXPECT_THROW((void)open_vault(v.root(), stop_inside_the_big_state), Stop);
  {
    auto db = v.index();
    EXPECT_EQ(query_int(db, "SELECT count(*) FROM facts"), 1);
    EXPECT_EQ(query_int(db, "SELECT fact_count FROM vault_state"), 1);
  }
  // Reopening without the observer applies only the big state, giving 1 + kSyncProgressFacts + 5
  // facts.
  auto vault = open_vault(v.root());
  ASSERT_TRUE(vault.has_value());
  EXPECT_EQ(vault->sync_stats().states_applied, 1u);
  auto db = v.index();
  EXPECT_EQ(query_int(db, "SELECT count(*) FROM facts"), static_cast<int>(kSyncProgressFacts) + 6);
}

TEST(OpenVault, ReplacedChainIsRebuilt) {
  VaultFixture v;
  v.state({v.fact("kiv/jot", eid(1))});
  v.state({v.fact("kiv/jot", eid(2))});
  ASSERT_TRUE(open_vault(v.root()).has_value());
  // With no previous state, this starts a chain that does not descend from the indexed head. The
  // index is therefore emptied and ends up holding only entry 3's fact.
  v.state_after(std::nullopt, {v.fact("kiv/jot", eid(3))});
  auto vault = open_vault(v.root());
  ASSERT_TRUE(vault.has_value());
  EXPECT_TRUE(vault->sync_stats().rebuilt);
  auto db = v.index();
  EXPECT_EQ(query_int(db, "SELECT count(*) FROM facts"), 1);
  EXPECT_EQ(query_text(db, "SELECT entry_id FROM facts"), eid(3));
  EXPECT_EQ(query_int(db, "SELECT fact_count FROM vault_state"), 1);
}

// Another process opened the vault later, read a newer head and carried the index past the
// head this process read: the index already holds this head's state and is kept, not rebuilt.
TEST(SyncIndex, IndexAheadOfTheHeadIsKept) {
  VaultFixture v;
  BlobHash first = v.state({v.fact("kiv/jot", eid(1))});
  BlobHash second = v.state({v.fact("kiv/jot", eid(2))});
  v.state({v.fact("kiv/jot", eid(3))});
  ASSERT_TRUE(open_vault(v.root()).has_value());
  auto db = v.index();
  BlobStore store(v.root() + "/cella", true);
  // The older heads are tried newest first against an index already at the third state. Neither
  // one rebuilds or applies anything, and all three facts remain.
  for (const BlobHash& head : {second, first}) {
    SyncStats stats;
    ASSERT_TRUE(sync_index(db, store, head, stats).has_value());
    EXPECT_FALSE(stats.rebuilt);
    EXPECT_EQ(stats.states_applied, 0u);
    EXPECT_EQ(query_int(db, "SELECT count(*) FROM facts"), 3);
  }
}

// Two processes that both found the index behind replay the same states; the second to get the
// write lock finds the state already applied and applies nothing twice.
TEST(SyncIndex, StateAppliedMeanwhileIsNotAppliedTwice) {
  VaultFixture v;
  BlobHash first = v.state({v.fact("kiv/jot", eid(1))});
  BlobHash second = v.state({v.fact("kiv/jot", eid(2))});
  ASSERT_TRUE(open_vault(v.root()).has_value());
  auto db = v.index();
  BlobStore store(v.root() + "/cella", true);
  SyncStats stats;
  // Both states are already indexed, so each call reports Conflict, and the stats, the row count
  // and fact_count stay unchanged.
  for (const BlobHash& hash : {first, second}) {
    auto applied = apply_state(db, store, hash, load_state(store, hash).value(), stats);
    ASSERT_FALSE(applied.has_value());
    EXPECT_EQ(applied.error().kind, VaultError::Kind::Conflict);
  }
  EXPECT_EQ(stats.states_applied, 0u);
  EXPECT_EQ(query_int(db, "SELECT count(*) FROM facts"), 2);
  EXPECT_EQ(query_int(db, "SELECT fact_count FROM vault_state"), 2);
}

TEST(OpenVault, OldSchemaVersionIsEmptiedAndRebuilt) {
  VaultFixture v;
  v.state({v.fact("kiv/jot", eid(1))});
  ASSERT_TRUE(open_vault(v.root()).has_value());
  {
    auto db = v.index();
    // The inserted row and the stray table make the index differ from a real one, and user_version
    // 1 marks it as an older schema. After reopening, the version is 2 and only the one real fact
    // remains.
    ASSERT_TRUE(
        db.exec("INSERT INTO facts (entry_id, kind, body, state_ns) VALUES ('x','a/b','{}',0)")
            .has_value());
    ASSERT_TRUE(db.exec("CREATE TABLE stray (x)").has_value());
    ASSERT_TRUE(db.set_user_version(1).has_value());
  }
  auto vault = open_vault(v.root());
  ASSERT_TRUE(vault.has_value());
  EXPECT_TRUE(vault->sync_stats().rebuilt);
  auto db = v.index();
  EXPECT_EQ(db.user_version().value(), 2);
  EXPECT_EQ(query_int(db, "SELECT count(*) FROM facts"), 1);
}

// An index.db that holds anything but the index schema is emptied and rebuilt: it could pass as
// current while its views or triggers run any query, endless ones included.
TEST(OpenVault, IndexThatIsNotOursIsEmptiedAndRebuilt) {
  // A recursive query with no stopping condition: reading it never finishes, so each case below
  // would hang if its index were used as it is.
  const std::string kEndless =
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT i FROM n";
  struct Case {
    const char* what;
    std::string sql;
  } cases[] = {
      // Passes as current, and no lookup of an entry ever finishes.
      {"view in place of a table",
       "DROP TABLE entries; CREATE VIEW entries AS SELECT 'e' || i AS id, NULL AS fs_ctime_ns, "
       "NULL AS fs_mtime_ns, NULL AS fs_birthtime_ns, NULL AS fs_mode, NULL AS source_path, "
       "0 AS ingested_at_ns FROM (" +
           kEndless + ")"},
      {"trigger",
       "CREATE TRIGGER t AFTER INSERT ON facts BEGIN SELECT count(*) FROM (" + kEndless + "); END"},
      {"extra view", "CREATE VIEW v AS " + kEndless},
      {"extra column", "ALTER TABLE paths ADD COLUMN extra TEXT"},
      {"other table definition",
       "DROP TABLE entries; CREATE TABLE entries (id TEXT PRIMARY KEY, ingested_at_ns INTEGER)"},
      {"extra index", "CREATE INDEX idx_extra ON facts(length(body))"},
  };
  // Each case builds a proper index, changes it with one statement and reopens. The reopened index
  // must have been rebuilt, with no view, trigger or extra index left.
  for (const auto& c : cases) {
    VaultFixture v;
    v.state({v.fact("kiv/vault", eid(1))});
    ASSERT_TRUE(open_vault(v.root()).has_value());
    ASSERT_TRUE(v.index().exec(c.sql).has_value()) << c.what;
    auto vault = open_vault(v.root());
    ASSERT_TRUE(vault.has_value()) << c.what << ": " << vault.error().display();
    EXPECT_TRUE(vault->sync_stats().rebuilt) << c.what;
    auto db = v.index();
    EXPECT_EQ(query_int(db,
                        "SELECT count(*) FROM sqlite_schema WHERE type IN ('view', "
                        "'trigger') OR name IN ('idx_extra')"),
              0)
        << c.what;
    EXPECT_EQ(query_int(db, "SELECT count(*) FROM facts"), 1) << c.what;
  }
}

// The index is derived: a file that is not a database, or one whose schema is damaged, is
// rebuilt as a zero-length one would be.
TEST(OpenVault, GarbageIndexIsRebuilt) {
  // Overwrites count bytes, starting at offset from, with a pattern that changes from byte to
  // byte.
  const auto damage = [](const std::string& path, std::size_t from, std::size_t count) {
    std::FILE* f = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::fseek(f, static_cast<long>(from), SEEK_SET);
    for (std::size_t i = 0; i < count; ++i) std::fputc(static_cast<int>((i * 7 + 13) & 0xff), f);
    std::fclose(f);
  };
  for (std::size_t from : {std::size_t{0}, std::size_t{100}}) {
    VaultFixture v;
    v.state({v.fact("kiv/vault", eid(1))});
    ASSERT_TRUE(open_vault(v.root()).has_value());
    damage(v.root() + "/index.db", from, 3000);  // the header, or the schema page after it
    auto vault = open_vault(v.root());
    ASSERT_TRUE(vault.has_value()) << from << ": " << vault.error().display();
    EXPECT_TRUE(vault->sync_stats().rebuilt);
    auto db = v.index();
    EXPECT_EQ(query_int(db, "SELECT count(*) FROM facts"), 1);
  }
}

// Emptying rewrites the file whatever it is, so it is never done through a symbolic link or to
// a file with other names: the vault is read through an index in memory instead.
TEST(OpenVault, IndexThatIsNotOursElsewhereIsLeftAlone) {
  VaultFixture v;
  v.state({v.fact("kiv/vault", eid(1))});
  const std::string other = v.root() + "/other";
  {
    std::FILE* f = std::fopen(other.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("a file that is not a database", f);
    std::fclose(f);
  }
  const auto content = [&] {
    std::FILE* f = std::fopen(other.c_str(), "rb");
    char buf[64] = {};
    std::size_t n = std::fread(buf, 1, sizeof buf, f);
    std::fclose(f);
    return std::string(buf, n);
  };
  // may_empty turns both links down: the symbolic link through lstat, and the hard link because
  // the file then has two names.
  for (bool symbolic : {true, false}) {
    std::filesystem::remove(v.root() + "/index.db");
    if (symbolic) {
      std::filesystem::create_symlink(other, v.root() + "/index.db");
    } else {
      std::filesystem::create_hard_link(other, v.root() + "/index.db");
    }
    // Opening twice shows that the first opening left the link's target as it was: the second must
    // also fall back to an index in memory.
    for (int i = 0; i < 2; ++i) {
      auto vault = open_vault(v.root());
      ASSERT_TRUE(vault.has_value()) << vault.error().display();
      EXPECT_TRUE(vault->sync_stats().rebuilt);
      auto facts = vault->facts_of_kind("kiv/vault");
      ASSERT_TRUE(facts.has_value());
      EXPECT_EQ(facts->size(), 1u);
    }
    EXPECT_EQ(content(), "a file that is not a database");
  }
}

// The same fact hash listed twice in one state is applied twice, giving two rows and a fact_count
// of 2.
TEST(OpenVault, DuplicateFactHashAddsTwoRows) {
  VaultFixture v;
  BlobHash fact = v.fact("kiv/jot", eid(1));
  v.state({fact, fact});
  ASSERT_TRUE(open_vault(v.root()).has_value());
  auto db = v.index();
  EXPECT_EQ(query_int(db, "SELECT count(*) FROM facts"), 2);
  EXPECT_EQ(query_int(db, "SELECT fact_count FROM vault_state"), 2);
}

TEST(OpenVault, MissingFactStopsTheSyncAndKeepsEarlierStatesWhole) {
  VaultFixture v;
  BlobHash first = v.state({v.fact("kiv/jot", eid(1))});
  BlobHash missing = blobstore::blake3_of("never stored");
  // The second state lists a hash that was never stored, so open_vault fails on it, while the
  // first state's commit stays in index.db.
  v.state({v.fact("kiv/jot", eid(2)), missing});
  auto vault = open_vault(v.root());
  ASSERT_FALSE(vault.has_value());
  EXPECT_EQ(vault.error().display(), "not found: fact " + blobstore::hash_to_hex(missing));
  auto db = v.index();
  // The failed state left nothing behind: its first fact was rolled back with it.
  EXPECT_EQ(query_int(db, "SELECT count(*) FROM facts"), 1);
  EXPECT_EQ(query_text(db, "SELECT head_hash FROM vault_state"), blobstore::hash_to_hex(first));
}

TEST(OpenVault, IndexedKindsUpdateCurrentTables) {
  VaultFixture v;
  const std::string e1 = eid(1), e2 = eid(2), e3 = eid(3);
  const std::string blob_a(64, 'a'), blob_b(64, 'b');
  // A mime fact before any blob-ref gives a row with a NULL blob_hash. A blob-ref with a string
  // size is superseded by the second state's blob_b, and a path with a non-boolean linked is
  // ignored. Unlinking p.md under e3 does not take the path from e1. facts still keeps all nine
  // facts.
  v.state({
      v.fact("core/mime", e1, R"({"mime_type":"text/plain"})"),  // before any blob-ref
      v.fact("core/fs-metadata", e1,
             R"({"ctime_ns":5,"mode":420,"source_path":"/x","mtime_ns":18446744073709551615})"),
      v.fact("core/path", e1, R"({"path":"p.md","linked":true})"),
      v.fact("core/blob-ref", e2, R"({"blob":")" + blob_a + R"(","size":3})"),
      v.fact("core/blob-ref", e2, R"({"blob":"not checked","size":"3"})"),  // size not an integer
      v.fact("core/path", e3, R"({"path":"p.md","linked":"yes"})"),         // ignored
  });
  v.state({
      v.fact("core/blob-ref", e2, R"({"blob":")" + blob_b + R"(","size":4})"),
      v.fact("core/fs-metadata", e1, R"({"mtime_ns":7})"),
      v.fact("core/path", e3, R"({"path":"p.md","linked":false})"),  // p.md is held by e1
  });
  ASSERT_TRUE(open_vault(v.root()).has_value());
  auto db = v.index();
  EXPECT_EQ(query_int(db, "SELECT count(*) FROM entry_current_blob WHERE entry_id = '" + e1 +
                              "' AND blob_hash IS NULL AND mime_type = 'text/plain'"),
            1);
  EXPECT_EQ(
      query_text(db, "SELECT blob_hash FROM entry_current_blob WHERE entry_id = '" + e2 + "'"),
      blob_b);
  EXPECT_EQ(query_int(db, "SELECT size FROM entry_current_blob WHERE entry_id = '" + e2 + "'"), 4);
  EXPECT_EQ(query_int(db, "SELECT set_at_ns FROM entry_current_blob WHERE entry_id = '" + e2 + "'"),
            1'700'000'001'000'000'000);
  EXPECT_EQ(query_text(db, "SELECT entry_id FROM paths WHERE path = 'p.md'"), e1);
  EXPECT_EQ(query_int(db, "SELECT fs_ctime_ns FROM entries WHERE id = '" + e1 + "'"), 5);
  EXPECT_EQ(query_int(db, "SELECT fs_mtime_ns FROM entries WHERE id = '" + e1 + "'"), 7);
  EXPECT_EQ(query_int(db, "SELECT fs_mode FROM entries WHERE id = '" + e1 + "'"), 420);
  EXPECT_EQ(query_text(db, "SELECT source_path FROM entries WHERE id = '" + e1 + "'"), "/x");
  EXPECT_EQ(query_int(db, "SELECT count(*) FROM facts"), 9);
}

TEST(WalkChain, DetectsCyclesWithoutVerification) {
  // With verification on, a cycle needs a hash collision; without it, deposits can lie.
  VaultFixture v;
  BlobHash a = blobstore::blake3_of("a"), b = blobstore::blake3_of("b");
  auto put_state = [&](const BlobHash& name, const BlobHash& previous) {
    std::string bytes = ingest::state_blob_json(previous, {}, 1);
    ASSERT_TRUE(
        v.writer().write_deposit_file(blobstore::hash_to_hex(name), "bytes", bytes).has_value());
    ASSERT_TRUE(
        v.writer()
            .write_deposit_file(blobstore::hash_to_hex(name), "meta", blobstore::format_meta(bytes))
            .has_value());
  };
  // a names b as its previous state and b names a, so walking from a comes back to a.
  put_state(a, b);
  put_state(b, a);
  // The second argument false turns verification off, so the store hands back the planted bytes
  // under names they do not hash to.
  BlobStore store(v.root() + "/cella", false);
  auto chain = walk_chain(store, a);
  ASSERT_FALSE(chain.has_value());
  EXPECT_EQ(chain.error().display(),
            "integrity error: state chain cycle at " + blobstore::hash_to_hex(a));
  auto db = Connection::open(":memory:").value();
  ASSERT_TRUE(prepare_schema(db, false).has_value());
  SyncStats stats;
  // sync_index on a fresh in-memory index reports the same cycle, with the same text.
  auto synced = sync_index(db, store, a, stats);
  ASSERT_FALSE(synced.has_value());
  EXPECT_EQ(synced.error().display(),
            "integrity error: state chain cycle at " + blobstore::hash_to_hex(a));
}

}  // namespace
}  // namespace vault
