/*
 * Checks the hex helpers on digits of both cases, a round trip through to_lower_hex and
 * decode_lower_hex, and the well-known SHA-256 digest of "abc".
 */
#include "base/src/hex.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "base/src/sha256.h"

namespace base {
namespace {

TEST(Hex, DigitsOfEitherCaseAndLowercaseOnly) {
  for (char c : std::string_view("0123456789abcdef")) {
    EXPECT_TRUE(is_lower_hex_digit(c));
    EXPECT_EQ(lower_hex_value(c), hex_value(c));
  }
  EXPECT_EQ(hex_value('F'), 15);
  EXPECT_EQ(lower_hex_value('F'), -1);
  // These characters sit just outside the digit and letter ranges in ASCII ('/', ':', '@', '`'),
  // so they probe each bound.
  for (char c : std::string_view("gG/:@`")) EXPECT_EQ(hex_value(c), -1) << c;
  EXPECT_FALSE(is_lower_hex("00aA"));

  const std::array<std::uint8_t, 4> bytes = {0x00, 0x7f, 0xa5, 0xff};
  EXPECT_EQ(to_lower_hex(bytes), "007fa5ff");
  EXPECT_EQ(to_lower_hex(std::string_view("\x01\xfe", 2)), "01fe");
  std::array<std::uint8_t, 4> back{};
  decode_lower_hex("007fa5ff", back);
  EXPECT_EQ(back, bytes);
  EXPECT_EQ(to_lower_hex(sha256_of("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace base
