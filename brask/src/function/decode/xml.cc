// XML documents to query values, through expat's event callbacks.
//
// Entities are never expanded: the document type declaration may declare them, but a reference
// to any entity beyond the five predefined ones and character references fails the decode,
// whether the entity is declared (internal or external) or not. Declared entities are caught
// before the parser reaches a reference (see uses_entities); undeclared ones by the parser.
// Attribute defaults from the document type declaration are not applied: only attributes
// written on the element count.

#include <expat.h>

#include <algorithm>
#include <climits>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "brask/src/function/decode/decode.h"

namespace brask {

namespace {

struct ParserFree {
  void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};
using ParserHandle = std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserFree>;

// Entries gathered under one key: attributes have one value; repeated child elements of one
// name collect several, which become a list.
struct PendingEntry {
  std::string key;
  std::vector<Value> values;
  size_t height = 0;  // the tallest of `values`
};

struct OpenElement {
  std::string name;
  std::vector<PendingEntry> entries;
  std::string text;
  // Entry positions by key, built once an element has enough distinct keys to make linear
  // search slow.
  std::unordered_map<std::string, size_t> index;
};

constexpr size_t kIndexFrom = 16;

bool is_xml_space_only(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

size_t entry_height(const PendingEntry& entry) {
  return entry.values.size() > 1 ? entry.height + 1 : entry.height;
}

Value entry_value(PendingEntry& entry) {
  if (entry.values.size() == 1) return std::move(entry.values.front());
  return Value::of_list(std::move(entry.values));
}

// Whether the general entity reference at `text[amp]` (an ampersand) names an entity: anything
// but a character reference or one of the five predefined entities. A reference without its
// semicolon counts as one.
bool names_entity(std::string_view text, size_t amp) {
  const size_t semicolon = text.find(';', amp);
  if (semicolon == std::string_view::npos) return true;
  const std::string_view name = text.substr(amp + 1, semicolon - amp - 1);
  if (!name.empty() && name[0] == '#') return false;
  return name != "lt" && name != "gt" && name != "amp" && name != "apos" && name != "quot";
}

// Whether a document whose document type declaration starts its internal subset (or ends) at
// `from` refers to an entity where the parser would expand it: in the default value of an
// attribute-list declaration, in an attribute value or in content. Entity values (read only
// where the entity is referenced), comments, processing instructions and CDATA sections are
// skipped. The scan relies on the document being well-formed; where it is not, the parser
// rejects it by the time it would reach what the scan missed.
bool uses_entities(std::string_view text, size_t from) {
  size_t i = from;
  auto at = [&](std::string_view s) { return text.substr(i, s.size()) == s; };
  auto skip_past = [&](std::string_view end) {
    const size_t found = text.find(end, i);
    i = found == std::string_view::npos ? text.size() : found + end.size();
  };
  // The rest of the declaration's head: up to its internal subset, or its end.
  bool subset = false;
  for (char quote = 0; i < text.size() && !subset; ++i) {
    const char c = text[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '[') {
      subset = true;
    } else if (c == '>') {
      break;
    }
  }
  // The internal subset: declarations, comments, processing instructions and parameter entity
  // references (which are never read), up to the closing bracket and the declaration's end.
  while (subset && i < text.size()) {
    if (at("<!--")) {
      skip_past("-->");
    } else if (at("<?")) {
      skip_past("?>");
    } else if (at("<!")) {
      const bool attlist = at("<!ATTLIST");
      char quote = 0;
      for (i += 2; i < text.size(); ++i) {
        const char c = text[i];
        if (quote != 0) {
          if (c == quote) quote = 0;
          if (attlist && c == '&' && names_entity(text, i)) return true;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          break;
        }
      }
      ++i;
    } else if (text[i] == ']') {
      skip_past(">");
      subset = false;
    } else {
      ++i;
    }
  }
  // The content, with attribute values.
  while (i < text.size()) {
    if (at("<!--")) {
      skip_past("-->");
    } else if (at("<![CDATA[")) {
      skip_past("]]>");
    } else if (at("<?")) {
      skip_past("?>");
    } else if (text[i] == '&' && names_entity(text, i)) {
      return true;
    } else {
      ++i;
    }
  }
  return false;
}

class XmlReader {
 public:
  std::optional<Value> read(std::string_view text) {
    text_ = text;
    ParserHandle parser(XML_ParserCreate("UTF-8"));
    if (!parser) throw std::bad_alloc();
    parser_ = parser.get();
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, &XmlReader::on_start, &XmlReader::on_end);
    XML_SetCharacterDataHandler(parser_, &XmlReader::on_text);
    XML_SetStartDoctypeDeclHandler(parser_, &XmlReader::on_doctype);
    XML_SetEntityDeclHandler(parser_, &XmlReader::on_entity_decl);
    XML_SetSkippedEntityHandler(parser_, &XmlReader::on_skipped_entity);
    XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);

    stack_.emplace_back();  // the top level, which collects the root element
    constexpr size_t kChunk = 1u << 26;
    size_t at = 0;
    do {
      const size_t n = std::min(kChunk, text.size() - at);
      const bool last = at + n == text.size();
      const XML_Status status =
          XML_Parse(parser_, text.data() + at, static_cast<int>(n), last ? XML_TRUE : XML_FALSE);
      if (pending_exception_) std::rethrow_exception(pending_exception_);
      if (status != XML_STATUS_OK && XML_GetErrorCode(parser_) == XML_ERROR_NO_MEMORY)
        throw std::bad_alloc();
      if (status != XML_STATUS_OK || failed_) return std::nullopt;
      at += n;
    } while (at < text.size());

    if (stack_.size() != 1) return std::nullopt;
    OpenElement& top = stack_.front();
    if (!is_xml_space_only(top.text)) return std::nullopt;
    if (top.entries.empty()) return Value::null();
    if (top.entries.size() > 1) return std::nullopt;
    return entry_value(top.entries.front());
  }

 private:
  static XmlReader& self(void* data) { return *static_cast<XmlReader*>(data); }

  // Handlers run inside C code: nothing may unwind through it, so an exception is kept and
  // rethrown once the parser has returned.
  template <typename F>
  void guarded(F&& f) {
    if (failed_) return;
    try {
      if (!f()) fail();
    } catch (...) {
      pending_exception_ = std::current_exception();
      fail();
    }
  }

  void fail() {
    failed_ = true;
    XML_StopParser(parser_, XML_FALSE);
  }

  static void XMLCALL on_start(void* data, const XML_Char* name, const XML_Char** attributes) {
    XmlReader& r = self(data);
    r.guarded([&] {
      // An element at this depth could only give a value nested beyond the limit.
      if (r.stack_.size() > kMaxDocumentDepth) return false;
      OpenElement element;
      element.name = name;
      const int specified = XML_GetSpecifiedAttributeCount(r.parser_);
      for (int i = 0; i + 1 < specified; i += 2) {
        element.entries.push_back(
            PendingEntry{std::string("@") + attributes[i], {Value::of_text(attributes[i + 1])}, 0});
      }
      r.stack_.push_back(std::move(element));
      return true;
    });
  }

  static void XMLCALL on_end(void* data, const XML_Char* /*name*/) {
    XmlReader& r = self(data);
    r.guarded([&] {
      OpenElement element = std::move(r.stack_.back());
      r.stack_.pop_back();
      if (element.entries.empty()) {
        return r.add(std::move(element.name), Value::of_text(std::move(element.text)), 0);
      }
      size_t height = 0;
      Record record;
      record.reserve(element.entries.size() + 1);
      for (PendingEntry& entry : element.entries) {
        height = std::max(height, entry_height(entry));
        record.push_back(RecordEntry{std::move(entry.key), entry_value(entry)});
      }
      if (!is_xml_space_only(element.text)) {
        record.push_back(RecordEntry{"#text", Value::of_text(std::move(element.text))});
      }
      return r.add(std::move(element.name), Value::of_record(std::move(record)), height + 1);
    });
  }

  static void XMLCALL on_text(void* data, const XML_Char* text, int length) {
    XmlReader& r = self(data);
    r.guarded([&] {
      r.stack_.back().text.append(text, static_cast<size_t>(length));
      return true;
    });
  }

  static void XMLCALL on_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*,
                                 int) {
    XmlReader& r = self(data);
    r.doctype_at_ = static_cast<size_t>(XML_GetCurrentByteIndex(r.parser_));
  }

  // A declaration alone is harmless. At the first general entity the parser knows, the rest of
  // the document is checked for references to entities before the parser can expand one.
  static void XMLCALL on_entity_decl(void* data, const XML_Char*, int is_parameter_entity,
                                     const XML_Char*, int, const XML_Char*, const XML_Char*,
                                     const XML_Char*, const XML_Char*) {
    XmlReader& r = self(data);
    if (is_parameter_entity != 0 || r.entities_checked_) return;
    r.entities_checked_ = true;
    if (uses_entities(r.text_, r.doctype_at_)) r.fail();
  }

  static void XMLCALL on_skipped_entity(void* data, const XML_Char*, int) { self(data).fail(); }

  // Adds an element's value to the enclosing element: a new entry for a new name, otherwise
  // one more value of the existing entry. False when the result would nest too deep.
  bool add(std::string name, Value value, size_t height) {
    OpenElement& parent = stack_.back();
    PendingEntry* entry = find(parent, name);
    if (entry == nullptr) {
      if (height > kMaxDocumentDepth) return false;
      if (parent.entries.size() >= kIndexFrom) parent.index.emplace(name, parent.entries.size());
      parent.entries.push_back(PendingEntry{std::move(name), {std::move(value)}, height});
      if (parent.entries.size() == kIndexFrom) {
        for (size_t i = 0; i < parent.entries.size(); ++i) {
          parent.index.emplace(parent.entries[i].key, i);
        }
      }
      return true;
    }
    entry->height = std::max(entry->height, height);
    if (entry->height + 1 > kMaxDocumentDepth) return false;
    entry->values.push_back(std::move(value));
    return true;
  }

  static PendingEntry* find(OpenElement& element, const std::string& key) {
    if (element.entries.size() >= kIndexFrom) {
      const auto it = element.index.find(key);
      return it == element.index.end() ? nullptr : &element.entries[it->second];
    }
    for (PendingEntry& entry : element.entries) {
      if (entry.key == key) return &entry;
    }
    return nullptr;
  }

  XML_Parser parser_ = nullptr;
  std::string_view text_;
  size_t doctype_at_ = 0;  // where the parser reported the document type declaration
  bool entities_checked_ = false;
  std::vector<OpenElement> stack_;
  bool failed_ = false;
  std::exception_ptr pending_exception_;
};

}  // namespace

std::optional<Value> decode_xml(std::string_view text) { return XmlReader().read(text); }

}  // namespace brask
