/*
 * Assembles nested list and record values from the bottom up, tracking each value's height, node
 * count and byte count, and converts non-decimal digit strings to the nearest double.
 * DocumentBuilder keeps a stack of open frames. open_list and open_record push a frame, and key
 * sets a record frame's pending key. add places a finished value into the top frame, or makes it
 * the root when no frame is open, and close pops the top frame into a value and adds that value to
 * its parent. Opening and adding refuse anything deeper than kMaxDocumentDepth, and finish yields
 * the root only after every container is closed.
 */
#include "brask/src/function/decode/builder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/src/fault.h"
#include "brask/src/function/decode/decode.h"

namespace brask {

double nearest_double(std::string_view digits, unsigned base) {
  if (base == 10) return parse_float(digits).value_or(0.0);
  const unsigned bits = base == 16 ? 4 : base == 8 ? 3 : 1;
  // The leading 64 significant bits exactly, and whether any bit below them is set: converting
  // that to a double rounds as the whole number would round.
  uint64_t leading = 0;
  bool sticky = false;
  int shift = 0;
  for (char c : digits) {
    const unsigned digit =
        c <= '9' ? static_cast<unsigned>(c - '0') : static_cast<unsigned>((c | 0x20) - 'a' + 10);
    // Leading zero digits leave `leading` at 0, so the 64 bits kept are the significant ones, and
    // each later bit only raises the exponent and possibly the sticky flag; hex "ff" gives 255
    // with shift 0. The cap stops counting far beyond the point where ldexp's result is already
    // infinite.
    for (unsigned b = bits; b-- > 0;) {
      const unsigned bit = (digit >> b) & 1;
      if ((leading >> 63) == 0) {
        leading = leading << 1 | bit;
      } else {
        sticky = sticky || bit != 0;
        if (shift < 100'000) ++shift;
      }
    }
  }
  return std::ldexp(static_cast<double>(leading | (sticky ? 1 : 0)), shift);
}

BuiltValue built_scalar(Value scalar) {
  const size_t bytes = scalar.is(Kind::Text) ? scalar.text().size() : 0;
  return BuiltValue{std::move(scalar), 0, 1, bytes};
}

bool DocumentBuilder::open(bool is_record) {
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
  // The check counts the value's whole height, so a list of lists needs two more levels of room
  // than the frames now open.
  if (stack_.size() + built.height > kMaxDocumentDepth) return false;
  if (stack_.empty()) {
    root_ = std::move(built.value);
    return true;
  }
  Frame& frame = stack_.back();
  frame.height = std::max(frame.height, built.height + 1);
  frame.nodes += built.nodes;
  frame.bytes += built.bytes;
  if (frame.is_record) {
    frame.bytes += frame.key.size();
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
  stack_.pop_back();
  BuiltValue built{frame.is_record ? Value::of_record(std::move(frame.entries))
                                   : Value::of_list(std::move(frame.items)),
                   frame.height, frame.nodes, frame.bytes};
  // The container was admitted at this depth, so placing it cannot exceed the limit.
  if (!add(built)) base::fault("document container deeper than admitted");
  return built;
}

bool DocumentBuilder::expects_key() const {
  return !stack_.empty() && stack_.back().is_record && !stack_.back().has_key;
}

std::optional<Value> DocumentBuilder::finish() {
  if (!stack_.empty()) return std::nullopt;
  return root_;
}

}  // namespace brask
