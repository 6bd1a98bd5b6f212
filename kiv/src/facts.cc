#include "kiv/src/facts.h"

#include <simdjson.h>

#include <array>
#include <bit>
#include <cstring>
#include <memory>

namespace kiv {

// Decoders of every body type from a JSON object into a default-made value, specialised below;
// false when the body is undecodable (the value is then partly filled and not used).
template <class T>
bool decode_into(simdjson::dom::object o, T& v, TextArena& texts);

namespace {

using simdjson::dom::array;
using simdjson::dom::element;
using simdjson::dom::element_type;
using simdjson::dom::object;

// Reading of one JSON object under the presence rules: a member is required, optional (absent
// or null mean none) or defaulted (absent keeps the default; null is refused). The first
// violation clears `ok`, which makes the whole body undecodable.
class Reader {
 public:
  Reader(object obj, TextArena& texts)
      : obj_(obj), texts_(texts), next_(obj.begin()), end_(obj.end()) {}
  bool ok = true;

  // The value of the first member named `key`, as JSON's lookup by key gives it. The object is
  // walked only as far as lookups need: every member before the walk's position has been found
  // or is kept aside, and a lookup looks among the kept members first, since they come before
  // the rest. A reader looks each name up at most once, so a member found once cannot be the
  // first member of another name and is not kept. Members that come in the order they are
  // looked up thus cost one comparison each, and members after the last one looked up are not
  // visited. Decoders therefore look up members in the order bodies are written, and members
  // that are often absent last: looking one up that is absent walks the rest of the object.
  // This part is inlined so that the name is a constant and its comparison needs no call.
  [[gnu::always_inline]] bool find(std::string_view key, element& out) {
    if (kept_ == 0) {
      if (next_ == end_) return false;
      if (same(next_.key(), key)) {
        out = next_.value();
        ++next_;
        return true;
      }
    }
    return find_further(key, out);
  }

  // Readers of one JSON value into a C++ value; false when the type does not fit. Texts are
  // copied into the arena.
  bool read(element e, std::string_view& out) const {
    std::string_view s;
    if (e.get_string().get(s)) return false;
    out = texts_.store(s);
    return true;
  }
  static bool read(element e, int64_t& out) {
    if (e.type() == element_type::INT64) return !e.get_int64().get(out);
    return false;
  }
  static bool read(element e, uint64_t& out) {
    if (e.type() == element_type::UINT64) return !e.get_uint64().get(out);
    if (e.type() == element_type::INT64) {
      int64_t v;
      if (e.get_int64().get(v) || v < 0) return false;
      out = static_cast<uint64_t>(v);
      return true;
    }
    return false;
  }
  static bool read(element e, uint8_t& out) {
    uint64_t v;
    if (!read(e, v) || v > 255) return false;
    out = static_cast<uint8_t>(v);
    return true;
  }
  static bool read(element e, bool& out) { return !e.get_bool().get(out); }
  template <class T>
  bool read(element e, List<T>& out) const {
    array a;
    if (e.get_array().get(a)) return false;
    out.clear();
    out.reserve(a.size());
    for (element item : a)
      if (!read(item, out.emplace_back())) return false;
    return true;
  }
  // Nested objects decode through their own body decoder, in place.
  template <class T>
  bool read(element e, T& out) const {
    object o;
    if (e.get_object().get(o)) return false;
    return decode_into(o, out, texts_);
  }

  template <class T>
  [[gnu::always_inline]] void required(std::string_view key, T& out) {
    element e;
    if (!ok) return;
    if (!find(key, e) || !read(e, out)) ok = false;
  }
  template <class T>
  [[gnu::always_inline]] void optional(std::string_view key, std::optional<T>& out) {
    element e;
    if (!ok || !find(key, e) || e.is_null()) return;
    T v{};
    if (!read(e, v)) {
      ok = false;
      return;
    }
    out = std::move(v);
  }
  template <class T>
  [[gnu::always_inline]] void defaulted(std::string_view key, T& out) {
    element e;
    if (!ok || !find(key, e)) return;
    if (!read(e, out)) ok = false;
  }
  // A defaulted member that must be a JSON object; its content is not kept.
  [[gnu::always_inline]] void defaulted_object(std::string_view key) {
    element e;
    if (!ok || !find(key, e)) return;
    if (!e.is_object()) ok = false;
  }
  // Reads the annotation members that stand beside a body's own members.
  void annot(EdgeAnnot& a) {
    optional("category", a.category);
    defaulted("tags", a.tags);
    optional("bookmark", a.bookmark);
    optional("fragment", a.fragment);
    optional("bookmark_range", a.bookmark_range);
  }

  object obj_;
  TextArena& texts_;

 private:
  [[gnu::always_inline]] static bool same(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), b.size()) == 0;
  }

  [[gnu::noinline]] bool find_further(std::string_view key, element& out) {
    if (overflow_) return !obj_.at_key(key).get(out);
    for (uint32_t rest = kept_; rest != 0; rest &= rest - 1) {
      const int i = std::countr_zero(rest);
      if (!same(fields_[i].f.key, key)) continue;
      kept_ &= ~(uint32_t{1} << i);
      out = fields_[i].f.value;
      return true;
    }
    for (; next_ != end_; ++next_) {
      const std::string_view k = next_.key();
      if (same(k, key)) {
        out = next_.value();
        ++next_;
        return true;
      }
      // Objects with more members than the slots hold are read through the object itself.
      if (count_ == kMaxFields) {
        overflow_ = true;
        return !obj_.at_key(key).get(out);
      }
      std::construct_at(&fields_[count_].f, k, next_.value());
      kept_ |= uint32_t{1} << count_++;
    }
    return false;
  }

  struct Field {
    std::string_view key;
    element value;
  };
  // Left unset until used: a reader is made for every object read.
  union Slot {
    Slot() {}
    Field f;
  };
  static constexpr size_t kMaxFields = 16;
  std::array<Slot, kMaxFields> fields_;
  size_t count_ = 0;
  // The members walked past that no lookup has found yet (bit i for slot i).
  uint32_t kept_ = 0;
  object::iterator next_, end_;
  bool overflow_ = false;
};

}  // namespace

template <>
bool decode_into(object o, BookmarkRangeAnnot& v, TextArena& texts) {
  Reader r(o, texts);
  r.optional("start", v.start);
  r.optional("end", v.end);
  return r.ok;
}
template <>
bool decode_into(object o, EdgeBody& v, TextArena& texts) {
  Reader r(o, texts);
  r.required("entry", v.entry);
  r.required("as", v.as);
  r.annot(v.annot);
  return r.ok;
}
template <>
bool decode_into(object o, XFileRefBody& v, TextArena& texts) {
  Reader r(o, texts);
  r.required("space", v.space);
  r.required("path", v.path);
  r.annot(v.annot);
  return r.ok;
}
template <>
bool decode_into(object o, InterJotResourceBody& v, TextArena& texts) {
  Reader r(o, texts);
  r.required("name", v.name);
  r.optional("entry", v.entry);
  r.optional("id", v.id);
  r.optional("space", v.space);
  r.annot(v.annot);
  return r.ok;
}
template <>
bool decode_into(object o, UrlBody& v, TextArena& texts) {
  Reader r(o, texts);
  r.required("url", v.url);
  r.optional("label", v.label);
  return r.ok;
}
template <>
bool decode_into(object o, TodoBody& v, TextArena& texts) {
  Reader r(o, texts);
  r.required("raw", v.raw);
  r.required("description", v.description);
  r.required("importance", v.importance);
  r.required("done", v.done);
  r.optional("due", v.due);
  r.optional("action", v.action);
  r.optional("completed", v.completed);
  return r.ok;
}
template <>
bool decode_into(object o, DialectLink& v, TextArena& texts) {
  Reader r(o, texts);
  r.required("space", v.space);
  r.required("path", v.path);
  r.required("as", v.as);
  return r.ok;
}
template <>
bool decode_into(object o, DialectTask& v, TextArena& texts) {
  Reader r(o, texts);
  r.required("raw", v.raw);
  r.required("done", v.done);
  return r.ok;
}
template <>
bool decode_into(object o, Ident& v, TextArena& texts) {
  Reader r(o, texts);
  r.required("profile", v.profile);
  r.required("id", v.id);
  r.required("ext", v.ext);
  return r.ok;
}
template <>
bool decode_into(object o, Birth& v, TextArena& texts) {
  Reader r(o, texts);
  r.required("profile", v.profile);
  r.required("id", v.id);
  r.required("ext", v.ext);
  r.required("created_at_ns", v.created_at_ns);
  return r.ok;
}

namespace {

// StrOr: a JSON string is the key itself; otherwise an object with the key member and the
// annotation members.
bool read_str_or(const Reader& outer, element e, const char* key, StrOr& out) {
  if (outer.read(e, out.key)) return true;
  object o;
  if (e.get_object().get(o)) return false;
  Reader r(o, outer.texts_);
  r.required(key, out.key);
  r.annot(out.annot);
  return r.ok;
}

void str_or_list(Reader& r, const char* member, const char* key, List<StrOr>& out) {
  element e;
  array a;
  if (!r.ok) return;
  if (!r.find(member, e) || e.get_array().get(a)) {
    r.ok = false;
    return;
  }
  for (element item : a) {
    StrOr v;
    if (!read_str_or(r, item, key, v)) {
      r.ok = false;
      return;
    }
    out.push_back(std::move(v));
  }
}

}  // namespace

template <>
bool decode_into(object o, ParsedIndex& v, TextArena& texts) {
  Reader r(o, texts);
  r.required("jots_version", v.jots_version);
  r.required("tags", v.tags);
  r.required("categories", v.categories);
  r.required("references", v.references);
  r.required("unresolved_references", v.unresolved_references);
  str_or_list(r, "file_references", "path", v.file_references);
  r.required("cross_file_references", v.cross_file_references);
  str_or_list(r, "resources", "name", v.resources);
  r.required("inter_jot_resources", v.inter_jot_resources);
  r.required("urls", v.urls);
  r.required("bookmarks", v.bookmarks);
  r.required("todos", v.todos);
  r.required("diagnostics_count", v.diagnostics_count);
  return r.ok;
}
template <>
bool decode_into(object o, AppliedOverlay& v, TextArena& texts) {
  Reader r(o, texts);
  r.defaulted("tags", v.tags);
  r.defaulted("categories", v.categories);
  r.defaulted("references", v.references);
  r.defaulted("todos", v.todos);
  return r.ok;
}
template <>
bool decode_into(object o, ObsidianIndex& v, TextArena& texts) {
  Reader r(o, texts);
  r.defaulted("dialect_version", v.dialect_version);
  r.defaulted("tags", v.tags);
  r.defaulted("categories", v.categories);
  r.defaulted("aliases", v.aliases);
  r.defaulted("links", v.links);
  r.defaulted("unresolved_links", v.unresolved_links);
  r.defaulted("embeds", v.embeds);
  r.defaulted("unresolved_embeds", v.unresolved_embeds);
  r.defaulted_object("properties");
  r.defaulted("tasks", v.tasks);
  return r.ok;
}
template <>
bool decode_into(object o, ProfileConfig& v, TextArena& texts) {
  Reader r(o, texts);
  r.required("name", v.name);
  r.defaulted("default_ext", v.default_ext);
  r.defaulted("exclusive", v.exclusive);
  r.defaulted("required", v.required);
  r.defaulted("jots_frozen", v.jots_frozen);
  r.optional("default_space", v.default_space);
  r.defaulted_object("parse");
  return r.ok;
}
template <>
bool decode_into(object o, CounterBody& v, TextArena& texts) {
  Reader r(o, texts);
  r.required("value", v.value);
  return r.ok;
}
template <>
bool decode_into(object o, AttachmentBody& v, TextArena& texts) {
  Reader r(o, texts);
  r.required("jot", v.jot);
  r.required("filename", v.filename);
  r.required("size", v.size);
  r.required("added_at_ns", v.added_at_ns);
  r.required("detached", v.detached);
  return r.ok;
}
template <>
bool decode_into(object o, SpaceBody& v, TextArena& texts) {
  Reader r(o, texts);
  r.required("name", v.name);
  r.optional("dialect", v.dialect);
  return r.ok;
}
template <>
bool decode_into(object o, TemplateBody& v, TextArena& texts) {
  Reader r(o, texts);
  r.required("profile", v.profile);
  r.required("name", v.name);
  r.defaulted("ext", v.ext);
  return r.ok;
}
template <>
bool decode_into(object o, SavedQueryBody& v, TextArena& texts) {
  Reader r(o, texts);
  r.required("profile", v.profile);
  r.required("name", v.name);
  r.required("args", v.args);
  return r.ok;
}
template <>
bool decode_into(object o, ExtractionBody& v, TextArena& texts) {
  Reader r(o, texts);
  r.required("of", v.of);
  r.required("tool", v.tool);
  r.required("tool_version", v.tool_version);
  return r.ok;
}
template <>
bool decode_into(object o, MimeBody& v, TextArena& texts) {
  Reader r(o, texts);
  r.required("mime_type", v.mime_type);
  return r.ok;
}
template <>
bool decode_into(object o, VaultBody& v, TextArena& texts) {
  element e;
  std::string_view s;
  if (!o.at_key("protocol").get(e) && !e.get_string().get(s)) v.protocol = texts.store(s);
  return true;
}

template <class Body>
std::optional<Body> decode_body(const element& json, TextArena& texts) {
  object o;
  if (json.get_object().get(o)) return std::nullopt;
  std::optional<Body> body(std::in_place);
  if (!decode_into(o, *body, texts)) return std::nullopt;
  return body;
}

template std::optional<Ident> decode_body(const element&, TextArena&);
template std::optional<Birth> decode_body(const element&, TextArena&);
template std::optional<ParsedIndex> decode_body(const element&, TextArena&);
template std::optional<AppliedOverlay> decode_body(const element&, TextArena&);
template std::optional<ObsidianIndex> decode_body(const element&, TextArena&);
template std::optional<ProfileConfig> decode_body(const element&, TextArena&);
template std::optional<CounterBody> decode_body(const element&, TextArena&);
template std::optional<AttachmentBody> decode_body(const element&, TextArena&);
template std::optional<SpaceBody> decode_body(const element&, TextArena&);
template std::optional<TemplateBody> decode_body(const element&, TextArena&);
template std::optional<SavedQueryBody> decode_body(const element&, TextArena&);
template std::optional<ExtractionBody> decode_body(const element&, TextArena&);
template std::optional<MimeBody> decode_body(const element&, TextArena&);
template std::optional<VaultBody> decode_body(const element&, TextArena&);

}  // namespace kiv
