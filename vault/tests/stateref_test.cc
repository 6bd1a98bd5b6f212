/*
 * Tests how text becomes a state reference and how that reference is resolved to a state hash.
 * parse_stateref turns "current", relative "~n", full hashes, hex prefixes and ISO-8601 instants
 * into StateRef variants, or fails with an exact message. parse_instant accepts a narrow ISO
 * subset and clamps out-of-range dates. ResolveTest builds a three-state chain with VaultFixture
 * and checks resolution, not-found errors and historical views. A separate test writes deposits
 * under chosen names to force an ambiguous prefix.
 */
#include "vault/src/stateref.h"

#include <gtest/gtest.h>

#include "blobstore/src/meta.h"
#include "vault/src/historical_view.h"
#include "vault/src/instant.h"
#include "vault/tests/vault_fixture.h"

namespace vault {
namespace {

using testing::eid;
using testing::VaultFixture;

// A bare "~" means one step back, the same as "~1". A "+" sign is allowed, and the relative count
// goes up to the largest 64-bit unsigned value. Exactly 64 hex digits give a full hash, while 8 to
// 63 digits give a prefix.
TEST(ParseStateref, RecognisesEachForm) {
  const std::string full(64, 'e');
  EXPECT_EQ(parse_stateref("current").value(), StateRef(StateRefCurrent{}));
  EXPECT_EQ(parse_stateref("~").value(), StateRef(StateRefRelative{1}));
  EXPECT_EQ(parse_stateref("~1").value(), StateRef(StateRefRelative{1}));
  EXPECT_EQ(parse_stateref("~0").value(), StateRef(StateRefRelative{0}));
  EXPECT_EQ(parse_stateref("~+0").value(), StateRef(StateRefRelative{0}));
  EXPECT_EQ(parse_stateref("~18446744073709551615").value(),
            StateRef(StateRefRelative{18446744073709551615u}));
  EXPECT_EQ(parse_stateref(full).value(),
            StateRef(StateRefFullHash{blobstore::parse_hash(full).value()}));
  EXPECT_EQ(parse_stateref("deadbeef").value(), StateRef(StateRefPrefix{"deadbeef"}));
  EXPECT_EQ(parse_stateref(std::string(63, '0')).value(),
            StateRef(StateRefPrefix{std::string(63, '0')}));
  // The instant is nanoseconds since the Unix epoch: 1704067200 seconds times 10^9.
  EXPECT_EQ(parse_stateref("2024-01-01").value(), StateRef(StateRefInstant{1704067200'000000000}));
}

// Each form of bad input has its own message prefix, and the original text is echoed. "Current"
// shows that keywords are case-sensitive. "~18446744073709551616" is one past the 64-bit maximum,
// so it is rejected as a bad relative value rather than allowed to wrap.
TEST(ParseStateref, RejectsWithExactMessages) {
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"", "malformed: not a stateref: "},
      {"Current", "malformed: not a stateref: Current"},
      {"head", "malformed: not a stateref: head"},
      {"~x", "malformed: bad relative stateref: ~x"},
      {"~-1", "malformed: bad relative stateref: ~-1"},
      {"~+", "malformed: bad relative stateref: ~+"},
      {"~-", "malformed: bad relative stateref: ~-"},
      {"~++1", "malformed: bad relative stateref: ~++1"},
      {"~18446744073709551616", "malformed: bad relative stateref: ~18446744073709551616"},
      {"~99999999999999999999", "malformed: bad relative stateref: ~99999999999999999999"},
      {"abc123",
       "malformed: hash prefix must be 8..=63 hex digits (or 64 for a full hash): abc123"},
      {std::string(65, 'a'),
       "malformed: hash prefix must be 8..=63 hex digits (or 64 for a full hash): " +
           std::string(65, 'a')},
      {"2024-13-01", "malformed: not an ISO-8601 date or date-time: 2024-13-01"},
      {"2024-01-01T25:00", "malformed: not an ISO-8601 date or date-time: 2024-01-01T25:00"},
      {"2024-01-01T10", "malformed: not an ISO-8601 date or date-time: 2024-01-01T10"},
      {"2024-01-01T10:00+5", "malformed: not an ISO-8601 date or date-time: 2024-01-01T10:00+5"},
  };
  for (const auto& c : cases) {
    auto ref = parse_stateref(c.text);
    // The check is ASSERT rather than EXPECT because calling error() on an accepted value would be
    // invalid.
    ASSERT_FALSE(ref.has_value()) << c.text;
    EXPECT_EQ(ref.error().display(), c.message);
  }
}

// Months and days may have one digit, and the year may carry a leading "+". Offsets can be
// "+hh:mm", "+hhmm" or "+hh". Fractions can have up to nine digits.
TEST(ParseInstant, ReadsTheIsoSubset) {
  constexpr std::int64_t kDay = 86400'000000000;
  constexpr std::int64_t k2024 = 1704067200'000000000;  // 2024-01-01T00:00:00Z
  struct Case {
    const char* text;
    std::int64_t ns;
  };
  // Out-of-range days roll forward: Jan has 31 days and Feb 2024 has 29, so Mar 1 is k2024 + 60
  // days, and "Feb 30" lands on the same day. Second 60 rolls into the next day. Instants outside
  // int64 nanoseconds clamp to the minimum or maximum, with .145224192 on 1677-09-21 as the
  // boundary.
  const Case cases[] = {
      {"2024-01-01", k2024},
      {"2024-1-1", k2024},
      {"+2024-01-01", k2024},
      {"2024-01-01Z", k2024},
      {"2024-01-01T00:00:00+01:00", k2024 - 3600'000000000},
      {"2024-01-01T00:00+0100", k2024 - 3600'000000000},
      {"2024-01-01T00:00-01", k2024 + 3600'000000000},
      {"2024-01-01-01", k2024 + 3600'000000000},  // a date with a zone offset
      {"2024-01-01T10:00+05:00", k2024 + 5 * 3600'000000000LL},
      {"2024-01-01T12:00:00.5Z", k2024 + 12 * 3600'000000000LL + 500000000},
      {"2024-01-01T12:00:00.500000000Z", k2024 + 12 * 3600'000000000LL + 500000000},
      {"2024-01-01T00:00:00.000000001", k2024 + 1},
      {"2024-02-30", k2024 + 60 * kDay},
      {"2024-03-01", k2024 + 60 * kDay},
      {"2024-01-01T23:59:60", k2024 + kDay},
      {"1970-01-01", 0},
      {"1969-12-31T23:59:59", -1'000000000},
      {"1900-01-01", -2208988800'000000000},
      {"0000-03-01", std::numeric_limits<std::int64_t>::min()},
      {"1677-09-21T00:12:43.145224193", std::numeric_limits<std::int64_t>::min() + 1},
      {"1677-09-21T00:12:43.145224191", std::numeric_limits<std::int64_t>::min()},
      {"1000-01-01", std::numeric_limits<std::int64_t>::min()},
      {"99999-01-01", std::numeric_limits<std::int64_t>::max()},
  };
  for (const auto& c : cases) {
    auto ns = parse_instant(c.text);
    ASSERT_TRUE(ns.has_value()) << c.text;
    EXPECT_EQ(*ns, c.ns) << c.text;
  }
  // Rejections include ten fraction digits, an empty fraction, month or day out of range, hour 24,
  // minute 60 and second 61. A lowercase "t" or "z", an offset of 24 hours or 60 minutes, or a
  // one-digit offset minute also fail. So do a negative year, a space separator, full-width digits
  // and empty text.
  const char* bad[] = {
      "2024-01-01T12:00:00.1234567891Z",
      "2024-01-01T12:00:00.Z",
      "2024-00-01",
      "2024-01-32",
      "2024-01-00",
      "2024-01",
      "2024-01-01T24:00",
      "2024-01-01T10:60",
      "2024-01-01T10:00:61",
      "2024-01-01t10:00",
      "2024-01-01T10:00+24",
      "2024-01-01T10:00+05:60",
      "2024-01-01T10:00+05:0",
      "2024-01-01T10:00:00:00",
      "2024-01-01T",
      "-2024-01-01",
      "2024-01-01 10:00",
      "2024-01-01T10:00z",
      "2024-01-01T10:00Z+01",
      "２０２４-01-01",
      "",
      "2024--01",
      "2024-01-01T10:00+",
      "2024-01-01T:00",
      "9999999-01-01",  // the hyphen at position 10 is read as a zone offset
  };
  for (const char* text : bad) {
    auto ns = parse_instant(text);
    ASSERT_FALSE(ns.has_value()) << text;
    EXPECT_EQ(ns.error().display(),
              std::string("malformed: not an ISO-8601 date or date-time: ") + text);
  }
}

// Each test gets a fresh temporary vault whose chain is s1 ← s2 ← s3, with s3 as head.
class ResolveTest : public ::testing::Test {
 protected:
  // Three states on 2023-12-31, 2024-01-01T00:00Z and 2024-01-02; the middle one replaces the
  // content of entry 1.
  void SetUp() override {
    old_blob = v.blob("old");
    new_blob = v.blob("new");
    // 1703980800 s is exactly one day before 2024-01-01T00:00Z.
    s1 = v.state({v.fact("core/blob-ref", eid(1),
                         R"({"blob":")" + blobstore::hash_to_hex(old_blob) + R"(","size":3})"),
                  v.fact("core/path", eid(1), R"({"path":"a.md","linked":true})")},
                 1703980800'000000000);
    s2 = v.state({v.fact("core/blob-ref", eid(1),
                         R"({"blob":")" + blobstore::hash_to_hex(new_blob) + R"(","size":3})")},
                 1704067200'000000000);
    s3 = v.state({v.fact("kiv/jot", eid(2))}, 1704153600'000000000);
    // The vault is opened only after all three states are written and the head is moved, so it
    // sees s3 as current. The member is an optional so the fixture can exist before this point.
    vault.emplace(open_vault(v.root()).value());
  }
  std::expected<BlobHash, VaultError> resolve(std::string_view text) {
    return resolve_stateref(*vault, text);
  }

  VaultFixture v;
  BlobHash old_blob, new_blob, s1, s2, s3;
  std::optional<Vault> vault;
};

// "2024-01-01" equals s2's creation instant, and the at-or-before rule picks s2. The "+01:00" form
// is one hour earlier, so it falls back to s1. A date after every state picks the newest state,
// s3.
TEST_F(ResolveTest, ResolvesEachVariant) {
  EXPECT_EQ(resolve("current").value(), s3);
  EXPECT_EQ(resolve("~0").value(), s3);
  EXPECT_EQ(resolve("~+0").value(), s3);
  EXPECT_EQ(resolve("~").value(), s2);
  EXPECT_EQ(resolve("~1").value(), s2);
  EXPECT_EQ(resolve("~2").value(), s1);
  EXPECT_EQ(resolve(blobstore::hash_to_hex(s1)).value(), s1);
  EXPECT_EQ(resolve(blobstore::hash_to_hex(s2).substr(0, 12)).value(), s2);
  EXPECT_EQ(resolve("2024-01-01").value(), s2);
  EXPECT_EQ(resolve("2024-01-01T00:00:00+01:00").value(), s1);
  EXPECT_EQ(resolve("2030-01-01").value(), s3);
}

// "~3" fails because s3 has only two predecessors.
TEST_F(ResolveTest, ReportsUnresolvableReferences) {
  const std::string fact_hash = blobstore::hash_to_hex(v.fact("kiv/jot", eid(2)));
  const std::string absent = blobstore::hash_to_hex(blobstore::blake3_of("absent"));
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"~3", "not found: chain has no 3 predecessors"},
      {"~18446744073709551615", "not found: chain has no 18446744073709551615 predecessors"},
      {fact_hash, "not found: state " + fact_hash},
      {absent, "not found: state " + absent},
      {"2023-01-01", "not found: no state at or before 2023-01-01"},
      {"Current", "malformed: not a stateref: Current"},
  };
  for (const auto& c : cases) {
    auto hash = resolve(c.text);
    ASSERT_FALSE(hash.has_value()) << c.text;
    EXPECT_EQ(hash.error().display(), c.message);
  }
  // A prefix that no state of the chain has (every hex digit but one is a candidate start).
  std::string unused;
  // Three state hashes can start with at most three of the sixteen hex digits, so at least one
  // digit is left. An eight-digit run of that digit is a prefix no state matches.
  for (char c : std::string("0123456789abcdef")) {
    bool used = false;
    for (const auto& s : {s1, s2, s3}) used = used || blobstore::hash_to_hex(s)[0] == c;
    if (!used) unused = std::string(8, c);
  }
  ASSERT_FALSE(unused.empty());
  auto none = resolve(unused);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().display(), "not found: no state matches prefix " + unused);
}

TEST(ResolveStateref, AmbiguousPrefixListsMatchesNewestFirst) {
  // Two states whose names share eight digits need a hash collision, so the deposits are stored
  // under chosen names and read without verification.
  VaultFixture v;
  // The first two names share the eight-digit prefix "deadbeef". The third differs in its eighth
  // digit, so "deadbee0" matches it alone.
  const std::string first = "deadbeef" + std::string(55, '0') + "1";
  const std::string second = "deadbeef" + std::string(55, '0') + "2";
  const std::string third = "deadbee0" + std::string(55, '0') + "3";
  // Writes the bytes and meta deposit files of a state directly under `name`, linked to `previous`
  // when it is given.
  auto put_state = [&](const std::string& name, const std::optional<std::string>& previous) {
    std::optional<BlobHash> prev;
    if (previous) prev = blobstore::parse_hash(*previous).value();
    std::string bytes = ingest::state_blob_json(prev, {}, 1);
    ASSERT_TRUE(v.writer().write_deposit_file(name, "bytes", bytes).has_value());
    ASSERT_TRUE(
        v.writer().write_deposit_file(name, "meta", blobstore::format_meta(bytes)).has_value());
  };
  put_state(first, std::nullopt);
  put_state(second, first);
  put_state(third, second);
  // Moving the head to the third state makes the chain third → second → first.
  ASSERT_TRUE(v.writer().write_head_raw(third).has_value());
  BlobStore store(v.root() + "/cella", false);
  auto ambiguous = resolve_stateref(store, "deadbeef");
  ASSERT_FALSE(ambiguous.has_value());
  // Matches are listed newest first, so the second state comes before the first.
  EXPECT_EQ(ambiguous.error().display(),
            "ambiguous prefix deadbeef: matches " + second + " " + first);
  EXPECT_EQ(blobstore::hash_to_hex(resolve_stateref(store, "deadbee0").value()), third);
  // A full 64-digit name resolves even when a shorter prefix of it is ambiguous.
  EXPECT_EQ(blobstore::hash_to_hex(
                resolve_stateref(store, "deadbeef" + std::string(55, '0') + "1").value()),
            first);
}

// A view at s1 reads "a.md" as the old blob, while the vault itself reads the replacement. The
// kiv/jot fact from s3 does not exist yet at s1.
TEST_F(ResolveTest, HistoricalViewShowsThePastContent) {
  auto view = open_historical_view(*vault, s1);
  ASSERT_TRUE(view.has_value()) << view.error().display();
  EXPECT_EQ(view->state(), s1);
  EXPECT_EQ(view->read_entry_content("a.md").value(), "old");
  EXPECT_EQ(vault->read_entry_content("a.md").value(), "new");
  EXPECT_TRUE(view->facts_of_kind("kiv/jot").value().empty());
  EXPECT_EQ(view->latest_facts_of_kind("core/blob-ref").value().size(), 1u);
  EXPECT_EQ(view->paths_under(std::nullopt).value().size(), 1u);

  auto current = open_historical_view(*vault, resolve("current").value());
  ASSERT_TRUE(current.has_value());
  // An entry can be read by its id as well as by its path.
  EXPECT_EQ(current->read_entry_content(eid(1)).value(), "new");
  EXPECT_EQ(current->facts_of_kind("kiv/jot").value().size(), 1u);

  // Opening a view at a hash with no stored state fails with the same not-found message used by
  // resolution.
  auto missing = open_historical_view(*vault, blobstore::blake3_of("absent"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().display(),
            "not found: state " + blobstore::hash_to_hex(blobstore::blake3_of("absent")));
}

}  // namespace
}  // namespace vault
