#pragma once
// The token list the parser reads, into which fragment and macro invocations are spliced. A
// splice does not copy the list: the list is a sequence of pieces, each a run of a token array
// that outlives the sequence (the list the parser was given, or a spliced body that the parser
// owns), so a splice costs the pieces after it, not the tokens. Each piece remembers how many
// expansions deep its tokens were spliced.

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

#include "brask/src/syntax/token.h"

namespace brask {

class TokenSeq {
 public:
  explicit TokenSeq(const std::vector<Token>& tokens) : size_(tokens.size()) {
    if (!tokens.empty()) pieces_.push_back(Piece{tokens.data(), tokens.size(), 0, 0});
  }

  [[nodiscard]] size_t size() const { return size_; }
  [[nodiscard]] bool empty() const { return size_ == 0; }

  // The token at `i`, or null past the end. The token stays valid while the arrays that the
  // pieces point into live, whatever is spliced meanwhile.
  [[nodiscard]] const Token* at(size_t i) const {
    if (i >= size_) return nullptr;
    const Piece& p = pieces_[locate(i)];
    return p.data + (i - p.start);
  }
  // How many expansions deep the token at `i` was spliced; 0 past the end.
  [[nodiscard]] int depth(size_t i) const { return i < size_ ? pieces_[locate(i)].depth : 0; }

  // Tokens [from, to) as a list of their own.
  [[nodiscard]] std::vector<Token> copy(size_t from, size_t to) const {
    std::vector<Token> out;
    out.reserve(to - from);
    for (size_t i = from; i < to; ++i) out.push_back(*at(i));
    return out;
  }

  // Replaces tokens [start, end) with `tokens`, which must outlive the sequence, marked as
  // spliced `depth` expansions deep.
  void replace(size_t start, size_t end, std::span<const Token> tokens, int depth) {
    const size_t first = start < size_ ? locate(start) : pieces_.size();
    const size_t last = end < size_ ? locate(end) : pieces_.size();
    std::vector<Piece> middle;
    if (first < pieces_.size() && pieces_[first].start < start) {
      const Piece& p = pieces_[first];
      middle.push_back(Piece{p.data, start - p.start, p.start, p.depth});
    }
    if (!tokens.empty()) middle.push_back(Piece{tokens.data(), tokens.size(), 0, depth});
    size_t resume = last;
    if (last < pieces_.size() && pieces_[last].start < end) {
      const Piece& p = pieces_[last];
      const size_t skip = end - p.start;
      middle.push_back(Piece{p.data + skip, p.len - skip, 0, p.depth});
      ++resume;
    }
    pieces_.erase(pieces_.begin() + static_cast<ptrdiff_t>(first),
                  pieces_.begin() + static_cast<ptrdiff_t>(resume));
    pieces_.insert(pieces_.begin() + static_cast<ptrdiff_t>(first), middle.begin(), middle.end());
    size_t at = first == 0 ? 0 : pieces_[first - 1].start + pieces_[first - 1].len;
    for (size_t k = first; k < pieces_.size(); ++k) {
      pieces_[k].start = at;
      at += pieces_[k].len;
    }
    size_ = at;
    hint_ = 0;
  }

 private:
  struct Piece {
    const Token* data;
    size_t len;
    size_t start;  // position of its first token in the sequence
    int depth;
  };

  // The piece holding position `i` (< size_). The parser reads mostly forwards, so the piece
  // of the last lookup and the one after it are tried before a binary search.
  size_t locate(size_t i) const {
    if (hint_ < pieces_.size()) {
      const Piece& h = pieces_[hint_];
      if (i >= h.start && i < h.start + h.len) return hint_;
      if (hint_ + 1 < pieces_.size()) {
        const Piece& n = pieces_[hint_ + 1];
        if (i >= n.start && i < n.start + n.len) return ++hint_;
      }
    }
    auto it = std::upper_bound(pieces_.begin(), pieces_.end(), i,
                               [](size_t pos, const Piece& p) { return pos < p.start; });
    hint_ = static_cast<size_t>(it - pieces_.begin()) - 1;
    return hint_;
  }

  std::vector<Piece> pieces_;
  size_t size_ = 0;
  mutable size_t hint_ = 0;
};

}  // namespace brask
