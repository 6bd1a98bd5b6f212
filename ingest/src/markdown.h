#pragma once
// What a note's Markdown says, read with md4c (CommonMark with wiki links and task lists):
// inline #tags, [[wiki links]] and ![[embeds]], Markdown links and images, and `- [ ]` tasks.
//
// A #tag starts after a blank (or at the start of a paragraph) and runs over letters, digits,
// non-ASCII characters, '_', '-' and '/' (so #a/b is the nested tag a/b); one made only of digits
// is no tag. Tags inside code spans, code blocks, HTML and links (their labels and addresses)
// are not read, and a heading's own '#' is syntax, not a tag.

#include <string>
#include <string_view>
#include <vector>

namespace ingest {

struct RawLink {
  std::string target;  // as written: a wiki link's part before '|', a Markdown link's address
  bool wiki = false;   // [[...]] rather than [...](...)
  bool embed = false;  // ![[...]] or ![...](...)
};

struct RawTask {
  std::string raw;          // the task's line without its indentation, e.g. "- [ ] call Ann"
  std::string description;  // the text after the box
  bool done = false;
};

struct MarkdownFacts {
  std::vector<std::string> tags;  // without '#', first occurrence order, no duplicates
  std::vector<RawLink> links;     // in document order
  std::vector<RawTask> tasks;     // in document order
};

// Reads `body` (UTF-8 Markdown without its front matter).
[[nodiscard]] MarkdownFacts read_markdown(std::string_view body);

}  // namespace ingest
