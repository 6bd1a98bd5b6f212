/*
 * Tests Collator through its public interface: root order across levels, implicit elements and
 * ill-formed bytes, the tailorings of several locales and their tiers, and the case modes. It also
 * checks the error kinds from create, the fallback to root in collator_for_sort, and concurrent
 * compare calls on one shared collator.
 */
#include "kelmo/src/collator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "kelmo/tests/test_util.h"

namespace kelmo {
namespace {

using testing::sign;

// On failure it records a test failure and returns root, so that the test keeps running and
// reports mismatches instead of stopping.
Collator make(const char* tag, bool approximate = true, CaseMode mode = CaseMode::Off) {
  auto c = Collator::create({tag, approximate, mode});
  if (!c) ADD_FAILURE() << tag << ": " << c.error().display();
  return c ? std::move(*c) : Collator::root();
}

TEST(Collator, RootOrder) {
  const Collator& root = Collator::root();
  EXPECT_EQ(root.locale(), "root");
  EXPECT_EQ(root.tier(), Tier::Perfect);
  EXPECT_EQ(sign(root.compare("a", "B")), -1);
  EXPECT_EQ(sign(root.compare("B", "c")), -1);
  // With CaseMode::Off, case differences are ignored, so a and A compare equal.
  EXPECT_EQ(sign(root.compare("a", "A")), 0);
  EXPECT_EQ(sign(root.compare("resume", "résumé")), -1);
  EXPECT_EQ(sign(root.compare("résumé", "resumf")), -1);  // the accent only counts at level 2
  EXPECT_EQ(sign(root.compare("", "a")), -1);
  EXPECT_EQ(sign(root.compare("", "\xCC\x81")),
            -1);  // a lone combining mark: greater at level 2 only
  EXPECT_EQ(sign(root.compare("\xCC\x81", "a")), -1);
  EXPECT_EQ(sign(root.compare("", "\xF3\xA0\x84\x80")), 0);  // a completely ignorable selector
  EXPECT_EQ(sign(root.compare("", "")), 0);
}

TEST(Collator, ImplicitElements) {
  const Collator& root = Collator::root();
  for (const char* letter : {"z", "ω", "я"}) {
    EXPECT_EQ(sign(root.compare(letter, "\xE4\xB8\x80")), -1) << letter;  // U+4E00
  }
  EXPECT_EQ(sign(root.compare("\xE4\xB8\x80", "\xE4\xB8\x81")), -1);      // by code point
  EXPECT_EQ(sign(root.compare("\xE9\xBE\xA5", "\xF0\xA0\x80\x80")), -1);  // U+9FA5 < U+20000
  EXPECT_EQ(sign(root.compare("\xEA\xB0\x80", "\xEA\xB0\x81")), -1);      // Hangul syllables
  EXPECT_EQ(sign(root.compare("\xFF", "a")), 1);  // ill-formed bytes read as U+FFFD
}

TEST(Collator, RussianYo) {
  const Collator ru = make("ru"), icu = make("ru-x-icu");
  EXPECT_EQ(ru.tier(), Tier::Deliberate);
  EXPECT_EQ(icu.tier(), Tier::Perfect);
  // ru: ё is its own letter after е; ru-x-icu: ё ties е at level 1, differs at level 2.
  EXPECT_EQ(sign(ru.compare("еб", "ёа")), -1);
  EXPECT_EQ(sign(ru.compare("ёа", "жа")), -1);
  EXPECT_EQ(sign(ru.compare("ея", "ё")), -1);
  EXPECT_EQ(sign(icu.compare("ёа", "еб")), -1);
  EXPECT_EQ(sign(icu.compare("ёа", "еа")), 1);
  EXPECT_EQ(sign(icu.compare("ёа", "жа")), -1);
  // Cyrillic before Latin under the reorder of both.
  EXPECT_EQ(sign(ru.compare("яблоко", "apple")), -1);
  EXPECT_EQ(sign(ru.compare("Ёлка", "ёлка")), 0);
}

TEST(Collator, SortingWithRussianLocales) {
  auto sorted = [](const char* tag) {
    // collator_for_sort never fails. ja is unsupported, so it sorts in root order, where ё ties е
    // at level 1 and the second letter decides.
    const Collator c = collator_for_sort(tag);
    std::vector<std::string> words{"ёа", "еб", "жа"};
    std::stable_sort(words.begin(), words.end(), [&](const std::string& a, const std::string& b) {
      return c.compare(a, b) < 0;
    });
    return words;
  };
  EXPECT_EQ(sorted("ru"), (std::vector<std::string>{"еб", "ёа", "жа"}));
  EXPECT_EQ(sorted("ru-x-icu"), (std::vector<std::string>{"ёа", "еб", "жа"}));
  EXPECT_EQ(sorted("ja"), (std::vector<std::string>{"ёа", "еб", "жа"}));  // root order
}

TEST(Collator, HungarianAndSerboCroatian) {
  const Collator hu = make("hu");
  for (const char* gy : {"gya", "gYa", "Gya", "GYa"}) {
    EXPECT_EQ(sign(hu.compare("gz", gy)), -1) << gy;
    EXPECT_EQ(sign(hu.compare(gy, "ha")), -1) << gy;
  }
  const Collator hr = make("hr-HR");
  EXPECT_EQ(hr.locale(), "hr-HR");
  // In hr, dž sorts as one letter after dz. ǅ, a single code point, compares equal to the two
  // letters d and ž.
  EXPECT_EQ(sign(hr.compare("dz", "dža")), -1);
  EXPECT_EQ(sign(hr.compare("ǅa", "dža")), 0);
  EXPECT_EQ(sign(hr.compare("čaj", "ćup")), -1);
  EXPECT_EQ(sign(hr.compare("ćup", "da")), -1);
  EXPECT_EQ(sign(hr.compare("zebra", "жаба")), -1);  // Latin before Cyrillic
}

// One tailoring in the three modes: Off ignores case, AsStored puts lowercase first, and
// UpperFirst puts uppercase first, but only when the letters otherwise tie.
TEST(Collator, CaseModes) {
  const Collator off = make("en"), upper = make("en", true, CaseMode::UpperFirst),
                 stored = make("en", true, CaseMode::AsStored);
  EXPECT_EQ(sign(off.compare("a", "A")), 0);
  EXPECT_EQ(sign(stored.compare("a", "A")), -1);
  EXPECT_EQ(sign(upper.compare("a", "A")), 1);
  EXPECT_EQ(sign(upper.compare("a", "B")), -1);
}

TEST(Collator, Errors) {
  struct Case {
    const char* tag;
    bool approximate;
    CollatorErrorKind kind;
  };
  const Case cases[] = {
      {"xx", true, CollatorErrorKind::UnknownLocale},
      {"ja", true, CollatorErrorKind::Unsupported},
      {"zh-Hans-CN", true, CollatorErrorKind::Unsupported},
      {"aa", false, CollatorErrorKind::ApproximateRequiresOptIn},
  };
  for (const Case& c : cases) {
    auto made = Collator::create({c.tag, c.approximate, CaseMode::Off});
    ASSERT_FALSE(made) << c.tag;
    EXPECT_EQ(made.error().kind, c.kind) << c.tag;
    // The error keeps the tag exactly as it was requested.
    EXPECT_EQ(made.error().locale, c.tag);
  }
  EXPECT_TRUE(Collator::create({"aa", true, CaseMode::Off}));
  // de-CH is created without opting in to approximate tailorings, unlike aa.
  EXPECT_TRUE(Collator::create({"de-CH", false, CaseMode::Off}));
}

TEST(Collator, SortFallsBackToRoot) {
  for (const char* tag : {"xx", "ja", "", "zh"}) {
    const Collator c = collator_for_sort(tag);
    EXPECT_EQ(c.locale(), "root") << tag;
    // Under root, Latin sorts before Cyrillic, so this distinguishes root from ru, which reorders
    // Cyrillic first.
    EXPECT_EQ(sign(c.compare("жук", "apple")), 1) << tag;
  }
  const Collator ru = collator_for_sort("ru");
  EXPECT_EQ(ru.locale(), "ru");
  EXPECT_EQ(ru.case_mode(), CaseMode::Off);
  const Collator aa = collator_for_sort("aa");  // approximate tailorings are allowed
  EXPECT_EQ(aa.locale(), "aa");
}

TEST(Collator, SharedAcrossThreads) {
  const Collator ru = make("ru");
  std::vector<std::thread> threads;
  // Each thread writes only its own slot of ok, and the slots are read only after every join, so
  // the threads share nothing but the collators.
  std::vector<int> ok(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      int n = 0;
      for (int i = 0; i < 2000; ++i)
        n += sign(ru.compare("ёлка", "жук")) == -1 && sign(Collator::root().compare("b", "a")) == 1;
      ok[t] = n;
    });
  }
  for (auto& th : threads) th.join();
  for (int n : ok) EXPECT_EQ(n, 2000);
}

}  // namespace
}  // namespace kelmo
