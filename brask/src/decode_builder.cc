/*
 * Builds a Value tree from a sequence of open, key, add and close calls, keeping a stack of open
 * containers. Each frame collects its list items or keyed record entries, together with the height
 * and node count of what it holds. A value added while no container is open becomes the root. open
 * and add return false when the depth limit would be passed, so a decoder can reject input that is
 * too deep; misuse of key or close faults instead.
 */
#include "brask/src/decode_builder.h"

#include <algorithm>

#include "base/src/fault.h"
#include "brask/src/decode.h"

namespace brask {

bool DocumentBuilder::open(bool is_record) {
  // A new frame is one level deeper, so the stack may never hold more than kMaxDocumentDepth
  // frames.
  if (stack_.size() >= kMaxDocumentDepth) return false;
  Frame& frame = stack_.emplace_back();
  frame.is_record = is_record;
  return true;
}

bool DocumentBuilder::open_list() { return open(false); }

bool DocumentBuilder::open_record() { return open(true); }

void DocumentBuilder::key(std::string name) {
  if (stack_.empty() || !stack_.back().is_record) base::fault("document key outside a record");
  stack_.back().key = std::move(name);
  stack_.back().has_key = true;
}

bool DocumentBuilder::add(BuiltValue built) {
  // A value of height h placed under d open frames would reach depth d+h. For example, with a
  // limit of 3, two open frames and a value of height 2 give 4, which is refused.
  if (stack_.size() + built.height > kMaxDocumentDepth) return false;
  if (stack_.empty()) {
    root_ = std::move(built.value);
    return true;
  }
  Frame& frame = stack_.back();
  // A container is one level taller than its tallest child.
  frame.height = std::max(frame.height, built.height + 1);
  frame.nodes += built.nodes;
  if (frame.is_record) {
    // The key is consumed here, so each record entry needs its own key call. An add without one
    // stores whatever key is left, which is empty after the previous entry.
    frame.entries.push_back(RecordEntry{std::move(frame.key), std::move(built.value)});
    frame.key.clear();
    frame.has_key = false;
  } else {
    frame.items.push_back(std::move(built.value));
  }
  return true;
}

BuiltValue DocumentBuilder::close() {
  if (stack_.empty()) base::fault("document container closed twice");
  Frame frame = std::move(stack_.back());
  // The frame leaves the stack before add, so the finished container is placed in its parent, or
  // becomes the root when no frame is left.
  stack_.pop_back();
  BuiltValue built{frame.is_record ? Value::of_record(std::move(frame.entries))
                                   : Value::of_list(std::move(frame.items)),
                   frame.height, frame.nodes};
  // The container was admitted at this depth, so placing it cannot exceed the limit.
  if (!add(built)) base::fault("document container deeper than admitted");
  return built;
}

bool DocumentBuilder::expects_key() const {
  return !stack_.empty() && stack_.back().is_record && !stack_.back().has_key;
}

std::optional<Value> DocumentBuilder::finish() {
  // No document exists while any container is still open.
  if (!stack_.empty()) return std::nullopt;
  return root_;
}

}  // namespace brask
