/*
 * Renders an arbor as XML, one element per node named for its kind, with an xml:id, optional name
 * and traits, a few kind-specific properties and one attribute per edge label in each direction.
 * render_arbor_xml walks the tree in pre-order with an explicit stack, writing each node's
 * attributes as its tag opens. Names, traits and property text go through attribute escaping; ids
 * are digits and labels pass through safe_label.
 */
#include "bench/src/arbor_xml.h"

#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

#include "base/src/xml_escape.h"

namespace bench {
namespace {

std::string_view kind_tag(kiv::NodeKind kind) {
  switch (kind) {
    case kiv::NodeKind::Root:
      return "root";
    case kiv::NodeKind::Profile:
      return "profile";
    case kiv::NodeKind::Jot:
      return "jot";
    case kiv::NodeKind::Spaces:
      return "spaces";
    case kiv::NodeKind::Space:
      return "space";
    case kiv::NodeKind::Dir:
      return "dir";
    case kiv::NodeKind::File:
      return "file";
    case kiv::NodeKind::Attachment:
      return "attachment";
    case kiv::NodeKind::Cats:
      return "cats";
    case kiv::NodeKind::Category:
      return "category";
    case kiv::NodeKind::Tags:
      return "tags";
    case kiv::NodeKind::Tag:
      return "tag";
    case kiv::NodeKind::Todo:
      return "todo";
    case kiv::NodeKind::Bookmark:
      return "bookmark";
  }
  // Each listed case returns, so this is reached only for a kind value outside them.
  return "node";
}

void attribute(std::string& out, std::string_view key, std::string_view value) {
  out += ' ';
  out += key;
  out += "=\"";
  base::append_xml_attribute_value(out, value);
  out += '"';
}

// Works byte by byte, so a two-byte UTF-8 letter such as "ä" becomes "__", and distinct labels can
// collapse into one attribute name.
std::string safe_label(std::string_view label) {
  std::string out;
  out.reserve(label.size());
  for (char c : label) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '.' || c == '-';
    out += ok ? c : '_';
  }
  return out;
}

// One attribute per label: `prefix` + label = the ids of the edges' far ends, in edge order.
void edge_attributes(std::string& out, char prefix, std::span<const kiv::Edge> edges) {
  // A linear search keeps labels in first-seen order; edges ref→5, see→7, ref→9 give o.ref="n5 n9"
  // o.see="n7".
  std::vector<std::pair<std::string, std::string>> by_label;
  for (const kiv::Edge& e : edges) {
    std::string label = safe_label(e.label);
    auto it = by_label.begin();
    while (it != by_label.end() && it->first != label) ++it;
    if (it == by_label.end()) {
      by_label.emplace_back(std::move(label), std::string());
      it = by_label.end() - 1;
    } else {
      // A blank goes only between ids, never before the first.
      it->second += ' ';
    }
    it->second += 'n';
    it->second += std::to_string(e.node);
  }
  for (const auto& [label, ids] : by_label) {
    out += ' ';
    out += prefix;
    out += '.';
    out += label;
    out += "=\"";
    out += ids;
    out += '"';
  }
}

void node_attributes(std::string& out, const kiv::Arbor& arbor, kiv::NodeId id) {
  out += " xml:id=\"n";
  out += std::to_string(id);
  out += '"';
  if (auto name = arbor.name(id)) attribute(out, "name", *name);
  const auto traits = arbor.traits(id);
  if (!traits.empty()) {
    out += " traits=\" ";
    for (std::string_view t : traits) {
      base::append_xml_attribute_value(out, t);
      out += ' ';
    }
    out += '"';
  }
  switch (arbor.node(id)->kind) {
    case kiv::NodeKind::Todo: {
      if (auto v = arbor.property(id, "importance"); v && v->is(brask::Kind::Int))
        attribute(out, "importance", std::to_string(v->int_value()));
      if (auto v = arbor.property(id, "due"); v && v->is(brask::Kind::Instant))
        attribute(out, "due", std::to_string(v->instant().seconds));
      if (auto v = arbor.property(id, "action"); v && v->is(brask::Kind::Text))
        attribute(out, "action", v->text());
      break;
    }
    case kiv::NodeKind::Attachment:
      if (auto v = arbor.adapter_meta(id, "size"); v && v->is(brask::Kind::Quantity)) {
        char buf[32];
        // %.17g prints enough digits for the double to read back exactly, and its longest form
        // fits in 32 bytes.
        std::snprintf(buf, sizeof buf, "%.17g", v->quantity().base_magnitude);
        attribute(out, "size", buf);
      }
      break;
    case kiv::NodeKind::Jot:
      if (auto v = arbor.adapter_meta(id, "profile"); v && v->is(brask::Kind::Text))
        attribute(out, "profile", v->text());
      break;
    default:
      break;
  }
  edge_attributes(out, 'o', arbor.edges_out(id));
  edge_attributes(out, 'i', arbor.edges_in(id));
}

}  // namespace

std::string render_arbor_xml(const kiv::Arbor& arbor) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  // An empty arbor still gives a well-formed document with one empty root element.
  if (arbor.size() == 0) return out + "<root/>\n";
  out.reserve(arbor.size() * 96);
  // Pre-order with an explicit stack of (node, index of the next child to visit).
  std::vector<std::pair<kiv::NodeId, size_t>> stack;
  auto open = [&](kiv::NodeId id) {
    const std::string_view tag = kind_tag(arbor.node(id)->kind);
    out += '<';
    out += tag;
    node_attributes(out, arbor, id);
    // A leaf closes itself and is never pushed, so the stack holds only elements whose close tag
    // is still owed.
    if (arbor.children(id).empty()) {
      out += "/>\n";
    } else {
      out += ">\n";
      stack.emplace_back(id, 0);
    }
  };
  open(arbor.root());
  while (!stack.empty()) {
    auto& [id, next] = stack.back();
    const auto kids = arbor.children(id);
    if (next < kids.size()) {
      // The stack grows only with the depth of open elements, so a deep tree cannot exhaust the
      // call stack.
      open(kids[next++]);  // may grow the stack; `id` and `next` are not used after this
      continue;
    }
    // All children are written, so the close tag follows the last child's output.
    out += "</";
    out += kind_tag(arbor.node(id)->kind);
    out += ">\n";
    stack.pop_back();
  }
  return out;
}

}  // namespace bench
