/*
 * Writes compact JSON. Two free functions escape strings and format doubles, and JsonWriter builds
 * one value into the caller's string with a stack of per-container flags. Every value-writing
 * method first calls before_value, which writes the comma between siblings, or nothing right after
 * key() because key() already wrote the colon. end_object, end_array and key fault when the calls
 * are unbalanced.
 */
#include "base/src/json_write.h"

#include <charconv>
#include <cmath>

#include "base/src/fault.h"
#include "base/src/hex.h"

namespace base {

namespace {

// The letter of the two-character escape of `c`, or 0 when it is written \u00XX.
char short_escape(unsigned char c, bool all) {
  switch (c) {
    case '"':
      return '"';
    case '\\':
      return '\\';
    case '\n':
      return 'n';
    case '\r':
      return 'r';
    case '\t':
      return 't';
    case '\b':
      return all ? 'b' : 0;
    case '\f':
      return all ? 'f' : 0;
    default:
      return 0;
  }
}

}  // namespace

void append_json_string(std::string& out, std::string_view text, ShortEscapes short_escapes) {
  const bool all = short_escapes == ShortEscapes::all;
  out.push_back('"');
  std::size_t run = 0;  // start of the pending run of characters that need no escape
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // Bytes 0x80 and above pass unchanged, so multibyte UTF-8 is copied as it is.
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    // The pending unescaped run is flushed before each escape, so plain text is appended in chunks
    // rather than byte by byte.
    out.append(text.data() + run, i - run);
    run = i + 1;
    if (const char letter = short_escape(c, all)) {
      out.push_back('\\');
      out.push_back(letter);
    } else {
      out += "\\u00";
      append_lower_hex(out, c);
    }
  }
  out.append(text.data() + run, text.size() - run);
  out.push_back('"');
}

void append_json_double(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  if (ec != std::errc()) base::fault("append_json_double: to_chars failed");
  std::string_view text(buf, static_cast<std::size_t>(end - buf));
  out += text;
  // to_chars writes 1.0 as "1". When the text has no point or exponent, ".0" is appended so that
  // it reads back as a float.
  if (text.find_first_of(".eEn") == std::string_view::npos) out += ".0";
}

void JsonWriter::before_value() {
  // A value right after key() follows the colon and takes no comma.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!has_items_.empty()) {
    // Every item of a container except its first is preceded by a comma.
    if (has_items_.back()) out_.push_back(',');
    has_items_.back() = true;
  }
}

void JsonWriter::begin_object() {
  before_value();
  out_.push_back('{');
  has_items_.push_back(false);
}

void JsonWriter::end_object() {
  // When after_key_ is set, a key is still waiting for its value, so closing the container here is
  // unbalanced.
  if (has_items_.empty() || after_key_) base::fault("JsonWriter: unbalanced end_object");
  has_items_.pop_back();
  out_.push_back('}');
}

void JsonWriter::begin_array() {
  before_value();
  out_.push_back('[');
  has_items_.push_back(false);
}

void JsonWriter::end_array() {
  if (has_items_.empty() || after_key_) base::fault("JsonWriter: unbalanced end_array");
  has_items_.pop_back();
  out_.push_back(']');
}

void JsonWriter::key(std::string_view name) {
  if (has_items_.empty() || after_key_) base::fault("JsonWriter: key outside an object");
  before_value();
  append_json_string(out_, name);
  out_.push_back(':');
  after_key_ = true;
}

void JsonWriter::string(std::string_view text) {
  before_value();
  append_json_string(out_, text);
}

void JsonWriter::int64(std::int64_t value) {
  before_value();
  out_ += std::to_string(value);
}

void JsonWriter::uint64(std::uint64_t value) {
  before_value();
  out_ += std::to_string(value);
}

void JsonWriter::number(double value) {
  before_value();
  append_json_double(out_, value);
}

void JsonWriter::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
}

void JsonWriter::null() {
  before_value();
  out_ += "null";
}

void JsonWriter::raw_value(std::string_view json) {
  before_value();
  out_ += json;
}

}  // namespace base
