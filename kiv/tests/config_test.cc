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
    dir_ = fs::temp_directory_path() / ("kiv-config-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    ::setenv("HOME", "/home/u", 1);
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("KIV_CONFIG");
  }
  void TearDown() override { fs::remove_all(dir_); }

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
  EXPECT_EQ(c->extract, (std::map<std::string, std::string>{{"pdf", "pdftotext {in} {out}"}}));
  EXPECT_TRUE(c->space.empty());
}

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
  EXPECT_EQ(c->vault, "/.local/share/kiv/vault");
  EXPECT_EQ(c->config_path, "/.kiv/config.toml");
}

TEST_F(ConfigTest, AllKeys) {
  auto c = load_config_from(write(
      "vault = \"~/v\"\nactive_profile = \"work\"\neditor = \"vi\"\n"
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
  EXPECT_EQ(load_config_default()->vault, "/home/u/.local/share/kiv/vault");
  ::setenv("XDG_DATA_HOME", "/d", 1);
  EXPECT_EQ(load_config_default()->vault, "/d/kiv/vault");
}

TEST_F(ConfigTest, Failures) {
  auto bad_utf8 = load_config_from(write("vault = \"\xff\"\n"));
  ASSERT_FALSE(bad_utf8);
  EXPECT_EQ(bad_utf8.error().display(), "io: stream did not contain valid UTF-8");

  auto dir = load_config_from(dir_.string());
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().kind, AppErrorKind::Io);

  auto malformed = load_config_from(write("= nothing"));
  ASSERT_FALSE(malformed);
  EXPECT_EQ(malformed.error().kind, AppErrorKind::Substrate);
  EXPECT_TRUE(malformed.error().display().starts_with("substrate: config.toml: "));
}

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
