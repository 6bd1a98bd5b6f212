/*
 * Assigns primaries to tailored buckets in two passes. choose_anchors finds the longest strictly
 * increasing run of candidates with a quadratic dynamic program. assign_primaries then keeps the
 * anchors' candidates and numbers every other bucket h = 1, 2, … from the last anchor. gap_primary
 * moves the anchor's last significant byte up, or down, by one and writes 2h + 2 into the byte
 * after it.
 */
#include "kelmo/src/anchors.h"

#include "base/src/error.h"

namespace kelmo {
namespace {

// Marks no predecessor and no run end.
constexpr size_t kNone = static_cast<size_t>(-1);

// Number of significant bytes of a non-zero primary (1..4).
int significant_bytes(uint32_t p) {
  // For 0x12340000 the two low bytes are zero, so k drops from 4 to 2.
  int k = 4;
  while (k > 1 && ((p >> (8 * (4 - k))) & 0xFF) == 0) --k;
  return k;
}

TailoringError error(TailoringErrorKind kind) {
  TailoringError e;
  e.kind = kind;
  return e;
}

// The primary of the h-th bucket inserted after (or, `below`, before) the anchor primary.
std::expected<uint32_t, TailoringError> gap_primary(uint32_t anchor, size_t h, bool below,
                                                    size_t bucket) {
  // Even steps from 4 keep each bucket's byte distinct. h = 126 gives 254, while h = 127 would
  // give 256 and is refused.
  const size_t g = 2 * h + 2;
  if (g > 254) {
    auto e = error(TailoringErrorKind::PrimaryGapExhausted);
    e.count = h;
    return std::unexpected(e);
  }
  const int k = significant_bytes(anchor);
  const int shift = 8 * (4 - k);
  const uint32_t byte = (anchor >> shift) & 0xFF;
  // The anchor needs a free byte after its last significant one (k < 4) and room to move the last
  // byte. Upward, a byte of 0xFF is refused; downward, a byte under 4 is refused.
  if (k == 4 || (below ? byte < 4 : byte == 0xFF)) {
    auto e = error(TailoringErrorKind::AnchorTooDeep);
    e.bucket = bucket;
    return std::unexpected(e);
  }
  const uint32_t moved = below ? byte - 1 : byte + 1;
  uint32_t p = anchor & ~(0xFFu << shift);
  p |= moved << shift;
  // Example: anchor 0x12340000 with h = 1 going up turns 0x34 into 0x35 and puts 4 in the next
  // byte, giving 0x12350400. Going down gives 0x12330400.
  p |= static_cast<uint32_t>(g) << (shift - 8);
  return p;
}

}  // namespace

std::vector<bool> choose_anchors(const std::vector<std::optional<uint32_t>>& candidates) {
  const size_t n = candidates.size();
  std::vector<size_t> length(n, 0), predecessor(n, kNone);
  size_t best = 0, end = kNone;
  for (size_t i = 0; i < n; ++i) {
    if (!candidates[i]) continue;
    length[i] = 1;
    for (size_t j = 0; j < i; ++j) {
      // Strict < stops equal candidates from being anchors together, and buckets without a
      // candidate never join a run. For [5, 3, 7], bucket 2 extends bucket 0 to length 2, so
      // buckets 0 and 2 are the anchors.
      if (candidates[j] && *candidates[j] < *candidates[i] && length[j] + 1 > length[i]) {
        length[i] = length[j] + 1;
        predecessor[i] = j;
      }
    }
    if (length[i] > best) {
      best = length[i];
      end = i;
    }
  }
  std::vector<bool> anchor(n, false);
  // With no candidates at all, end stays kNone and every bucket stays unmarked.
  for (size_t i = end; i != kNone; i = predecessor[i]) anchor[i] = true;
  return anchor;
}

std::expected<std::vector<BucketPrimary>, TailoringError> assign_primaries(
    const std::vector<std::optional<uint32_t>>& candidates) {
  const std::vector<bool> anchor = choose_anchors(candidates);
  const size_t n = candidates.size();
  std::vector<BucketPrimary> out(n);
  size_t first_anchor = kNone;
  for (size_t i = 0; i < n && first_anchor == kNone; ++i)
    if (anchor[i]) first_anchor = i;
  // A non-empty list with no anchor has no primary to place its buckets beside.
  if (first_anchor == kNone && n > 0)
    return std::unexpected(error(TailoringErrorKind::UnanchoredInsertion));
  size_t h = 0;
  uint32_t current = 0;
  for (size_t i = 0; i < n; ++i) {
    if (anchor[i]) {
      out[i] = {*candidates[i], true};
      current = *candidates[i];
      h = 0;
      continue;
    }
    ++h;
    // Buckets before the first anchor all count from that anchor downwards. Later buckets count
    // from the latest anchor, with h restarting at each one. Errors name a bucket by its 1-based
    // position.
    const bool below = i < first_anchor;
    out[i] = {TRY(gap_primary(below ? *candidates[first_anchor] : current, h, below, i + 1)),
              false};
  }
  return out;
}

}  // namespace kelmo
