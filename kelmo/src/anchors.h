#pragma once
// Primary positions of tailored buckets, shared by the text and JSON forms: the buckets whose
// candidate primaries form the longest increasing run keep their base primary (anchors); every
// other bucket gets a new primary in the gap just after the anchor before it (or just below
// the first anchor), in file order.

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "kelmo/src/tailoring.h"

namespace kelmo {

struct BucketPrimary {
  uint32_t primary = 0;
  bool anchor = false;
};

// Marks the buckets on the longest strictly increasing run of candidates. Among equally long
// runs, each bucket keeps its earliest best predecessor and the run ends at the earliest
// bucket that reaches the greatest length.
[[nodiscard]] std::vector<bool> choose_anchors(
    const std::vector<std::optional<uint32_t>>& candidates);

[[nodiscard]] std::expected<std::vector<BucketPrimary>, TailoringError> assign_primaries(
    const std::vector<std::optional<uint32_t>>& candidates);

}  // namespace kelmo
