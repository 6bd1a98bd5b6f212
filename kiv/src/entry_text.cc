/*
 * Derives plain text from an entry's content. Unicode-aware trimming and word splitting underlie
 * three things: an html reducer, a one-line summariser and a bookmark section extractor.
 * Arbor::summarize and Arbor::bookmark_section fetch the entry's text through the arbor and pass
 * it to these functions. bookmark_section first checks the bookmark against the entry's merged
 * index, so section_text only sees bookmark names that the index lists. Every result is built
 * fresh from the text given; no state is kept between calls.
 */
#include "kiv/src/entry_text.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cctype>

#include "base/src/utf8.h"
#include "kiv/src/arbor.h"

namespace kiv {
namespace {

bool is_space(char32_t cp) { return u_isUWhiteSpace(static_cast<UChar32>(cp)); }

// Lines split at line feeds; a line feed that ends the text opens no further line.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  // For example, "a\nb\n" gives the lines "a" and "b", and an empty text gives no lines at all.
  size_t from = 0;
  while (from < text.size()) {
    size_t nl = text.find('\n', from);
    if (nl == std::string_view::npos) nl = text.size();
    lines.push_back(text.substr(from, nl - from));
    from = nl + 1;
  }
  return lines;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Builds the result in a new string and swaps it in, resuming the search after each replacement,
// so text written by `to` is never matched again.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;
  for (size_t at; (at = s.find(from, pos)) != std::string::npos; pos = at + from.size()) {
    out.append(s, pos, at - pos);
    out.append(to);
  }
  out.append(s, pos);
  s.swap(out);
}

// Two-character prefixes that mark a word as markup in a summary; a word that is only the prefix
// itself is kept, because summarize_text skips only words longer than two bytes.
constexpr std::string_view kMarkupPrefixes[] = {"..", "::", "--", "//", ";;", "==", "!!"};

}  // namespace

// Decodes forward one code point at a time; `end` moves to just past the last non-space code
// point, so trailing space is cut without decoding backwards. For example, " ab " gives begin 1
// and end 3, which is "ab"; all-space text leaves end equal to begin and returns an empty view.
std::string_view trim_unicode_space(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    size_t pos = begin;
    if (!is_space(base::decode_utf8(text, pos))) break;
    begin = pos;
  }
  size_t end = begin;
  for (size_t pos = begin; pos < text.size();) {
    if (!is_space(base::decode_utf8(text, pos))) end = pos;
  }
  return text.substr(begin, end - begin);
}

// Tracks the byte where the current word starts; a space code point ends the word at the byte
// where that space began (`at`), so multi-byte spaces are cut at the right place.
std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  size_t start = std::string_view::npos;
  for (size_t pos = 0; pos < text.size();) {
    size_t at = pos;
    bool space = is_space(base::decode_utf8(text, pos));
    if (space && start != std::string_view::npos) {
      words.push_back(text.substr(start, at - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = at;
    }
  }
  if (start != std::string_view::npos) words.push_back(text.substr(start));
  return words;
}

// Copies the text between tags. Each tag is trimmed and lowercased, and its name is the
// alphanumeric run after any leading slashes. A closing tag of a block element, or any br that is
// not a closing tag (such as "<br/>"), writes a line feed; every other tag vanishes.
std::string reduce_html(std::string_view html) {
  static constexpr std::string_view kBlockEnds[] = {"p",   "h1",  "h2",   "h3",    "h4",
                                                    "h5",  "h6",  "li",   "tr",    "br",
                                                    "div", "pre", "head", "title", "blockquote"};
  std::string out;
  out.reserve(html.size());
  size_t pos = 0;
  while (pos < html.size()) {
    size_t lt = html.find('<', pos);
    if (lt == std::string_view::npos) {
      out.append(html.substr(pos));
      break;
    }
    out.append(html.substr(pos, lt - pos));
    size_t gt = html.find('>', lt + 1);
    if (gt == std::string_view::npos) break;  // an unclosed tag drops the rest
    std::string inner = ascii_lower(trim_unicode_space(html.substr(lt + 1, gt - lt - 1)));
    bool closing = !inner.empty() && inner.front() == '/';
    size_t at = inner.find_first_not_of('/');
    size_t end = at;
    while (end < inner.size() && std::isalnum(static_cast<unsigned char>(inner[end]))) ++end;
    std::string_view tag =
        at == std::string::npos ? std::string_view() : std::string_view(inner).substr(at, end - at);
    bool block_end = closing ? std::find(std::begin(kBlockEnds), std::end(kBlockEnds), tag) !=
                                   std::end(kBlockEnds)
                             : tag == "br";
    if (block_end) out.push_back('\n');
    pos = gt + 1;
  }
  // Character references are replaced after the tags are gone, with &amp; last, so "&amp;lt;"
  // becomes "&lt;" and not "<".
  replace_all(out, "&lt;", "<");
  replace_all(out, "&gt;", ">");
  replace_all(out, "&quot;", "\"");
  replace_all(out, "&#39;", "'");
  replace_all(out, "&amp;", "&");
  return out;
}

std::string summarize_text(std::string_view text) {
  std::vector<std::string_view> lines;
  {
    // Split at every line feed; here a final empty line is harmless.
    size_t from = 0;
    for (;;) {
      size_t nl = text.find('\n', from);
      if (nl == std::string_view::npos) {
        lines.push_back(text.substr(from));
        break;
      }
      lines.push_back(text.substr(from, nl - from));
      from = nl + 1;
    }
  }
  size_t first = 0;
  // Front matter: when the first line is "---", everything up to and including the next "---" line
  // is skipped. If no closing line exists, nothing is skipped and `first` stays 0.
  if (!lines.empty() && trim_unicode_space(lines[0]) == "---") {
    for (size_t i = 1; i < lines.size(); ++i) {
      if (trim_unicode_space(lines[i]) == "---") {
        first = i + 1;
        break;
      }
    }
  }
  std::string source;
  bool found = false;
  for (size_t i = first; i < lines.size() && !found; ++i) {
    std::string kept;
    for (std::string_view word : split_words(lines[i])) {
      if (word.starts_with("??")) break;
      if (word.size() > 2 && std::any_of(std::begin(kMarkupPrefixes), std::end(kMarkupPrefixes),
                                         [&](std::string_view p) { return word.starts_with(p); }))
        continue;
      if (!kept.empty()) kept.push_back(' ');
      kept.append(word);
    }
    if (!trim_unicode_space(kept).empty()) {
      source = std::move(kept);
      found = true;
    }
  }
  // When every line is only markup, the first non-blank line after the front matter is used
  // unchanged, markup included.
  if (!found) {
    for (size_t i = first; i < lines.size(); ++i) {
      if (!trim_unicode_space(lines[i]).empty()) {
        source = std::string(lines[i]);
        break;
      }
    }
  }
  std::string_view trimmed = trim_unicode_space(source);
  size_t pos = 0, count = 0;
  // Counts code points, not bytes. A line of 100 characters is cut after 72 code points and gets
  // the ellipsis; a line of exactly 72 does not.
  while (pos < trimmed.size() && count < 72) {
    (void)base::decode_utf8(trimmed, pos);
    ++count;
  }
  std::string summary(trimmed.substr(0, pos));
  if (pos < trimmed.size()) summary += "\u2026";
  return summary;
}

std::optional<std::string> section_text(std::string_view text, std::string_view bookmark,
                                        std::span<const std::string_view> bookmarks) {
  const std::string marker = "!!" + std::string(bookmark);
  std::string out;
  bool started = false;
  for (std::string_view line : split_lines(text)) {
    // Dropping a trailing carriage return gives CRLF text the same words as LF text, and the
    // output then ends every line with a line feed only.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    auto words = split_words(line);
    if (!started) {
      // The marker must be a whole word, so "x!!b" does not start the section for bookmark "b".
      if (std::find(words.begin(), words.end(), marker) == words.end()) continue;
      started = true;
    } else {
      // Only markers of other bookmarks listed in `bookmarks` end the section; a repeat of this
      // bookmark's own marker, or an unlisted "!!name", stays inside the section.
      bool other = std::any_of(words.begin(), words.end(), [&](std::string_view w) {
        if (!w.starts_with("!!")) return false;
        std::string_view name = w.substr(2);
        return name != bookmark &&
               std::find(bookmarks.begin(), bookmarks.end(), name) != bookmarks.end();
      });
      if (other) break;
    }
    out.append(line);
    out.push_back('\n');
  }
  if (!started) return std::nullopt;
  return out;
}

std::string Arbor::summarize(std::string_view entry) const {
  auto text = entry_text(entry);
  // An entry with no text gets an empty summary.
  if (!text) return {};
  // Only jots have an identity; an html jot is summarised from its text without markup.
  auto ident = loaded_.idents.find(entry);
  if (ident != loaded_.idents.end() && ident->second.ext == "html")
    return summarize_text(reduce_html(*text));
  return summarize_text(*text);
}

std::optional<std::string> Arbor::bookmark_section(std::string_view owner,
                                                   std::string_view bookmark) const {
  auto text = entry_text(owner);
  if (!text) return std::nullopt;
  // The bookmarks of an entry index are those of the entry's parsed index.
  const EntryIndex* index = entry_index(owner);
  if (!index) return std::nullopt;
  const auto& list = index->bookmarks;
  // A bookmark that the entry's index does not list yields none, even if its marker occurs in the
  // text.
  if (std::find(list.begin(), list.end(), bookmark) == list.end()) return std::nullopt;
  return section_text(*text, bookmark, list);
}

}  // namespace kiv
