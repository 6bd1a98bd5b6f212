/*
 * Checks the embedded base collation table: its block and supplementary counts, the ordered script
 * groups and which of them start a block, sample single and expanding lookups, and code points
 * that are unmapped or found only through supplementary entries. The last tests run
 * BaseTable::load on copies of embedded_base_bin() that are cut short or have bytes overwritten,
 * so each expected message ties one offset to the check that rejects it.
 */
#include "kelmo/src/base_table.h"

#include <gtest/gtest.h>

#include <string>

#include "kelmo/src/embedded.h"
#include "kelmo/tests/test_util.h"

namespace kelmo {
namespace {

TEST(BaseTable, EmbeddedHeaderAndGroups) {
  const BaseTable& t = embedded_base();
  EXPECT_EQ(t.block_count(), 807u);
  EXPECT_EQ(t.supplementary_count(), 337u);
  EXPECT_EQ(t.implicit_start(), 0xE0000000u);
  const char* names[] = {
      "space", "punct", "symbol",     "currency", "digit", "Latn", "Grek",    "Copt",
      "Cyrl",  "Glag",  "Perm",       "Geor",     "Armn",  "Hebr", "Phnx",    "Samr",
      "Arab",  "Syrc",  "Mand",       "Thaa",     "Nkoo",  "Tfng", "Ethi",    "Deva",
      "Beng",  "Guru",  "Gujr",       "Orya",     "Taml",  "Telu", "Knda",    "Mlym",
      "Sinh",  "Mtei",  "Sylo",       "Saur",     "Kthi",  "Mahj", "Shrd",    "Khoj",
      "Sind",  "Mult",  "Gran",       "Tutg",     "Newa",  "Tirh", "Sidd",    "Modi",
      "Takr",  "Diak",  "Nand",       "Dogr",     "Ahom",  "Gonm", "Gong",    "Tolong_Siki",
      "Sund",  "Brah",  "Khar",       "Bhks",     "Thai",  "Laoo", "Tavt",    "Tibt",
      "Zanb",  "Soyo",  "Marc",       "Lepc",     "Phag",  "Limb", "Tglg",    "Hano",
      "Buhd",  "Tagb",  "Bugi",       "Maka",     "Batk",  "Rjng", "Kali",    "Mymr",
      "Rohg",  "Cakm",  "Khmr",       "Tale",     "Talu",  "Lana", "Tai_Yo",  "Cham",
      "Bali",  "Java",  "Kawi",       "Mong",     "Olck",  "Onao", "Cher",    "Osge",
      "Cans",  "Ogam",  "Runr",       "Hung",     "Orkh",  "Vaii", "Bamu",    "Bass",
      "Mend",  "Medf",  "Beria_Erfe", "Gara",     "Adlm",  "Hang", "Hira",    "Kana",
      "Bopo",  "Yiii",  "Lisu",       "Plrd",     "Wara",  "Pauc", "Hmng",    "Hmnp",
      "Toto",  "Wcho",  "Nagm",       "Lyci",     "Cari",  "Lydi", "Sidetic", "Ital",
      "Goth",  "Dsrt",  "Shaw",       "Dupl",     "Osma",  "Elba", "Aghb",    "Vith",
      "Todr",  "Sora",  "Mroo",       "Tnsa",     "Sunu",  "Gukh", "Krai",    "Linb",
      "Lina",  "Cprt",  "Cpmn",       "Sarb",     "Narb",  "Avst", "Palm",    "Nbat",
      "Hatr",  "Armi",  "Prti",       "Phli",     "Phlp",  "Elym", "Mani",    "Sogo",
      "Sogd",  "Ougr",  "Yezi",       "Chrs",     "Ugar",  "Xpeo", "Xsux",    "Egyp",
      "Merc",  "Mero",  "Hluw",       "Tang",     "Nshu",  "Kits", "Hani"};
  // Space-padded on both sides so that the find below matches only a whole name: " Latn " is
  // found, but a name that merely contains another name is not.
  const std::string starts =
      " space symbol digit Latn Grek Cyrl Glag Geor Armn Hebr Arab Syrc Deva Beng Guru Gujr Orya "
      "Taml"
      " Telu Knda Mlym Sinh Newa Thai Laoo Tibt Marc Tale Cans Vaii Beria_Erfe Hang Hira Bopo Pauc"
      " Yezi Hani ";
  // ASSERT rather than EXPECT, because the loop indexes groups() by position in names and would
  // read past the end if the sizes differed.
  ASSERT_EQ(t.groups().size(), std::size(names));
  for (size_t i = 0; i < std::size(names); ++i) {
    EXPECT_EQ(t.groups()[i].name, names[i]);
    EXPECT_EQ(t.groups()[i].starts_block,
              starts.find(" " + std::string(names[i]) + " ") != std::string::npos)
        << names[i];
  }
  // Shifting the 32-bit primary right by 24 leaves its lead byte, which runs from 0x03 for the
  // first group to 0x81 for the last.
  EXPECT_EQ(t.groups().front().first_primary >> 24, 0x03u);
  EXPECT_EQ(t.groups().back().first_primary >> 24, 0x81u);
}

TEST(BaseTable, ExampleElements) {
  const BaseTable& t = embedded_base();
  auto a = t.lookup(U'a'), upper_a = t.lookup(U'A'), a_umlaut = t.lookup(U'ä'),
       acute = t.lookup(0x301);
  ASSERT_TRUE(a && upper_a && a_umlaut && acute);
  // a and A differ only in the tertiary weight, and ä is a's element followed by an element with
  // primary 0, as the lone combining acute has.
  ASSERT_EQ(a->size(), 1u);
  EXPECT_EQ((*a)[0], make_element(0x2B000000, 0x0500, 0x05));
  EXPECT_EQ((*upper_a)[0], make_element(0x2B000000, 0x0500, 0x9C));
  ASSERT_EQ(a_umlaut->size(), 2u);
  EXPECT_EQ((*a_umlaut)[0], (*a)[0]);
  EXPECT_EQ((*a_umlaut)[1], make_element(0, 0x9600, 0x05));
  EXPECT_EQ((*acute)[0], make_element(0, 0x8800, 0x05));
  EXPECT_EQ(primary_of((*t.lookup(U'Е'))[0]), 0x62280000u);
  EXPECT_EQ(primary_of((*t.lookup(U'Ж'))[0]), 0x622C0000u);
  EXPECT_EQ(t.lookup(0xFDFA)->size(), 18u);
}

TEST(BaseTable, UnmappedAndSupplementary) {
  const BaseTable& t = embedded_base();
  // Han and Hangul syllables have no entry here; the element iterator gives them implicit weights
  // instead.
  EXPECT_FALSE(t.lookup(0x4E00));
  EXPECT_FALSE(t.lookup(0xAC00));
  EXPECT_FALSE(t.lookup(0xE000));
  auto grinning = t.lookup(0x1F600);
  ASSERT_TRUE(grinning);
  EXPECT_EQ(primary_of((*grinning)[0]) >> 24, 0x0Du);  // the symbol block
  auto selector = t.lookup(0xE0100);  // above U+3FFFF: found through the supplementary entries
  ASSERT_TRUE(selector);
  EXPECT_EQ(selector->size(), 0u);  // completely ignorable
  EXPECT_FALSE(t.lookup(0xE01F0));
  EXPECT_FALSE(t.lookup(0x10FFFF));
}

TEST(BaseTable, ValidationFailures) {
  const std::string good(embedded_base_bin());
  auto failure = [](const std::string& bytes) {
    auto r = BaseTable::load(bytes);
    return r ? std::string("ok") : r.error().message;
  };
  EXPECT_EQ(failure(good), "ok");
  // The header is 8240 bytes, so one byte short fails with the same message as a wrong magic byte.
  EXPECT_EQ(failure(good.substr(0, 8239)), "base table: bad magic or truncated header");
  std::string bad_magic = good;
  bad_magic[3] = 'X';
  EXPECT_EQ(failure(bad_magic), "base table: bad magic or truncated header");
  std::string version = good;
  testing::put32(version, 4, 2);
  EXPECT_EQ(failure(version), "base table: unsupported version");
  // Where the body ends: the 8240-byte header, 256 bytes for each of the 807 blocks, 8 per element
  // and 8 for each of the 337 supplementary entries, with the groups section after it.
  const size_t body = 8240 + 256 * 807 + 8 * size_t{embedded_base().element_count()} + 8 * 337;
  EXPECT_EQ(failure(good.substr(0, body - 1)), "base table: truncated body");
  // At 5 bytes in, the groups section itself is incomplete; at 8, the data ends inside the first
  // name, and byte body+6 lies within that name.
  EXPECT_EQ(failure(good.substr(0, body + 5)), "base table: truncated groups section");
  EXPECT_EQ(failure(good.substr(0, body + 8)), "base table: truncated group name");  // "space"
  std::string bad_name = good;
  bad_name[body + 6] = static_cast<char>(0xFF);
  EXPECT_EQ(failure(bad_name), "base table: group name is not UTF-8");
}

TEST(BaseTable, EntriesOutsideTheTableReadAsUnmapped) {
  std::string bytes(embedded_base_bin());
  // The 16-bit little-endian value at offset 50 (entry 1 of a table at 48) is read as a block
  // number. The 32-bit entry 1 of that block's 256 bytes is then overwritten, which the code marks
  // as U+0041. U+0042 must stay readable afterwards.
  const uint16_t block =
      static_cast<uint8_t>(bytes[48 + 2 * 1]) | (static_cast<uint8_t>(bytes[49 + 2]) << 8);
  testing::put32(bytes, 8240 + 256 * size_t{block} + 4 * 1, 0xFFFFFFE1);  // U+0041: huge index
  auto t = BaseTable::load(bytes);
  ASSERT_TRUE(t);
  EXPECT_FALSE(t->lookup(U'A'));
  EXPECT_TRUE(t->lookup(U'B'));
}

}  // namespace
}  // namespace kelmo
