// Each tailored locale against the order of the reference collator, recorded by the generator:
// the word lists under agreement/ hold words in the reference order (equal words share a line)
// and the number of word pairs the generator's measurement found in agreement.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kelmo/src/collator.h"
#include "kelmo/src/ordered.h"
#include "kelmo/src/registry.h"
#include "kelmo/src/weighted.h"
#include "kelmo/tests/test_util.h"

namespace kelmo {
namespace {

namespace fs = std::filesystem;

fs::path agreement_dir() {
  if (const char* root = std::getenv("KIV_SOURCE_DIR"))
    return fs::path(root) / "kelmo/tests/agreement";
  return fs::exists("agreement") ? fs::path("agreement") : fs::path("kelmo/tests/agreement");
}

struct WordList {
  std::string tag;
  uint64_t agree = 0, total = 0;
  std::vector<std::pair<std::string, size_t>> words;  // word, rank in the reference order
};

WordList read_list(const fs::path& path) {
  WordList list;
  std::ifstream in(path);
  std::string line;
  size_t rank = 0;
  while (std::getline(in, line)) {
    if (line.rfind("# locale ", 0) == 0) {
      list.tag = line.substr(9);
    } else if (line.rfind("# agreement ", 0) == 0) {
      std::istringstream(line.substr(12)) >> list.agree >> list.total;
    } else if (!line.empty() && line[0] != '#') {
      std::istringstream words(line);
      std::string w;
      while (words >> w) list.words.emplace_back(w, rank);
      ++rank;
    }
  }
  return list;
}

TEST(Agreement, EveryTailoredLocaleMatchesItsRecordedAgreement) {
  size_t lists = 0;
  for (const auto& entry : fs::directory_iterator(agreement_dir())) {
    const WordList list = read_list(entry.path());
    ++lists;
    auto collator = Collator::create({list.tag, true, CaseMode::Off});
    ASSERT_TRUE(collator) << list.tag << ": " << collator.error().display();
    uint64_t agree = 0, total = 0;
    for (size_t i = 0; i < list.words.size(); ++i) {
      for (size_t j = i + 1; j < list.words.size(); ++j) {
        const auto& [a, ra] = list.words[i];
        const auto& [b, rb] = list.words[j];
        const int expected = ra < rb ? -1 : ra > rb ? 1 : 0;
        agree += testing::sign(collator->compare(a, b)) == expected;
        ++total;
      }
    }
    EXPECT_EQ(total, list.total) << list.tag;
    EXPECT_EQ(agree, list.agree) << list.tag;
    if (collator->tier() == Tier::Perfect) {
      EXPECT_EQ(agree, total) << list.tag;
    }
  }
  EXPECT_EQ(lists, 100u);
}

// Sorting compares sort keys instead of walking elements: for every pair of words of every list
// (with a few texts at the edges added), in every case mode, the keys must order as compare does.
TEST(Agreement, SortKeysOrderAsCompareDoes) {
  const std::vector<std::string> edges{"",  "\xCC\x81",     "\xF3\xA0\x84\x80", "\xFF", "a\xCC\x81",
                                       "A", "\xE4\xB8\x80", "\xEA\xB0\x80",     "a b",  "ab"};
  for (const auto& entry : fs::directory_iterator(agreement_dir())) {
    const WordList list = read_list(entry.path());
    std::vector<std::string> words = edges;
    for (const auto& [w, rank] : list.words) words.push_back(w);
    for (CaseMode mode : {CaseMode::Off, CaseMode::UpperFirst, CaseMode::AsStored}) {
      auto collator = Collator::create({list.tag, true, mode});
      ASSERT_TRUE(collator) << list.tag;
      std::vector<std::string> keys(words.size());
      for (size_t i = 0; i < words.size(); ++i) collator->append_sort_key(words[i], keys[i]);
      size_t wrong = 0;
      for (size_t i = 0; i < words.size(); ++i)
        for (size_t j = i; j < words.size(); ++j) {
          const int by_key = keys[i] < keys[j] ? -1 : keys[j] < keys[i] ? 1 : 0;
          if (by_key != testing::sign(collator->compare(words[i], words[j])) && wrong++ < 3)
            ADD_FAILURE() << list.tag << " mode " << static_cast<int>(mode) << ": " << words[i]
                          << " vs " << words[j];
        }
      EXPECT_EQ(wrong, 0u) << list.tag;
      // The sort order itself: stable, and that of a stable sort by compare.
      std::vector<size_t> expected(words.size());
      for (size_t i = 0; i < expected.size(); ++i) expected[i] = i;
      std::stable_sort(expected.begin(), expected.end(), [&](size_t a, size_t b) {
        return collator->compare(words[a], words[b]) < 0;
      });
      EXPECT_EQ(collated_order(*collator, words), expected) << list.tag;
    }
  }
}

TEST(Agreement, EveryEmbeddedTailoringParsesAndCompiles) {
  for (const RegistryRow& row : registry_rows()) {
    const RegistryHit hit = lookup_locale(row.tag);
    if (hit.kind != RegistryHit::Kind::File) continue;
    if (hit.file.form == TailoringForm::Text) {
      auto t = parse_text_tailoring(hit.file.contents);
      ASSERT_TRUE(t) << row.tag;
      EXPECT_TRUE(compile_ordered(embedded_base(), t->buckets, t->reorder)) << row.tag;
    } else {
      auto t = parse_json_tailoring(hit.file.contents);
      ASSERT_TRUE(t) << row.tag << ": " << t.error().display();
      auto c = compile_weighted(embedded_base(), *t);
      EXPECT_TRUE(c) << row.tag << ": " << (c ? "" : c.error().display());
    }
  }
}

}  // namespace
}  // namespace kelmo
