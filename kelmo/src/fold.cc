/*
 * Validates a fold table made of a "KLMF" magic, version 1 and a pair count, followed by that many
 * eight-byte little-endian {from, to} pairs. Folds are found by binary search over the pairs. The
 * folds of every code point below kDirect are found once at load and stored in an array. The table
 * points into the given bytes, so they must outlive it.
 */
#include "kelmo/src/fold.h"

#include "base/src/fault.h"
#include "kelmo/src/embedded.h"
#include "kelmo/src/le.h"

namespace kelmo {

std::expected<FoldTable, DataError> FoldTable::load(std::string_view bytes) {
  const auto* d = reinterpret_cast<const unsigned char*>(bytes.data());
  if (bytes.size() < 12 || bytes.substr(0, 4) != "KLMF")
    return std::unexpected(DataError{"fold table: bad magic or truncated header"});
  if (le32(d + 4) != 1) return std::unexpected(DataError{"fold table: unsupported version"});
  const uint32_t n = le32(d + 8);
  // The count is widened to 64 bits so that 8 * n cannot overflow before it is compared with the
  // size.
  if (bytes.size() < 12 + 8 * uint64_t{n})
    return std::unexpected(DataError{"fold table: truncated body"});
  FoldTable t;
  t.pairs_ = d + 12;
  t.count_ = n;
  for (char32_t cp = 0; cp < kDirect; ++cp) t.direct_[cp] = t.search(cp);
  return t;
}

char32_t FoldTable::fold(char32_t cp) const {
  if (cp < kDirect) return direct_[cp];
  return search(cp);
}

// Requires the pairs sorted by ascending from; halves [lo, hi) until from matches or the range is
// empty.
char32_t FoldTable::search(char32_t cp) const {
  size_t lo = 0, hi = count_;
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    const uint32_t from = le32(pairs_ + 8 * mid);
    if (from == cp) return le32(pairs_ + 8 * mid + 4);
    if (from < cp)
      lo = mid + 1;
    else
      hi = mid;
  }
  return cp;
}

const FoldTable& embedded_fold() {
  static const FoldTable table = [] {
    auto loaded = FoldTable::load(embedded_fold_bin());
    if (!loaded) base::fault("embedded fold.bin is invalid");
    return *loaded;
  }();
  return table;
}

}  // namespace kelmo
