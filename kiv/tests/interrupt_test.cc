// Stopping a call at every safe point: opening (the index catch-up), loading, building,
// historical views and evaluation. After any stop, nothing half-done survives: the index is
// consistent, no read transaction is left open, and the next call (on the same handle, or a
// fresh one) gives the uninterrupted result.

#include "base/src/interrupt.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kiv/src/handle.h"
#include "vault/tests/vault_fixture.h"

namespace kiv {
namespace {

using vault::testing::eid;

int asks = 0;
int stop_at = 0;
bool stop_at_nth_ask() { return ++asks == stop_at; }

// Runs `work` with an interrupt check asked at every poll that stops on the n-th ask. True
// when it stopped.
template <class F>
bool stopped_at(int n, F&& work) {
  asks = 0;
  stop_at = n;
  base::InterruptScope scope(&stop_at_nth_ask, 1);
  try {
    work();
  } catch (const base::Interrupted&) {
    return true;
  }
  return false;
}

const brask::Instant kNow{1'800'000'000, 0, false, 0};

// Names of the result nodes, or the failure message.
std::vector<std::string> names(const std::expected<QueryOutcome, CallFailure>& r) {
  if (!r) return {"failed: " + r.error().message};
  return r->nodes;
}

class InterruptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& v = vault_;
    v.state({v.fact("kiv/vault", eid(0), R"({"protocol":"0.5"})")});
    for (unsigned k = 1; k <= 3; ++k) {
      std::vector<vault::BlobHash> facts;
      for (unsigned j = 0; j < 2; ++j) {
        unsigned n = k * 10 + j;
        std::string name = "p" + std::to_string(n);
        facts.push_back(v.fact("kiv/profile", eid(n), R"({"name":")" + name + R"("})"));
        facts.push_back(
            v.fact("core/path", eid(n), R"({"path":"profiles/)" + name + R"(","linked":true})"));
      }
      v.state(facts);
    }
    config_ = (v.path() / "config.toml").string();
    std::ofstream(config_) << "vault = \"" << v.root() << "\"\n";
  }

  void remove_index() { std::filesystem::remove(vault_.path() / "index.db"); }

  // What the index holds, row by row.
  std::vector<std::string> index_rows() {
    auto db = vault_.index();
    std::vector<std::string> rows;
    for (const char* sql : {"SELECT entry_id || kind || body || state_ns FROM facts ORDER BY seq",
                            "SELECT path || entry_id FROM paths ORDER BY path",
                            "SELECT head_hash || fact_count FROM vault_state"}) {
      auto stmt = db.prepare(sql).value();
      while (stmt.step().value()) rows.emplace_back(stmt.column_text(0));
    }
    return rows;
  }

  // True when no other connection holds a lock on the index.
  bool index_unlocked() {
    auto db = vault_.index();
    if (!db.exec("BEGIN EXCLUSIVE")) return false;
    return db.exec("COMMIT").has_value();
  }

  std::vector<std::string> uninterrupted(const std::optional<std::string>& at) {
    auto handle = VaultHandle::open(config_);
    EXPECT_TRUE(handle);
    return names((*handle)->query("/*", at, std::nullopt));
  }

  vault::testing::VaultFixture vault_;
  std::string config_;
};

TEST_F(InterruptTest, EveryStopOfTheIndexCatchUpLeavesItConsistent) {
  const auto now = uninterrupted(std::nullopt);
  const auto expected_rows = index_rows();
  ASSERT_EQ(now.size(), 6u);
  int stops = 0;
  for (int n = 1;; ++n) {
    remove_index();
    if (!stopped_at(n, [&] { ASSERT_TRUE(VaultHandle::open(config_)); })) break;
    ++stops;
    ASSERT_TRUE(index_unlocked()) << "stop " << n;
    // Whatever states were applied stay; the next open applies the rest.
    EXPECT_EQ(uninterrupted(std::nullopt), now) << "stop " << n;
    EXPECT_EQ(index_rows(), expected_rows) << "stop " << n;
  }
  EXPECT_GE(stops, 12);  // the states walked and the facts applied
}

TEST_F(InterruptTest, EveryStopOfACallLeavesTheHandleUsable) {
  const auto now = uninterrupted(std::nullopt), past = uninterrupted("~2");
  const auto all = [&] {
    auto handle = VaultHandle::open(config_);
    EXPECT_TRUE(handle);
    return names((*handle)->query("//*", std::nullopt, std::nullopt));
  }();
  ASSERT_EQ(past.size(), 2u);
  int stops = 0;
  for (int n = 1;; ++n) {
    auto opened = VaultHandle::open(config_);
    ASSERT_TRUE(opened);
    VaultHandle& handle = **opened;
    // Stops fall into the load and build of the head's arbor, the view of a past state, its
    // load and build, evaluation and the listing of states.
    const bool stopped = stopped_at(n, [&] {
      EXPECT_EQ(names(handle.query("//*", std::nullopt, std::nullopt)), all);
      EXPECT_EQ(names(handle.query("/*", "~2", std::nullopt)), past);
      auto states = handle.states(std::nullopt);
      ASSERT_TRUE(states);
      EXPECT_EQ(states->size(), 4u);
    });
    ASSERT_TRUE(index_unlocked()) << "stop " << n;
    EXPECT_EQ(names(handle.query("//*", std::nullopt, std::nullopt)), all) << "stop " << n;
    EXPECT_EQ(names(handle.query("/*", "~2", std::nullopt)), past) << "stop " << n;
    EXPECT_EQ(handle.arbors_built(), 2u) << "stop " << n;
    if (!stopped) break;
    ++stops;
  }
  EXPECT_GE(stops, 50);
}

// A vault large enough that a call does its work on several threads: the load decodes beside
// its reading, and the build makes indexes, numbers, names and edges beside the main thread.
// A stop anywhere in such a call waits for those threads and drops what they made; the next
// call gives the whole result.
TEST(InterruptLargeTest, StopsWhileWorkRunsBesideLeaveTheNextCallWhole) {
  vault::testing::VaultFixture v;
  constexpr int kJots = 8200;
  std::vector<vault::BlobHash> facts{
      v.fact("kiv/vault", eid(0), R"({"protocol":"0.5"})"),
      v.fact("kiv/profile", eid(1), R"({"name":"p"})"),
      v.fact("core/path", eid(1), R"({"path":"profiles/p","linked":true})")};
  for (int i = 1; i <= kJots; ++i) {
    const std::string e = eid(i + 1), n = std::to_string(i);
    facts.push_back(v.fact("kiv/id", e, R"({"profile":"p","id":)" + n + R"(,"ext":"md"})"));
    facts.push_back(v.fact("core/path", e, R"({"path":"jots/p/)" + n + R"(.md","linked":true})"));
    facts.push_back(v.fact(
        "jot/index", e,
        R"({"jots_version":"1","tags":["t)" + std::to_string(i % 7) + R"("],"categories":["c::)" +
            std::to_string(i % 5) +
            R"("],"references":[],"unresolved_references":[],"file_references":[],)"
            R"("cross_file_references":[],"resources":[],"inter_jot_resources":[],"urls":[],)"
            R"("bookmarks":[],"todos":[{"raw":"do","description":"do","importance":1,)"
            R"("done":false}],"diagnostics_count":0})"));
  }
  v.state(facts);
  const std::string config = (v.path() / "config.toml").string();
  std::ofstream(config) << "vault = \"" << v.root() << "\"\n";
  // Each call opens a handle of its own, so that each loads and builds.
  const auto todos = [&] {
    auto handle = VaultHandle::open(config);
    if (!handle) return std::vector<std::string>{"failed: " + handle.error().message};
    return names((*handle)->query("//*<open>", std::nullopt, std::nullopt));
  };
  ASSERT_EQ(todos().size(), static_cast<size_t>(kJots));
  // The polls of one call, counted with a check that never stops.
  int polls = 0;
  {
    asks = 0;
    stop_at = -1;
    base::InterruptScope scope(&stop_at_nth_ask, 1);
    (void)todos();
    polls = asks;
  }
  ASSERT_GT(polls, 2 * kJots);
  int stops = 0;
  for (int k = 1; k <= 24; ++k) {
    const int n = polls * k / 25;
    if (stopped_at(n, [&] { (void)todos(); })) ++stops;
    EXPECT_EQ(todos().size(), static_cast<size_t>(kJots)) << "stop " << n;
  }
  EXPECT_EQ(stops, 24);
}

TEST(InterruptScopeTest, ChecksOncePerPeriodAndOnlyInsideAScope) {
  asks = 0;
  stop_at = -1;
  for (int i = 0; i < 1000; ++i) base::poll_interrupt();
  EXPECT_EQ(asks, 0);
  {
    base::InterruptScope outer(&stop_at_nth_ask);
    for (int i = 0; i < 640; ++i) base::poll_interrupt();
    EXPECT_EQ(asks, 10);
    {
      base::InterruptScope inner(&stop_at_nth_ask, 1);
      for (int i = 0; i < 5; ++i) base::poll_interrupt();
      EXPECT_EQ(asks, 15);
    }
  }
  for (int i = 0; i < 1000; ++i) base::poll_interrupt();
  EXPECT_EQ(asks, 15);
}

}  // namespace
}  // namespace kiv
