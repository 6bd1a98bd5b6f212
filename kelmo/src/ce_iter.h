#pragma once
// The collation-element iterator: walks a UTF-8 text and yields its collation elements under
// one compiled tailoring (folding, digraphs with case patterns and decomposition marks for the
// JSON form), the base table, and computed elements for unmapped code points. Holds a fixed
// buffer and allocates nothing.

#include <array>
#include <cstdint>
#include <string_view>

#include "kelmo/src/base_table.h"
#include "kelmo/src/element.h"
#include "kelmo/src/fold.h"
#include "kelmo/src/tailoring.h"

namespace kelmo {

class ElementIterator {
 public:
  static constexpr size_t kMaxPending = 24;

  // `fold` is required for a weighted (JSON) tailoring and unused otherwise. All referenced
  // objects must outlive the iterator.
  ElementIterator(std::string_view text, const BaseTable& base, const CompiledTailoring& tailoring,
                  const FoldTable* fold)
      : text_(text), base_(base), tailoring_(tailoring), fold_(fold) {}

  // The next element, or false at the end of the text.
  [[nodiscard]] bool next(Element& out);

  // True when every code point read so far has yielded all its elements: the elements of the
  // rest of the text are then those an iterator over text().substr(consumed()) yields.
  [[nodiscard]] bool at_boundary() const {
    return pending_next_ >= pending_size_ && !has_pushed_back_;
  }
  // The bytes of the text read so far.
  [[nodiscard]] size_t consumed() const { return pos_; }

  // True when the elements of `cp` may depend on the code point after it (it can begin a
  // digraph); otherwise they are those of `cp` alone, wherever it stands.
  [[nodiscard]] bool depends_on_next(char32_t cp) const {
    return tailoring_.weighted && tailoring_.begins_digraph(folded(cp));
  }

 private:
  bool next_code_point(char32_t& cp);
  char32_t folded(char32_t cp) const;
  bool weighted_step(char32_t cp, Element& out);
  void queue(Element e);
  bool base_step(char32_t cp, Element& out);

  std::string_view text_;
  size_t pos_ = 0;
  char32_t pushed_back_ = 0;
  bool has_pushed_back_ = false;
  std::array<Element, kMaxPending> pending_{};
  uint8_t pending_size_ = 0, pending_next_ = 0;
  const BaseTable& base_;
  const CompiledTailoring& tailoring_;
  const FoldTable* fold_;
};

}  // namespace kelmo
