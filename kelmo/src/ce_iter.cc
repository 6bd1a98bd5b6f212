/*
 * Turns UTF-8 text into collation elements one at a time. next first drains a small queue of
 * pending elements. It then reads a code point and tries the tailoring, then the base table, and
 * finally the computed implicit element. A code point read ahead for a digraph but not used waits
 * in a one-slot push-back, so the next read returns it. Extra elements of a multi-element mapping
 * and digraph decomposition marks wait in the queue for later calls.
 */
#include "kelmo/src/ce_iter.h"

#include <algorithm>

#include "base/src/utf8.h"
#include "kelmo/src/reorder.h"
#include "kelmo/src/unicode_props.h"

namespace kelmo {
namespace {

// Unicode scalar values: up to U+10FFFF, with surrogates excluded.
bool is_scalar(char32_t cp) { return cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF); }

}  // namespace

bool ElementIterator::next_code_point(char32_t& cp) {
  if (has_pushed_back_) {
    has_pushed_back_ = false;
    cp = pushed_back_;
    return true;
  }
  if (pos_ >= text_.size()) return false;
  const auto byte = static_cast<unsigned char>(text_[pos_]);
  // ASCII bytes skip the decoder.
  if (byte < 0x80) {
    cp = byte;
    ++pos_;
    return true;
  }
  cp = base::decode_utf8(text_, pos_);
  return true;
}

char32_t ElementIterator::folded(char32_t cp) const {
  const char32_t f = fold_->fold(cp);
  // A fold that yields a non-scalar value is ignored, and the code point is kept.
  return is_scalar(f) ? f : cp;
}

void ElementIterator::queue(Element e) {
  if (pending_size_ < kMaxPending) pending_[pending_size_++] = e;
}

bool ElementIterator::weighted_step(char32_t cp, Element& out) {
  const char32_t f = folded(cp);
  // Digraphs match on folded code points reduced to their decomposition bases, while the case
  // pattern comes from the original code points.
  if (tailoring_.begins_digraph(f)) {
    char32_t second;
    if (next_code_point(second)) {
      char32_t a = f, b = folded(second);
      const Decomposition* da = tailoring_.decomposition_of(a);
      const Decomposition* db = tailoring_.decomposition_of(b);
      if (da) a = da->base;
      if (db) b = db->base;
      const bool first_lower = counts_as_lower(cp), second_lower = counts_as_lower(second);
      const uint8_t pattern =
          first_lower ? (second_lower ? kCaseLl : kCaseLU) : (second_lower ? kCaseUl : kCaseUU);
      for (const Digraph& d : tailoring_.digraphs) {
        if (d.first != a || d.second != b || (d.case_mask & pattern) == 0) continue;
        uint8_t tertiary = tertiary_of(d.element);
        // The digraph's own tertiary is kept only for lower-lower; each other case pattern sets a
        // fixed tertiary.
        if (pattern == kCaseLU)
          tertiary = 0x43;
        else if (pattern == kCaseUl)
          tertiary = 0x45;
        else if (pattern == kCaseUU)
          tertiary = 0x85;
        out = with_tertiary(d.element, tertiary);
        if (da) queue(da->mark);
        if (db) queue(db->mark);
        return true;
      }
      // No digraph matched. The next read returns the second code point, and the first one
      // continues alone below.
      pushed_back_ = second;
      has_pushed_back_ = true;
    }
  }
  if (const Element* e = tailoring_.find(cp)) {
    out = *e;
    return true;
  }
  // A code point with no tailoring of its own borrows the element of its folded form. The tertiary
  // follows case: 0x85 for upper, at least 0x05 for lower, 0x45 otherwise.
  if (f != cp) {
    if (const Element* e = tailoring_.find(f)) {
      uint8_t tertiary = 0x45;
      if (counts_as_upper(cp))
        tertiary = 0x85;
      else if (counts_as_lower(cp))
        tertiary = std::max<uint8_t>(tertiary_of(*e), 0x05);
      out = with_tertiary(*e, tertiary);
      return true;
    }
  }
  return false;
}

bool ElementIterator::base_step(char32_t cp, Element& out) {
  auto run = base_.lookup(cp);
  if (!run) {
    out = implicit_element(cp);
    return true;
  }
  // The cap lets the n - 1 later elements fit in the queue, which is empty at this point.
  const uint32_t n = std::min<uint32_t>(run->size(), kMaxPending);
  if (n == 0) return false;  // completely ignorable: yields nothing
  const auto& perm = tailoring_.permutation;
  // With a reorder permutation, each element is permuted before it is queued or returned.
  for (uint32_t i = 1; i < n; ++i) queue(perm ? permute((*run)[i], *perm) : (*run)[i]);
  out = perm ? permute((*run)[0], *perm) : (*run)[0];
  return true;
}

bool ElementIterator::next(Element& out) {
  for (;;) {
    if (pending_next_ < pending_size_) {
      out = pending_[pending_next_++];
      return true;
    }
    // The queue is drained, so it is reset before this code point adds to it.
    pending_next_ = pending_size_ = 0;
    char32_t cp;
    if (!next_code_point(cp)) return false;
    if (tailoring_.weighted) {
      if (weighted_step(cp, out)) return true;
    } else if (const Element* e = tailoring_.find(cp)) {
      out = *e;
      return true;
    }
    // Reached when the tailoring gives nothing. A completely ignorable code point makes the loop
    // read the next one.
    if (base_step(cp, out)) return true;
  }
}

}  // namespace kelmo
