#include "kiv/src/entry_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kiv/src/text_arena.h"

namespace kiv {
namespace {

// Many keys through several growths of the lookup array: every key is found with its value,
// references taken early still point at their values, absent keys are not found, and
// iteration follows insertion.
TEST(EntryTable, GrowsWithoutMovingValues) {
  TextArena texts;
  EntryTable<int> table;
  std::vector<std::string_view> keys;
  for (int i = 0; i < 5000; ++i) keys.push_back(texts.store("key-" + std::to_string(i * 7)));
  int& first = table[keys[0]];
  first = -1;
  for (int i = 1; i < 5000; ++i) {
    auto [it, fresh] = table.try_emplace(keys[i], i);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(it->second, i);
  }
  EXPECT_EQ(&first, &table.find(keys[0])->second);
  EXPECT_EQ(first, -1);
  ASSERT_EQ(table.size(), 5000u);
  for (int i = 1; i < 5000; ++i) ASSERT_EQ(table.find(keys[i])->second, i) << keys[i];
  EXPECT_EQ(table.find("key-1"), table.end());  // 1 is not a multiple of 7
  EXPECT_FALSE(table.contains(""));
  int at = 0;
  for (const auto& [key, value] : table) ASSERT_EQ(key, keys[at++]);

  auto [again, fresh] = table.try_emplace(keys[3], 99);
  EXPECT_FALSE(fresh);
  EXPECT_EQ(again->second, 3);
  table.insert_or_assign(keys[3], 42);
  EXPECT_EQ(table.find(keys[3])->second, 42);
  EXPECT_EQ(table.size(), 5000u);
}

TEST(EntryTable, SetAndArenaKeepTheirTexts) {
  TextArena texts;
  EntryTextSet set;
  std::string scratch = "0190a000-0000-7000-8000-000000000001";
  std::string_view kept = texts.store(scratch);
  scratch.assign(scratch.size(), 'x');  // the arena's copy is its own
  EXPECT_TRUE(set.insert(kept));
  EXPECT_FALSE(set.insert(kept));
  EXPECT_TRUE(set.contains("0190a000-0000-7000-8000-000000000001"));
  EXPECT_FALSE(set.contains(scratch));
  // A text larger than a chunk, and texts after it, keep their bytes; a moved arena keeps them.
  std::string big(1 << 17, 'b');
  std::string_view big_view = texts.store(big);
  std::string_view after = texts.store("after");
  TextArena moved = std::move(texts);
  EXPECT_EQ(big_view, big);
  EXPECT_EQ(after, "after");
  EXPECT_EQ(kept, "0190a000-0000-7000-8000-000000000001");
  EXPECT_EQ(moved.store("").size(), 0u);
}

}  // namespace
}  // namespace kiv
