// TOML documents to query values, through toml11 with an insertion-ordered table so that
// records keep document order.
//
// toml11 parses nested arrays and inline tables recursively and destroys its values
// recursively, so the text is first scanned for how deep its values can nest (brackets, table
// headers and dotted keys); a document that may exceed kMaxDocumentDepth never reaches it. The
// same scan rewrites the numbers that toml11 would saturate or wrap (see number_token).

#include <tsl/ordered_map.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <new>
#include <sstream>
#include <string>
#include <toml.hpp>
#include <vector>

#include "base/src/fault.h"
#include "base/src/stack.h"
#include "base/src/utf8.h"
#include "brask/src/function/decode/builder.h"
#include "brask/src/function/decode/decode.h"
#include "brask/src/function/decode/toml_guard.h"

namespace brask {

namespace {

using TomlValue = toml::basic_value<toml::discard_comments, tsl::ordered_map, std::vector>;
using TomlTable = TomlValue::table_type;
using TomlArray = TomlValue::array_type;

// What the values of all lines may cost together, counted as values on a line times its
// length: about a tenth of a second of the reader's time.
constexpr size_t kMaxLineWork = 100'000'000;

// Moves `i` past a string that starts at `i`: basic or literal, single- or multi-line. A
// single-line string also ends at a line break, where the parser will reject it anyway.
size_t skip_string(std::string_view text, size_t i) {
  const char quote = text[i];
  const bool escapes = quote == '"';
  if (text.substr(i, 3) == std::string(3, quote)) {
    i += 3;
    while (i < text.size()) {
      if (escapes && text[i] == '\\') {
        i += 2;
        continue;
      }
      if (text[i] == quote) {
        size_t run = 0;
        while (i < text.size() && text[i] == quote) ++i, ++run;
        if (run >= 3) return i;
        continue;
      }
      ++i;
    }
    return i;
  }
  ++i;
  while (i < text.size() && text[i] != '\n') {
    if (escapes && text[i] == '\\' && i + 1 < text.size() && text[i + 1] != '\n') {
      i += 2;
      continue;
    }
    if (text[i] == quote) return i + 1;
    ++i;
  }
  return i;
}

bool is_bare_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
         c == '+' || c == '-' || c == '.' || c == ':';
}

bool is_digit_in(char c, unsigned base) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0') < base;
  return base == 16 && (c | 0x20) >= 'a' && (c | 0x20) <= 'f';
}

// Digits of `base` with single underscores between them: the body of a TOML integer, or of the
// parts of a float.
bool is_digit_run(std::string_view s, unsigned base) {
  if (s.empty() || !is_digit_in(s.front(), base) || !is_digit_in(s.back(), base)) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '_' ? s[i + 1] == '_' : !is_digit_in(s[i], base)) return false;
  }
  return true;
}

// What a bare value token becomes before the reader sees it.
struct Token {
  enum class Action : uint8_t { Keep, Replace, Refuse } action = Action::Keep;
  std::string replacement;
};

// The reader saturates or wraps integer literals beyond 64 bits, overflows on binary literals of
// 63 digits or more even where the value fits, and saturates floats beyond the double range.
// Numbers follow one rule instead: an integer within int64 is an integer, any other number is
// the nearest float (infinite beyond the double range). So a well-formed integer literal beyond
// 64 bits is replaced by its float, a long binary literal that fits by its decimal digits, and a
// float beyond the double range by `inf` or `-inf`. A malformed literal that the reader might
// misread is refused; every other token is kept.
Token number_token(std::string_view token) {
  std::string_view body = token;
  bool negative = false;
  const bool sign = !body.empty() && (body[0] == '+' || body[0] == '-');
  if (sign) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  unsigned base = 10;
  if (body.size() > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'o' || body[1] == 'b')) {
    base = body[1] == 'x' ? 16 : body[1] == 'o' ? 8 : 2;
    body.remove_prefix(2);
  }
  if (body.empty()) return {};
  std::string digits;
  for (char c : body) {
    if (c == '_') continue;
    if (!is_digit_in(c, base)) {
      if (base != 10) return {};
      // Not an integer: a float, a date, a time or a keyword. Only a float beyond the double
      // range needs a word.
      const size_t exponent = body.find_first_of("eE");
      const size_t point = body.find('.');
      const std::string_view whole = body.substr(0, std::min(point, exponent));
      if (!is_digit_run(whole, 10) || (whole.size() > 1 && whole[0] == '0')) return {};
      if (point != std::string_view::npos &&
          !is_digit_run(body.substr(point + 1, exponent - std::min(exponent, point + 1)), 10)) {
        return {};
      }
      if (exponent != std::string_view::npos) {
        std::string_view e = body.substr(exponent + 1);
        if (!e.empty() && (e[0] == '+' || e[0] == '-')) e.remove_prefix(1);
        if (!is_digit_run(e, 10) || (point != std::string_view::npos && point > exponent))
          return {};
      }
      // Without an exponent only some 309 digits reach beyond the double range.
      if (exponent == std::string_view::npos && whole.size() < 300) return {};
      std::string plain;
      for (char d : body)
        if (d != '_') plain += d;
      const std::optional<double> value = parse_float(plain);
      if (!value || std::isfinite(*value)) return {};
      return {Token::Action::Replace, negative ? "-inf" : "inf"};
    }
    digits += c;
  }
  const bool well_formed = is_digit_run(body, base) && (base == 10 || !sign) &&
                           (base != 10 || body.size() == 1 || body[0] != '0');
  unsigned __int128 magnitude = 0;
  bool fits = true;
  for (char c : digits) {
    magnitude = magnitude * base +
                static_cast<unsigned>(is_digit_in(c, 10) ? c - '0' : (c | 0x20) - 'a' + 10);
    if (magnitude > (static_cast<unsigned __int128>(1) << 64)) {
      fits = false;
      break;
    }
  }
  fits = fits && magnitude <= static_cast<unsigned __int128>(INT64_MAX) + (negative ? 1 : 0);
  if (fits && (base != 2 || digits.size() < 63)) return {};
  if (!well_formed) return {Token::Action::Refuse, {}};
  if (fits) return {Token::Action::Replace, std::to_string(static_cast<uint64_t>(magnitude))};
  const double value = nearest_double(digits, base);
  if (!std::isfinite(value)) return {Token::Action::Replace, negative ? "-inf" : "inf"};
  char buffer[32];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, negative ? -value : value,
                                     std::chars_format::scientific);
  return {Token::Action::Replace, std::string(buffer, written.ptr)};
}

// `length` bytes at `at` replaced by `text`.
struct Edit {
  size_t at;
  size_t length;
  std::string text;
};

}  // namespace

// The reader looks at the whole line around every value it reads, so a line with n values
// costs n times its length. Arrays may break lines after any separator, so a line break is put
// after every comma of an array; what still remains is charged against kMaxLineWork.
std::expected<PreparedToml, TomlRefusal> prepare_toml(std::string_view text, size_t limit) {
  struct Open {
    char bracket;
    size_t depth;
  };
  std::vector<Open> open;
  size_t table_depth = 1;  // the table that top-level keys currently go into
  size_t key_dots = 0;
  size_t value_depth = 0;  // where the value after the last `=` sits
  bool in_key = true;
  std::vector<Edit> edits;  // in text order: line breaks after array commas, number tokens
  size_t line_start = 0;
  size_t line_values = 0;
  size_t work = 0;
  auto end_line = [&](size_t end) {
    work += (line_values + 1) * (end - line_start);
    line_start = end;
    line_values = 0;
    return work <= kMaxLineWork;
  };
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\n' && !end_line(i)) return std::unexpected(TomlRefusal::TooCostly);
    if (c == '"' || c == '\'') {
      i = skip_string(text, i);
      continue;
    }
    if (c == '#') {
      while (i < text.size() && text[i] != '\n') ++i;
      continue;
    }
    if (c == '\n' && open.empty()) {
      in_key = true;
      key_dots = 0;
    } else if (c == '[' && open.empty() && in_key) {
      // A table header: [a.b] or [[a.b]] (an array of tables adds the array's level).
      size_t depth = 2;
      ++i;
      if (i < text.size() && text[i] == '[') ++depth, ++i;
      while (i < text.size() && text[i] != ']' && text[i] != '\n') {
        if (text[i] == '"' || text[i] == '\'') {
          i = skip_string(text, i);
          continue;
        }
        if (text[i] == '.') ++depth;
        ++i;
      }
      if (depth > limit) return std::unexpected(TomlRefusal::TooDeep);
      table_depth = depth;
      in_key = false;
      continue;
    } else if (in_key && c == '.') {
      ++key_dots;
    } else if (in_key && c == '=') {
      in_key = false;
      ++line_values;
      value_depth = (open.empty() ? table_depth : open.back().depth) + key_dots + 1;
      // The dotted key itself creates tables down to just above the value.
      if (value_depth - 1 > limit) return std::unexpected(TomlRefusal::TooDeep);
    } else if (!in_key && (c == '[' || c == '{')) {
      const size_t depth =
          !open.empty() && open.back().bracket == '[' ? open.back().depth + 1 : value_depth;
      if (depth > limit) return std::unexpected(TomlRefusal::TooDeep);
      open.push_back(Open{c, depth});
      if (c == '{') {
        in_key = true;
        key_dots = 0;
      }
    } else if (!in_key && is_bare_char(c) && (i == 0 || !is_bare_char(text[i - 1]))) {
      size_t end = i;
      while (end < text.size() && is_bare_char(text[end])) ++end;
      Token token = number_token(text.substr(i, end - i));
      if (token.action == Token::Action::Refuse) {
        return std::unexpected(TomlRefusal::MalformedNumber);
      }
      if (token.action == Token::Action::Replace) {
        edits.push_back(Edit{i, end - i, std::move(token.replacement)});
      }
      i = end;
      continue;
    } else if (c == ']' || c == '}') {
      if (!open.empty()) open.pop_back();
      in_key = false;
    } else if (c == ',' && !open.empty() && open.back().bracket == '{') {
      in_key = true;
      key_dots = 0;
      ++line_values;
    } else if (c == ',' && !open.empty()) {
      // Inline tables must stay on one line, even around the arrays inside them.
      const bool in_inline_table =
          std::any_of(open.begin(), open.end(), [](const Open& o) { return o.bracket == '{'; });
      if (in_inline_table) {
        ++line_values;
      } else {
        edits.push_back(Edit{i + 1, 0, "\n"});
        if (!end_line(i + 1)) return std::unexpected(TomlRefusal::TooCostly);
      }
    }
    ++i;
  }
  if (!end_line(text.size())) return std::unexpected(TomlRefusal::TooCostly);
  PreparedToml out;
  out.text.reserve(text.size() + edits.size());
  size_t copied = 0;
  for (const Edit& edit : edits) {
    out.text.append(text.substr(copied, edit.at - copied));
    if (edit.text == "\n") out.inserted_breaks.push_back(out.text.size());
    out.text += edit.text;
    copied = edit.at + edit.length;
  }
  out.text.append(text.substr(copied));
  return out;
}

namespace {

void append_two_digits(std::string& out, int n) {
  out.push_back(static_cast<char>('0' + n / 10 % 10));
  out.push_back(static_cast<char>('0' + n % 10));
}

void append_date(std::string& out, const toml::local_date& d) {
  char year[16];
  std::snprintf(year, sizeof year, "%04d", static_cast<int>(d.year));
  out += year;
  out.push_back('-');
  append_two_digits(out, d.month + 1);  // toml11 counts months from 0
  out.push_back('-');
  append_two_digits(out, d.day);
}

void append_time(std::string& out, const toml::local_time& t) {
  append_two_digits(out, t.hour);
  out.push_back(':');
  append_two_digits(out, t.minute);
  out.push_back(':');
  append_two_digits(out, t.second);
  int nanos = t.millisecond * 1'000'000 + t.microsecond * 1'000 + t.nanosecond;
  if (nanos == 0) return;
  std::string digits(9, '0');
  for (int k = 8; k >= 0; --k, nanos /= 10) digits[k] = static_cast<char>('0' + nanos % 10);
  digits.erase(digits.find_last_not_of('0') + 1);
  out.push_back('.');
  out += digits;
}

void append_offset(std::string& out, const toml::time_offset& offset) {
  const int minutes = offset.hour * 60 + offset.minute;
  if (minutes == 0) {
    out.push_back('Z');
    return;
  }
  out.push_back(minutes < 0 ? '-' : '+');
  const int magnitude = minutes < 0 ? -minutes : minutes;
  append_two_digits(out, magnitude / 60);
  out.push_back(':');
  append_two_digits(out, magnitude % 60);
}

// A date-time as an instant when the instant-text parser accepts its text form; the text
// otherwise.
Value date_time_value(std::string text) {
  if (auto instant = parse_instant_text(text)) return Value::of_instant(*instant);
  return Value::of_text(std::move(text));
}

// Where the walk stands inside one open table or array.
struct Cursor {
  const TomlTable* table = nullptr;
  TomlTable::const_iterator table_at{};
  const TomlArray* array = nullptr;
  size_t array_at = 0;
};

bool visit(const TomlValue& v, DocumentBuilder& builder, std::vector<Cursor>& cursors) {
  std::string text;
  switch (v.type()) {
    case toml::value_t::table: {
      if (!builder.open_record()) return false;
      const TomlTable& table = v.as_table();
      cursors.push_back(Cursor{&table, table.begin(), nullptr, 0});
      return true;
    }
    case toml::value_t::array: {
      if (!builder.open_list()) return false;
      cursors.push_back(Cursor{nullptr, {}, &v.as_array(), 0});
      return true;
    }
    case toml::value_t::boolean:
      return builder.add(Value::of_bool(v.as_boolean()));
    case toml::value_t::integer:
      return builder.add(Value::of_int(v.as_integer()));
    case toml::value_t::floating:
      return builder.add(Value::of_float(v.as_floating()));
    case toml::value_t::string:
      return builder.add(Value::of_text(v.as_string().str));
    case toml::value_t::local_date:
      append_date(text, v.as_local_date());
      return builder.add(date_time_value(std::move(text)));
    case toml::value_t::local_time:
      append_time(text, v.as_local_time());
      return builder.add(date_time_value(std::move(text)));
    case toml::value_t::local_datetime: {
      const toml::local_datetime& dt = v.as_local_datetime();
      append_date(text, dt.date);
      text.push_back('T');
      append_time(text, dt.time);
      return builder.add(date_time_value(std::move(text)));
    }
    case toml::value_t::offset_datetime: {
      const toml::offset_datetime& dt = v.as_offset_datetime();
      append_date(text, dt.date);
      text.push_back('T');
      append_time(text, dt.time);
      append_offset(text, dt.offset);
      return builder.add(date_time_value(std::move(text)));
    }
    case toml::value_t::empty:
      return builder.add(Value::null());
  }
  return false;
}

std::optional<TomlValue> parse_document(std::string_view text) {
  std::istringstream in{std::string(text)};
  try {
    return toml::parse<toml::discard_comments, tsl::ordered_map, std::vector>(in, "document");
  } catch (const base::Fault&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    // toml11 reports every syntax and range error by throwing.
    return std::nullopt;
  }
}

}  // namespace

std::optional<Value> decode_toml(std::string_view text) {
  // A TOML document is UTF-8. The reader reports ill-formed bytes inside a literal string by
  // reading outside its buffer (toml11 3.7), so such text is refused before it is read.
  if (!base::is_valid_utf8(text)) return std::nullopt;
  // The reader recurses once per level of nesting, so the depth it is given is also bounded by
  // the stack the calling thread has left; a document deeper than that is refused like one
  // deeper than kMaxDocumentDepth.
  constexpr size_t kStackPerLevel = 2048;
  const size_t left = base::StackGuard().remaining();
  const size_t fits =
      left > base::StackGuard::kReserve ? (left - base::StackGuard::kReserve) / kStackPerLevel : 0;
  const auto prepared = prepare_toml(text, std::min(kMaxDocumentDepth, fits));
  if (!prepared) return std::nullopt;
  const std::optional<TomlValue> document = parse_document(prepared->text);
  if (!document) return std::nullopt;

  DocumentBuilder builder;
  std::vector<Cursor> cursors;
  if (!visit(*document, builder, cursors)) return std::nullopt;
  while (!cursors.empty()) {
    Cursor& top = cursors.back();
    const TomlValue* next = nullptr;
    if (top.table != nullptr) {
      if (top.table_at != top.table->end()) {
        builder.key(top.table_at->first);
        next = &top.table_at->second;
        ++top.table_at;
      }
    } else if (top.array_at < top.array->size()) {
      next = &(*top.array)[top.array_at++];
    }
    if (next == nullptr) {
      cursors.pop_back();
      builder.close();
      continue;
    }
    // `top` may dangle from here on: visit can grow the cursor stack.
    if (!visit(*next, builder, cursors)) return std::nullopt;
  }
  return builder.finish();
}

}  // namespace brask
