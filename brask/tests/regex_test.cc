#include "brask/src/value/regex.h"

#include <gtest/gtest.h>

#include <chrono>

namespace brask {
namespace {

TEST(Regex, CompileErrorsCarryTheEngineMessage) {
  auto bad = Regex::compile("(");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), "missing closing parenthesis");
  EXPECT_FALSE(Regex::compile("[a").has_value());
  EXPECT_FALSE(Regex::compile("a{2,1}").has_value());
  EXPECT_TRUE(Regex::compile("").has_value());
  // One code unit of a UTF-8 character is never a match of its own.
  EXPECT_FALSE(Regex::compile("\\C").has_value());
  EXPECT_FALSE(Regex::compile("(?s)a\\C+").has_value());
}

TEST(Regex, SearchIsUnanchoredWithUnicodeClasses) {
  struct Case {
    const char* pattern;
    const char* subject;
    bool found;
  } cases[] = {
      {"b+", "abbbc", true},
      {"^b", "abc", false},
      {"(?i)HELLO", "say hello", true},
      {"(?m)^b", "a\nb", true},
      {"(?s)a.b", "a\nb", true},
      {"a.b", "a\nb", false},
      {"(?x) a  b ", "ab", true},
      {"^\\w+$", "Grüße", true},
      {"^.$", "é", true},
      {"\\d", "٣", true},
      {"", "", true},
      {"x", "\xff\xfe x", true},  // ill-formed bytes in the subject are skipped
  };
  for (const auto& c : cases) {
    auto re = Regex::compile(c.pattern);
    ASSERT_TRUE(re.has_value()) << c.pattern;
    EXPECT_EQ(re->search(c.subject), c.found) << c.pattern << " in " << c.subject;
  }
}

TEST(Regex, FindReportsGroupsAndUnsetGroups) {
  auto re = Regex::compile("(?<word>[a-z]+)(\\d)?(x)?");
  ASSERT_TRUE(re.has_value());
  EXPECT_EQ(re->group_count(), 3u);
  EXPECT_EQ(re->group_number("word"), 1u);
  EXPECT_EQ(re->group_number("nope"), std::nullopt);
  auto found = re->find("12 abc7 def", 0);
  ASSERT_TRUE(found.has_value() && found->has_value());
  const auto& m = *found;
  ASSERT_EQ(m->groups.size(), 4u);
  EXPECT_EQ(m->groups[0].begin, 3u);
  EXPECT_EQ(m->groups[0].end, 7u);
  EXPECT_EQ(m->groups[1].end, 6u);
  EXPECT_FALSE(m->groups[2].unset);
  EXPECT_TRUE(m->groups[3].unset);
  auto next = *re->find("12 abc7 def", m->groups[0].end);
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(next->groups[0].begin, 8u);
  EXPECT_TRUE(next->groups[2].unset);
  EXPECT_EQ(re->find("12 abc7 def", 11), std::nullopt);
  EXPECT_EQ(re->find("abc", 4), std::nullopt);
}

TEST(Regex, FindCanRefuseAnEmptyMatchAtTheStart) {
  auto re = Regex::compile("(?=X)|X");
  ASSERT_TRUE(re.has_value());
  auto empty = *re->find("aXb", 1);
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->groups[0].end, 1u);
  auto longer = *re->find("aXb", 1, true);
  ASSERT_TRUE(longer.has_value());
  EXPECT_EQ(longer->groups[0].begin, 1u);
  EXPECT_EQ(longer->groups[0].end, 2u);
  // Without a non-empty match at the start, a later match (empty or not) is found.
  auto later = *Regex::compile("b*")->find("aab", 0, true);
  ASSERT_TRUE(later.has_value());
  EXPECT_EQ(later->groups[0].begin, 1u);
  EXPECT_EQ(later->groups[0].end, 1u);
  EXPECT_EQ(Regex::compile("x*")->find("", 0, true), std::nullopt);
}

TEST(Regex, CatastrophicBacktrackingGivesUpUndecided) {
  auto re = Regex::compile("^(a+)+$");
  ASSERT_TRUE(re.has_value());
  const std::string subject = std::string(40, 'a') + "b";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(re->search(subject).has_value());
  // Only a sanity bound: without limits this search would run for years.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  auto nested = Regex::compile("(?:(?:(?:a*)*)*)*b");
  ASSERT_TRUE(nested.has_value());
  EXPECT_FALSE(nested->search(std::string(5000, 'a')).value_or(false));
  // The limit is not "no match": here a later alternative would match, but the search gives
  // up before it gets there.
  auto alternative = Regex::compile("(a|a)*c|X");
  ASSERT_TRUE(alternative.has_value());
  const std::string text = std::string(30, 'a') + "X";
  EXPECT_FALSE(alternative->search(text).has_value());
  EXPECT_FALSE(alternative->find(text).has_value());
  EXPECT_EQ(alternative->search("aX"), true);
}

TEST(Regex, CacheCompilesEachPatternOnce) {
  RegexCache cache;
  const Regex* a = cache.get("a+");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(cache.get("a+"), a);
  EXPECT_EQ(cache.get("("), nullptr);
  EXPECT_EQ(cache.get("("), nullptr);
  for (int i = 0; i < 2000; ++i) {
    const Regex* x = cache.get("x" + std::to_string(i) + "$");
    ASSERT_NE(x, nullptr);
    ASSERT_TRUE(x->search("ax" + std::to_string(i)));
  }
  // A pattern handed out stays valid while the cache lives.
  EXPECT_TRUE(a->search("caat"));
  EXPECT_EQ(a->pattern(), "a+");
}

TEST(Regex, MeteredSearchesShareOneBudget) {
  // Below the limit at every start position, but about 300,000 steps at each of them: the
  // limits of one match do not bound the search, the budget does.
  auto slow = Regex::compile("(a|a){0,16}(?:c|d)");
  ASSERT_TRUE(slow.has_value());
  const std::string as(200, 'a');
  RegexBudget budget(10'000'000);
  EXPECT_THROW((void)slow->search(as, &budget), RegexBudgetSpent);
  EXPECT_EQ(budget.left(), 0u);
  try {
    (void)slow->find(as, 0, false, &budget);
    ADD_FAILURE() << "a spent budget lets a search run";
  } catch (const RegexBudgetSpent& spent) {
    EXPECT_EQ(spent.limit, 10'000'000u);
  }

  // An ordinary search costs about the characters it looks at, the same on every run, and
  // finds what an unmetered search finds.
  auto word = Regex::compile("q(u+)ick");
  ASSERT_TRUE(word.has_value());
  const std::string text = std::string(1000, 'x') + " quick";
  RegexBudget plenty;
  EXPECT_EQ(word->search(text, &plenty), true);
  const uint64_t cost = plenty.limit() - plenty.left();
  EXPECT_GE(cost, 1u);
  EXPECT_LE(cost, 2 * text.size());
  auto found = word->find(text, 0, false, &plenty);
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((**found).groups[1].begin, 1002u);
  EXPECT_EQ(plenty.limit() - plenty.left(), 2 * cost);
  EXPECT_EQ(word->search("quack", &plenty), false);

  // A search the engine rules out without trying the pattern still costs a step.
  RegexBudget one(1);
  EXPECT_EQ(word->search("no", &one), false);
  EXPECT_THROW((void)word->search("no", &one), RegexBudgetSpent);
}

TEST(Regex, CacheMetersAgainstItsOwnBudget) {
  RegexCache cache;
  EXPECT_EQ(cache.budget()->limit(), kMaxRegexSteps);
  const Regex* re = cache.get("b+");
  ASSERT_NE(re, nullptr);
  EXPECT_EQ(re->search("abbc", cache.budget()), true);
  EXPECT_LT(cache.budget()->left(), kMaxRegexSteps);
}

}  // namespace
}  // namespace brask
