/*
 * Tests the text tailoring reader and the ordered compiler. parse_text_tailoring turns `#!`
 * directive lines and one-bucket-per-line text into a tailoring, or into an error that gives a
 * kind and a line. compile_ordered then places those buckets against the embedded base table:
 * buckets that become anchors keep their base weights, and the rest get primaries in the gaps
 * between anchors. The last test checks that a compiled tailoring, wrapped in a Collator, changes
 * comparison results.
 */
#include "kelmo/src/ordered.h"

#include <gtest/gtest.h>

#include "kelmo/src/collator.h"
#include "kelmo/tests/test_util.h"

namespace kelmo {
namespace {

using testing::cps;

TEST(TextTailoringParse, DirectivesCommentsAndBuckets) {
  // Leading and trailing whitespace around a directive is accepted, and so are the cldr and gen
  // directives with free-form values. Comment lines and blank or whitespace-only lines yield no
  // bucket. A CRLF ending is accepted. Spaces inside a line and bytes around the letters are
  // dropped: the last line's bucket is exactly "Вв".
  auto t = parse_text_tailoring(
      "#! locale ru\n#! aliases ru-RU ru-UA\n  #! tier deliberate \n#! reorder Cyrl others\n"
      "#! cldr 48.2\n#! gen anything | at all\n# a comment\n\n \t \nА "
      "а\nБб\r\n\xE3\x80\x80Вв\xE3\x80\x80\n");
  ASSERT_TRUE(t) << t.error().display();
  EXPECT_EQ(t->locale, "ru");
  EXPECT_EQ(t->aliases, (std::vector<std::string>{"ru-RU", "ru-UA"}));
  EXPECT_EQ(t->tier, Tier::Deliberate);
  EXPECT_EQ(t->reorder, (std::vector<std::string>{"Cyrl", "others"}));
  ASSERT_EQ(t->buckets.size(), 3u);
  EXPECT_EQ(t->buckets[0], cps("Аа"));
  EXPECT_EQ(t->buckets[2], cps("Вв"));
  // Empty input is valid: it gives no tier and no buckets.
  auto bare = parse_text_tailoring("");
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->tier);
  EXPECT_TRUE(bare->buckets.empty());
}

TEST(TextTailoringParse, Errors) {
  struct Case {
    const char* text;
    TailoringErrorKind kind;
    size_t line;
    std::string name;
  };
  // `#! tier` followed by an unknown value or by nothing reports the whole remaining text as the
  // name, including the trailing space. An unknown directive reports only its first word. A bare
  // `#!` reports an empty name. Line numbers count every input line from 1.
  const Case cases[] = {
      {"#! tier excellent\n", TailoringErrorKind::UnknownDirective, 1, "tier excellent"},
      {"#! tier\n", TailoringErrorKind::UnknownDirective, 1, "tier "},
      {"Aa\n#! sort fast\n", TailoringErrorKind::UnknownDirective, 2, "sort"},
      {"#!\n", TailoringErrorKind::UnknownDirective, 1, ""},
  };
  for (const Case& c : cases) {
    auto t = parse_text_tailoring(c.text);
    ASSERT_FALSE(t) << c.text;
    EXPECT_EQ(t.error().kind, c.kind) << c.text;
    EXPECT_EQ(t.error().line, c.line) << c.text;
    EXPECT_EQ(t.error().name, c.name) << c.text;
  }
  auto dup = parse_text_tailoring("Дд\nЕе\n# again\nЕе\n");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().kind, TailoringErrorKind::Duplicate);
  EXPECT_EQ(dup.error().line, 4u);
  EXPECT_EQ(dup.error().entry, U'Е');
  EXPECT_EQ(dup.error().first, 2u);
  // A letter repeated within one line is a duplicate too; there `first` names that same line.
  auto same_line = parse_text_tailoring("aba\n");
  ASSERT_FALSE(same_line);
  EXPECT_EQ(same_line.error().first, 1u);
}

// Compiles `lines` (one bucket per string) against the embedded base table.
std::expected<CompiledTailoring, TailoringError> compile(std::vector<std::string> lines,
                                                         std::vector<std::string> reorder = {}) {
  // Each string becomes one bucket of code points, in the given order.
  std::vector<std::vector<char32_t>> buckets;
  for (const auto& l : lines) buckets.push_back(cps(l));
  return compile_ordered(embedded_base(), buckets, reorder);
}

// Dereferences find() directly, so `cp` must be in the compiled tailoring.
uint32_t primary(const CompiledTailoring& t, char32_t cp) { return primary_of(*t.find(cp)); }

TEST(OrderedCompile, AnchorsAndGaps) {
  auto ru = compile({"Ее", "Ёё", "Жж"});
  ASSERT_TRUE(ru) << ru.error().display();
  // е, ж and their buckets are anchors with their base primaries. The Ё bucket lands between them,
  // at 0x62290400, above е's 0x62280000 and below ж's 0x622C0000. Both case forms in that bucket
  // share the primary.
  EXPECT_EQ(primary(*ru, U'е'), 0x62280000u);
  EXPECT_EQ(primary(*ru, U'Ё'), 0x62290400u);
  EXPECT_EQ(primary(*ru, U'ё'), 0x62290400u);
  EXPECT_EQ(primary(*ru, U'ж'), 0x622C0000u);
  // An inserted member keeps its own base tertiary byte.
  EXPECT_EQ(tertiary_of(*ru->find(U'Ё')), tertiary_of((*embedded_base().lookup(U'Ё'))[0]));
  // ё has no base tertiary of its own in the bucket position, so it gets 0x05, as the
  // TertiaryOfInsertedMembers test also shows.
  EXPECT_EQ(tertiary_of(*ru->find(U'ё')), 0x05);

  // Private-use code points have no base mapping, so they can only be insertions.
  auto latin = compile({"a", "\uE000", "\uE001", "b"});
  ASSERT_TRUE(latin);
  // Two insertions after the anchor `a` follow each other in steps of 0x020000: 0x2C040000, then
  // 0x2C060000.
  EXPECT_EQ(primary(*latin, 0xE000), 0x2C040000u);
  EXPECT_EQ(primary(*latin, 0xE001), 0x2C060000u);

  // Buckets before the first anchor sort just below it, in file order.
  auto below = compile({"\uE000", "\uE001", "b", "c"});
  ASSERT_TRUE(below);
  // The insertions go below the first anchor `b`. They sit just under b's lead byte, at that byte
  // minus one with 0x040000 below it. For example, a lead byte of 0x30 would give 0x2F040000.
  const uint32_t b = primary(*below, U'b');
  EXPECT_EQ(primary(*below, 0xE000), ((b >> 24) - 1) << 24 | 0x040000);
  EXPECT_LT(primary(*below, 0xE000), primary(*below, 0xE001));
  EXPECT_LT(primary(*below, 0xE001), b);
}

TEST(OrderedCompile, TertiaryOfInsertedMembers) {
  // Members without a base mapping of their own get 0x85 (first of several) and 0x05.
  auto t = compile({"a", "\xEE\x80\x80\xEE\x80\x81"});  // two private-use code points
  ASSERT_TRUE(t);
  // The first member of a multi-member bucket with no base mapping gets 0x85, and later members
  // get 0x05.
  EXPECT_EQ(tertiary_of(*t->find(0xE000)), 0x85);
  EXPECT_EQ(tertiary_of(*t->find(0xE001)), 0x05);
}

TEST(OrderedCompile, Errors) {
  // A lone private-use bucket has no anchor to be placed after, so it cannot be compiled.
  auto unanchored = compile({"\xEE\x80\x80"});
  ASSERT_FALSE(unanchored);
  EXPECT_EQ(unanchored.error().kind, TailoringErrorKind::UnanchoredInsertion);

  // `a` plus 127 private-use buckets, one per code point from U+E000. 127 insertions overflow the
  // gap after `a`, and `count` reports 127. Removing one, leaving 126, compiles.
  std::vector<std::string> many{"a"};
  for (char32_t cp = 0xE000; cp < 0xE000 + 127; ++cp) {
    std::string s;
    base::append_utf8(s, cp);
    many.push_back(s);
  }
  auto exhausted = compile(many);
  ASSERT_FALSE(exhausted);
  EXPECT_EQ(exhausted.error().kind, TailoringErrorKind::PrimaryGapExhausted);
  EXPECT_EQ(exhausted.error().count, 127u);
  many.pop_back();
  EXPECT_TRUE(compile(many));

  // U+2F00 carries a four-byte primary: nothing can be inserted after it.
  auto deep = compile({"\xE2\xBC\x80", "\xEE\x80\x80"});
  // An anchor whose primary already uses all four bytes leaves no room below the next weight. The
  // error names bucket 2, counted from 1.
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().kind, TailoringErrorKind::AnchorTooDeep);
  EXPECT_EQ(deep.error().bucket, 2u);

  // Hani is a known reorder group that the ordered compiler refuses. A name that is not a group at
  // all gets a different error kind.
  auto hani = compile({"a"}, {"Hani"});
  ASSERT_FALSE(hani);
  EXPECT_EQ(hani.error().kind, TailoringErrorKind::UnsupportedReorderGroup);
  EXPECT_EQ(hani.error().name, "Hani");
  auto unknown = compile({"a"}, {"Klingon"});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().kind, TailoringErrorKind::UnknownReorderGroup);
}

TEST(OrderedCompile, LongestIncreasingRunPicksAnchors) {
  // When the file order already matches the base order, every bucket is an anchor and keeps its
  // base element unchanged.
  auto t = compile({"a", "b", "c", "d"});
  ASSERT_TRUE(t);
  for (char32_t cp : {U'a', U'b', U'c', U'd'})
    EXPECT_EQ(*t->find(cp), (*embedded_base().lookup(cp))[0]);
  auto swapped = compile({"a", "c", "b", "d"});
  ASSERT_TRUE(swapped);
  // On the tie between a-c-d and a-b-d the earliest predecessor wins: "c" stays an anchor.
  EXPECT_EQ(*swapped->find(U'c'), (*embedded_base().lookup(U'c'))[0]);
  // Once c is an anchor, b is inserted after c and before the anchor d.
  EXPECT_GT(primary(*swapped, U'b'), primary(*swapped, U'c'));
  EXPECT_LT(primary(*swapped, U'b'), primary(*swapped, U'd'));
}

TEST(OrderedCompile, ReorderCyrillicFirst) {
  // No buckets, only a reorder that moves Cyrillic to the front of the script order.
  auto t = compile({}, {"Cyrl"});
  ASSERT_TRUE(t);
  const Collator c = Collator::from_tailoring("x", Tier::Perfect, CaseMode::Off, std::move(*t));
  // Cyrillic now sorts before Latin, while digits and punctuation still come before Cyrillic.
  EXPECT_LT(testing::sign(c.compare("жук", "apple")), 0);
  EXPECT_LT(testing::sign(c.compare("1", "жук")), 0);
  EXPECT_LT(testing::sign(c.compare("-", "жук")), 0);
  // Latin still precedes Greek and Han, so only Cyrillic moves. The root collator keeps Latin
  // before Cyrillic.
  EXPECT_LT(testing::sign(c.compare("apple", "αβ")), 0);
  EXPECT_LT(testing::sign(c.compare("zz", "\xE4\xB8\x80")), 0);  // Han stays last
  EXPECT_GT(testing::sign(Collator::root().compare("жук", "apple")), 0);
}

}  // namespace
}  // namespace kelmo
