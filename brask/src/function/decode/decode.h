#pragma once
// The `decode` query function: encoded text back to text, or a document (JSON, YAML, TOML,
// XML) to a query value.
//
// Nothing here fails loudly. A document that does not parse, a byte encoding with a bad
// character or length, decoded bytes that are not UTF-8, and documents beyond the limits below
// all give no value (the query sees `null`).
//
// Hostile input is bounded: documents nest at most kMaxDocumentDepth containers deep (so every
// later walk over the value, including its destruction, stays shallow); XML refuses entity
// references to every entity beyond the five predefined ones and character references; YAML
// aliases may add at most kMaxAliasNodes values and kMaxAliasBytes bytes in total. Every reader
// runs without recursion on the input's nesting, or behind a check of that nesting.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "brask/src/value/value.h"

namespace brask {

// Containers (lists, records, XML elements) may nest this deep in a decoded document.
inline constexpr size_t kMaxDocumentDepth = 256;
// What YAML aliases may add to a document, over all aliases together (aliases used as mapping
// keys included): values, and bytes of texts and keys.
inline constexpr size_t kMaxAliasNodes = 1'000'000;
inline constexpr size_t kMaxAliasBytes = 64u << 20;

enum class DecodeFormat : uint8_t {
  Base64,
  Base64Url,
  Base32,
  Crockford32,
  Hex,
  Json,
  Yaml,
  Toml,
  Xml,
};

// The format names in the order a message lists them.
inline constexpr std::string_view kDecodableFormats =
    "base64, base64url, base32, crockford32, hex, json, yaml, toml, xml";

// "base64", "base64url", "base32", "crockford32", "hex", "json", "yaml", "toml", "xml"
// (exact, case-sensitive).
[[nodiscard]] std::optional<DecodeFormat> decode_format_named(std::string_view name);

// The topic's display text decoded in `format`: a byte format gives the decoded bytes as a
// `text` when they are valid UTF-8; a document format gives the converted document. Every
// failure, and an absent format, gives `null`.
[[nodiscard]] Value decode_value(const Value& topic, std::optional<DecodeFormat> format);

// Document readers. Each gives the converted document, or no value when the text does not
// parse or exceeds the limits above.
//
// JSON, YAML, TOML: null → null, booleans → bool, integers within int64 → int, every other
// number → the nearest float (infinite beyond the double range, zero below it; a number alone
// never fails a document), strings → text, arrays → list, objects → record with entries in
// document order (duplicate names kept as they come).
[[nodiscard]] std::optional<Value> decode_json(std::string_view text);
// One YAML document (an empty stream gives null; several documents fail). Plain scalars are
// resolved by the YAML 1.2 core schema; quoted and block scalars are texts. Mapping keys must
// be scalars and are taken as written.
[[nodiscard]] std::optional<Value> decode_yaml(std::string_view text);
// Date-times become instants when the instant-text parser accepts their text form, and stay
// texts otherwise (local times, for example).
[[nodiscard]] std::optional<Value> decode_toml(std::string_view text);
// An element with neither attributes nor child elements gives its text; any other element a
// record of `@name` attribute entries, child elements under their names (repeated names
// gathered into one list at the first one's place) and a `#text` entry when its text is not
// all white space. The root element's value is the result.
[[nodiscard]] std::optional<Value> decode_xml(std::string_view text);

}  // namespace brask
