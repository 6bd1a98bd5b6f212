/*
 * Tests the vault's read side: listing entries that have content, the matching content check, path
 * prefix lookups and path scans, fact queries by kind, the newest-first log scan, and reading an
 * entry's bytes by id or by path. Each test builds blobs and states through VaultFixture and then
 * opens a Vault on the fixture's root. Several tests open a second index connection with v.index()
 * to write malformed rows or to contend for locks. Error text is compared verbatim, so any change
 * to a reader's messages must be made here too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "vault/src/vault.h"
#include "vault/tests/vault_fixture.h"

namespace vault {
namespace {

using testing::eid;
using testing::VaultFixture;

// Builds a core/blob-ref body as compact JSON; the key order must match to_compact_json output,
// because LatestAndAllFactsOfKind compares the two strings directly.
std::string blob_ref(const BlobHash& hash, std::size_t size) {
  return R"({"blob":")" + blobstore::hash_to_hex(hash) + R"(","size":)" + std::to_string(size) +
         "}";
}

// Builds a core/path body with linked defaulting to true; the path is pasted in without escaping,
// so it must not contain quotes or backslashes.
std::string path_body(const std::string& path, bool linked = true) {
  return R"({"path":")" + path + R"(","linked":)" + (linked ? "true" : "false") + "}";
}

class ReaderTest : public ::testing::Test {
 protected:
  // Opens a Vault on the fixture's root and records a test failure, with the error's display text,
  // if the open fails.
  Vault open() {
    auto vault = open_vault(v.root());
    EXPECT_TRUE(vault.has_value()) << vault.error().display();
    return std::move(*vault);
  }
  // Holds the vault directory for one test and gives access to its blobs, states, writer and
  // index.
  VaultFixture v;
};

TEST_F(ReaderTest, EntriesWithContentNeedAPathAndABlob) {
  BlobHash one = v.blob("one"), two = v.blob("two");
  // Of these four entries only 1 and 3 have both a path fact and a blob-ref fact.
  v.state({
      v.fact("core/blob-ref", eid(3), blob_ref(one, 3)),
      v.fact("core/path", eid(3), path_body("c.md")),
      v.fact("core/blob-ref", eid(1), blob_ref(two, 3)),
      v.fact("core/path", eid(1), path_body("a.md")),
      v.fact("core/path", eid(1), path_body("a2.md")),    // two paths: listed once
      v.fact("core/blob-ref", eid(2), blob_ref(one, 3)),  // no path
      v.fact("core/mime", eid(4), R"({"mime_type":"text/plain"})"),
      v.fact("core/path", eid(4), path_body("d.md")),  // path, mime, no blob
  });
  auto vault = open();
  auto entries = vault.entries_with_content();
  ASSERT_TRUE(entries.has_value());
  // Two entries: eid(2) has no path, eid(4) has no blob, and eid(1)'s two paths do not list it
  // twice.
  ASSERT_EQ(entries->size(), 2u);
  // Results come in entry order even though eid(3) was stated first.
  EXPECT_EQ(entry_id_text((*entries)[0].entry), eid(1));
  EXPECT_EQ((*entries)[0].blob, two);
  EXPECT_EQ(entry_id_text((*entries)[1].entry), eid(3));
}

// The check reads the content rows without listing them, and fails exactly where the listing
// fails: the first bad row in entry order among the rows with a path.
TEST_F(ReaderTest, ContentCheckFailsWhereTheListingFails) {
  // One fact is enough to create the index; the content rows below are then written straight into
  // its tables.
  v.state({v.fact("kiv/jot", eid(1))});
  auto vault = open();
  auto db = v.index();
  // 64 lowercase hex digits, a well-formed hash.
  const std::string good = std::string(64, 'a');
  // Inserts the entry, skipping it if it already exists, and its current blob; when path is true
  // it also adds a path row named "<entry>.md" for that entry.
  const auto row = [&](const std::string& entry, const std::string& hash, bool path) {
    std::string sql = "INSERT OR IGNORE INTO entries (id, ingested_at_ns) VALUES ('" + entry +
                      "', 0); INSERT INTO entry_current_blob (entry_id, blob_hash, set_at_ns) "
                      "VALUES ('" +
                      entry + "', '" + hash + "', 0);";
    if (path) sql += "INSERT INTO paths VALUES ('" + entry + ".md', '" + entry + "', 0);";
    ASSERT_TRUE(db.exec(sql).has_value());
  };
  // Asserts that the listing and the check succeed or fail together; when expected is non-null,
  // both must fail with exactly that message.
  const auto agree = [&](const char* expected) {
    auto listed = vault.entries_with_content();
    auto checked = vault.check_entries_with_content();
    ASSERT_EQ(listed.has_value(), checked.has_value());
    if (!expected) return;
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error().display(), expected);
    EXPECT_EQ(listed.error().display(), expected);
  };
  row(eid(2), good, true);
  row("bogus", "xyz", false);  // bad twice over, but without a path: not read
  // An uppercase, short hash, but eid(3) has no path, so this row is skipped as well.
  row(eid(3), "ABC", false);
  // A row without an entry id matches no path, not even one whose entry id is empty.
  ASSERT_TRUE(db.exec("INSERT INTO entry_current_blob (entry_id, blob_hash, set_at_ns) VALUES "
                      "(NULL, 'xyz', 0); INSERT INTO paths VALUES ('empty.md', '', 0);")
                  .has_value());
  // Every row so far is either good or not reachable from a path, so both calls succeed.
  agree(nullptr);
  row("zzz", good, true);  // a bad id with a path
  // The bad id is reported through the entry id parser's message, wrapped as an integrity error.
  agree("integrity error: bad entry id in index: malformed: not a UUID v7 entry id: zzz");
  row(eid(5), std::string(64, 'G'), true);  // before "zzz" in entry order
  // The error now comes from eid(5)'s hash, not from "zzz", so the first bad row is chosen by
  // entry order and not by insertion order.
  agree(
      "integrity error: bad blob hash in index: hash contains invalid character (must be lowercase "
      "hex)");
}

TEST_F(ReaderTest, ReadsBetweenBeginAndEndSeeOneState) {
  v.state({v.fact("kiv/jot", eid(1))});
  auto vault = open();
  auto db = v.index();
  // Makes the second connection fail at once on a lock instead of waiting, so a blocked write
  // shows up as an immediate error.
  ASSERT_TRUE(db.exec("PRAGMA busy_timeout = 0").has_value());
  {
    auto read = vault.begin_read();
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(vault.facts_of_kind("kiv/jot").value().size(), 1u);
    // No other connection changes the index under the read.
    EXPECT_FALSE(db.exec("DELETE FROM facts").has_value());
    // The vault still sees the fact the blocked delete tried to remove.
    EXPECT_EQ(vault.facts_of_kind("kiv/jot").value().size(), 1u);
    // After the read ends, the delete goes through and the vault sees an empty table.
    ASSERT_TRUE(read->end().has_value());
    ASSERT_TRUE(read->end().has_value());  // ended: nothing left to end
    EXPECT_TRUE(db.exec("DELETE FROM facts").has_value());
    EXPECT_TRUE(vault.facts_of_kind("kiv/jot").value().empty());
  }
  // A read that is never ended explicitly ends when it goes away.
  {
    auto read = vault.begin_read();
    ASSERT_TRUE(read.has_value());
    (void)vault.facts_of_kind("kiv/jot");
    // While the read is open, even a schema change on the other connection is refused.
    EXPECT_FALSE(db.exec("CREATE TABLE scratch (x)").has_value());
  }
  // The read ended when it was destroyed at the closing brace, so the same statement now succeeds.
  EXPECT_TRUE(db.exec("CREATE TABLE scratch (x)").has_value());
}

TEST_F(ReaderTest, BadIndexRowsAreIntegrityErrors) {
  v.state({v.fact("kiv/jot", eid(1))});
  auto vault = open();
  auto db = v.index();
  // Adds the entry id "bogus" to entries, entry_current_blob and paths, with a three-character
  // hash.
  ASSERT_TRUE(db.exec("INSERT INTO entries (id, ingested_at_ns) VALUES ('bogus', 0);"
                      "INSERT INTO entry_current_blob (entry_id, blob_hash, set_at_ns) VALUES "
                      "('bogus', 'abc', 0);"
                      "INSERT INTO paths VALUES ('x', 'bogus', 0);")
                  .has_value());
  auto entries = vault.entries_with_content();
  // The id error is reported even though the hash is also bad.
  ASSERT_FALSE(entries.has_value());
  EXPECT_EQ(entries.error().display(),
            "integrity error: bad entry id in index: malformed: not a UUID v7 entry id: bogus");
  // A path row of a bad entry id fails the path scan as it fails the listing.
  auto paths = vault.paths_under(std::nullopt);
  ASSERT_FALSE(paths.has_value());
  // paths_under reports the bare parse message, without the "integrity error" wrapper that the
  // listing adds.
  EXPECT_EQ(paths.error().display(), "malformed: not a UUID v7 entry id: bogus");
  auto path_scan = vault.scan_paths([](std::string_view, std::string_view) {});
  ASSERT_FALSE(path_scan.has_value());
  EXPECT_EQ(path_scan.error().display(), paths.error().display());
  // Points the blob and path rows at a valid entry, so the short hash is the only fault left.
  ASSERT_TRUE(db.exec("UPDATE entry_current_blob SET entry_id = '" + eid(1) +
                      "';"
                      "UPDATE paths SET entry_id = '" +
                      eid(1) + "';")
                  .has_value());
  entries = vault.entries_with_content();
  ASSERT_FALSE(entries.has_value());
  EXPECT_EQ(entries.error().display(),
            "integrity error: bad blob hash in index: hash must be 64 hex digits");
  // Reading content by id runs into the same hash check as the listing.
  auto content = vault.read_entry_content(eid(1));
  ASSERT_FALSE(content.has_value());
  EXPECT_EQ(content.error().display(),
            "integrity error: bad blob hash in index: hash must be 64 hex digits");

  // Fact bodies must be JSON objects: an array and then unparsable text each give an index error.
  ASSERT_TRUE(db.exec("UPDATE facts SET body = '[1]'").has_value());
  auto facts = vault.facts_of_kind("kiv/jot");
  ASSERT_FALSE(facts.has_value());
  EXPECT_EQ(facts.error().display(), "index error: fact body is not an object");
  ASSERT_TRUE(db.exec("UPDATE facts SET body = '{'").has_value());
  facts = vault.facts_of_kind("kiv/jot");
  ASSERT_FALSE(facts.has_value());
  EXPECT_TRUE(facts.error().display().starts_with("index error: fact body from JSON: "));
  // With a valid body but a bad entry id, the query for the latest facts reports the id.
  ASSERT_TRUE(db.exec("UPDATE facts SET body = '{}', entry_id = 'nope'").has_value());
  auto latest = vault.latest_facts_of_kind("kiv/jot");
  ASSERT_FALSE(latest.has_value());
  EXPECT_EQ(latest.error().display(), "malformed: not a UUID v7 entry id: nope");
  // A visitor that accepts every row it is given.
  const RawFactVisitor nothing = [](const RawFactView&) -> std::expected<void, VaultError> {
    return {};
  };
  auto scanned =
      vault.scan_log_newest_first([](std::string_view, std::string_view) { return true; }, nothing);
  ASSERT_FALSE(scanned.has_value());
  EXPECT_EQ(scanned.error().display(), "malformed: not a UUID v7 entry id: nope");
  // Rows that are not wanted are not checked.
  EXPECT_TRUE(
      vault.scan_log_newest_first([](std::string_view, std::string_view) { return false; }, nothing)
          .has_value());
}

TEST_F(ReaderTest, LatestAndAllFactsOfKind) {
  BlobHash one = v.blob("one"), two = v.blob("two");
  // First state: blob refs for entries 2 and 1, and a jot for entry 1.
  v.state({v.fact("core/blob-ref", eid(2), blob_ref(one, 3)),
           v.fact("kiv/jot", eid(1), R"({"n":1})"),
           v.fact("core/blob-ref", eid(1), blob_ref(one, 3))});
  // Second state, at instant 42: a new blob ref for entry 2 and a second jot for entry 1.
  v.state(
      {v.fact("core/blob-ref", eid(2), blob_ref(two, 3)), v.fact("kiv/jot", eid(1), R"({"n":2})")},
      42);
  auto vault = open();
  // Only the newest core/blob-ref of each entry: entry 1's from the first state and entry 2's from
  // the second, which uses blob two.
  auto latest = vault.latest_facts_of_kind("core/blob-ref");
  ASSERT_TRUE(latest.has_value());
  ASSERT_EQ(latest->size(), 2u);
  EXPECT_EQ(entry_id_text((*latest)[0].entry), eid(1));
  EXPECT_EQ(entry_id_text((*latest)[1].entry), eid(2));
  EXPECT_EQ((*latest)[1].kind, "core/blob-ref");
  EXPECT_EQ(to_compact_json((*latest)[1].body), blob_ref(two, 3));

  // facts_of_kind keeps every fact of the kind, oldest first: both jots.
  auto all = vault.facts_of_kind("kiv/jot");
  ASSERT_TRUE(all.has_value());
  ASSERT_EQ(all->size(), 2u);
  EXPECT_EQ(to_compact_json((*all)[0].body), R"({"n":1})");
  EXPECT_EQ((*all)[1].state_ns, 42);
  // A well-formed kind that has no facts gives an empty result, not an error.
  EXPECT_TRUE(vault.facts_of_kind("kiv/none").value().empty());

  // The log scan visits the wanted rows newest first, with their kinds and state instants.
  std::vector<std::string> seen;
  ASSERT_TRUE(
      vault
          .scan_log_newest_first(
              [](std::string_view kind, std::string_view) { return kind == "core/blob-ref"; },
              [&](const RawFactView& f) -> std::expected<void, VaultError> {
                EXPECT_EQ(f.kind, "core/blob-ref");
                seen.push_back(std::string(f.entry) + " " + std::to_string(f.state_ns) + " " +
                               std::string(f.body));
                return {};
              })
          .has_value());
  // Three blob refs across both states; the jots are filtered out.
  ASSERT_EQ(seen.size(), 3u);
  // Newest first: entry 2's ref from the state at 42, with blob two.
  EXPECT_EQ(seen[0], eid(2) + " 42 " + blob_ref(two, 3));
  // The visitor's failure ends the scan with that failure.
  int visits = 0;
  // The visitor fails on the first row, so no later row is visited.
  auto stopped =
      vault.scan_log_newest_first([](std::string_view, std::string_view) { return true; },
                                  [&](const RawFactView&) -> std::expected<void, VaultError> {
                                    ++visits;
                                    return std::unexpected(VaultError::index("stop"));
                                  });
  ASSERT_FALSE(stopped.has_value());
  EXPECT_EQ(stopped.error().display(), "index error: stop");
  EXPECT_EQ(visits, 1);
  // Within the first state, entry 1's ref comes before entry 2's, which still points at blob one.
  EXPECT_TRUE(seen[1].starts_with(eid(1) + " "));
  EXPECT_TRUE(seen[2].ends_with(blob_ref(one, 3)));
  EXPECT_TRUE(seen[2].starts_with(eid(2) + " "));

  // A kind must be two non-empty parts joined by one slash: no slash, an empty second part and
  // three parts each fail both queries.
  for (const char* kind : {"jot", "kiv/", "a/b/c"}) {
    auto bad = vault.facts_of_kind(kind);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().display(), std::string("malformed: invalid fact kind: ") + kind);
    EXPECT_FALSE(vault.latest_facts_of_kind(kind).has_value());
  }
}

TEST_F(ReaderTest, PathsUnderNormalisesThePrefix) {
  // The same text in NFC and NFD forms.
  const std::string composed = "a/\xc3\xa9";     // a/é, U+00E9
  const std::string decomposed = "a/e\xcc\x81";  // a/e + U+0301
  // Entry 4 has two paths, "a" and "ab", which share the text prefix "a" but not "a/".
  v.state({v.fact("core/path", eid(1), path_body(composed + ".md")),
           v.fact("core/path", eid(2), path_body("a/b.md")),
           v.fact("core/path", eid(3), path_body("b.md")),
           v.fact("core/path", eid(4), path_body("a")),
           v.fact("core/path", eid(4), path_body("ab"))});
  auto vault = open();
  // Both spellings of the prefix match only the composed path, so the prefix is normalised before
  // matching.
  for (const std::string& prefix : {composed, decomposed}) {
    auto paths = vault.paths_under(prefix);
    ASSERT_TRUE(paths.has_value());
    ASSERT_EQ(paths->size(), 1u) << prefix;
    EXPECT_EQ((*paths)[0].path, composed + ".md");
    EXPECT_EQ(entry_id_text((*paths)[0].entry), eid(1));
  }
  auto all = vault.paths_under(std::nullopt);
  ASSERT_TRUE(all.has_value());
  std::vector<std::string> names;
  for (const auto& p : *all) names.push_back(p.path);
  // Sorted by path bytes: "/" (0x2F) sorts before "b", and "b" (0x62) before the lead byte 0xC3 of
  // é.
  EXPECT_EQ(names, (std::vector<std::string>{"a", "a/b.md", composed + ".md", "ab", "b.md"}));
  // The scan visits the same rows (in table order), with the entry id texts.
  std::vector<std::pair<std::string, std::string>> scanned, listed;
  for (const auto& p : *all) listed.emplace_back(p.path, entry_id_text(p.entry));
  ASSERT_TRUE(vault
                  .scan_paths([&](std::string_view path, std::string_view entry) {
                    scanned.emplace_back(path, entry);
                  })
                  .has_value());
  // The scan runs in table order, so it is sorted before being compared with the sorted listing.
  std::sort(scanned.begin(), scanned.end());
  EXPECT_EQ(scanned, listed);
  // An empty prefix matches all five paths, while "a/" matches only the two under that directory,
  // not "a" or "ab".
  EXPECT_EQ(vault.paths_under("").value().size(), 5u);
  EXPECT_EQ(vault.paths_under("a/").value().size(), 2u);
  // A prefix with an embedded NUL is refused rather than cut short at the NUL.
  auto nul = vault.paths_under(std::string_view("a\0b", 3));
  ASSERT_FALSE(nul.has_value());
  EXPECT_EQ(nul.error().display(), "malformed: path contains NUL");
}

TEST_F(ReaderTest, ReadEntryContentByIdOrPath) {
  BlobHash old_blob = v.blob("old"), new_blob = v.blob("new content");
  const std::string composed = "n\xc3\xa9.md";
  // Entry 1 first points at the old blob; the second state moves it to the new one.
  v.state({v.fact("core/blob-ref", eid(1), blob_ref(old_blob, 3)),
           v.fact("core/path", eid(1), path_body(composed))});
  // Entry 2 has a mime type but no blob, and entry 3's blob hash was never stored in the blob
  // store.
  v.state({v.fact("core/blob-ref", eid(1), blob_ref(new_blob, 11)),
           v.fact("core/mime", eid(2), R"({"mime_type":"text/plain"})"),
           v.fact("core/path", eid(3), R"({"path":"bad.md","linked":true})"),
           v.fact("core/blob-ref", eid(3), blob_ref(blobstore::blake3_of("gone"), 4))});
  auto vault = open();
  // The current blob is read whether the reference is an entry id, the composed path or the
  // decomposed path.
  EXPECT_EQ(vault.read_entry_content(eid(1)).value(), "new content");
  EXPECT_EQ(vault.read_entry_content(composed).value(), "new content");
  EXPECT_EQ(vault.read_entry_content("ne\xcc\x81.md").value(), "new content");

  struct Case {
    std::string reference;
    std::string message;
  };
  const std::string gone = blobstore::hash_to_hex(blobstore::blake3_of("gone"));
  // Each reference with the exact error it must give: unknown id, unknown path, empty path, NUL in
  // the path, entry without a blob, and a blob missing from the store.
  const Case cases[] = {
      {eid(9), "not found: entry " + eid(9)},
      {"missing.md", "not found: path missing.md"},
      {"", "malformed: empty path"},
      {std::string("a\0", 2), "malformed: path contains NUL"},
      {eid(2), "not found: no content blob for entry " + eid(2)},
      {"bad.md", "integrity error: blob " + gone + " referenced by entry " + eid(3) +
                     " is missing from the cella"},
  };
  for (const auto& c : cases) {
    auto content = vault.read_entry_content(c.reference);
    ASSERT_FALSE(content.has_value()) << c.reference;
    EXPECT_EQ(content.error().display(), c.message);
  }

  // A damaged content blob.
  ASSERT_TRUE(v.writer()
                  .write_deposit_file(blobstore::hash_to_hex(new_blob), "bytes", "new contenT")
                  .has_value());
  // The stored bytes no longer match their hash, so the read fails and the message names the blob.
  auto damaged = vault.read_entry_content(eid(1));
  ASSERT_FALSE(damaged.has_value());
  EXPECT_EQ(damaged.error().display(), "integrity error: blob " + blobstore::hash_to_hex(new_blob));
  // A junk meta file for the same blob is reported as a substrate error instead.
  ASSERT_TRUE(
      v.writer().write_deposit_file(blobstore::hash_to_hex(new_blob), "meta", "junk").has_value());
  damaged = vault.read_entry_content(eid(1));
  ASSERT_FALSE(damaged.has_value());
  EXPECT_EQ(damaged.error().display(), "substrate error: malformed meta file in cella");
}

}  // namespace
}  // namespace vault
