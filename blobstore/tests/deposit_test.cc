/*
 * Tests meta parsing and formatting, deposit reads through read_deposit and BlobStore, and pinax
 * reads. Each test uses files written into a fresh temporary directory. Deposits are built by hand
 * under cella/deposita/<name>/, so a case can leave out, replace or corrupt a single file and
 * check which error kind and text result.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/src/hex.h"
#include "blobstore/src/apotheca.h"
#include "blobstore/src/blob_store.h"
#include "blobstore/src/meta.h"
#include "blobstore/tests/temp_dir.h"

namespace blobstore {
namespace {

using testing::TempDir;
using testing::write_file;

// The SHA-256 digest of "abc", as the format_meta("abc") check below confirms.
const std::string kAbcSha = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

TEST(ParseMeta, AcceptsTheExactFormat) {
  auto meta = parse_meta("size 3\nsha256 " + kAbcSha + "\n");
  ASSERT_TRUE(meta.has_value());
  EXPECT_EQ(meta->size, 3u);
  EXPECT_EQ(base::to_lower_hex(meta->sha256), kAbcSha);
  EXPECT_EQ(format_meta("abc"), "size 3\nsha256 " + kAbcSha + "\n");
  auto zero = parse_meta("size 0\nsha256 " + kAbcSha + "\n");
  ASSERT_TRUE(zero.has_value());
  EXPECT_EQ(zero->size, 0u);
  // INT64_MAX, the largest size parse_meta accepts.
  auto max = parse_meta("size 9223372036854775807\nsha256 " + kAbcSha + "\n");
  ASSERT_TRUE(max.has_value());
  EXPECT_EQ(max->size, 9223372036854775807u);
}

TEST(ParseMeta, RejectsEveryDefect) {
  const std::string sha_line = "sha256 " + kAbcSha + "\n";
  std::string upper = kAbcSha;
  upper[0] = 'B';
  // Each entry breaks one rule of the format. The defects are a leading zero, a sign, an empty or
  // padded size, overflow past INT64_MAX, a carriage return, a wrong keyword case, missing or
  // extra text after the digest line, a digest of wrong case or length, and swapped or missing
  // lines.
  const std::string damaged[] = {
      "",
      "size 03\n" + sha_line,
      "size -3\n" + sha_line,
      "size +3\n" + sha_line,
      "size \n" + sha_line,
      "size 3 \n" + sha_line,
      "size  3\n" + sha_line,
      "size 9223372036854775808\n" + sha_line,
      "size 99999999999999999999999\n" + sha_line,
      "size 3\r\n" + sha_line,
      "Size 3\n" + sha_line,
      "size 3\nsha256 " + kAbcSha,           // no final newline
      "size 3\n" + sha_line + "\n",          // extra empty line
      "size 3\n" + sha_line + "x",           // trailing text
      "size 3\nsha256 " + kAbcSha + "\r\n",  // carriage return
      "size 3\nsha256 " + upper + "\n",      // uppercase digest
      "size 3\nsha256 " + kAbcSha.substr(1) + "\n",
      "size 3\nsha256 " + kAbcSha + "0\n",
      "size 3\nsha256  " + kAbcSha.substr(1) + "\n",
      "size 3\nsha-256 " + kAbcSha + "\n",
      sha_line + "size 3\n",
      "size 3\n",
  };
  for (const auto& text : damaged) {
    EXPECT_FALSE(parse_meta(text).has_value()) << text;
  }
}

class DepositTest : public ::testing::Test {
 protected:
  // The cella directory inside the test's temporary directory, which is the root that BlobStore
  // and read_deposit expect.
  std::string root() const { return dir_.str() + "/cella"; }
  std::filesystem::path deposit(const std::string& name) const {
    return dir_.path() / "cella" / "deposita" / name;
  }
  // Stores `bytes` under its own BLAKE3 name with a correct meta; returns the hash.
  BlobHash put(std::string_view bytes) {
    BlobHash hash = blake3_of(bytes);
    write_file(deposit(hash_to_hex(hash)) / "bytes", bytes);
    write_file(deposit(hash_to_hex(hash)) / "meta", format_meta(bytes));
    return hash;
  }
  TempDir dir_;
};

TEST_F(DepositTest, ReadsAndVerifiesAGoodBlob) {
  BlobHash hash = put("hello");
  BlobStore store(root(), true);
  auto bytes = store.get(hash);
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(*bytes, "hello");
  // Reading again reads and verifies again; the store stays usable after a failure.
  EXPECT_FALSE(store.get(blake3_of("absent")).has_value());
  EXPECT_EQ(store.get(hash).value(), "hello");
}

TEST_F(DepositTest, ReportsEachDamageAsItsBlobError) {
  struct Case {
    const char* what;
    std::optional<std::string> bytes;  // nullopt: no bytes file
    std::optional<std::string> meta;   // nullopt: no meta file
    BlobError::Kind kind;
    const char* text;  // nullptr: the operating system's text
  };
  const std::string good_meta = format_meta("hello");
  // These expectations pin the split in read_deposit: a missing meta is NotFound even when bytes
  // exist, while a missing bytes file beside a good meta is Io.
  const Case cases[] = {
      {"missing deposit", std::nullopt, std::nullopt, BlobError::Kind::NotFound, "not found"},
      {"bytes without meta", "hello", std::nullopt, BlobError::Kind::NotFound, "not found"},
      {"malformed meta", "hello", "size 05\nsha256 x\n", BlobError::Kind::MalformedMeta,
       "malformed meta file in cella"},
      {"meta without bytes", std::nullopt, good_meta, BlobError::Kind::Io, nullptr},
      {"one byte more than size", "hello!", "size 5\n" + good_meta.substr(good_meta.find('\n') + 1),
       BlobError::Kind::Integrity, "integrity error: stored bytes do not match expected hash"},
      {"digest mismatch", "hellO", good_meta, BlobError::Kind::Integrity,
       "integrity error: stored bytes do not match expected hash"},
  };
  for (const auto& c : cases) {
    TempDir scratch;
    // Every case uses hello's deposit name, so only the files inside it vary.
    std::string name = hash_to_hex(blake3_of("hello"));
    auto dir = scratch.path() / "cella" / "deposita" / name;
    std::filesystem::create_directories(dir);
    if (c.bytes) write_file(dir / "bytes", *c.bytes);
    if (c.meta) write_file(dir / "meta", *c.meta);
    // Removing the directory makes the missing-deposit case find nothing at all.
    if (!c.bytes && !c.meta) std::filesystem::remove(dir);
    BlobStore store(scratch.str() + "/cella", true);
    auto result = store.get(blake3_of("hello"));
    ASSERT_FALSE(result.has_value()) << c.what;
    EXPECT_EQ(result.error().kind, c.kind) << c.what;
    if (c.text) {
      EXPECT_EQ(result.error().display(), c.text) << c.what;
    } else {
      // A missing bytes file surfaces the operating system's text through the IoError.
      EXPECT_EQ(result.error().display(), "No such file or directory (os error 2)");
    }
  }
}

TEST_F(DepositTest, ApothecaReportsItsOwnIntegrityText) {
  put("hello");
  std::string name = hash_to_hex(blake3_of("hello"));
  // Replacing bytes with "HELLO" keeps both meta and name, so read_deposit's own SHA-256 check
  // fails with the apotheca's wording, not BlobStore's.
  write_file(deposit(name) / "bytes", "HELLO");
  auto result = read_deposit(root(), name);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().display(), "integrity error: stored digest does not match bytes");
}

TEST_F(DepositTest, BlobUnderAnotherNameFailsOnlyWhenVerifying) {
  // The deposit's own meta is right, but the bytes do not hash to the name.
  BlobHash wrong = blake3_of("other");
  write_file(deposit(hash_to_hex(wrong)) / "bytes", "hello");
  write_file(deposit(hash_to_hex(wrong)) / "meta", format_meta("hello"));
  // Meta describes "hello" correctly, so only the BLAKE3 comparison in a verifying store catches
  // the wrong name. A non-verifying store returns the bytes.
  auto verified = BlobStore(root(), true).get(wrong);
  ASSERT_FALSE(verified.has_value());
  EXPECT_EQ(verified.error().kind, BlobError::Kind::Integrity);
  EXPECT_EQ(BlobStore(root(), false).get(wrong).value(), "hello");
}

TEST_F(DepositTest, ReadsPinakesUnchanged) {
  write_file(dir_.path() / "cella" / "pinakes" / "head", "abc\n");
  EXPECT_EQ(read_pinax(root(), "head").value(), "abc\n");
  auto missing = read_pinax(root(), "tail");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, ApothecaError::Kind::NotFound);
  // A directory in place of a pinax cannot be read as a file, which gives Io rather than NotFound.
  std::filesystem::create_directories(dir_.path() / "cella" / "pinakes" / "dir");
  auto dir = read_pinax(root(), "dir");
  ASSERT_FALSE(dir.has_value());
  EXPECT_EQ(dir.error().kind, ApothecaError::Kind::Io);
}

// Files that never end are read only as far as their format allows.
TEST_F(DepositTest, EndlessFilesAreReadOnlyAsFarAsTheirFormatAllows) {
  const std::filesystem::path endless = "/dev/zero";
  BlobHash hash = blake3_of("hello");
  const auto dir = deposit(hash_to_hex(hash));
  write_file(dir / "bytes", "hello");
  // Meta read from /dev/zero stops after kMaxMetaBytes + 1 zero bytes. These do not start with
  // "size ", so the result is MalformedMeta and the read ends.
  std::filesystem::create_symlink(endless, dir / "meta");
  auto meta = BlobStore(root(), true).get(hash);
  ASSERT_FALSE(meta.has_value());
  EXPECT_EQ(meta.error().kind, BlobError::Kind::MalformedMeta);

  std::filesystem::remove(dir / "meta");
  std::filesystem::remove(dir / "bytes");
  write_file(dir / "meta", format_meta("hello"));
  // Bytes read from /dev/zero stop at meta's size plus one, 6 zeros. That length differs from 5,
  // which gives Integrity.
  std::filesystem::create_symlink(endless, dir / "bytes");
  auto bytes = BlobStore(root(), true).get(hash);
  ASSERT_FALSE(bytes.has_value());
  EXPECT_EQ(bytes.error().kind, BlobError::Kind::Integrity);

  std::filesystem::create_directories(dir_.path() / "cella" / "pinakes");
  std::filesystem::create_symlink(endless, dir_.path() / "cella" / "pinakes" / "head");
  // With a cap of 65 the pinax read returns exactly 65 zero bytes and then stops.
  EXPECT_EQ(read_pinax(root(), "head", 65).value(), std::string(65, '\0'));
}

}  // namespace
}  // namespace blobstore
