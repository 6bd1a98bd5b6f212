// Each tailored locale against the order of the reference collator, recorded by the generator:
// the word lists under agreement/ hold words in the reference order (equal words share a line)
// and the number of word pairs the generator's measurement found in agreement.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kelmo/src/base_table.h"
#include "kelmo/src/ce_iter.h"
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

// The code points a compiled tailoring gives weights to, digraph halves and decomposed letters
// included.
std::vector<char32_t> tailored_code_points(const CompiledTailoring& t) {
  std::vector<char32_t> out;
  for (const auto& [cp, element] : t.elements) out.push_back(cp);
  for (const Digraph& d : t.digraphs) out.insert(out.end(), {d.first, d.second});
  for (const Decomposition& d : t.decompositions) out.insert(out.end(), {d.key, d.base});
  return out;
}

std::optional<CompiledTailoring> compiled_tailoring(const TailoringFile& file) {
  if (file.form == TailoringForm::Text) {
    auto t = parse_text_tailoring(file.contents);
    if (!t) return std::nullopt;
    auto c = compile_ordered(embedded_base(), t->buckets, t->reorder);
    return c ? std::optional(std::move(*c)) : std::nullopt;
  }
  auto t = parse_json_tailoring(file.contents);
  if (!t) return std::nullopt;
  auto c = compile_weighted(embedded_base(), *t);
  return c ? std::optional(std::move(*c)) : std::nullopt;
}

// Sorting many texts computes their keys once, through per-sort shortcuts (elements of one- and
// two-byte code points looked up once, key bytes that no weight of the sort uses left out). For
// every tailoring and case mode, over words mixing the tailoring's own letters and digraphs with
// letters of other scripts, ignorables, long expansions, text that is not UTF-8 and repeated
// words, the order must be that of a stable sort by compare.
TEST(Agreement, SortedOrderIsTheStableOrderOfCompareForEveryTailoring) {
  auto root = compile_ordered(embedded_base(), {}, {});
  ASSERT_TRUE(root);
  // A two-byte code point of more elements than the shortcut keeps, when the base has one.
  std::vector<std::string> extras{"a",
                                  "A",
                                  "\xC3\x9F",
                                  "\xC7\x85",
                                  "\xCC\x81",
                                  "\x01",
                                  "\xE4\xB8\x80",
                                  "\xEA\xB0\x80",
                                  "\xEF\xB7\xBA",
                                  "\xC0\x80",
                                  "\xFF",
                                  "\xC3",
                                  "\xD0\x96",
                                  "\xF0\x9F\x98\x80",
                                  " ",
                                  "-",
                                  "7"};
  for (char32_t cp = 0x80; cp < 0x800; ++cp) {
    std::string text;
    base::append_utf8(text, cp);
    ElementIterator it(text, embedded_base(), *root, nullptr);
    Element e;
    int count = 0;
    while (it.next(e)) ++count;
    if (count > 3) {
      extras.push_back(text);
      break;
    }
  }
  std::vector<std::pair<std::string, std::vector<char32_t>>> tailorings{{"root", {}}};
  std::set<std::string_view> seen;
  for (const RegistryRow& row : registry_rows()) {
    const RegistryHit hit = lookup_locale(row.tag);
    if (hit.kind != RegistryHit::Kind::File || !seen.insert(hit.file.name).second) continue;
    auto compiled = compiled_tailoring(hit.file);
    ASSERT_TRUE(compiled) << row.tag;
    tailorings.emplace_back(std::string(row.tag), tailored_code_points(*compiled));
  }
  std::mt19937 rng(7);
  for (const auto& [tag, own] : tailorings) {
    std::vector<std::string> pieces = extras;
    for (char32_t cp : own) {
      std::string text;
      base::append_utf8(text, cp);
      pieces.push_back(text);
    }
    std::vector<std::string> words;
    for (int i = 0; i < 300; ++i) {
      std::string w;
      for (size_t n = rng() % 8; n > 0; --n) {
        // The tailoring's own letters most of the time.
        const bool own_letter = !own.empty() && rng() % 4 != 0;
        w += pieces[own_letter ? extras.size() + rng() % own.size() : rng() % extras.size()];
      }
      words.push_back(w);
      if (i % 10 == 0) words.push_back(w);
    }
    for (CaseMode mode : {CaseMode::Off, CaseMode::UpperFirst, CaseMode::AsStored}) {
      auto collator = Collator::create({tag, true, mode});
      if (!collator) continue;  // a tailoring of the tier "unsupported"
      std::vector<size_t> expected(words.size());
      for (size_t i = 0; i < expected.size(); ++i) expected[i] = i;
      std::stable_sort(expected.begin(), expected.end(), [&](size_t a, size_t b) {
        return collator->compare(words[a], words[b]) < 0;
      });
      EXPECT_EQ(collated_order(*collator, words), expected)
          << tag << " mode " << static_cast<int>(mode);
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
