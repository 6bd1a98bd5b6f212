// XML documents to query values, through expat's event callbacks.
//
// Entities are refused rather than expanded: any entity declaration in the document type
// declaration fails the decode, and so does a reference to an entity the parser cannot resolve
// (only the five predefined entities and character references are ever decoded). Attribute
// defaults from the document type declaration are not applied: only attributes written on the
// element count.

#include <expat.h>

#include <algorithm>
#include <climits>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "brask/src/decode.h"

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

class XmlReader {
 public:
  std::optional<Value> read(std::string_view text) {
    ParserHandle parser(XML_ParserCreate("UTF-8"));
    if (!parser) throw std::bad_alloc();
    parser_ = parser.get();
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, &XmlReader::on_start, &XmlReader::on_end);
    XML_SetCharacterDataHandler(parser_, &XmlReader::on_text);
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

  static void XMLCALL on_entity_decl(void* data, const XML_Char*, int, const XML_Char*, int,
                                     const XML_Char*, const XML_Char*, const XML_Char*,
                                     const XML_Char*) {
    self(data).fail();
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
  std::vector<OpenElement> stack_;
  bool failed_ = false;
  std::exception_ptr pending_exception_;
};

}  // namespace

std::optional<Value> decode_xml(std::string_view text) { return XmlReader().read(text); }

}  // namespace brask
