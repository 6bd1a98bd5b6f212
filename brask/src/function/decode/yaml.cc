// YAML documents to query values, through libyaml's event parser. Plain scalars are typed by
// the YAML 1.2 core schema; everything else stays text. Aliases reuse the anchored value (the
// payload is shared, not copied) and are charged against kMaxAliasNodes and kMaxAliasBytes so
// that nested aliases, or many aliases of one large text, cannot blow a small document up into
// an enormous value (every later walk, and the host's copy, pays for the expanded form).

#include <yaml.h>

#include <charconv>
#include <cstdint>
#include <limits>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "brask/src/function/decode/builder.h"
#include "brask/src/function/decode/decode.h"

namespace brask {

namespace {

class Parser {
 public:
  Parser() : ok_(yaml_parser_initialize(&parser_) == 1) {
    if (!ok_) throw std::bad_alloc();
  }
  ~Parser() {
    if (ok_) yaml_parser_delete(&parser_);
  }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  [[nodiscard]] bool ok() const { return ok_; }
  yaml_parser_t* get() { return &parser_; }

 private:
  yaml_parser_t parser_{};
  bool ok_;
};

class Event {
 public:
  Event() = default;
  ~Event() {
    if (filled_) yaml_event_delete(&event_);
  }
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  // Reads the next event, releasing the previous one. False on a parse error; running out of
  // memory is thrown as the allocation failure it is.
  [[nodiscard]] bool next(yaml_parser_t* parser) {
    if (filled_) yaml_event_delete(&event_);
    filled_ = yaml_parser_parse(parser, &event_) == 1;
    if (!filled_ && parser->error == YAML_MEMORY_ERROR) throw std::bad_alloc();
    return filled_;
  }
  const yaml_event_t& operator*() const { return event_; }

 private:
  yaml_event_t event_{};
  bool filled_ = false;
};

std::string_view as_view(const yaml_char_t* text) {
  return text == nullptr ? std::string_view()
                         : std::string_view(reinterpret_cast<const char*>(text));
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool all_of(std::string_view s, bool (*pred)(char)) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!pred(c)) return false;
  }
  return true;
}

// [-+]? ( \. [0-9]+ | [0-9]+ ( \. [0-9]* )? ) ( [eE] [-+]? [0-9]+ )?
bool is_core_float(std::string_view s) {
  size_t i = 0;
  auto digits = [&] {
    const size_t start = i;
    while (i < s.size() && is_digit(s[i])) ++i;
    return i - start;
  };
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (digits() == 0) return false;
  } else {
    if (digits() == 0) return false;
    if (i < s.size() && s[i] == '.') {
      ++i;
      digits();
    }
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == s.size();
}

// Digits in base 8 or 16: an int when the value fits, else the nearest float.
Value unsigned_in_base(std::string_view digits, int base) {
  uint64_t n = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n, base);
  if (ec == std::errc() && ptr == digits.data() + digits.size() &&
      n <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    return Value::of_int(static_cast<int64_t>(n));
  }
  return Value::of_float(nearest_double(digits, static_cast<unsigned>(base)));
}

// A plain scalar typed by the YAML 1.2 core schema.
Value resolve_plain(std::string_view s) {
  if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") return Value::null();
  if (s == "true" || s == "True" || s == "TRUE") return Value::of_bool(true);
  if (s == "false" || s == "False" || s == "FALSE") return Value::of_bool(false);

  const std::string_view unsigned_part = (s[0] == '+' || s[0] == '-') ? s.substr(1) : s;
  if (all_of(unsigned_part, is_digit)) {
    const std::string_view signed_part = s[0] == '+' ? s.substr(1) : s;
    int64_t n = 0;
    auto [ptr, ec] =
        std::from_chars(signed_part.data(), signed_part.data() + signed_part.size(), n);
    if (ec == std::errc() && ptr == signed_part.data() + signed_part.size())
      return Value::of_int(n);
    if (auto d = parse_float(s)) return Value::of_float(*d);
    return Value::of_text(std::string(s));
  }
  if (s.size() > 2 && s[0] == '0' && s[1] == 'o' &&
      all_of(s.substr(2), [](char c) { return c >= '0' && c <= '7'; })) {
    return unsigned_in_base(s.substr(2), 8);
  }
  if (s.size() > 2 && s[0] == '0' && s[1] == 'x' && all_of(s.substr(2), [](char c) {
        return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
      })) {
    return unsigned_in_base(s.substr(2), 16);
  }
  if (is_core_float(s)) {
    if (auto d = parse_float(s)) return Value::of_float(*d);
  }
  const std::string_view inf = (s[0] == '+' || s[0] == '-') ? s.substr(1) : s;
  if (inf == ".inf" || inf == ".Inf" || inf == ".INF") {
    return Value::of_float(s[0] == '-' ? -std::numeric_limits<double>::infinity()
                                       : std::numeric_limits<double>::infinity());
  }
  if (s == ".nan" || s == ".NaN" || s == ".NAN") {
    return Value::of_float(std::numeric_limits<double>::quiet_NaN());
  }
  return Value::of_text(std::string(s));
}

// An untagged plain scalar is typed by the core schema, any other untagged one is a text. The
// core schema's own tags ask for their type whatever the style (an integer serves where a float
// is asked for); a scalar that does not read as the asked type, or carries any other tag,
// stays a text.
Value scalar_value(const yaml_event_t& event) {
  const auto& scalar = event.data.scalar;
  const std::string_view text(reinterpret_cast<const char*>(scalar.value), scalar.length);
  const std::string_view tag = as_view(scalar.tag);
  if (tag.empty()) {
    return scalar.style == YAML_PLAIN_SCALAR_STYLE ? resolve_plain(text)
                                                   : Value::of_text(std::string(text));
  }
  constexpr std::string_view kCore = "tag:yaml.org,2002:";
  if (!tag.starts_with(kCore)) return Value::of_text(std::string(text));
  const std::string_view type = tag.substr(kCore.size());
  Value value = resolve_plain(text);
  if (type == "null" && value.is_null()) return value;
  if (type == "bool" && value.is(Kind::Bool)) return value;
  if (type == "int" && value.is(Kind::Int)) return value;
  if (type == "float" && value.is(Kind::Float)) return value;
  if (type == "float" && value.is(Kind::Int))
    return Value::of_float(static_cast<double>(value.int_value()));
  return Value::of_text(std::string(text));
}

// An anchored node as aliases reuse it; `key` is the scalar as written, for aliases used as
// mapping keys.
struct Anchored {
  BuiltValue built;
  std::optional<std::string> key;
};

class YamlReader {
 public:
  std::optional<Value> read(std::string_view text) {
    Parser parser;
    if (!parser.ok()) return std::nullopt;
    yaml_parser_set_input_string(parser.get(), reinterpret_cast<const unsigned char*>(text.data()),
                                 text.size());
    Event event;
    int documents = 0;
    for (;;) {
      if (!event.next(parser.get())) return std::nullopt;
      const yaml_event_t& e = *event;
      switch (e.type) {
        case YAML_STREAM_END_EVENT:
          if (documents == 0) return Value::null();
          return builder_.finish();
        case YAML_DOCUMENT_START_EVENT:
          if (++documents > 1) return std::nullopt;
          break;
        case YAML_SEQUENCE_START_EVENT:
          if (!open(false, as_view(e.data.sequence_start.anchor))) return std::nullopt;
          break;
        case YAML_MAPPING_START_EVENT:
          if (!open(true, as_view(e.data.mapping_start.anchor))) return std::nullopt;
          break;
        case YAML_SEQUENCE_END_EVENT:
        case YAML_MAPPING_END_EVENT:
          close();
          break;
        case YAML_SCALAR_EVENT:
          if (!scalar(e)) return std::nullopt;
          break;
        case YAML_ALIAS_EVENT:
          if (!alias(as_view(e.data.alias.anchor))) return std::nullopt;
          break;
        default:
          break;
      }
    }
  }

 private:
  bool open(bool is_record, std::string_view anchor) {
    // Mapping keys become record field names, so they must be scalars.
    if (builder_.expects_key()) return false;
    if (!(is_record ? builder_.open_record() : builder_.open_list())) return false;
    open_anchors_.emplace_back(anchor);
    return true;
  }

  void close() {
    BuiltValue built = builder_.close();
    std::string anchor = std::move(open_anchors_.back());
    open_anchors_.pop_back();
    if (!anchor.empty()) anchors_[std::move(anchor)] = Anchored{std::move(built), std::nullopt};
  }

  bool scalar(const yaml_event_t& e) {
    const auto& scalar = e.data.scalar;
    std::string text(reinterpret_cast<const char*>(scalar.value), scalar.length);
    const std::string_view anchor = as_view(scalar.anchor);
    if (!anchor.empty()) {
      anchors_[std::string(anchor)] = Anchored{built_scalar(scalar_value(e)), text};
    }
    if (builder_.expects_key()) {
      builder_.key(std::move(text));
      return true;
    }
    return builder_.add(scalar_value(e));
  }

  bool alias(std::string_view name) {
    const auto it = anchors_.find(std::string(name));
    if (it == anchors_.end()) return false;
    const Anchored& anchored = it->second;
    if (builder_.expects_key()) {
      if (!anchored.key || !charge(1, anchored.key->size())) return false;
      builder_.key(*anchored.key);
      return true;
    }
    if (!charge(anchored.built.nodes, anchored.built.bytes)) return false;
    return builder_.add(anchored.built);
  }

  // Counts what an alias adds against the budgets; false once either is exceeded.
  bool charge(size_t nodes, size_t bytes) {
    alias_nodes_ += nodes;
    alias_bytes_ += bytes;
    return alias_nodes_ <= kMaxAliasNodes && alias_bytes_ <= kMaxAliasBytes;
  }

  DocumentBuilder builder_;
  std::vector<std::string> open_anchors_;
  std::unordered_map<std::string, Anchored> anchors_;
  size_t alias_nodes_ = 0;
  size_t alias_bytes_ = 0;
};

}  // namespace

std::optional<Value> decode_yaml(std::string_view text) { return YamlReader().read(text); }

}  // namespace brask
