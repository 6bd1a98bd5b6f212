/*
 * Exercises the configuration loader, both load_config_default, which finds the file through the
 * environment, and load_config_from, which reads a named file; each returns a config or an error
 * whose kind and display text are checked. The fixture gives every test its own scratch directory
 * and fixes HOME while clearing XDG_DATA_HOME and KIV_CONFIG, so default paths follow from HOME
 * alone. Tests go from defaults and key handling to refused input: documents too deep, too wide or
 * too large, NUL bytes, invalid UTF-8 and syntax errors quoted by line.
 */
#include "kiv/src/config.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace kiv {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh directory and a controlled environment.
class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep separate test binaries and tests out of each other's
    // directory, and removing it first clears whatever an interrupted run left behind.
    dir_ = fs::temp_directory_path() /
           ("kiv-config-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    ::setenv("HOME", "/home/u", 1);
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("KIV_CONFIG");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Every call rewrites the same config.toml, so a case loop reuses one file; binary mode keeps
  // bytes such as \xff exactly as given.
  std::string write(const std::string& text) {
    auto p = dir_ / "config.toml";
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }

  fs::path dir_;
};

TEST_F(ConfigTest, DefaultsWithoutFile) {
  auto c = load_config_default();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->vault, "/home/u/.local/share/kiv/vault");
  EXPECT_EQ(c->config_path, "/home/u/.kiv/config.toml");
  EXPECT_EQ(c->active_profile, "default");
  EXPECT_FALSE(c->editor);
  // A missing file still loads, and its defaults hold exactly one pdf extractor and no spaces.
  EXPECT_EQ(c->extract, (std::map<std::string, std::string>{{"pdf", "pdftotext {in} {out}"}}));
  EXPECT_TRUE(c->space.empty());
}

// KIV_CONFIG set to the empty string is still taken as the path, and nothing being found there
// leaves every default in place.
TEST_F(ConfigTest, EmptyKivConfigIsConsultedAndMissing) {
  ::setenv("KIV_CONFIG", "", 1);
  auto c = load_config_default();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->config_path, "");
  EXPECT_EQ(c->vault, "/home/u/.local/share/kiv/vault");
}

TEST_F(ConfigTest, HomeUnset) {
  ::unsetenv("HOME");
  auto c = load_config_default();
  ASSERT_TRUE(c);
  // Without HOME the home part is empty, so the default paths start at the root.
  EXPECT_EQ(c->vault, "/.local/share/kiv/vault");
  EXPECT_EQ(c->config_path, "/.kiv/config.toml");
}

// A given [extract] table replaces the default pdf entry, entries that are not strings are dropped
// from both tables, and a leading ~/ is expanded in vault and space paths while absolute ones
// stay.
TEST_F(ConfigTest, AllKeys) {
  auto c =
      load_config_from(write("vault = \"~/v\"\nactive_profile = \"work\"\neditor = \"vi\"\n"
                             "[extract]\ndocx = \"conv {in} {out}\"\nbad = 1\n"
                             "[space]\nnotes = \"~/n\"\nx = 5\nabs = \"/s\"\n"));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->vault, "/home/u/v");
  EXPECT_EQ(c->active_profile, "work");
  EXPECT_EQ(c->editor, "vi");
  EXPECT_EQ(c->extract, (std::map<std::string, std::string>{{"docx", "conv {in} {out}"}}));
  EXPECT_EQ(c->space, (std::map<std::string, std::string>{{"abs", "/s"}, {"notes", "/home/u/n"}}));
}

TEST_F(ConfigTest, ExtractTableAndWrongTypes) {
  struct Case {
    std::string text;
    size_t extract_entries;
    std::string vault;
  } cases[] = {
      {"[extract]\n", 0, "/home/u/.local/share/kiv/vault"},
      {"extract = \"pdf\"\n", 1, "/home/u/.local/share/kiv/vault"},
      {"vault = 5\nactive_profile = []\n", 1, "/home/u/.local/share/kiv/vault"},
      {"vault = \"~\"\n", 1, "~"},
  };
  // An empty [extract] table still replaces the default, an extract that is not a table keeps it,
  // wrong-typed vault and active_profile fall back to defaults, and a lone ~ is not expanded.
  for (const auto& k : cases) {
    auto c = load_config_from(write(k.text));
    ASSERT_TRUE(c) << k.text;
    EXPECT_EQ(c->extract.size(), k.extract_entries) << k.text;
    EXPECT_EQ(c->vault, k.vault) << k.text;
    EXPECT_EQ(c->active_profile, "default");
  }
}

TEST_F(ConfigTest, XdgDataHome) {
  ::setenv("XDG_DATA_HOME", "", 1);
  // An empty XDG_DATA_HOME counts as unset; a set one takes the place of HOME/.local/share.
  EXPECT_EQ(load_config_default()->vault, "/home/u/.local/share/kiv/vault");
  ::setenv("XDG_DATA_HOME", "/d", 1);
  EXPECT_EQ(load_config_default()->vault, "/d/kiv/vault");
}

TEST_F(ConfigTest, Failures) {
  auto bad_utf8 = load_config_from(write("vault = \"\xff\"\n"));
  ASSERT_FALSE(bad_utf8);
  EXPECT_EQ(bad_utf8.error().display(), "io: stream did not contain valid UTF-8");

  // Naming a directory fails as an Io error, not as a parse error.
  auto dir = load_config_from(dir_.string());
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().kind, AppErrorKind::Io);

  auto malformed = load_config_from(write("= nothing"));
  ASSERT_FALSE(malformed);
  EXPECT_EQ(malformed.error().kind, AppErrorKind::Substrate);
  EXPECT_TRUE(malformed.error().display().starts_with("substrate: config.toml: "));
}

// Documents that would exhaust the stack or take unbounded time in the TOML reader are refused
// before it reads them, and so are paths that the system would cut at a NUL byte.
TEST_F(ConfigTest, HostileDocumentsFailWithTheConfigurationError) {
  const auto repeat = [](std::string_view piece, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += piece;
    return out;
  };
  std::string wide_inline = "x = {k0 = 1";
  for (int i = 1; i < 5'000; ++i) wide_inline += ", k" + std::to_string(i) + " = 1";
  wide_inline += "}\n";
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {"vault = \"/v\"\nx = " + repeat("[", 7'000) + "\n",
       "substrate: config.toml: values nest more than 64 levels deep"},
      {"x = " + repeat("{a = ", 5'000) + "1" + repeat("}", 5'000) + "\n",
       "substrate: config.toml: values nest more than 64 levels deep"},
      {repeat("a.", 30'000) + "a = 1\n",
       "substrate: config.toml: values nest more than 64 levels deep"},
      {"[" + repeat("t.", 64) + "t]\n",
       "substrate: config.toml: values nest more than 64 levels deep"},
      {wide_inline, "substrate: config.toml: lines too long and too full of values to read"},
      {"x = 1__8446744073709551616\n", "substrate: config.toml: a malformed number"},
      {"vault = \"/etc\\u0000x\"\n", "substrate: config.toml: the vault path contains a NUL byte"},
      {"[space]\nn = \"a\\u0000\"\n", "substrate: config.toml: a space path contains a NUL byte"},
      {repeat("# comment\n", kMaxConfigBytes / 10) + "vault = \"/v\"\n",
       "substrate: config.toml: the file is larger than 65536 bytes"},
  };
  // In the size case, 6553 ten-byte comment lines make 65530 bytes, and the 13-byte vault line
  // brings it to 65543, over the limit; the header case has 65 dotted parts.
  for (const auto& k : cases) {
    auto c = load_config_from(write(k.text));
    ASSERT_FALSE(c) << k.message;
    EXPECT_EQ(c.error().display(), k.message);
  }
  // Just inside the limits: 63 levels below the root, and a file of exactly kMaxConfigBytes.
  auto deep = load_config_from(write("x = " + repeat("[", 62) + repeat("]", 62) + "\nvault = 1\n"));
  // vault = 1 is only of the wrong type and falls back, so success shows the 62 nested arrays
  // under x are accepted.
  ASSERT_TRUE(deep) << deep.error().display();
  std::string full = "vault = \"/v\"\n";
  // The 13-byte vault line, kMaxConfigBytes minus 14 hashes and a newline make a file of exactly
  // kMaxConfigBytes, which must still load.
  full += repeat("#", kMaxConfigBytes - full.size() - 1) + "\n";
  auto largest = load_config_from(write(full));
  ASSERT_TRUE(largest) << largest.error().display();
  EXPECT_EQ(largest->vault, "/v");

  // Here the path carries the NUL, with the six bytes "\0.toml" appended to the returned file
  // name, and it is refused as an io error.
  auto nul = load_config_from(write("vault = \"/v\"\n") + std::string("\0.toml", 6));
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error().display(), "io: embedded null byte");
}

// Any file may be named as the configuration; a syntax error names the line that failed and
// quotes a short excerpt of it, and nothing after it.
TEST_F(ConfigTest, SyntaxErrorsQuoteOneShortExcerptOfTheFailingLine) {
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {"vault = \"/v\"\nroot:x:0:0:root:/root:/bin/bash\nsecret:after:the:failing:line\n",
       "substrate: config.toml: line 2: missing key-value separator `=` in "
       "\"root:x:0:0:root:/root:/bin/bash\""},
      {"vault = \"a\"\nvault = \"b\"\nsecret = 1\n",
       "substrate: config.toml: line 2: value (\"vault\") already exists. in \"vault = "
       "\\\"b\\\"\""},
      // Line breaks the guard puts into arrays do not shift the line reported.
      {"x = [1, 2,\n3, 4]\ny = [5, 6 7]\n",
       "substrate: config.toml: line 3: missing array separator `,` after a value in \" 6 7]\""},
      // Nor do numbers it rewrites.
      {"x = [1e400, 2,\n3]\ny = [5, 6 7]\n",
       "substrate: config.toml: line 3: missing array separator `,` after a value in \" 6 7]\""},
      {"k = \"\x01\\\"" + std::string(100, 'a') + "\n",
       "substrate: config.toml: line 1: the next token is not a valid string in "
       "\"k = \\\"\\x01\\\\\\\"aaaaaaaaaaaaaaaaaaaaaaaaaa\u2026\""},
  };
  // Each message quotes only the failing line, escaped, so the lines after it never appear; the
  // last case shows a control byte escaped and a long line cut with an ellipsis.
  for (const auto& k : cases) {
    auto c = load_config_from(write(k.text));
    ASSERT_FALSE(c) << k.text;
    EXPECT_EQ(c.error().display(), k.message);
  }
}

// Only a leading ~/ expands, so bare ~ and ~bob stay; ~//x gives /x because joining with an
// absolute second part keeps that part alone.
TEST(Paths, ExpandAndJoin) {
  ::setenv("HOME", "/h", 1);
  EXPECT_EQ(expand_path("~/x"), "/h/x");
  EXPECT_EQ(expand_path("~"), "~");
  EXPECT_EQ(expand_path("~bob/x"), "~bob/x");
  EXPECT_EQ(expand_path("~//x"), "/x");
  EXPECT_EQ(join_path("/", "a"), "/a");
  EXPECT_EQ(join_path("/h/", "a"), "/h/a");
  EXPECT_EQ(join_path("/h", "/abs"), "/abs");
}

}  // namespace
}  // namespace kiv
