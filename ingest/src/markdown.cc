#include "ingest/src/markdown.h"

#include <md4c.h>

#include <algorithm>
#include <unordered_set>

namespace ingest {

namespace {

constexpr char kEmbedMark = '\x1f';

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Bytes that continue a tag: ASCII letters, digits, '_', '-', '/', and every byte of a non-ASCII
// character except the few Unicode blanks and punctuation checked by `ends_tag_at`.
bool tag_byte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '/' || c >= 0x80;
}

// Non-ASCII characters that end a tag: no-break space, general punctuation (U+2000..U+206F,
// blanks, dashes, quotes, ellipsis) and CJK punctuation (U+3000..U+303F).
std::size_t non_tag_char_length(std::string_view s, std::size_t i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(k < s.size() ? s[k] : 0); };
  if (b(i) == 0xC2 && b(i + 1) == 0xA0) return 2;
  if (b(i) == 0xE2 && (b(i + 1) == 0x80 || b(i + 1) == 0x81)) return 3;
  if (b(i) == 0xE3 && b(i + 1) == 0x80) return 3;
  return 0;
}

std::string attribute_text(const MD_ATTRIBUTE& a) {
  return a.text == nullptr ? std::string() : std::string(a.text, a.size);
}

class Collector {
 public:
  explicit Collector(std::string_view body) : body_(body) {}

  MarkdownFacts take() {
    flush();
    return std::move(out_);
  }

  int enter_block(MD_BLOCKTYPE type, void* detail) {
    flush();
    prev_blank_ = true;
    if (type == MD_BLOCK_LI) {
      auto* li = static_cast<MD_BLOCK_LI_DETAIL*>(detail);
      if (li->is_task) add_task(li->task_mark, li->task_mark_offset);
    }
    return 0;
  }

  int leave_block() {
    flush();
    prev_blank_ = true;
    return 0;
  }

  int enter_span(MD_SPANTYPE type, void* detail) {
    flush();
    switch (type) {
      case MD_SPAN_A: {
        auto* a = static_cast<MD_SPAN_A_DETAIL*>(detail);
        out_.links.push_back({attribute_text(a->href), false, false});
        ++in_link_;
        break;
      }
      case MD_SPAN_IMG: {
        auto* img = static_cast<MD_SPAN_IMG_DETAIL*>(detail);
        out_.links.push_back({attribute_text(img->src), false, true});
        ++in_link_;
        break;
      }
      case MD_SPAN_WIKILINK: {
        auto* wl = static_cast<MD_SPAN_WIKILINK_DETAIL*>(detail);
        out_.links.push_back({attribute_text(wl->target), true, last_char_ == kEmbedMark});
        ++in_link_;
        break;
      }
      default:
        break;
    }
    return 0;
  }

  int leave_span(MD_SPANTYPE type) {
    flush();
    if (type == MD_SPAN_A || type == MD_SPAN_IMG || type == MD_SPAN_WIKILINK) --in_link_;
    return 0;
  }

  int text(MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size) {
    if (type == MD_TEXT_NORMAL && in_link_ == 0) {
      run_.append(text, size);
    } else {
      flush();
      if (type == MD_TEXT_SOFTBR || type == MD_TEXT_BR) {
        prev_blank_ = true;
      } else if (size > 0) {
        prev_blank_ = is_blank(text[size - 1]);
      }
    }
    if (size > 0) last_char_ = text[size - 1];
    return 0;
  }

 private:
  // Reads the tags of the pending run of plain text.
  void flush() {
    const std::string_view s = run_;
    std::size_t i = 0;
    while (i < s.size()) {
      bool after_blank = i == 0 ? prev_blank_ : is_blank(s[i - 1]);
      if (s[i] != '#' || !after_blank) {
        ++i;
        continue;
      }
      std::size_t j = i + 1;
      while (j < s.size() && tag_byte(static_cast<unsigned char>(s[j])) &&
             non_tag_char_length(s, j) == 0) {
        ++j;
      }
      std::string_view tag = s.substr(i + 1, j - i - 1);
      while (!tag.empty() && tag.back() == '/') tag.remove_suffix(1);
      bool digits_only = std::all_of(tag.begin(), tag.end(),
                                     [](char c) { return (c >= '0' && c <= '9') || c == '/'; });
      if (!tag.empty() && !digits_only && tag[0] != '/' && seen_.insert(std::string(tag)).second) {
        out_.tags.emplace_back(tag);
      }
      i = j;
    }
    if (!s.empty()) prev_blank_ = is_blank(s.back());
    run_.clear();
  }

  void add_task(char mark, MD_OFFSET offset) {
    if (offset >= body_.size()) return;
    std::size_t begin = body_.rfind('\n', offset);
    begin = begin == std::string_view::npos ? 0 : begin + 1;
    std::size_t end = body_.find('\n', offset);
    if (end == std::string_view::npos) end = body_.size();
    std::string_view line = body_.substr(begin, end - begin);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Indentation and block-quote markers are not part of the task.
    std::size_t lead = 0;
    while (lead < line.size() && (line[lead] == ' ' || line[lead] == '\t' || line[lead] == '>')) {
      ++lead;
    }
    RawTask task;
    task.raw = std::string(line.substr(lead));
    std::size_t after_box = offset + 2 - begin;  // past the mark and ']'
    if (after_box <= line.size()) {
      std::string_view rest = line.substr(after_box);
      while (!rest.empty() && (rest[0] == ' ' || rest[0] == '\t')) rest.remove_prefix(1);
      task.description = std::string(rest);
    }
    task.done = mark == 'x' || mark == 'X';
    out_.tasks.push_back(std::move(task));
  }

  std::string_view body_;
  MarkdownFacts out_;
  std::unordered_set<std::string> seen_;
  std::string run_;
  bool prev_blank_ = true;
  char last_char_ = 0;
  int in_link_ = 0;
};

}  // namespace

MarkdownFacts read_markdown(std::string_view body) {
  // md4c reads `![` as the start of an image, so `![[x]]` would be no wiki link: the '!' of each
  // `![[` is replaced by a control byte of the same length, which marks the link as an embed.
  std::string text(body);
  for (std::size_t i = text.find("![["); i != std::string::npos; i = text.find("![[", i + 3)) {
    text[i] = kEmbedMark;
  }
  Collector c(body);
  MD_PARSER parser{};
  parser.abi_version = 0;
  parser.flags = MD_FLAG_WIKILINKS | MD_FLAG_TASKLISTS | MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH;
  parser.enter_block = [](MD_BLOCKTYPE t, void* d, void* u) {
    return static_cast<Collector*>(u)->enter_block(t, d);
  };
  parser.leave_block = [](MD_BLOCKTYPE, void*, void* u) {
    return static_cast<Collector*>(u)->leave_block();
  };
  parser.enter_span = [](MD_SPANTYPE t, void* d, void* u) {
    return static_cast<Collector*>(u)->enter_span(t, d);
  };
  parser.leave_span = [](MD_SPANTYPE t, void*, void* u) {
    return static_cast<Collector*>(u)->leave_span(t);
  };
  parser.text = [](MD_TEXTTYPE t, const MD_CHAR* s, MD_SIZE n, void* u) {
    return static_cast<Collector*>(u)->text(t, s, n);
  };
  // md4c fails only when it runs out of memory; what was read until then is kept.
  (void)md_parse(text.data(), static_cast<MD_SIZE>(text.size()), &parser, &c);
  return c.take();
}

}  // namespace ingest
