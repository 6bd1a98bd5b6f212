/*
 * Tests locale lookup against the registry. Every registry row resolves to itself, and together
 * the rows reach all 100 embedded tailoring files. A table of tags then checks which lookups give
 * a file, root ordering, an unsupported result or an unknown one. For file hits, the test also
 * checks the file name and that the form follows the extension.
 */
#include "kelmo/src/registry.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "kelmo/src/embedded.h"

namespace kelmo {
namespace {

using Kind = RegistryHit::Kind;

TEST(Registry, RowsAndFiles) {
  // The row and file counts are fixed, so adding or removing a locale or file changes these
  // numbers.
  EXPECT_EQ(registry_rows().size(), 136u);
  EXPECT_EQ(embedded_files().size(), 100u);
  std::set<std::string_view> used;
  for (const RegistryRow& row : registry_rows()) {
    const RegistryHit hit = lookup_locale(row.tag);
    // Looking up a row's own tag must return that tag unchanged as the hit's tag.
    EXPECT_EQ(hit.tag, row.tag);
    if (hit.kind == Kind::File) used.insert(hit.file.name);
  }
  EXPECT_EQ(used.size(), 100u);  // every embedded file is reachable
}

TEST(Registry, Lookup) {
  struct Case {
    const char* tag;
    Kind kind;
    const char* file;  // for files
  };
  // Tags match regardless of case. A region falls back to its language's file. A private-use tag
  // resolves to a file of its own only where one exists, as for ru-x-icu; otherwise it falls back,
  // as the long ru tag does. Empty input and a bare "-" are unknown.
  const Case cases[] = {
      {"ru", Kind::File, "ru.txt"},
      {"RU", Kind::File, "ru.txt"},
      {"ru-RU", Kind::File, "ru.txt"},
      {"ru-x-icu", Kind::File, "ru-x-icu.txt"},
      {"de-CH", Kind::Root, ""},
      {"en", Kind::Root, ""},
      {"zh-Hant-TW", Kind::Root, ""},
      {"zh-Hans", Kind::Unsupported, ""},
      {"ja-JP", Kind::Unsupported, ""},
      {"xx", Kind::Unknown, ""},
      {"", Kind::Unknown, ""},
      {"bs", Kind::File, "sh.json"},
      {"hr-HR", Kind::File, "sh.json"},
      {"sr-Latn-RS", Kind::File, "sh.json"},
      {"bs-Cyrl", Kind::File, "sr.txt"},
      {"ssy", Kind::File, "aa.txt"},
      {"HU", Kind::File, "hu.json"},
      {"fr-ca", Kind::File, "fr-CA.txt"},
      {"en-US-POSIX", Kind::Unsupported, ""},
      {"-", Kind::Unknown, ""},
      {"ru-Cyrl-RU-x-some-long-private-use-subtags", Kind::File, "ru.txt"},
  };
  for (const Case& c : cases) {
    const RegistryHit hit = lookup_locale(c.tag);
    EXPECT_EQ(hit.kind, c.kind) << c.tag;
    if (c.kind == Kind::File) {
      EXPECT_EQ(hit.file.name, c.file) << c.tag;
      // A ".json" name must come back as the Json form, and any other name as Text.
      const bool json = std::string(c.file).ends_with(".json");
      EXPECT_EQ(hit.file.form, json ? TailoringForm::Json : TailoringForm::Text) << c.tag;
    }
  }
}

}  // namespace
}  // namespace kelmo
