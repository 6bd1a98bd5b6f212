/*
 * Tests the JSON tailoring reader and the weighted compiler. parse_json_tailoring reads an object
 * of alphabet letters, tie groups, digraphs with case patterns, precomposed forms, equivalents,
 * derived letters, decompositions and reorder groups, or reports a Malformed error with fixed
 * text. compile_weighted turns the result into weights against the embedded base table. Collators
 * built from the compiled tailorings check that digraphs, case folding, derived letters and
 * decompositions sort as declared.
 */
#include "kelmo/src/weighted.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "kelmo/src/collator.h"
#include "kelmo/tests/test_util.h"

namespace kelmo {
namespace {

using testing::sign;

TEST(JsonTailoringParse, Fields) {
  // Keys the reader does not use, such as provenance and caseFirst here, do not make parsing fail.
  auto t = parse_json_tailoring(R"({"locale": "xx", "aliases": ["yy"], "tier": "approximate",
      "alphabet": ["a", ["i", "y"], "dž"], "digraphs": [["d", "ž", "ll|UU"], ["n", "j"]],
      "precomposed": {"dž": ["ǆ"]}, "equivalents": {"a": ["ª"]}, "derived": {"á": ["a", "́"]},
      "decompositions": {"ď": ["d", "̌"]}, "reorder": ["Latn"], "provenance": {}, "caseFirst": 1})");
  ASSERT_TRUE(t) << t.error().display();
  EXPECT_EQ(t->locale, "xx");
  EXPECT_EQ(t->aliases, std::vector<std::string>{"yy"});
  EXPECT_EQ(t->tier, Tier::Approximate);
  ASSERT_EQ(t->alphabet.size(), 3u);
  EXPECT_EQ(t->alphabet[1], (std::vector<std::u32string>{U"i", U"y"}));
  ASSERT_EQ(t->digraphs.size(), 2u);
  // A pattern string such as "ll|UU" sets exactly the named case bits.
  EXPECT_EQ(t->digraphs[0].case_mask, kCaseLl | kCaseUU);
  // A digraph given without a pattern allows the lower-lower, upper-lower and upper-upper forms,
  // but not lower-upper.
  EXPECT_EQ(t->digraphs[1].case_mask, kCaseLl | kCaseUl | kCaseUU);
  // `derived` keeps its entries as a sequence of (code point, parts) pairs.
  EXPECT_EQ(t->derived.at(0).first, U'á');
  EXPECT_EQ(t->reorder, std::vector<std::string>{"Latn"});
}

TEST(JsonTailoringParse, Errors) {
  struct Case {
    const char* json;
    const char* text;
  };
  // Truncated JSON and a non-object top level give the same text. A locale of the wrong type
  // counts as missing, and a missing tier reads the same as an invalid one.
  const Case cases[] = {
      {R"(["a", "b"])", "not an object"},
      {R"({"locale": "xx", "tier": )", "not an object"},
      {R"({"tier": "perfect", "alphabet": []})", "missing locale"},
      {R"({"locale": 7, "tier": "perfect", "alphabet": []})", "missing locale"},
      {R"({"locale": "xx", "aliases": "yy", "tier": "perfect", "alphabet": []})",
       "aliases is not an array"},
      {R"({"locale": "xx", "aliases": [1], "tier": "perfect", "alphabet": []})",
       "alias is not a string"},
      {R"({"locale": "xx", "alphabet": ["a", "b"], "tier": "excellent"})",
       "missing or invalid tier"},
      {R"({"locale": "xx", "alphabet": []})", "missing or invalid tier"},
      {R"({"locale": "xx", "tier": "perfect", "alphabet": [["a", 1]]})",
       "tie-group member is not a string"},
      {R"({"locale": "xx", "tier": "perfect", "alphabet": [[]]})", "empty tie group"},
      {R"({"locale": "xx", "tier": "perfect", "alphabet": [{}]})",
       "alphabet entry is neither string nor array"},
      {R"({"locale": "xx", "tier": "perfect", "alphabet": [], "derived": {"ab": ["a", "́"]}})",
       "derived key is not one codepoint"},
      {R"({"locale": "xx", "tier": "perfect", "alphabet": [], "reorder": "Latn"})",
       "reorder not an array"},
      {R"({"locale": "xx", "tier": "perfect", "alphabet": [], "reorder": [3]})",
       "reorder group is not a string"},
  };
  for (const Case& c : cases) {
    auto t = parse_json_tailoring(c.json);
    ASSERT_FALSE(t) << c.json;
    EXPECT_EQ(t.error().kind, TailoringErrorKind::Malformed) << c.json;
    EXPECT_EQ(t.error().text, c.text) << c.json;
  }
}

// `body` supplies the rest of the object's members, without braces. Locale "xx" and tier "perfect"
// are always prefixed.
std::expected<CompiledTailoring, TailoringError> compile(const std::string& body) {
  auto parsed = parse_json_tailoring(R"({"locale": "xx", "tier": "perfect", )" + body + "}");
  if (!parsed) return std::unexpected(parsed.error());
  return compile_weighted(embedded_base(), *parsed);
}

TEST(WeightedCompile, Errors) {
  struct Case {
    const char* body;
    TailoringErrorKind kind;
    const char* text;
  };
  using K = TailoringErrorKind;
  // `cs` and `sz` share `s`, so a text with "csz" could split either way. Only Malformed cases
  // compare the text.
  const Case cases[] = {
      {R"("alphabet": ["c", "cs", "s", "sz"], "digraphs": [["c", "s"], ["s", "z"]])",
       K::AmbiguousDigraphs, ""},
      {R"("alphabet": ["a", "dzs"])", K::Malformed,
       "alphabet entry dzs has more than two codepoints"},
      {R"("alphabet": ["a", "ch"], "digraphs": [["l", "l"]])", K::Malformed,
       "digraph [l, l] has no matching alphabet entry"},
      {R"("alphabet": ["a"], "precomposed": {"b": ["ḃ"]})", K::Malformed,
       "precomposed target b is not in the alphabet"},
      {R"("alphabet": ["a", "ch"], "equivalents": {"ch": ["ç"]})", K::Malformed,
       "equivalents key ch is not a single-codepoint alphabet member"},
      {R"("alphabet": ["a"], "derived": {"ḃ": ["b", "̇"]})", K::Malformed,
       "derived member b is not a single-codepoint alphabet member"},
      {R"("alphabet": ["a"], "derived": {"á": ["a", "\uE000"]})", K::Malformed,
       "derived mark \uE000 has no base secondary"},
      {R"("alphabet": ["a"], "decompositions": {"á": ["a", "\uE000"]})", K::Malformed,
       "decomposition mark \uE000 has no base secondary"},
      {R"("alphabet": ["\uE000"])", K::UnanchoredInsertion, ""},
      {R"("alphabet": ["a"], "reorder": ["Hang"])", K::UnsupportedReorderGroup, ""},
  };
  for (const Case& c : cases) {
    auto t = compile(c.body);
    ASSERT_FALSE(t) << c.body;
    EXPECT_EQ(t.error().kind, c.kind) << c.body;
    if (c.kind == K::Malformed) {
      EXPECT_EQ(t.error().text, c.text) << c.body;
    }
  }
  auto ambiguous =
      compile(R"("alphabet": ["c", "cs", "s", "sz"], "digraphs": [["c", "s"], ["s", "z"]])");
  // The ambiguity error names the shared code point.
  EXPECT_EQ(ambiguous.error().cp, U's');
  // A digraph of a doubled letter begins and ends only itself.
  EXPECT_TRUE(compile(R"("alphabet": ["l", "ll"], "digraphs": [["l", "l"]])"));
}

TEST(WeightedCompile, TieGroupSecondaries) {
  // A tie group gives its members one primary. The first member, `i`, keeps its base element, and
  // each later member gets the next secondary.
  auto t = compile(R"("alphabet": ["h", ["i", "y", "\uE000"], "j"])");
  ASSERT_TRUE(t) << t.error().display();
  const Element i = *t->find(U'i'), y = *t->find(U'y'), pua = *t->find(0xE000);
  EXPECT_EQ(i, (*embedded_base().lookup(U'i'))[0]);
  EXPECT_EQ(primary_of(y), primary_of(i));
  // y gets 0x0604, and the private-use member after it gets 0x0606, in steps of 2. A member with
  // no base mapping gets tertiary 0x05.
  EXPECT_EQ(secondary_of(y), 0x0604);
  EXPECT_EQ(secondary_of(pua), 0x0606);
  EXPECT_EQ(tertiary_of(pua), 0x05);

  std::string big = R"("alphabet": ["a", [)";
  // Builds one tie group of 128 members, U+E000 through U+E07F. Each member is written as a JSON
  // escape and preceded by a comma except the first.
  for (int k = 0; k < 128; ++k) {
    char member[16];
    std::snprintf(member, sizeof member, "%s\"\\uE%03X\"", k ? "," : "", k);
    big += member;
  }
  auto full = compile(big + "]]");
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().kind, TailoringErrorKind::SecondaryGapExhausted);
  // The error reports the secondary 0x0500 whose gap ran out.
  EXPECT_EQ(full.error().anchor, 0x0500);
}

Collator collator(const std::string& body) {
  auto t = compile(body);
  // On a compile failure the test is marked failed but still gets a Collator over an empty
  // tailoring, so the remaining comparisons run instead of crashing.
  if (!t) ADD_FAILURE() << t.error().display();
  return Collator::from_tailoring("xx", Tier::Perfect, CaseMode::Off,
                                  t ? std::move(*t) : CompiledTailoring{});
}

TEST(WeightedCompile, DigraphsFoldingAndCasePatterns) {
  const Collator hu =
      collator(R"("alphabet": ["g", "gy", "h"], "digraphs": [["g", "y", "ll|lU|Ul|UU"]])");
  // Each declared case pattern of gy sorts as one letter after g: above "gz" and below "ha".
  for (const char* form : {"gya", "gYa", "Gya", "GYa"}) {
    EXPECT_EQ(sign(hu.compare("gz", form)), -1) << form;  // gy is one letter after g
    EXPECT_EQ(sign(hu.compare(form, "ha")), -1) << form;
  }
  const Collator sh = collator(R"("alphabet": ["d", "dž", "đ", "e"], "digraphs": [["d", "ž"]],
      "precomposed": {"dž": ["Ǆ", "ǅ", "ǆ"]})");
  // dž sorts after every d+z sequence and before đ, as its alphabet position says.
  EXPECT_EQ(sign(sh.compare("dz", "dža")), -1);
  EXPECT_EQ(sign(sh.compare("dža", "đ")), -1);
  // With CaseMode::Off, case forms and the precomposed single-code-point forms of dž compare equal
  // to "dža".
  EXPECT_EQ(sign(sh.compare("Dža", "dža")), 0);
  EXPECT_EQ(sign(sh.compare("ǆa", "dža")), 0);
  EXPECT_EQ(sign(sh.compare("Ǆa", "dža")), 0);
  // "dŽ" is no declared pattern: the letter d, then Ž (z with a caron at level 2).
  EXPECT_EQ(sign(sh.compare("dŽ", "dža")), -1);
  EXPECT_EQ(sign(sh.compare("dŽ", "dz")), 1);
}

TEST(WeightedCompile, DerivedAndDecompositions) {
  const Collator c = collator(R"("alphabet": ["a", "\uE000", "b", "ch"], "digraphs": [["c", "h"]],
      "derived": {"ą": ["\uE000", "̨"]}, "decompositions": {"ĉ": ["c", "̂"]})");
  // The derived key sorts with its base letter at level 1 and after it at level 2.
  EXPECT_EQ(sign(c.compare("ą", "\xEE\x80\x80")), 1);
  // ą has only one primary against two here, so at level 1 it is the shorter string and sorts
  // first.
  EXPECT_EQ(sign(c.compare("ą",
                           "\xEE\x80\x80"
                           "a")),
            -1);
  // With equal primaries, ą's mark decides at level 2 and puts it after the plain letter.
  EXPECT_EQ(sign(c.compare("ąb",
                           "\xEE\x80\x80"
                           "b")),
            1);
  // "ĉh" counts as c + mark + h for the digraph: the ch letter (between b and c), then the
  // circumflex at level 2.
  EXPECT_EQ(sign(c.compare("ĉh", "bz")), 1);
  // ĉh sorts as the letter ch, so it comes before anything starting with c. Against plain "ch" it
  // is greater, because of the circumflex at level 2.
  EXPECT_EQ(sign(c.compare("ĉh", "ca")), -1);
  EXPECT_EQ(sign(c.compare("ĉh", "ch")), 1);
  EXPECT_EQ(sign(c.compare("ĉha", "chb")), -1);
}

}  // namespace
}  // namespace kelmo
