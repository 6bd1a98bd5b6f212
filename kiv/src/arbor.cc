// The arbor's answers to the Dataset operations, and node display strings.

#include "kiv/src/arbor.h"

#include "base/src/fault.h"
#include "base/src/utf8.h"
#include "brask/src/value/quantity.h"

namespace kiv {

using brask::Value;

namespace {

// Splits nanoseconds into seconds and a nanosecond part in [0, 1e9), rounding the seconds toward
// minus infinity.
brask::Instant instant_from_ns(int64_t ns) {
  int64_t s = ns / 1'000'000'000;
  int64_t r = ns % 1'000'000'000;
  // C++ division truncates toward zero. For -1 ns, s is 0 and r is -1, so the adjustment gives s =
  // -1 and r = 999999999, which is the instant one nanosecond before the epoch.
  if (r < 0) {
    r += 1'000'000'000;
    s -= 1;
  }
  return brask::Instant{s, static_cast<uint32_t>(r), false, 0};
}

// Takes any range of texts and copies each into a text Value of one list.
Value text_list(const auto& texts) {
  brask::List out;
  out.reserve(texts.size());
  for (const auto& t : texts) out.push_back(Value::of_text(std::string(t)));
  return Value::of_list(std::move(out));
}

// A todo's date member: an instant when the instant reader accepts the text, else the text.
std::optional<Value> date_or_text(const std::optional<std::string_view>& text) {
  if (!text) return std::nullopt;
  // An instant only when the text parses as one; otherwise the raw text is kept so the value is
  // not lost.
  if (auto i = brask::parse_instant_text(*text)) return Value::of_instant(*i);
  return Value::of_text(std::string(*text));
}

}  // namespace

// Runs::at returns an empty span for an id beyond the built offsets, so unknown ids have no
// children instead of reading out of range.
std::span<const NodeId> Arbor::children(NodeId node) const { return children_.at(node); }

std::optional<std::string_view> Arbor::name(NodeId node) const {
  // A name view with null data means "no name". It is kept apart from an empty but present name,
  // which still returns.
  if (node >= names_.size() || !names_[node].data()) return std::nullopt;
  return names_[node];
}

std::optional<NodeId> Arbor::parent(NodeId node) const {
  // The root's slot in parents_ holds its own id, so node 0 is answered with none here.
  if (node == 0 || node >= parents_.size()) return std::nullopt;
  return parents_[node];
}

std::span<const std::string_view> Arbor::traits(NodeId node) const { return traits_.at(node); }
std::span<const Edge> Arbor::edges_out(NodeId node) const { return out_.at(node); }
std::span<const Edge> Arbor::edges_in(NodeId node) const { return in_.at(node); }

// Gives null for an entry that has no node in the arbor.
const EntrySlot* Arbor::slot_of(std::string_view entry) const {
  auto it = slot_of_entry_.find(entry);
  return it == slot_of_entry_.end() ? nullptr : &slots_[it->second];
}

const EntryIndex* Arbor::entry_index(std::string_view entry) const {
  const EntrySlot* s = slot_of(entry);
  return s ? s->index : nullptr;
}

const TodoBody* Arbor::todo_of(const ArborNode& n) const {
  const EntrySlot* s = slot(n);
  if (!s || !s->index || n.position >= s->index->todos.size()) return nullptr;
  return &s->index->todos[n.position];
}

const std::string_view* Arbor::bookmark_of(const ArborNode& n) const {
  const EntrySlot* s = slot(n);
  if (!s || !s->index || n.position >= s->index->bookmarks.size()) return nullptr;
  return &s->index->bookmarks[n.position];
}

const std::string_view* Arbor::extraction_entry(std::string_view attachment) const {
  auto it = extraction_of_.find(attachment);
  return it == extraction_of_.end() ? nullptr : &it->second;
}

// Counts only incoming edges whose other end is a jot or file; edges from other node kinds do not
// count as backlinks.
int64_t Arbor::backlinks(NodeId node) const {
  int64_t count = 0;
  for (const Edge& e : edges_in(node)) {
    auto k = nodes_[e.node].kind;
    if (k == NodeKind::Jot || k == NodeKind::File) ++count;
  }
  return count;
}

// Unlike backlinks, this outgoing count also includes edges to attachments.
int64_t Arbor::links(NodeId node) const {
  int64_t count = 0;
  for (const Edge& e : edges_out(node)) {
    auto k = nodes_[e.node].kind;
    if (k == NodeKind::Jot || k == NodeKind::File || k == NodeKind::Attachment) ++count;
  }
  return count;
}

int64_t Arbor::attachment_count(std::string_view jot) const {
  auto it = attachments_of_.find(jot);
  return it == attachments_of_.end() ? 0 : it->second;
}

// Gives none when the arbor was built without a reader or when the reader returns nothing.
// Otherwise invalid UTF-8 in the bytes is replaced.
std::optional<std::string> Arbor::entry_text(std::string_view entry) const {
  if (!reader_) return std::nullopt;
  auto bytes = reader_(entry);
  if (!bytes) return std::nullopt;
  return base::to_valid_utf8(*bytes);
}

std::optional<Value> Arbor::property(NodeId node, std::string_view key) const {
  if (node >= nodes_.size()) return std::nullopt;
  const ArborNode& n = nodes_[node];
  if (n.kind == NodeKind::Jot || n.kind == NodeKind::File) {
    // Jots and files carry an entry index in their slot, and this branch dereferences it without a
    // check.
    const EntryIndex& index = *slots_[n.entry].index;
    if (key == "tags") return text_list(index.tags);
    if (key == "categories") return text_list(index.categories);
    if (key == "urls") {
      brask::List out;
      for (const auto& u : index.urls) out.push_back(Value::of_text(std::string(u.url)));
      return Value::of_list(std::move(out));
    }
    if (key == "todos") {
      brask::List out;
      for (const auto& t : index.todos) out.push_back(Value::of_text(std::string(t.raw)));
      return Value::of_list(std::move(out));
    }
    if (key == "bookmarks") return text_list(index.bookmarks);
    // The summary is computed from the entry each time it is asked for; it is not stored.
    if (key == "summary") return Value::of_text(summarize(slots_[n.entry].id));
    return std::nullopt;
  }
  if (n.kind == NodeKind::Todo) {
    const TodoBody* todo = todo_of(n);
    if (!todo) return std::nullopt;
    if (key == "raw") return Value::of_text(std::string(todo->raw));
    if (key == "description") return Value::of_text(std::string(todo->description));
    if (key == "action")
      return todo->action ? std::optional(Value::of_text(std::string(*todo->action)))
                          : std::nullopt;
    // Due and completed dates are instants when their text parses and plain text otherwise.
    if (key == "due") return date_or_text(todo->due);
    if (key == "completed") return date_or_text(todo->completed);
    if (key == "importance") return Value::of_int(todo->importance);
  }
  return std::nullopt;
}

std::optional<Value> Arbor::content(NodeId node) const {
  if (node >= nodes_.size()) return std::nullopt;
  const ArborNode& n = nodes_[node];
  // Turns a missing text into a missing value and otherwise moves the text into a Value.
  const auto as_value = [](std::optional<std::string> text) -> std::optional<Value> {
    if (!text) return std::nullopt;
    return Value::of_text(std::move(*text));
  };
  switch (n.kind) {
    case NodeKind::Jot:
    case NodeKind::File:
      return as_value(entry_text(slots_[n.entry].id));
    // An attachment's content is the text of its extraction entry, and none if it was never
    // extracted.
    case NodeKind::Attachment: {
      const std::string_view* x = extraction_entry(slots_[n.entry].id);
      return x ? as_value(entry_text(*x)) : std::nullopt;
    }
    case NodeKind::Todo: {
      const TodoBody* todo = todo_of(n);
      return todo ? std::optional(Value::of_text(std::string(todo->raw))) : std::nullopt;
    }
    case NodeKind::Bookmark: {
      const std::string_view* b = bookmark_of(n);
      // A bookmark's content is the section of its owner's entry that the bookmark marks.
      return b ? as_value(bookmark_section(slots_[n.entry].id, *b)) : std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

// Answers metadata by node kind. Jots and files share modified and link counts, jots add their
// identity fields, files their path fields, attachments their size and dates, and categories and
// tags their jot counts.
std::optional<Value> Arbor::adapter_meta(NodeId node, std::string_view key) const {
  if (node >= nodes_.size()) return std::nullopt;
  const ArborNode& n = nodes_[node];
  const EntrySlot* s = slot(n);
  if (n.kind == NodeKind::Jot || n.kind == NodeKind::File) {
    if (key == "modified") {
      // Times are stored as nanoseconds and are converted to an instant only when asked for.
      auto it = loaded_.modified.find(s->id);
      return it == loaded_.modified.end()
                 ? std::nullopt
                 : std::optional(Value::of_instant(instant_from_ns(it->second)));
    }
    if (key == "n-links") return Value::of_int(links(node));
    if (key == "n-backlinks") return Value::of_int(backlinks(node));
  }
  if (n.kind == NodeKind::Jot) {
    // Every jot slot is expected to carry an identity; a jot without one stops the program.
    if (!s->ident) base::fault("jot without identity");
    const Ident& ident = *s->ident;
    if (key == "id") return Value::of_int(ident.id);
    if (key == "ext") return Value::of_text(std::string(ident.ext));
    if (key == "profile") return Value::of_text(std::string(ident.profile));
    if (key == "created") {
      auto it = loaded_.births.find(s->id);
      return it == loaded_.births.end()
                 ? std::nullopt
                 : std::optional(Value::of_instant(instant_from_ns(it->second.created_at_ns)));
    }
    // The attachment count is looked up by the jot's entry id, and 0 when none were recorded.
    if (key == "attachments") return Value::of_int(attachment_count(s->id));
    return std::nullopt;
  }
  if (n.kind == NodeKind::File) {
    auto fp = loaded_.file_paths.find(s->id);
    if (fp == loaded_.file_paths.end()) return std::nullopt;
    if (key == "path") return Value::of_text(std::string(fp->second.path));
    if (key == "space") return Value::of_text(std::string(fp->second.space));
    if (key == "ext") {
      // The extension is the text after the last dot in the path, and empty when there is no dot.
      // For "notes/a.tar.gz" it is "gz".
      size_t dot = fp->second.path.rfind('.');
      return Value::of_text(dot == std::string_view::npos
                                ? std::string()
                                : std::string(fp->second.path.substr(dot + 1)));
    }
    return std::nullopt;
  }
  if (n.kind == NodeKind::Attachment) {
    // at() requires every attachment node's entry to be in loaded_.attachments.
    const AttachmentBody& a = loaded_.attachments.at(s->id);
    if (key == "size") {
      // Size is a quantity in bytes. If the unit "B" cannot be resolved, the size is none rather
      // than a bare number.
      auto unit = brask::resolve_unit("B");
      if (!unit) return std::nullopt;
      auto magnitude = static_cast<double>(a.size);
      // The value in base units is the byte count times the unit's factor.
      return Value::of_quantity(
          brask::Quantity{unit->base_unit, magnitude, std::string("B"), magnitude * unit->factor});
    }
    if (key == "added") return Value::of_instant(instant_from_ns(a.added_at_ns));
    if (key == "extracted") return Value::of_bool(extraction_entry(s->id) != nullptr);
    return std::nullopt;
  }
  // A category's jots reach it by incoming edges, while a tag counts its outgoing edges, so the
  // two use opposite directions.
  if (n.kind == NodeKind::Category && key == "n-jots")
    return Value::of_int(static_cast<int64_t>(edges_in(node).size()));
  if (n.kind == NodeKind::Tag && key == "n-jots")
    return Value::of_int(static_cast<int64_t>(edges_out(node).size()));
  return std::nullopt;
}

// Only interned labels can have properties. The key holds the interned view's data pointer, so an
// equal label text from another buffer is first mapped to that pointer.
const EdgeProps* Arbor::edge_props(std::string_view label, NodeId source, NodeId target) const {
  auto interned = labels_.find(label);
  if (interned == labels_.end()) return nullptr;
  // Keys compare by pointer, so the lookup must use the interned view's data, not the caller's
  // `label`.
  return edge_props_.find(EdgeKey{source, target, interned->first.data()});
}

std::optional<Value> Arbor::edge_property(NodeId source, NodeId target, std::string_view label,
                                          std::string_view key) const {
  const EdgeProps* p = edge_props(label, source, target);
  if (!p) return std::nullopt;
  const auto opt = [](const std::optional<std::string_view>& t) -> std::optional<Value> {
    return t ? std::optional(Value::of_text(std::string(*t))) : std::nullopt;
  };
  // Every stored edge entry is expected to carry an annotation; it is dereferenced without a
  // check.
  const EdgeAnnot& annot = *p->annot;
  if (key == "as") return p->as ? std::optional(Value::of_text(std::string(*p->as))) : std::nullopt;
  // An empty tag list is reported as none rather than as an empty list.
  if (key == "tags")
    return annot.tags.empty() ? std::nullopt : std::optional(text_list(annot.tags));
  if (key == "category") return opt(annot.category);
  if (key == "bookmark") return opt(annot.bookmark);
  if (key == "fragment") return opt(annot.fragment);
  // The range is shown as "start,end" with a missing end left empty. A start of "a" and no end
  // gives "a,".
  if (key == "bookmark-range") {
    if (!annot.bookmark_range) return std::nullopt;
    std::string range(annot.bookmark_range->start.value_or(""));
    range += ',';
    range += annot.bookmark_range->end.value_or("");
    return Value::of_text(std::move(range));
  }
  return std::nullopt;
}

std::string Arbor::display(NodeId node) const {
  if (node >= nodes_.size()) return {};
  const ArborNode& n = nodes_[node];
  // A jot shows as "--profile--id". It has no text when its entry has no identity in the loaded
  // facts.
  const auto jot_display = [&](std::string_view entry) -> std::optional<std::string> {
    auto it = loaded_.idents.find(entry);
    if (it == loaded_.idents.end()) return std::nullopt;
    return "--" + std::string(it->second.profile) + "--" + std::to_string(it->second.id);
  };
  switch (n.kind) {
    case NodeKind::Root:
      return "^";
    case NodeKind::Profile:
    case NodeKind::Space:
    case NodeKind::Dir:
      return std::string(n.text);
    case NodeKind::Jot:
      // A jot without a recorded identity displays as an empty string.
      return jot_display(slots_[n.entry].id).value_or(std::string());
    case NodeKind::Spaces:
      return "space";
    case NodeKind::File: {
      std::string_view id = slots_[n.entry].id;
      auto fp = loaded_.file_paths.find(id);
      // A file without a recorded path falls back to its bare entry id; otherwise it shows as
      // "///space/path".
      if (fp == loaded_.file_paths.end()) return std::string(id);
      return "///" + std::string(fp->second.space) + "/" + std::string(fp->second.path);
    }
    case NodeKind::Attachment: {
      // An attachment is shown as its owning jot's display, then ";;", then the file name, or as
      // just the name when the owner has no identity.
      auto owner = jot_display(loaded_.attachments.at(slots_[n.entry].id).jot);
      return owner ? *owner + ";;" + std::string(n.text) : std::string(n.text);
    }
    case NodeKind::Cats:
      return "cats";
    case NodeKind::Category:
      return "::" + std::string(n.text);
    case NodeKind::Tags:
      return "tags";
    case NodeKind::Tag:
      return ".." + std::string(n.text);
    case NodeKind::Todo:
      return display(parents_[node]) + "??" + std::to_string(n.position + 1);
    case NodeKind::Bookmark: {
      const std::string_view* b = bookmark_of(n);
      // A bookmark whose text cannot be found still shows its parent followed by a bare "#".
      return display(parents_[node]) + "#" + std::string(b ? *b : std::string_view());
    }
  }
  // Reached only for a kind value outside the listed enumerators.
  return {};
}

}  // namespace kiv
