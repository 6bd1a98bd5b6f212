/*
 * Splits a note at its marker lines and turns the YAML between them into compact JSON by streaming
 * libyaml events into a JsonWriter. Reader keeps a stack of Frames, one per open mapping or
 * sequence. before_node consumes mapping keys and decides whether a node's value is written, and
 * skip_event swallows the value after a duplicate key by counting nesting. The JSON text of each
 * anchored node is remembered, so an alias is written as a raw copy of it. The top-level tags and
 * aliases members are also collected into lists. Any problem ends the read, and read_front_matter
 * then returns an empty object along with the problem.
 */
#include "ingest/src/front_matter.h"

#include <yaml.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <set>

#include "base/src/json_write.h"
#include "ingest/src/errors.h"

namespace ingest {

namespace {

// A line of only `marker` followed by blanks, at `pos`; the offset after its line break, or none.
std::optional<std::size_t> marker_line(std::string_view text, std::size_t pos,
                                       std::string_view marker) {
  // substr clamps at the end of the text, so a marker cut short by the end never matches; pos must
  // not exceed the text's size.
  if (text.substr(pos, marker.size()) != marker) return std::nullopt;
  std::size_t i = pos + marker.size();
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  // The end of the text counts as a line end, so "---" with nothing after it returns 3.
  if (i == text.size()) return i;
  if (text[i] == '\n') return i + 1;
  // A CRLF line end is accepted, but a lone '\r' is not.
  if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') return i + 2;
  return std::nullopt;
}

bool all_of(std::string_view s, const char* set) {
  // The empty case is false, so a bare "0x" or "-" is not taken as a number.
  return !s.empty() && s.find_first_not_of(set) == std::string_view::npos;
}

// A plain scalar by the YAML 1.2 core schema, written as JSON.
void write_plain_scalar(base::JsonWriter& w, std::string_view s) {
  // An empty plain scalar is null, as in "key:" with no value.
  if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") return w.null();
  if (s == "true" || s == "True" || s == "TRUE") return w.boolean(true);
  if (s == "false" || s == "False" || s == "FALSE") return w.boolean(false);
  std::string_view digits = s;
  int base = 10;
  bool negative = false;
  // Octal and hexadecimal take no sign: "0o17" gives base 8 and digits "17", which is 15.
  if (s.starts_with("0o") && all_of(s.substr(2), "01234567")) {
    base = 8;
    digits = s.substr(2);
  } else if (s.starts_with("0x") && all_of(s.substr(2), "0123456789abcdefABCDEF")) {
    base = 16;
    digits = s.substr(2);
  } else {
    // "-12" becomes negative with digits "12", and "+7" becomes 7.
    if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
      negative = digits[0] == '-';
      digits.remove_prefix(1);
    }
    // Any other character, as in "1.5" or "1e3", clears the digits so the scalar falls through to
    // being written as a string.
    if (!all_of(digits, "0123456789")) digits = {};
  }
  if (!digits.empty()) {
    std::string text(digits);
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(text.c_str(), &end, base);
    // The magnitude of INT64_MIN is 2^63, one more than INT64_MAX. strtoull reports ERANGE past 64
    // bits, and v must also fit the signed range for its sign.
    const unsigned long long limit = negative ? 9223372036854775808ull : 9223372036854775807ull;
    if (errno == 0 && *end == '\0' && v <= limit) {
      // "-9223372036854775808" gives v == limit, which cannot be negated as int64, so INT64_MIN is
      // written directly.
      if (negative) return w.int64(v == limit ? INT64_MIN : -static_cast<std::int64_t>(v));
      return w.int64(static_cast<std::int64_t>(v));
    }
  }
  // Floats, integers beyond 64 bits and everything else: the text as written.
  w.string(s);
}

// Splits on commas, and on blanks too when asked. Each item is trimmed of blanks and empty items
// are dropped: "a, b,,c" gives "a", "b", "c".
std::vector<std::string> split_items(std::string_view s, bool blanks_separate) {
  std::vector<std::string> out;
  std::string item;
  auto flush = [&] {
    std::size_t b = item.find_first_not_of(" \t");
    std::size_t e = item.find_last_not_of(" \t");
    if (b != std::string::npos) out.push_back(item.substr(b, e - b + 1));
    item.clear();
  };
  for (char c : s) {
    if (c == ',' || (blanks_separate && (c == ' ' || c == '\t'))) {
      flush();
    } else {
      item += c;
    }
  }
  flush();
  return out;
}

// One open collection while reading.
struct Frame {
  // False for a sequence.
  bool mapping = false;
  bool expect_key = true;      // mappings: the next node is a key
  std::set<std::string> keys;  // mappings: keys seen
  // Set to 1 by a duplicate key and raised by each collection opened inside the dropped value, so
  // the matching end brings it back to 1.
  std::size_t skip_depth = 0;  // >0 while skipping the value of a duplicate key
  std::string anchor;          // the collection's anchor, recorded when it closes
  // The text from here to the end of json_ at close time is the collection's own JSON, which is
  // what its anchor stores.
  std::size_t start = 0;       // offset of its JSON text in the output
  // Taken from collect_ when the collection sits directly under the root mapping, so the items of
  // a list such as "tags: [a, b]" are collected.
  int collect = 0;             // top-level member being collected: 1 tags, 2 aliases
};

// Turns libyaml events into JSON text in json_, and fills the tags and aliases of the FrontMatter
// it was given.
class Reader {
 public:
  // w_ writes into json_, so json_ must stay declared before w_ to be constructed first.
  explicit Reader(FrontMatter& out) : out_(out), w_(json_) {}

  std::optional<std::string> run(std::string_view yaml) {
    yaml_parser_t parser;
    if (!yaml_parser_initialize(&parser)) return std::string(kYamlOutOfMemory);
    // Frees the parser on every return path, the early error returns included.
    struct Guard {
      yaml_parser_t* p;
      ~Guard() { yaml_parser_delete(p); }
    } guard{&parser};
    yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(yaml.data()),
                                 yaml.size());
    bool root_seen = false;
    for (;;) {
      yaml_event_t event;
      if (!yaml_parser_parse(&parser, &event)) {
        // libyaml's problem mark counts lines from zero.
        return yaml_problem(parser.problem ? parser.problem : kYamlError,
                            parser.problem_mark.line + 1);
      }
      // Each event is freed after it is handled, even when handling returns early.
      struct EventGuard {
        yaml_event_t* e;
        ~EventGuard() { yaml_event_delete(e); }
      } event_guard{&event};
      if (event.type == YAML_STREAM_END_EVENT) break;
      // Only the first document is read; any later document in the stream is ignored.
      if (event.type == YAML_DOCUMENT_END_EVENT) break;  // only the first document
      if (event.type == YAML_STREAM_START_EVENT || event.type == YAML_DOCUMENT_START_EVENT)
        continue;
      // The first content event is the root. It must open a mapping, but an empty document, which
      // comes as a zero-length scalar, just means no properties.
      if (!root_seen && stack_.empty()) {
        root_seen = true;
        if (event.type != YAML_MAPPING_START_EVENT) {
          if (event.type == YAML_SCALAR_EVENT && event.data.scalar.length == 0) break;
          return std::string(kFrontMatterNotMapping);
        }
      }
      if (auto problem = on_event(event)) return problem;
      // Checked after every event, because aliases can copy large anchored values many times.
      if (json_.size() > kMaxFrontMatterJson) return std::string(kFrontMatterTooLarge);
    }
    // Left empty only when the root was an empty scalar.
    if (json_.empty()) json_ = "{}";
    return std::nullopt;
  }

  // Moves the text out, so it is meaningful once, after run succeeded.
  std::string take_json() { return std::move(json_); }

 private:
  // Called before every node: handles keys of mappings and duplicate skipping. False when the
  // node is to be skipped.
  bool before_node(bool is_scalar, std::string_view scalar, std::optional<std::string>& problem) {
    // The root node has no parent frame and is written as is.
    if (stack_.empty()) return true;
    Frame& f = stack_.back();
    if (f.skip_depth > 0) return false;
    if (!f.mapping) return true;
    // Alias keys arrive with is_scalar false too, so they are rejected like collection keys.
    if (f.expect_key) {
      if (!is_scalar) {
        problem = kPropertyNameNotText;
        return false;
      }
      std::string key(scalar);
      f.expect_key = false;
      // A repeated key is not written and its value is dropped. For example, "a: 1" followed by
      // "a: 2" gives {"a":1}.
      if (!f.keys.insert(key).second) {
        f.skip_depth = 1;  // the value that follows is dropped
        return false;
      }
      w_.key(key);
      // Every top-level key sets collect_, so a key other than the four names resets it to 0 for
      // its value.
      if (stack_.size() == 1) {
        collect_ = (key == "tags" || key == "tag")        ? 1
                   : (key == "aliases" || key == "alias") ? 2
                                                          : 0;
      }
      // The key event itself produces no value, so nothing more is written for it.
      return false;  // the key is written; no value yet
    }
    // A value was reached, so the next node in this mapping is a key.
    f.expect_key = true;
    return true;
  }

  // which is 1 for tags and 2 for aliases. A tags text is split on blanks and commas, but items of
  // a tags list only on commas: "tags: a #b, c" gives a, b, c. Only tags lose their leading '#'s,
  // and a tag of only '#' is dropped.
  void collect_scalar(std::string_view s, int which, bool in_list) {
    if (which == 0) return;
    auto items = split_items(s, which == 1 && !in_list);
    for (auto& item : items) {
      if (which == 1) {
        while (!item.empty() && item[0] == '#') item.erase(0, 1);
        if (!item.empty()) out_.tags.push_back(item);
      } else {
        out_.aliases.push_back(item);
      }
    }
  }

  // The collection member to collect into for a node at the current position.
  int collecting(bool& in_list) const {
    in_list = false;
    // Only the value directly under the root mapping, or an item of a list directly under it, is
    // collected.
    if (stack_.size() == 1) return collect_;
    if (stack_.size() == 2 && !stack_.back().mapping) {
      in_list = true;
      return stack_.back().collect;
    }
    return 0;
  }

  // Gets every event while a duplicate key's value is being dropped. A scalar or alias at depth 1
  // is the whole value, and an end event that brings the depth back to 1 closes it. Either way the
  // mapping then expects a key again. For example, a dropped value "{x: [1]}" goes 2, 3, 2, then 1
  // at its end.
  std::optional<std::string> skip_event(const yaml_event_t& event) {
    // The back frame is the mapping that holds the duplicate key; collections inside the dropped
    // value never push frames.
    Frame& f = stack_.back();
    if (event.type == YAML_MAPPING_START_EVENT || event.type == YAML_SEQUENCE_START_EVENT) {
      ++f.skip_depth;
    } else if (event.type == YAML_MAPPING_END_EVENT || event.type == YAML_SEQUENCE_END_EVENT) {
      --f.skip_depth;
    }
    if (f.skip_depth == 1 &&
        (event.type == YAML_SCALAR_EVENT || event.type == YAML_ALIAS_EVENT ||
         event.type == YAML_MAPPING_END_EVENT || event.type == YAML_SEQUENCE_END_EVENT)) {
      f.skip_depth = 0;
      f.expect_key = true;
    }
    return std::nullopt;
  }

  std::optional<std::string> on_event(const yaml_event_t& event) {
    // While a value is being skipped, nothing reaches the writer or the anchor table.
    if (!stack_.empty() && stack_.back().skip_depth > 0) return skip_event(event);
    std::optional<std::string> problem;
    switch (event.type) {
      case YAML_SCALAR_EVENT: {
        std::string_view s(reinterpret_cast<const char*>(event.data.scalar.value),
                           event.data.scalar.length);
        bool write = before_node(true, s, problem);
        if (problem) return problem;
        if (!write) return std::nullopt;
        const char* tag = reinterpret_cast<const char*>(event.data.scalar.tag);
        // An explicit !!str tag, or any quoted or block style, keeps the text as a string: "123"
        // in quotes stays the string "123", while a plain 123 becomes a number.
        bool is_str_tag = tag && std::string_view(tag) == YAML_STR_TAG;
        std::string value;
        // The value is written into its own buffer first, so the same JSON text can be stored for
        // an anchor.
        base::JsonWriter vw(value);
        if (event.data.scalar.style == YAML_PLAIN_SCALAR_STYLE && !is_str_tag) {
          write_plain_scalar(vw, s);
        } else {
          vw.string(s);
        }
        w_.raw_value(value);
        bool in_list = false;
        collect_scalar(s, collecting(in_list), in_list);
        if (event.data.scalar.anchor) {
          // A later anchor with the same name replaces the earlier one for the aliases that
          // follow.
          anchors_[reinterpret_cast<const char*>(event.data.scalar.anchor)] = std::move(value);
        }
        return std::nullopt;
      }
      case YAML_ALIAS_EVENT: {
        std::string name(reinterpret_cast<const char*>(event.data.alias.anchor));
        auto it = anchors_.find(name);
        // An alias is looked up before any key handling, so an alias to an unknown anchor is a
        // problem even in key position.
        if (it == anchors_.end()) return alias_without_anchor(name);
        bool write = before_node(false, {}, problem);
        if (problem) return problem;
        if (!write) return std::nullopt;
        // A raw copy of the anchored JSON is written. Repeated aliases grow the output, which run
        // bounds with kMaxFrontMatterJson.
        w_.raw_value(it->second);
        return std::nullopt;
      }
      case YAML_MAPPING_START_EVENT:
      case YAML_SEQUENCE_START_EVENT: {
        bool write = before_node(false, {}, problem);
        if (problem) return problem;
        if (!write) {
          if (!stack_.empty() && stack_.back().skip_depth > 0) return skip_event(event);
          return std::nullopt;
        }
        // stack_ counts the collections already open, so opening one more at the limit fails.
        if (stack_.size() >= kMaxFrontMatterDepth) {
          return front_matter_too_deep(kMaxFrontMatterDepth);
        }
        Frame f;
        f.mapping = event.type == YAML_MAPPING_START_EVENT;
        f.collect = stack_.size() == 1 ? collect_ : 0;
        const yaml_char_t* anchor =
            f.mapping ? event.data.mapping_start.anchor : event.data.sequence_start.anchor;
        if (anchor) f.anchor = reinterpret_cast<const char*>(anchor);
        if (f.mapping) {
          w_.begin_object();
        } else {
          w_.begin_array();
        }
        // The writer has just appended the bracket, after any separator comma, so the captured
        // anchor text starts exactly at the collection.
        f.start = json_.size() - 1;  // at its opening bracket
        stack_.push_back(std::move(f));
        return std::nullopt;
      }
      case YAML_MAPPING_END_EVENT:
      case YAML_SEQUENCE_END_EVENT: {
        Frame f = std::move(stack_.back());
        stack_.pop_back();
        if (f.mapping) {
          w_.end_object();
        } else {
          w_.end_array();
        }
        // For example, "&a {x: 1}" stores {"x":1} under "a".
        if (!f.anchor.empty()) anchors_[f.anchor] = json_.substr(f.start);
        return std::nullopt;
      }
      default:
        return std::nullopt;
    }
  }

  FrontMatter& out_;
  std::string json_;
  base::JsonWriter w_;
  std::vector<Frame> stack_;
  std::map<std::string, std::string> anchors_;
  // Which top-level member the current value belongs to: 1 for tags, 2 for aliases, 0 for any
  // other.
  int collect_ = 0;
};

}  // namespace

// The byte-order mark is skipped only for the opening marker. Without front matter, the body is
// the whole text, the mark included.
SplitNote split_front_matter(std::string_view text) {
  SplitNote out;
  out.body = text;
  std::size_t start = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  auto after_open = marker_line(text, start, "---");
  // An opening line with nothing after it is not front matter, so the whole text stays the body.
  if (!after_open || *after_open == text.size()) return out;
  std::size_t pos = *after_open;
  // Only line starts are tested for a closing marker. The YAML excludes the closing line, and the
  // body starts after its line break.
  while (pos < text.size()) {
    auto end = marker_line(text, pos, "---");
    if (!end) end = marker_line(text, pos, "...");
    if (end) {
      out.yaml = text.substr(*after_open, pos - *after_open);
      out.body = text.substr(*end);
      return out;
    }
    std::size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  // Unclosed: yaml stays empty and the body is the whole text, so the note is still read as
  // Markdown.
  out.problem = kFrontMatterNotClosed;
  return out;
}

FrontMatter read_front_matter(std::string_view yaml) {
  FrontMatter out;
  Reader reader(out);
  // On a problem, the partial tags, aliases and JSON are discarded: the result is a fresh
  // FrontMatter with "{}" and the problem.
  if (auto problem = reader.run(yaml)) {
    FrontMatter broken;
    broken.problem = front_matter_skipped(*problem);
    return broken;
  }
  out.properties_json = reader.take_json();
  return out;
}

}  // namespace ingest
