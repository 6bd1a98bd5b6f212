/*
 * Checks ElementIterator directly against a tailoring compiled with no rules, against one that
 * reorders Cyrillic, and against a weighted tailoring with a digraph. It covers base lookups,
 * implicit elements, ignorables, reordering and case handling. Each test compares the full element
 * sequence that one text yields.
 */
#include "kelmo/src/ce_iter.h"

#include <gtest/gtest.h>

#include <vector>

#include "kelmo/src/ordered.h"
#include "kelmo/src/weighted.h"

namespace kelmo {
namespace {

std::vector<Element> elements(const CompiledTailoring& t, std::string_view text) {
  // The fold table is passed only for weighted tailorings, because case handling through folding
  // applies only to them.
  ElementIterator it(text, embedded_base(), t, t.weighted ? &embedded_fold() : nullptr);
  std::vector<Element> out;
  Element e;
  while (it.next(e)) out.push_back(e);
  return out;
}

const CompiledTailoring& empty() {
  // Compiled once on first use and shared by every test; the dereference assumes that compiling
  // with no buckets and no reorder succeeds.
  static const CompiledTailoring t = *compile_ordered(embedded_base(), {}, {});
  return t;
}

TEST(ElementIterator, BaseImplicitAndIgnorable) {
  EXPECT_EQ(elements(empty(), "\xC3\xA4"),  // ä
            (std::vector<Element>{make_element(0x2B000000, 0x0500, 0x05),
                                  make_element(0, 0x9600, 0x05)}));
  EXPECT_EQ(elements(empty(), "\xE4\xB8\x80"),
            std::vector<Element>{make_element(0xE0067202, 0x0500, 0x05)});
  // U+20000 also gets an implicit element, with a larger primary than U+4E00 gets.
  EXPECT_EQ(implicit_element(0x20000), make_element(0xE0220202, 0x0500, 0x05));
  EXPECT_TRUE(elements(empty(), "\xF3\xA0\x84\x80").empty());  // U+E0100
  EXPECT_EQ(elements(empty(), "\xEF\xB7\xBA").size(), 18u);    // U+FDFA
  EXPECT_TRUE(elements(empty(), "").empty());
}

TEST(ElementIterator, ReorderMovesBaseLeadBytesButNotImplicitOnes) {
  auto t = compile_ordered(embedded_base(), {}, {"Cyrl"});
  ASSERT_TRUE(t);
  const uint32_t zhe = primary_of(elements(*t, "\xD0\xB6")[0]);  // ж
  const uint32_t a = primary_of(elements(*t, "a")[0]);
  EXPECT_LT(zhe, a);
  EXPECT_EQ(zhe & 0xFFFFFF, 0x2C0000u);  // only the lead byte changes
  EXPECT_EQ(elements(*t, "\xE4\xB8\x80"), elements(empty(), "\xE4\xB8\x80"));
  EXPECT_EQ(elements(*t, "1"), elements(empty(), "1"));  // digits stay in place
}

TEST(ElementIterator, WeightedCaseHandling) {
  auto parsed = parse_json_tailoring(R"({"locale": "xx", "tier": "perfect",
      "alphabet": ["a", "\u0105", "g", "gy", "h"], "digraphs": [["g", "y", "ll|lU|Ul|UU"]]})");
  ASSERT_TRUE(parsed);
  auto t = compile_weighted(embedded_base(), *parsed);
  ASSERT_TRUE(t) << t.error().display();
  // All four casings of the digraph give a single element that differs only in its tertiary
  // weight, so the lowercase form is the reference.
  const Element gy = elements(*t, "gy").at(0);
  EXPECT_EQ(elements(*t, "gy"), std::vector<Element>{gy});
  EXPECT_EQ(elements(*t, "gY"), std::vector<Element>{with_tertiary(gy, 0x43)});
  EXPECT_EQ(elements(*t, "Gy"), std::vector<Element>{with_tertiary(gy, 0x45)});
  EXPECT_EQ(elements(*t, "GY"), std::vector<Element>{with_tertiary(gy, 0x85)});
  // A letter reached through folding takes its case from the text as read.
  const Element ogonek = elements(*t, "\xC4\x85").at(0);                                   // ą
  EXPECT_EQ(elements(*t, "\xC4\x84"), std::vector<Element>{with_tertiary(ogonek, 0x85)});  // Ą
  // Without a match the second code point is read again on its own.
  EXPECT_EQ(elements(*t, "gh"), (std::vector<Element>{elements(*t, "g")[0], elements(*t, "h")[0]}));
  EXPECT_EQ(elements(*t, "g"), std::vector<Element>{(*embedded_base().lookup(U'g'))[0]});
}

}  // namespace
}  // namespace kelmo
