#pragma once
// The fact bodies the arbor is built from, and their decoding from JSON. A body that does not
// have the required shape is undecodable: decoding yields no value and the fact is skipped
// without a message. The texts of a decoded body are views into the arena it was decoded with.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/src/list.h"
#include "kiv/src/text_arena.h"

namespace simdjson::dom {
class element;
}

namespace kiv {

struct BookmarkRangeAnnot {
  std::optional<std::string_view> start;
  std::optional<std::string_view> end;
  bool operator==(const BookmarkRangeAnnot&) const = default;
};

// Annotation members carried beside the members of reference-like bodies.
struct EdgeAnnot {
  std::optional<std::string_view> category;
  List<std::string_view> tags;
  std::optional<std::string_view> bookmark;
  std::optional<std::string_view> fragment;
  std::optional<BookmarkRangeAnnot> bookmark_range;
  bool operator==(const EdgeAnnot&) const = default;
  [[nodiscard]] bool empty() const { return *this == EdgeAnnot{}; }
};

struct EdgeBody {
  std::string_view entry;
  std::string_view as;
  EdgeAnnot annot;
};

struct XFileRefBody {
  std::string_view space;
  std::string_view path;
  EdgeAnnot annot;
  bool operator==(const XFileRefBody&) const = default;
};

struct InterJotResourceBody {
  std::string_view name;
  std::optional<std::string_view> entry;
  std::optional<std::string_view> id;
  std::optional<std::string_view> space;
  EdgeAnnot annot;
};

// A file reference ("path") or resource ("name"): a bare key or the key with annotations.
struct StrOr {
  std::string_view key;
  EdgeAnnot annot;
};

struct UrlBody {
  std::string_view url;
  std::optional<std::string_view> label;
};

struct TodoBody {
  std::string_view raw;
  std::optional<std::string_view> action;
  std::string_view description;
  uint8_t importance = 0;
  std::optional<std::string_view> due;
  bool done = false;
  std::optional<std::string_view> completed;
};

struct DialectLink {
  std::string_view space;
  std::string_view path;
  std::string_view as;
};

struct DialectTask {
  std::string_view raw;
  bool done = false;
};

struct Ident {
  std::string_view profile;
  int64_t id = 0;
  std::string_view ext;
};

struct Birth {
  std::string_view profile;
  int64_t id = 0;
  std::string_view ext;
  int64_t created_at_ns = 0;
};

struct ParsedIndex {
  std::string_view jots_version;
  List<std::string_view> tags;
  List<std::string_view> categories;
  List<EdgeBody> references;
  List<std::string_view> unresolved_references;
  List<StrOr> file_references;
  List<XFileRefBody> cross_file_references;
  List<StrOr> resources;
  List<InterJotResourceBody> inter_jot_resources;
  List<UrlBody> urls;
  List<std::string_view> bookmarks;
  List<TodoBody> todos;
  uint64_t diagnostics_count = 0;
};

struct AppliedOverlay {
  List<std::string_view> tags;
  List<std::string_view> categories;
  List<EdgeBody> references;
  List<TodoBody> todos;
};

struct ObsidianIndex {
  std::string_view dialect_version;
  List<std::string_view> tags;
  List<std::string_view> categories;
  List<std::string_view> aliases;
  List<DialectLink> links;
  List<std::string_view> unresolved_links;
  List<DialectLink> embeds;
  List<std::string_view> unresolved_embeds;
  List<DialectTask> tasks;
};

struct ProfileConfig {
  std::string_view name;
  std::string_view default_ext = "md";
  List<std::string_view> exclusive;
  List<std::string_view> required;
  bool jots_frozen = false;
  std::optional<std::string_view> default_space;
};

struct CounterBody {
  int64_t value = 0;
};

struct AttachmentBody {
  std::string_view jot;
  std::string_view filename;
  uint64_t size = 0;
  int64_t added_at_ns = 0;
  bool detached = false;
};

struct SpaceBody {
  std::string_view name;
  std::optional<std::string_view> dialect;
};

struct TemplateBody {
  std::string_view profile;
  std::string_view name;
  std::string_view ext = "md";
};

struct SavedQueryBody {
  std::string_view profile;
  std::string_view name;
  List<std::string_view> args;
};

struct ExtractionBody {
  std::string_view of;
  std::string_view tool;
  std::string_view tool_version;
};

// "core/mime": the member "mime_type" when it is a string.
struct MimeBody {
  std::string_view mime_type;
};

// "kiv/vault": the member "protocol" when it is a string; a body without one still decodes,
// with no protocol.
struct VaultBody {
  std::optional<std::string_view> protocol;
};

// Decodes one body from parsed JSON. Returns no value when the body is undecodable (including a
// value that is not an object).
template <class Body>
[[nodiscard]] std::optional<Body> decode_body(const simdjson::dom::element& json, TextArena& texts);

}  // namespace kiv
