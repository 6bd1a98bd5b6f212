/*
 * Tests name validation and hash-text parsing against their exact display messages, and checks the
 * BLAKE3 function against fixed expected digests.
 */
#include <gtest/gtest.h>

#include <string>

#include "blobstore/src/blob_hash.h"
#include "blobstore/src/name.h"

namespace blobstore {
namespace {

TEST(ValidateName, RejectsEachDefectWithItsMessage) {
  struct Case {
    std::string name;
    const char* message;  // nullptr: valid
  };
  // The length boundary: 255 octets are valid and 256 are not.
  const Case cases[] = {
      {"", "name is empty"},
      {std::string(256, 'a'), "name exceeds 255 octets"},
      {std::string(255, 'a'), nullptr},
      {"a/b", "name contains '/'"},
      {std::string("a\0b", 3), "name contains NUL"},
      {".", "name is '.' or '..'"},
      {"..", "name is '.' or '..'"},
      {"...", nullptr},
      {"head", nullptr},
      // Length wins over '/', '/' over NUL.
      {std::string(256, '/'), "name exceeds 255 octets"},
      {std::string("/\0", 2), "name contains '/'"},
  };
  for (const auto& c : cases) {
    auto result = validate_name(c.name);
    if (c.message == nullptr) {
      EXPECT_TRUE(result.has_value()) << c.name;
    } else {
      ASSERT_FALSE(result.has_value()) << c.name;
      EXPECT_EQ(result.error().display(), c.message);
    }
  }
}

TEST(ParseHash, ChecksLengthThenCharacters) {
  const std::string good(64, 'a');
  struct Case {
    std::string text;
    const char* message;
  };
  const Case cases[] = {
      {std::string(63, 'a'), "hash must be 64 hex digits"},
      {std::string(65, 'a'), "hash must be 64 hex digits"},
      {"", "hash must be 64 hex digits"},
      {std::string(63, 'a') + "A", "hash contains invalid character (must be lowercase hex)"},
      {std::string(63, 'a') + "g", "hash contains invalid character (must be lowercase hex)"},
      {std::string(62, 'Z'), "hash must be 64 hex digits"},
  };
  for (const auto& c : cases) {
    auto result = parse_hash(c.text);
    ASSERT_FALSE(result.has_value()) << c.text;
    EXPECT_EQ(result.error().display(), c.message);
  }
  // The digits 0 to f repeat, so the first byte decodes to 0x01 and the last to 0xef, showing high
  // nibble first. hash_to_hex must then give back the same text.
  const std::string text = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  auto hash = parse_hash(text);
  ASSERT_TRUE(hash.has_value());
  EXPECT_EQ(hash->bytes[0], 0x01);
  EXPECT_EQ(hash->bytes[31], 0xef);
  EXPECT_EQ(hash_to_hex(*hash), text);
}

TEST(Digests, MatchPublishedVectors) {
  // Blobs are stored under the hex of these hashes, so any change in blake3_of would put stored
  // bytes under names that no longer match them.
  EXPECT_EQ(hash_to_hex(blake3_of("")),
            "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");
  EXPECT_EQ(hash_to_hex(blake3_of("abc")),
            "6437b3ac38465133ffb63b75273a8db548c558465d79db03fd359c6cd5bd9d85");
}

}  // namespace
}  // namespace blobstore
