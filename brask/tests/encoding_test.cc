/*
 * Checks the byte encodings and their decoders: encode_value turns a value's UTF-8 text into
 * SHA-256, base64, base64url, base32, Crockford base 32 or hex, and decode_value reverses the byte
 * formats, giving null on bad input. The byte-level encode_ and decode_ helpers are round-tripped
 * over every byte value, and the name lookups encoding_named and decode_format_named are checked.
 */
#include "brask/src/function/encoding.h"

#include <gtest/gtest.h>

#include <string>

#include "brask/src/function/decode/decode.h"

namespace brask {
namespace {

struct EncodeCase {
  Encoding encoding;
  std::string input;
  std::string expected;
};

// Base64 pads with '=' while base64url drops the padding and uses '-' and '_' (compare "//79" with
// "__79"); base32 pads to a multiple of eight and Crockford does not; hex is lowercase, and é
// encodes as its two UTF-8 bytes.
TEST(EncodingTest, EncodesTheUtf8BytesOfTheText) {
  const EncodeCase cases[] = {
      {Encoding::Sha256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {Encoding::Sha256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {Encoding::Base64, "abc", "YWJj"},
      {Encoding::Base64, "ab", "YWI="},
      {Encoding::Base64, "a", "YQ=="},
      {Encoding::Base64, "", ""},
      {Encoding::Base64, "\xff\xfe\xfd", "//79"},
      {Encoding::Base64Url, "ab", "YWI"},
      {Encoding::Base64Url, "\xff\xfe\xfd", "__79"},
      {Encoding::Base32, "abc", "MFRGG==="},
      {Encoding::Base32, "f", "MY======"},
      {Encoding::Base32, "foobar", "MZXW6YTBOI======"},
      {Encoding::Base32, "fooba", "MZXW6YTB"},
      {Encoding::Crockford32, "abc", "C5H66"},
      {Encoding::Crockford32, "f", "CR"},
      {Encoding::Crockford32, "", ""},
      {Encoding::Hex, "abc", "616263"},
      {Encoding::Hex, "\x01\xff", "01ff"},
      {Encoding::Hex, "é", "c3a9"},
  };
  for (const auto& c : cases) {
    const Value out = encode_value(c.encoding, Value::of_text(c.input));
    ASSERT_TRUE(out.is(Kind::Text));
    EXPECT_EQ(out.text(), c.expected) << "input " << c.input;
  }
}

// 12 becomes the text "12", whose bytes are 31 32; 2.0 displays as "2"; null gives empty text; a
// list displays as "a, b".
TEST(EncodingTest, NonTextTopicsAreEncodedByTheirDisplayText) {
  EXPECT_EQ(encode_value(Encoding::Hex, Value::of_int(12)).text(), "3132");
  EXPECT_EQ(encode_value(Encoding::Hex, Value::of_float(2.0)).text(), "32");
  EXPECT_EQ(encode_value(Encoding::Hex, Value::null()).text(), "");
  EXPECT_EQ(
      encode_value(Encoding::Base64, Value::of_list({Value::of_text("a"), Value::of_text("b")}))
          .text(),
      encode_base64("a, b"));
}

// Names match exactly in lowercase, and decode is not an encoding.
TEST(EncodingTest, EncodingNames) {
  EXPECT_EQ(encoding_named("sha256"), Encoding::Sha256);
  EXPECT_EQ(encoding_named("base64url"), Encoding::Base64Url);
  EXPECT_EQ(encoding_named("crockford32"), Encoding::Crockford32);
  EXPECT_EQ(encoding_named("HEX"), std::nullopt);
  EXPECT_EQ(encoding_named("decode"), std::nullopt);
}

struct ByteDecodeCase {
  DecodeFormat format;
  std::string input;
  std::optional<std::string> expected;  // no value: null
};

// Hex skips whitespace but refuses '-', an odd digit count and decoded bytes that are not UTF-8.
// Base64 skips whitespace and any '=' and drops a trailing lone character ("YWJjZ": four
// characters give three bytes, the fifth only six bits). Base32 accepts lowercase and '-', gives
// one byte from two characters and three from five, and refuses lengths of 1, 3 and 6 mod 8.
TEST(DecodeBytesTest, CleaningCaseAndLengthRules) {
  const ByteDecodeCase cases[] = {
      // hex
      {DecodeFormat::Hex, "616263", "abc"},
      {DecodeFormat::Hex, "61 62\t63\r\n", "abc"},
      {DecodeFormat::Hex, "6A6b", "jk"},
      {DecodeFormat::Hex, "", ""},
      {DecodeFormat::Hex, "616", std::nullopt},
      {DecodeFormat::Hex, "6g", std::nullopt},
      {DecodeFormat::Hex, "61-62", std::nullopt},
      {DecodeFormat::Hex, "ff", std::nullopt},  // not UTF-8
      {DecodeFormat::Hex, "c3a9", "é"},
      // base64 and base64url share one decoder
      {DecodeFormat::Base64, "YWJj", "abc"},
      {DecodeFormat::Base64, "YW Jj", "abc"},
      {DecodeFormat::Base64, "YWI=", "ab"},
      {DecodeFormat::Base64, "Y=W=I", "ab"},
      {DecodeFormat::Base64Url, "YWI", "ab"},
      {DecodeFormat::Base64Url, "YWI=", "ab"},
      {DecodeFormat::Base64, "YQ", "a"},
      {DecodeFormat::Base64, "YWJjZ", "abc"},  // trailing 6 bits dropped
      {DecodeFormat::Base64, "4pyT", "\u2713"},
      {DecodeFormat::Base64, "YW*j", std::nullopt},
      {DecodeFormat::Base64, "YW.j", std::nullopt},
      {DecodeFormat::Base64, "//79", std::nullopt},    // bytes ff fe fd are not UTF-8
      {DecodeFormat::Base64, "4p-T", "\xe2\x9f\x93"},  // '-' is 62 like '+'
      {DecodeFormat::Base64, "4p+T", "\xe2\x9f\x93"},
      // base32
      {DecodeFormat::Base32, "MFRGG===", "abc"},
      {DecodeFormat::Base32, "mfrgg", "abc"},
      {DecodeFormat::Base32, "MFR-GG", "abc"},
      {DecodeFormat::Base32, "MZXW6YTBOI======", "foobar"},
      {DecodeFormat::Base32, "MY", "f"},
      {DecodeFormat::Base32, "M", std::nullopt},          // length 1 mod 8
      {DecodeFormat::Base32, "MFR", std::nullopt},        // length 3 mod 8
      {DecodeFormat::Base32, "MZXW6Y", std::nullopt},     // length 6 mod 8
      {DecodeFormat::Base32, "MZXW6YTBO", std::nullopt},  // length 9: 1 mod 8
      {DecodeFormat::Base32, "MFRG1===", std::nullopt},   // 1 is outside the alphabet
      // Crockford's base 32
      {DecodeFormat::Crockford32, "C5H66", "abc"},
      {DecodeFormat::Crockford32, "c5h66", "abc"},
      {DecodeFormat::Crockford32, "C5H-66", "abc"},
      {DecodeFormat::Crockford32, "CR", "f"},
      {DecodeFormat::Crockford32, "C5O", std::nullopt},  // length 3
      {DecodeFormat::Crockford32, "C5HU6", std::nullopt},
      {DecodeFormat::Crockford32, "C5H6*", std::nullopt},
  };
  for (const auto& c : cases) {
    const Value out = decode_value(Value::of_text(c.input), c.format);
    if (!c.expected) {
      EXPECT_TRUE(out.is_null()) << "input " << c.input;
    } else {
      ASSERT_TRUE(out.is(Kind::Text)) << "input " << c.input;
      EXPECT_EQ(out.text(), *c.expected) << "input " << c.input;
    }
  }
}

// The letter rules hold in either case; 'u' is outside the alphabet.
TEST(DecodeBytesTest, CrockfordReadsLookalikeLetters) {
  // I and L read as 1, O as 0, in either case.
  EXPECT_EQ(decode_crockford32("1100"), std::string("\x08\x40"));
  EXPECT_EQ(decode_crockford32("IlOo"), std::string("\x08\x40"));
  EXPECT_EQ(decode_crockford32("iLo0"), std::string("\x08\x40"));
  EXPECT_EQ(decode_crockford32("u000"), std::nullopt);
}

// Lengths 0 to 8 cover every remainder for base64 (mod 3) and base32 (mod 5). The byte-level
// decoders return raw bytes, so non-UTF-8 input round-trips here. decode_base64 also reads
// base64url output.
TEST(DecodeBytesTest, RoundTripsEveryByte) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  for (size_t len : {0, 1, 2, 3, 4, 5, 6, 7, 8, 255, 256}) {
    const std::string in = bytes.substr(0, len);
    EXPECT_EQ(decode_hex(encode_hex(in)), in);
    EXPECT_EQ(decode_base64(encode_base64(in)), in);
    EXPECT_EQ(decode_base64(encode_base64url(in)), in);
    EXPECT_EQ(decode_base32(encode_base32(in)), in);
    EXPECT_EQ(decode_crockford32(encode_crockford32(in)), in);
  }
}

// A missing format gives null, and format names match only in lowercase.
TEST(DecodeBytesTest, AbsentFormatGivesNull) {
  EXPECT_TRUE(decode_value(Value::of_text("x"), std::nullopt).is_null());
  EXPECT_EQ(decode_format_named("yaml"), DecodeFormat::Yaml);
  EXPECT_EQ(decode_format_named("base64url"), DecodeFormat::Base64Url);
  EXPECT_EQ(decode_format_named("Json"), std::nullopt);
  EXPECT_EQ(decode_format_named("csv"), std::nullopt);
}

}  // namespace
}  // namespace brask
