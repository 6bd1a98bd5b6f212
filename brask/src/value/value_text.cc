// The two text renderings of a value (display text and literal text), float display, and the
// reading of numbers from texts.

#include <unicode/uchar.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "base/src/json_write.h"
#include "base/src/utf8.h"
#include "brask/src/value/value.h"

namespace brask {

// ---- floats ---------------------------------------------------------------------------------

void append_float(std::string& out, double d) {
  if (std::isnan(d)) {
    out += "NaN";
    return;
  }
  if (std::isinf(d)) {
    out += d < 0 ? "-inf" : "inf";
    return;
  }
  // The shortest round-trip digits in scientific form ("-1.2345e-07"), rewritten positionally.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  const char* p = buf;
  const char* end = res.ptr;
  if (*p == '-') {
    out += '-';
    ++p;
  }
  char digits[32];
  size_t n = 0;
  while (p < end && *p != 'e') {
    if (*p != '.') digits[n++] = *p;
    ++p;
  }
  int exponent = 0;
  if (p < end) std::from_chars(p + 1 + (p[1] == '+'), end, exponent);
  // Position of the decimal point counted in digits from the left.
  long point = long(exponent) + 1;
  if (point <= 0) {
    out += "0.";
    out.append(size_t(-point), '0');
    out.append(digits, n);
  } else if (size_t(point) >= n) {
    out.append(digits, n);
    out.append(size_t(point) - n, '0');
  } else {
    out.append(digits, size_t(point));
    out += '.';
    out.append(digits + point, n - size_t(point));
  }
}

std::string format_float(double d) {
  std::string out;
  append_float(out, d);
  return out;
}

// ---- numbers from texts ---------------------------------------------------------------------

namespace {

// Decodes the code point that ends at `end` (exclusive), setting `begin` to its first byte.
char32_t decode_last(std::string_view text, size_t end, size_t& begin) {
  size_t b = end - 1;
  size_t limit = end >= 4 ? end - 4 : 0;
  while (b > limit && (static_cast<unsigned char>(text[b]) & 0xC0) == 0x80) --b;
  size_t pos = b;
  char32_t cp = base::decode_utf8(text, pos);
  if (pos != end) {
    // Not one well-formed sequence ending here: treat the last byte alone.
    begin = end - 1;
    return 0xFFFD;
  }
  begin = b;
  return cp;
}

bool is_white_space(char32_t cp) {
  if (cp < 0x80) return cp == ' ' || (cp >= 0x09 && cp <= 0x0D);
  return u_isUWhiteSpace(UChar32(cp));
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    size_t pos = begin;
    char32_t cp = base::decode_utf8(text, pos);
    if (!is_white_space(cp)) break;
    begin = pos;
  }
  size_t end = text.size();
  while (end > begin) {
    size_t b = 0;
    char32_t cp = decode_last(text, end, b);
    if (!is_white_space(cp)) break;
    end = b;
  }
  return text.substr(begin, end - begin);
}

namespace {

// The power of ten of the leading non-zero digit of an unsigned decimal number (digits with an
// optional fraction and exponent): 2 for "123", -3 for "0.00123e0", very negative for zero.
// Exponents saturate far beyond the double range, where only the sign of the result matters.
int64_t decimal_exponent(std::string_view text) {
  constexpr int64_t kFar = 1'000'000'000;
  int64_t digits = 0;    // digits before the leading non-zero one, and after it
  int64_t point = -1;    // digits before the decimal point
  int64_t leading = -1;  // index of the leading non-zero digit
  size_t i = 0;
  for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
    if (text[i] == '.') {
      point = digits;
      continue;
    }
    if (leading < 0 && text[i] != '0') leading = digits;
    ++digits;
  }
  if (leading < 0) return -kFar;
  if (point < 0) point = digits;
  int64_t exponent = 0;
  bool negative = false;
  if (i < text.size()) ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  for (; i < text.size(); ++i) exponent = std::min(exponent * 10 + (text[i] - '0'), kFar);
  return point - 1 - leading + (negative ? -exponent : exponent);
}

}  // namespace

std::optional<double> parse_float(std::string_view text) {
  const char* p = text.data();
  const char* end = p + text.size();
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  // from_chars accepts no sign of its own here, so "+-1" and "--1" are refused.
  if (p == end || *p == '+' || *p == '-') return std::nullopt;
  double d = 0;
  auto res = std::from_chars(p, end, d, std::chars_format::general);
  if (res.ptr != end) return std::nullopt;
  if (res.ec == std::errc::result_out_of_range) {
    // Too large or too small for a double: the nearest value is infinity or zero.
    d = decimal_exponent(std::string_view(p, static_cast<size_t>(end - p))) > 0
            ? std::numeric_limits<double>::infinity()
            : 0.0;
  } else if (res.ec != std::errc()) {
    return std::nullopt;
  }
  return negative ? -d : d;
}

std::optional<double> text_as_finite_float(std::string_view text) {
  auto d = parse_float(trim_white_space(text));
  if (!d || !std::isfinite(*d)) return std::nullopt;
  return d;
}

// ---- renderings -----------------------------------------------------------------------------

void append_quoted_text(std::string& out, std::string_view text) {
  base::append_json_string(out, text, base::ShortEscapes::tab_newline_return);
}

namespace {

// Renders without recursion: nested lists and records are walked with an explicit stack, so
// a deeply nested value cannot exhaust the host thread's stack.
struct Frame {
  const Value* value;
  size_t next;  // index of the next element or entry
  bool literal;
};

// Appends the rendering of a scalar (every kind but list and record).
void append_scalar(std::string& out, const Value& v, bool literal) {
  switch (v.kind()) {
    case Kind::Null:
      if (literal) out += "null";
      return;
    case Kind::Bool:
      out += v.bool_value() ? "true" : "false";
      return;
    case Kind::Int: {
      char buf[24];
      auto res = std::to_chars(buf, buf + sizeof buf, v.int_value());
      out.append(buf, res.ptr);
      return;
    }
    case Kind::Float:
      append_float(out, v.float_value());
      return;
    case Kind::Text:
      if (literal) {
        append_quoted_text(out, v.text());
      } else {
        out += v.text();
      }
      return;
    case Kind::Instant:
    case Kind::Duration:
    case Kind::Quantity: {
      std::string text = v.is(Kind::Instant)    ? format_instant(v.instant())
                         : v.is(Kind::Duration) ? format_duration(v.duration())
                                                : format_quantity(v.quantity());
      if (literal) {
        append_quoted_text(out, text);
      } else {
        out += text;
      }
      return;
    }
    case Kind::List:
    case Kind::Record:
      break;
  }
  base::fault("append_scalar called on a container");
}

void append_text(std::string& out, const Value& root, bool literal) {
  if (!root.is(Kind::List) && !root.is(Kind::Record)) {
    append_scalar(out, root, literal);
    return;
  }
  std::vector<Frame> stack;
  auto open = [&](const Value& v, bool lit) {
    if (v.is(Kind::List)) {
      if (lit) out += '[';
      stack.push_back({&v, 0, lit});
    } else if (v.is(Kind::Record)) {
      // A record always renders as its literal text, also inside a displayed list.
      out += '{';
      stack.push_back({&v, 0, true});
    } else {
      append_scalar(out, v, lit);
    }
  };
  open(root, literal);
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.value->is(Kind::List)) {
      const List& items = f.value->list();
      if (f.next == items.size()) {
        if (f.literal) out += ']';
        stack.pop_back();
        continue;
      }
      if (f.next > 0) out += ", ";
      const Value& item = items[f.next++];
      open(item, f.literal);
    } else {
      const Record& entries = f.value->record();
      if (f.next == entries.size()) {
        out += '}';
        stack.pop_back();
        continue;
      }
      if (f.next > 0) out += ", ";
      const RecordEntry& entry = entries[f.next++];
      append_quoted_text(out, entry.name);
      out += ": ";
      open(entry.value, true);
    }
  }
}

}  // namespace

void append_display_text(std::string& out, const Value& value) { append_text(out, value, false); }

void append_literal_text(std::string& out, const Value& value) { append_text(out, value, true); }

std::string display_text(const Value& value) {
  std::string out;
  append_display_text(out, value);
  return out;
}

std::string literal_text(const Value& value) {
  std::string out;
  append_literal_text(out, value);
  return out;
}

}  // namespace brask
