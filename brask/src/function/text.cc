#include "brask/src/function/text.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/stringpiece.h>
#include <unicode/uchar.h>

#include "base/src/utf8.h"
#include "brask/src/function/catalog.h"

namespace brask {
namespace {

// The display text of `v`, borrowed when `v` is a text and built into `storage` otherwise.
std::string_view text_of(const Value& v, std::string& storage) {
  if (v.is(Kind::Text)) return v.text();
  storage = display_text(v);
  return storage;
}

bool is_white_space(char32_t cp) { return u_isUWhiteSpace(static_cast<UChar32>(cp)); }

// Calls `each` with every maximal run of non-white-space characters.
template <class F>
void for_each_word(std::string_view text, F&& each) {
  size_t pos = 0;
  size_t start = std::string_view::npos;
  while (pos < text.size()) {
    const size_t here = pos;
    const char32_t cp = base::decode_utf8(text, pos);
    if (is_white_space(cp)) {
      if (start != std::string_view::npos) each(text.substr(start, here - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = here;
    }
  }
  if (start != std::string_view::npos) each(text.substr(start));
}

enum class CaseKind { Upper, Lower };

Value map_case(const Value& v, CaseKind kind) {
  std::string storage;
  const std::string_view text = text_of(v, storage);
  std::string out;
  out.reserve(text.size());
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode status = U_ZERO_ERROR;
  const icu::StringPiece piece(text.data(), static_cast<int32_t>(text.size()));
  if (kind == CaseKind::Upper) {
    icu::CaseMap::utf8ToUpper("", 0, piece, sink, nullptr, status);
  } else {
    icu::CaseMap::utf8ToLower("", 0, piece, sink, nullptr, status);
  }
  // Case mapping fails only on texts beyond ICU's 32-bit lengths; those stay as they are.
  if (U_FAILURE(status)) return Value::of_text(std::string(text));
  return Value::of_text(std::move(out));
}

// The byte length of the code point (or ill-formed subpart) that starts at `pos`.
size_t next_boundary(std::string_view text, size_t pos) {
  (void)base::decode_utf8(text, pos);
  return pos;
}

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The capture group a reference names: all digits read as a number, anything else as a name.
std::optional<size_t> group_of(std::string_view ref, const Regex& regex) {
  if (ref.empty()) return std::nullopt;
  size_t number = 0;
  for (char c : ref) {
    if (c < '0' || c > '9') return regex.group_number(ref);
    if (number > (SIZE_MAX - 9) / 10) return std::nullopt;
    number = number * 10 + size_t(c - '0');
  }
  return number;
}

void append_group(std::string& out, std::string_view ref, std::string_view subject,
                  const RegexMatch& match, const Regex& regex) {
  const auto group = group_of(ref, regex);
  if (!group || *group >= match.groups.size()) return;
  const MatchSpan& span = match.groups[*group];
  if (span.unset || span.end < span.begin) return;
  out.append(subject.substr(span.begin, span.end - span.begin));
}

}  // namespace

Value fn_upper(const Value& v) { return map_case(v, CaseKind::Upper); }
Value fn_lower(const Value& v) { return map_case(v, CaseKind::Lower); }

Value fn_trim(const Value& v) {
  std::string storage;
  return Value::of_text(std::string(trim_white_space(text_of(v, storage))));
}

Value fn_chars(const Value& v) {
  std::string storage;
  const std::string_view text = text_of(v, storage);
  int64_t count = 0;
  for (size_t pos = 0; pos < text.size(); pos = next_boundary(text, pos)) ++count;
  return Value::of_int(count);
}

Value fn_wc(const Value& v) {
  std::string storage;
  int64_t count = 0;
  for_each_word(text_of(v, storage), [&](std::string_view) { ++count; });
  return Value::of_int(count);
}

Value fn_words(const Value& v) {
  std::string storage;
  List words;
  for_each_word(text_of(v, storage),
                [&](std::string_view word) { words.push_back(Value::of_text(std::string(word))); });
  return Value::of_list(std::move(words));
}

Value fn_lines(const Value& v) {
  std::string storage;
  const std::string_view text = text_of(v, storage);
  List lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    const size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) {
      end = text.size();
    } else if (end > start && text[end - 1] == '\r') {
      --end;
    }
    lines.push_back(Value::of_text(std::string(text.substr(start, end - start))));
    start = next;
  }
  return Value::of_list(std::move(lines));
}

Value fn_split(const Value& v, std::string_view separator) {
  std::string storage;
  const std::string_view text = text_of(v, storage);
  List pieces;
  if (separator.empty()) {
    pieces.push_back(Value::of_text(""));
    for (size_t pos = 0; pos < text.size();) {
      const size_t next = next_boundary(text, pos);
      pieces.push_back(Value::of_text(std::string(text.substr(pos, next - pos))));
      pos = next;
    }
    pieces.push_back(Value::of_text(""));
    return Value::of_list(std::move(pieces));
  }
  size_t start = 0;
  while (true) {
    const size_t at = text.find(separator, start);
    if (at == std::string_view::npos) break;
    pieces.push_back(Value::of_text(std::string(text.substr(start, at - start))));
    start = at + separator.size();
  }
  pieces.push_back(Value::of_text(std::string(text.substr(start))));
  return Value::of_list(std::move(pieces));
}

void append_replacement(std::string& out, std::string_view replacement, std::string_view subject,
                        const RegexMatch& match, const Regex& regex) {
  size_t i = 0;
  while (i < replacement.size()) {
    const size_t dollar = replacement.find('$', i);
    if (dollar == std::string_view::npos) {
      out.append(replacement.substr(i));
      return;
    }
    out.append(replacement.substr(i, dollar - i));
    i = dollar + 1;
    if (i < replacement.size() && replacement[i] == '$') {
      out += '$';
      ++i;
    } else if (i < replacement.size() && replacement[i] == '{') {
      const size_t close = replacement.find('}', i + 1);
      if (close == std::string_view::npos) {
        out += '$';  // no closing brace: not a reference
        continue;
      }
      append_group(out, replacement.substr(i + 1, close - i - 1), subject, match, regex);
      i = close + 1;
    } else {
      size_t end = i;
      while (end < replacement.size() && is_name_char(replacement[end])) ++end;
      if (end == i) {
        out += '$';  // a dollar sign followed by no name stands for itself
        continue;
      }
      append_group(out, replacement.substr(i, end - i), subject, match, regex);
      i = end;
    }
  }
}

Value fn_substitute(const Value& v, std::string_view pattern, std::string_view replacement,
                    std::string_view modifiers, RegexCache* cache) {
  std::string storage;
  const std::string_view text = text_of(v, storage);
  const bool global = modifiers.find('g') != std::string_view::npos;
  std::string full_pattern;
  if (modifiers.find('i') != std::string_view::npos) full_pattern = "(?i)";
  full_pattern.append(pattern);

  std::optional<Regex> own;
  const Regex* regex = nullptr;
  if (cache != nullptr) {
    regex = cache->get(full_pattern);
  } else if (auto compiled = Regex::compile(full_pattern)) {
    own = std::move(*compiled);
    regex = &*own;
  }
  if (regex == nullptr) return Value::of_text(std::string(text));

  const bool literal = replacement.find('$') == std::string_view::npos;
  std::string out;
  size_t copied = 0;                         // bytes of `text` already written to `out`
  size_t search = 0;                         // where the next search starts
  bool after_empty = false;                  // an empty match was just taken or refused at `search`
  size_t last_end = std::string_view::npos;  // end of the previous replaced match
  while (search <= text.size()) {
    auto found =
        regex->find(text, search, after_empty, cache != nullptr ? cache->budget() : nullptr);
    // A search that hits a limit leaves the result unknown: no value rather than a text that
    // silently misses replacements.
    if (!found) return Value();
    if (!*found) break;
    const RegexMatch& match = **found;
    const size_t begin = std::max(match.groups[0].begin, copied);
    const size_t end = std::max(match.groups[0].end, begin);
    // An empty match right where the previous match ended is not a match of its own; this
    // keeps "a*" from replacing twice around every run of a's. The search resumes there for a
    // non-empty match, so that one is not skipped.
    if (begin == end && begin == last_end) {
      search = begin;
      after_empty = true;
      continue;
    }
    out.append(text.substr(copied, begin - copied));
    if (literal) {
      out.append(replacement);
    } else {
      append_replacement(out, replacement, text, match, *regex);
    }
    copied = end;
    last_end = end;
    if (!global) break;
    search = end;
    after_empty = begin == end;
  }
  out.append(text.substr(copied));
  return Value::of_text(std::move(out));
}

// ---- rows -----------------------------------------------------------------------------------

namespace {

Value split(const Value& topic, std::span<const Expr> args, RegexCache*) {
  return fn_split(topic, literal_text_arg(args, 0).value_or(","));
}

Value substitute(const Value& topic, std::span<const Expr> args, RegexCache* cache) {
  return fn_substitute(topic, literal_text_arg(args, 0).value_or(""),
                       literal_text_arg(args, 1).value_or(""),
                       literal_text_arg(args, 2).value_or(""), cache);
}

constexpr BuiltinFunction kRows[] = {
    per_capsa("upper", unary<fn_upper>),
    per_capsa("lower", unary<fn_lower>),
    per_capsa("trim", unary<fn_trim>),
    // counts
    per_capsa("chars", unary<fn_chars>),
    per_capsa("wc", unary<fn_wc>),
    // lists of pieces
    per_capsa("lines", unary<fn_lines>),
    per_capsa("words", unary<fn_words>),
    per_capsa("split", split),
    // `s/pattern/replacement/modifiers`
    syntax_function("s", substitute),
};

}  // namespace

std::span<const BuiltinFunction> text_functions() { return kRows; }

}  // namespace brask
