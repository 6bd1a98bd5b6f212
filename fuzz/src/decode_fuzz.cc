// `decode` of every format. The first byte picks the format (its value modulo the number of
// formats); the rest is the topic text. Every failure must be a null value, and the document
// limits (nesting depth, alias expansion) must hold whatever the input.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "brask/src/function/decode/decode.h"
#include "brask/src/value/value.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static constexpr std::array kFormats = {
      brask::DecodeFormat::Base64,      brask::DecodeFormat::Base64Url, brask::DecodeFormat::Base32,
      brask::DecodeFormat::Crockford32, brask::DecodeFormat::Hex,       brask::DecodeFormat::Json,
      brask::DecodeFormat::Yaml,        brask::DecodeFormat::Toml,      brask::DecodeFormat::Xml,
  };
  brask::DecodeFormat format = kFormats[data[0] % kFormats.size()];
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  brask::Value decoded = brask::decode_value(brask::Value::of_text(std::move(text)), format);
  (void)decoded;
  return 0;
}
