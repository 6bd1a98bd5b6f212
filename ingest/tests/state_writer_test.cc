// The state writer: what it leaves on disk is what the store reads, a commit without facts writes
// nothing, damaged deposits are rewritten rather than trusted, a head moved under the writer is a
// conflict, and the index it updates from memory equals a replay from the blobs.

#include "ingest/src/state_writer.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "blobstore/tests/temp_dir.h"
#include "ingest/src/init_vault.h"
#include "ingest/src/vault_writer.h"
#include "vault/src/index.h"
#include "vault/src/sqlite.h"
#include "vault/src/vault.h"

namespace ingest {
namespace {

using blobstore::testing::TempDir;

// Creation time of the first state made by init_vault; commits use offsets from it.
constexpr std::int64_t kT0 = 1'700'000'000'000'000'000;
constexpr const char* kEntry = "01900000-0000-7000-8000-000000000001";

// Options for tests: durable writing off and a zero lock wait.
WriteOptions quick() {
  WriteOptions o;
  o.durable = false;
  o.lock_wait = std::chrono::milliseconds(0);
  return o;
}

// Empty when the head file is missing, so before-and-after comparisons work on any vault.
std::string head_text(const std::string& root) {
  return base::read_file(root + "/cella/pinakes/head").value_or("");
}

TEST(StateWriter, InitThenAppendIsReadByTheStore) {
  TempDir dir;
  // The vault goes in a sub-directory that does not exist yet, so init_vault must create it.
  const std::string root = dir.str() + "/v";
  ASSERT_TRUE(init_vault(root, kT0, quick()));
  EXPECT_FALSE(init_vault(root, kT0, quick()));  // never twice

  auto w = StateWriter::begin(root, quick());
  ASSERT_TRUE(w);
  ASSERT_TRUE(w->add_fact("core/path", kEntry, R"({"path":"space/n/a.md","linked":true})"));
  auto head = w->commit(kT0 - 5);  // earlier than the first state: moved past it
  // commit returns an expected holding an optional, and both must be set for a new head to exist.
  ASSERT_TRUE(head && *head);

  auto vault = vault::open_vault(root);
  ASSERT_TRUE(vault) << vault.error().display();
  EXPECT_EQ(vault->head(), **head);
  auto state = vault::load_state(vault->blob_store(), **head);
  ASSERT_TRUE(state);
  // The first state was made at kT0 and the commit asked for kT0 - 5, which is earlier. The new
  // state is stored one nanosecond past its predecessor, at kT0 + 1.
  EXPECT_EQ(state->created_at_ns, kT0 + 1);
  auto paths = vault->paths_under(std::nullopt);
  ASSERT_TRUE(paths && paths->size() == 1);
  EXPECT_EQ((*paths)[0].path, "space/n/a.md");
}

TEST(StateWriter, NothingPendingWritesNothing) {
  TempDir dir;
  const std::string root = dir.str();
  ASSERT_TRUE(init_vault(root, kT0, quick()));
  const std::string before = head_text(root);
  auto w = StateWriter::begin(root, quick());
  ASSERT_TRUE(w);
  auto head = w->commit(kT0 + 10);
  ASSERT_TRUE(head);
  // A successful result with no hash means nothing was committed. The unchanged head text shows
  // that no file was replaced.
  EXPECT_FALSE(*head);
  EXPECT_EQ(head_text(root), before);
}

TEST(StateWriter, DamagedDepositIsRewrittenNotTrusted) {
  TempDir dir;
  const std::string root = dir.str();
  ASSERT_TRUE(init_vault(root, kT0, quick()));
  auto w = StateWriter::begin(root, quick());
  ASSERT_TRUE(w);
  auto hash = w->put_blob("hello");
  ASSERT_TRUE(hash);
  const std::string dep = root + "/cella/deposita/" + blobstore::hash_to_hex(*hash);
  // A writer stopped half-way: bytes cut short, or no meta at all.
  blobstore::testing::write_file(dep + "/bytes", "hel");
  // Meta is still present here, so a writer that trusted it would keep the cut bytes. Restoring
  // `hello` shows the existing bytes were not taken on trust.
  ASSERT_TRUE(w->put_blob("hello"));
  EXPECT_EQ(base::read_file(dep + "/bytes").value(), "hello");
  // Second damage: full bytes but no meta. After another put_blob the store must return `hello`
  // for the same hash.
  std::filesystem::remove(dep + "/meta");
  ASSERT_TRUE(w->put_blob("hello"));
  vault::BlobStore store(root + "/cella", true);
  EXPECT_EQ(store.get(*hash).value(), "hello");
}

TEST(StateWriter, HeadMovedUnderTheWriterIsAConflict) {
  TempDir dir;
  const std::string root = dir.str();
  ASSERT_TRUE(init_vault(root, kT0, quick()));
  auto w = StateWriter::begin(root, quick());
  ASSERT_TRUE(w);
  ASSERT_TRUE(w->add_fact("kiv/counter", kEntry, R"({"value":1})"));
  // A writer that ignores the lock moves the head meanwhile.
  auto other = VaultWriter::create(root).value();
  // The moved state chains onto the writer's own base head, adds no facts and is dated kT0 + 7.
  auto moved = other.put_state(w->base_head(), {}, kT0 + 7).value();
  ASSERT_TRUE(other.set_head(moved));
  auto head = w->commit(kT0 + 10);
  ASSERT_FALSE(head);
  EXPECT_EQ(head.error().display(),
            "head moved concurrently (conflict): another program changed the vault during the "
            "import; nothing was changed, run the import again");
  // The head still names the other writer's state, so the refused commit left the head as it found
  // it.
  EXPECT_EQ(head_text(root), blobstore::hash_to_hex(moved));
}

TEST(StateWriter, SecondWriterWaitsForTheLockThenFails) {
  TempDir dir;
  const std::string root = dir.str();
  ASSERT_TRUE(init_vault(root, kT0, quick()));
  auto first = StateWriter::begin(root, quick());
  ASSERT_TRUE(first);
  int polls = 0;
  WriteOptions o = quick();
  // The wait allows ten seconds, but still_waiting returns false on its third call, when polls
  // reaches 3.
  o.lock_wait = std::chrono::milliseconds(10'000);
  o.still_waiting = [&] { return ++polls < 3; };
  auto second = StateWriter::begin(root, o);
  ASSERT_FALSE(second);
  // Exactly three polls: the writer stops waiting once still_waiting returns false.
  EXPECT_EQ(polls, 3);
  EXPECT_EQ(second.error().display(),
            "the vault is locked by another writer (another kiv import or init is running); try "
            "again when it has finished");
}

TEST(StateWriter, DamagedHeadWritesNothing) {
  TempDir dir;
  const std::string root = dir.str();
  // No init_vault is run. VaultWriter only creates the directories, so the garbage head is the
  // vault's only content.
  auto other = VaultWriter::create(root).value();
  ASSERT_TRUE(other.write_head_raw("not a hash"));
  auto damaged = StateWriter::begin(root, quick());
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error().display(),
            "the vault's head is damaged (head pinax bytes are not 64 lowercase hex digits); "
            "nothing was written");
  const std::string absent(64, '0');
  // Sixty-four hex digits pass the format check; this head names no stored state, so begin fails
  // when it reads that state.
  ASSERT_TRUE(other.write_head_raw(absent));
  auto missing = StateWriter::begin(root, quick());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "the vault's head state cannot be read (not found: state " +
                                           absent + "); nothing was written");
}

TEST(StateWriter, IndexUpdatedFromMemoryEqualsAReplay) {
  TempDir dir;
  const std::string root = dir.str();
  ASSERT_TRUE(init_vault(root, kT0, quick()));
  ASSERT_TRUE(vault::open_vault(root));  // index.db exists and is current
  auto w = StateWriter::begin(root, quick());
  ASSERT_TRUE(w);
  auto blob = w->put_blob("# note\n");
  ASSERT_TRUE(blob);
  ASSERT_TRUE(w->add_fact("core/path", kEntry, R"({"path":"space/n/a.md","linked":true})"));
  ASSERT_TRUE(w->add_fact("core/blob-ref", kEntry,
                          R"({"blob":")" + blobstore::hash_to_hex(*blob) + R"(","size":7})"));
  ASSERT_TRUE(w->commit(kT0 + 10));
  auto vault = vault::open_vault(root);
  ASSERT_TRUE(vault);
  EXPECT_EQ(vault->sync_stats().states_applied, 0u);  // nothing left to replay
  // The path fact and the blob-ref fact together let the reader resolve the path to the blob's
  // bytes.
  EXPECT_EQ(vault->read_entry_content("space/n/a.md").value(), "# note\n");
}

// An index.db holding anything but the index schema is not written: a trigger planted there
// would run on the writer's update. The next reader rebuilds it.
TEST(StateWriter, IndexWithForeignObjectsIsLeftToTheReader) {
  TempDir dir;
  const std::string root = dir.str();
  ASSERT_TRUE(init_vault(root, kT0, quick()));
  ASSERT_TRUE(vault::open_vault(root));
  {
    // The planted trigger would copy a row into paths whenever anything inserted into facts.
    auto db = vault::Connection::open(root + "/index.db");
    ASSERT_TRUE(db);
    ASSERT_TRUE(
        db->exec("CREATE TRIGGER planted AFTER INSERT ON facts BEGIN "
                 "INSERT INTO paths VALUES ('planted', 'x', 0); END"));
  }
  auto w = StateWriter::begin(root, quick());
  ASSERT_TRUE(w);
  ASSERT_TRUE(w->add_fact("core/path", kEntry, R"({"path":"space/n/a.md","linked":true})"));
  ASSERT_TRUE(w->commit(kT0 + 10));
  {
    auto db = vault::Connection::open(root + "/index.db");
    ASSERT_TRUE(db);
    auto planted = db->prepare("SELECT count(*) FROM paths WHERE path = 'planted'");
    ASSERT_TRUE(planted);
    ASSERT_TRUE(planted->step().value_or(false));
    // No planted row, so the writer inserted nothing into this index and the trigger never fired.
    EXPECT_EQ(planted->column_int64(0), 0);
  }
  auto vault = vault::open_vault(root);
  ASSERT_TRUE(vault);
  EXPECT_GE(vault->sync_stats().states_applied, 2u);  // rebuilt from the whole chain
}

}  // namespace
}  // namespace ingest
