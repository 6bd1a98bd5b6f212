/*
 * Maps format names to `DecodeFormat`, decodes a query value in the chosen format, and registers
 * the `decode` function and its `dec` alias. Byte formats go through `bytes_as_text`, and document
 * formats go through `document_value`, so every failure ends as `null`. The row check runs when
 * the query is parsed and rejects a literal format name that `decode_format_named` does not know.
 */
#include "brask/src/function/decode/decode.h"

#include <string>

#include "base/src/utf8.h"
#include "brask/src/function/catalog.h"
#include "brask/src/function/encoding.h"

namespace brask {

namespace {

// Decoded bytes become a text only when they are valid UTF-8.
Value bytes_as_text(std::optional<std::string> bytes) {
  if (!bytes || !base::is_valid_utf8(*bytes)) return Value::null();
  return Value::of_text(std::move(*bytes));
}

Value document_value(std::optional<Value> document) {
  return document ? std::move(*document) : Value::null();
}

}  // namespace

std::optional<DecodeFormat> decode_format_named(std::string_view name) {
  if (name == "base64") return DecodeFormat::Base64;
  if (name == "base64url") return DecodeFormat::Base64Url;
  if (name == "base32") return DecodeFormat::Base32;
  if (name == "crockford32") return DecodeFormat::Crockford32;
  if (name == "hex") return DecodeFormat::Hex;
  if (name == "json") return DecodeFormat::Json;
  if (name == "yaml") return DecodeFormat::Yaml;
  if (name == "toml") return DecodeFormat::Toml;
  if (name == "xml") return DecodeFormat::Xml;
  return std::nullopt;
}

Value decode_value(const Value& topic, std::optional<DecodeFormat> format) {
  if (!format) return Value::null();
  // Non-text topics are rendered into `owned`, which is declared first so the view in `text` stays
  // valid. Text topics are viewed in place without a copy.
  const std::string owned = topic.is(Kind::Text) ? std::string() : display_text(topic);
  const std::string_view text = topic.is(Kind::Text) ? std::string_view(topic.text()) : owned;
  switch (*format) {
    case DecodeFormat::Base64:
    case DecodeFormat::Base64Url:
      return bytes_as_text(decode_base64(text));
    case DecodeFormat::Base32:
      return bytes_as_text(decode_base32(text));
    case DecodeFormat::Crockford32:
      return bytes_as_text(decode_crockford32(text));
    case DecodeFormat::Hex:
      return bytes_as_text(decode_hex(text));
    case DecodeFormat::Json:
      return document_value(decode_json(text));
    case DecodeFormat::Yaml:
      return document_value(decode_yaml(text));
    case DecodeFormat::Toml:
      return document_value(decode_toml(text));
    case DecodeFormat::Xml:
      return document_value(decode_xml(text));
  }
  // Reached only when `format` holds a value outside the listed enumerators.
  return Value::null();
}

// ---- rows -----------------------------------------------------------------------------------

namespace {

Value decode(const Value& topic, std::span<const Expr> args, RegexCache*) {
  const auto name = literal_text_arg(args, 0);
  // A non-literal argument or an unknown name gives `nullopt`, which `decode_value` turns into
  // `null` instead of an error.
  return decode_value(topic, name ? decode_format_named(*name) : std::nullopt);
}

// A format written as a literal must be one that decode reads.
std::expected<void, QueryError> check_format(std::string_view, const std::vector<Expr>& args) {
  const auto format = literal_text_arg(args, 0);
  // A format that is not a literal passes this check. At run time an unknown name then gives
  // `null`.
  if (format && !decode_format_named(*format)) {
    return std::unexpected(parse_error("decode: '" + std::string(*format) +
                                       "' is not a decodable format (" +
                                       std::string(kDecodableFormats) + ")"));
  }
  return {};
}

// Both names share one implementation and one check.
constexpr BuiltinFunction kRows[] = {
    per_capsa("decode", decode).checked(check_format),
    per_capsa("dec", decode).checked(check_format),
};

}  // namespace

std::span<const BuiltinFunction> decode_functions() { return kRows; }

}  // namespace brask
