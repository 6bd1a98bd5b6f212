#pragma once
// The fact bodies the arbor is built from, and their decoding from JSON. A body that does not
// have the required shape is undecodable: decoding yields no value and the fact is skipped
// without a message.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace simdjson::dom {
class element;
}

namespace kiv {

struct BookmarkRangeAnnot {
  std::optional<std::string> start;
  std::optional<std::string> end;
  bool operator==(const BookmarkRangeAnnot&) const = default;
};

// Annotation members carried beside the members of reference-like bodies.
struct EdgeAnnot {
  std::optional<std::string> category;
  std::vector<std::string> tags;
  std::optional<std::string> bookmark;
  std::optional<std::string> fragment;
  std::optional<BookmarkRangeAnnot> bookmark_range;
  bool operator==(const EdgeAnnot&) const = default;
  [[nodiscard]] bool empty() const { return *this == EdgeAnnot{}; }
};

struct EdgeBody {
  std::string entry;
  std::string as;
  EdgeAnnot annot;
};

struct XFileRefBody {
  std::string space;
  std::string path;
  EdgeAnnot annot;
  bool operator==(const XFileRefBody&) const = default;
};

struct InterJotResourceBody {
  std::string name;
  std::optional<std::string> entry;
  std::optional<std::string> id;
  std::optional<std::string> space;
  EdgeAnnot annot;
};

// A file reference ("path") or resource ("name"): a bare key or the key with annotations.
struct StrOr {
  std::string key;
  EdgeAnnot annot;
};

struct UrlBody {
  std::string url;
  std::optional<std::string> label;
};

struct TodoBody {
  std::string raw;
  std::optional<std::string> action;
  std::string description;
  uint8_t importance = 0;
  std::optional<std::string> due;
  bool done = false;
  std::optional<std::string> completed;
};

struct DialectLink {
  std::string space;
  std::string path;
  std::string as;
};

struct DialectTask {
  std::string raw;
  bool done = false;
};

struct Ident {
  std::string profile;
  int64_t id = 0;
  std::string ext;
};

struct Birth {
  std::string profile;
  int64_t id = 0;
  std::string ext;
  int64_t created_at_ns = 0;
};

struct ParsedIndex {
  std::string jots_version;
  std::vector<std::string> tags;
  std::vector<std::string> categories;
  std::vector<EdgeBody> references;
  std::vector<std::string> unresolved_references;
  std::vector<StrOr> file_references;
  std::vector<XFileRefBody> cross_file_references;
  std::vector<StrOr> resources;
  std::vector<InterJotResourceBody> inter_jot_resources;
  std::vector<UrlBody> urls;
  std::vector<std::string> bookmarks;
  std::vector<TodoBody> todos;
  uint64_t diagnostics_count = 0;
};

struct AppliedOverlay {
  std::vector<std::string> tags;
  std::vector<std::string> categories;
  std::vector<EdgeBody> references;
  std::vector<TodoBody> todos;
};

struct ObsidianIndex {
  std::string dialect_version;
  std::vector<std::string> tags;
  std::vector<std::string> categories;
  std::vector<std::string> aliases;
  std::vector<DialectLink> links;
  std::vector<std::string> unresolved_links;
  std::vector<DialectLink> embeds;
  std::vector<std::string> unresolved_embeds;
  std::vector<DialectTask> tasks;
};

struct ProfileConfig {
  std::string name;
  std::string default_ext = "md";
  std::vector<std::string> exclusive;
  std::vector<std::string> required;
  bool jots_frozen = false;
  std::optional<std::string> default_space;
};

struct CounterBody {
  int64_t value = 0;
};

struct AttachmentBody {
  std::string jot;
  std::string filename;
  uint64_t size = 0;
  int64_t added_at_ns = 0;
  bool detached = false;
};

struct SpaceBody {
  std::string name;
  std::optional<std::string> dialect;
};

struct TemplateBody {
  std::string profile;
  std::string name;
  std::string ext = "md";
};

struct SavedQueryBody {
  std::string profile;
  std::string name;
  std::vector<std::string> args;
};

struct ExtractionBody {
  std::string of;
  std::string tool;
  std::string tool_version;
};

// "core/mime": the member "mime_type" when it is a string.
struct MimeBody {
  std::string mime_type;
};

// "kiv/vault": the member "protocol" when it is a string; a body without one still decodes,
// with no protocol.
struct VaultBody {
  std::optional<std::string> protocol;
};

// Decodes one body from parsed JSON. Returns no value when the body is undecodable (including a
// value that is not an object).
template <class Body>
[[nodiscard]] std::optional<Body> decode_body(const simdjson::dom::element& json);

}  // namespace kiv
