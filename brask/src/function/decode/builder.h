#pragma once
// Assembles a decoded document from a stream of container opens, closes and scalars, without
// recursion, enforcing kMaxDocumentDepth. Shared by the JSON, YAML and TOML readers.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brask/src/value/value.h"

namespace brask {

// The float nearest to an unsigned integer written as digits of base 2, 8, 10 or 16 (no sign,
// prefix or separators): infinity beyond the double range. The one rule of every reader for an
// integer that does not fit int64.
[[nodiscard]] double nearest_double(std::string_view digits, unsigned base);

// A finished value with its shape: `height` is 0 for a scalar and 1 + the tallest child for a
// container; `nodes` counts the value itself and everything inside it; `bytes` counts the
// bytes of its texts and record keys, everything inside it included.
struct BuiltValue {
  Value value;
  size_t height = 0;
  size_t nodes = 1;
  size_t bytes = 0;
};

// A scalar with its shape.
[[nodiscard]] BuiltValue built_scalar(Value scalar);

class DocumentBuilder {
 public:
  // Opens a container at the current place. False (and nothing opened) when it would nest
  // deeper than kMaxDocumentDepth.
  [[nodiscard]] bool open_list();
  [[nodiscard]] bool open_record();
  // Names the next entry of the innermost record.
  void key(std::string name);
  // Places a finished value. False (and nothing placed) when it would reach deeper than
  // kMaxDocumentDepth.
  [[nodiscard]] bool add(BuiltValue built);
  [[nodiscard]] bool add(Value scalar) { return add(built_scalar(std::move(scalar))); }
  // Closes the innermost container, places it, and returns it. A close without an open
  // container is a fault.
  BuiltValue close();

  // The innermost container is a record whose next entry has not been named yet.
  [[nodiscard]] bool expects_key() const;
  [[nodiscard]] size_t depth() const { return stack_.size(); }
  // The one top-level value, once every container is closed; no value before that.
  [[nodiscard]] std::optional<Value> finish();

 private:
  struct Frame {
    bool is_record = false;
    bool has_key = false;
    std::string key;
    List items;
    Record entries;
    size_t height = 1;
    size_t nodes = 1;
    size_t bytes = 0;
  };

  [[nodiscard]] bool open(bool is_record);

  std::vector<Frame> stack_;
  std::optional<Value> root_;
};

}  // namespace brask
