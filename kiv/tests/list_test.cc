#include "kiv/src/list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "kiv/src/text_arena.h"

namespace kiv {
namespace {

// Lists made while an arena is installed are carved from it; lists made without one come from
// the heap. Either kind may grow, move into the other and be dropped after the scope has ended
// (under the address sanitizer, a heap free of arena room or a leak of heap room shows).
TEST(ListTest, ListsComeFromTheInstalledArenaAndOutliveTheScope) {
  TextArena arena;
  List<std::string> from_heap{"a", "b"};
  List<std::string> carved;
  {
    ListArenaScope scope(arena);
    carved.assign({"c", "d", "e"});
    {
      TextArena inner;
      ListArenaScope nested(inner);
      List<int> other{1, 2};
      EXPECT_GT(inner.capacity(), 0u);
      arena.absorb(std::move(inner));
    }
    List<int> again{3};
    EXPECT_EQ(again.size(), 1u);
  }
  const size_t held = arena.capacity();
  EXPECT_GT(held, 0u);
  // Grown without a scope: the new room comes from the heap, the arena is left alone.
  for (int i = 0; i < 1000; ++i) carved.push_back(std::to_string(i));
  EXPECT_EQ(arena.capacity(), held);
  from_heap = std::move(carved);
  EXPECT_EQ(from_heap.size(), 1003u);
  EXPECT_EQ(from_heap[2], "e");
  List<std::string> copy = from_heap;
  EXPECT_EQ(copy.back(), "999");
}

// Room handed out for lists is aligned, also after texts of odd lengths, and large blocks get a
// chunk of their own; texts stay where they were put.
TEST(ListTest, ArenaRoomIsAlignedAndTextsStay) {
  TextArena arena;
  std::string_view first = arena.store("xyz");
  for (size_t bytes : {1, 7, 24, 100, 20000, 70000, 3}) {
    void* at = arena.allocate(bytes, 16);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(at) % 16, 0u) << bytes;
    std::memset(at, 0xab, bytes);
    arena.store("odd");
  }
  EXPECT_EQ(first, "xyz");
}

}  // namespace
}  // namespace kiv
