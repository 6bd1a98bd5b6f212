#include "brask/src/eval/contexts.h"

#include <gtest/gtest.h>

#include <vector>

namespace brask::exec_detail {
namespace {

// Items whose hashes collide (every third one shares a hash) are still found, each at its own
// position, across the growths of the table; an item never inserted is not found.
TEST(HashSlots, FindsEveryItemDespiteCollidingHashes) {
  std::vector<int> items;
  HashSlots slots;
  for (int i = 0; i < 1000; ++i) {
    slots.insert(static_cast<size_t>(i % 3), items.size());
    items.push_back(i);
  }
  for (int i = 0; i < 1000; ++i) {
    auto found =
        slots.find(static_cast<size_t>(i % 3), [&](size_t pos) { return items[pos] == i; });
    ASSERT_TRUE(found.has_value()) << i;
    EXPECT_EQ(*found, static_cast<size_t>(i));
  }
  EXPECT_FALSE(slots.find(1, [&](size_t pos) { return items[pos] == 1000; }).has_value());
  EXPECT_FALSE(HashSlots().find(0, [](size_t) { return true; }).has_value());
}

PathState state(NodeId node, NodeId from, std::string_view label) {
  PathState st;
  st.node = node;
  st.arrived.push_back(ArrivedEdge{from, label, node});
  return st;
}

// States with the same node merge into the first, which gathers each edge once and in order,
// also past the length where its edges are indexed instead of searched.
TEST(StateMerger, FirstStateGathersEachEdgeOnce) {
  std::vector<PathState> in;
  for (NodeId from = 100; from < 140; ++from) {
    in.push_back(state(1, from, "a"));
    in.push_back(state(2, from % 5, "b"));
    in.push_back(state(1, from, "a"));
  }
  std::vector<PathState> out = dedup_states(std::move(in));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].node, 1u);
  ASSERT_EQ(out[0].arrived.size(), 40u);
  for (NodeId i = 0; i < 40; ++i) EXPECT_EQ(out[0].arrived[i].source, 100 + i);
  EXPECT_EQ(out[1].node, 2u);
  ASSERT_EQ(out[1].arrived.size(), 5u);
  for (NodeId i = 0; i < 5; ++i) EXPECT_EQ(out[1].arrived[i].source, i);
}

}  // namespace
}  // namespace brask::exec_detail
