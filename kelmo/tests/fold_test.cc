/*
 * Checks the embedded case-fold table: its pair count and byte size, sample folds, and code points
 * that map to themselves. It also checks the messages FoldTable::load gives for a short header, a
 * wrong magic, an unsupported version and a truncated body.
 */
#include "kelmo/src/fold.h"

#include <gtest/gtest.h>

#include "kelmo/src/embedded.h"
#include "kelmo/tests/test_util.h"

namespace kelmo {
namespace {

TEST(FoldTable, EmbeddedPairs) {
  const FoldTable& f = embedded_fold();
  EXPECT_EQ(f.size(), 1512u);
  EXPECT_EQ(embedded_fold_bin().size(), 12108u);
  EXPECT_EQ(f.fold(U'A'), U'a');
  EXPECT_EQ(f.fold(0xB5), 0x3BCu);
  EXPECT_EQ(f.fold(0x17F), U's');
  EXPECT_EQ(f.fold(0x3C2), 0x3C3u);
  // Cherokee folds towards the capitals, the reverse of Latin and Cyrillic.
  EXPECT_EQ(f.fold(0x13F8), 0x13F0u);  // Cherokee small letters fold to capitals
  EXPECT_EQ(f.fold(0xAB70), 0x13A0u);
  EXPECT_EQ(f.fold(U'a'), U'a');
  EXPECT_EQ(f.fold(0x4E00), 0x4E00u);
  EXPECT_EQ(f.fold(U'Ё'), U'ё');
}

TEST(FoldTable, ValidationFailures) {
  const std::string good(embedded_fold_bin());
  auto failure = [](const std::string& bytes) {
    auto r = FoldTable::load(bytes);
    return r ? std::string("ok") : r.error().message;
  };
  EXPECT_EQ(failure(good), "ok");
  EXPECT_EQ(failure(good.substr(0, 11)), "fold table: bad magic or truncated header");
  // Replacing the first four bytes changes only the magic.
  EXPECT_EQ(failure("KLMX" + good.substr(4)), "fold table: bad magic or truncated header");
  std::string version = good;
  testing::put32(version, 4, 7);
  EXPECT_EQ(failure(version), "fold table: unsupported version");
  // Dropping the last byte must be caught, so load checks the body against its full expected
  // length.
  EXPECT_EQ(failure(good.substr(0, good.size() - 1)), "fold table: truncated body");
}

}  // namespace
}  // namespace kelmo
