/*
 * Answers White_Space from a fixed list, and the Lowercase and Uppercase properties from range
 * tables read once from the embedded case.bin. The file holds a 16-byte header with a version and
 * two little-endian counts. Then come 8-byte [first, last] pairs, with the lower ranges before the
 * upper ones.
 */
#include "kelmo/src/unicode_props.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/src/fault.h"
#include "kelmo/src/embedded.h"
#include "kelmo/src/le.h"

namespace kelmo {
namespace {

struct Range {
  uint32_t first, last;
};

struct CaseRanges {
  std::vector<Range> lower, upper;
};

const CaseRanges& case_ranges() {
  static const CaseRanges ranges = [] {
    const std::string_view bytes = embedded_case_bin();
    const auto* d = reinterpret_cast<const unsigned char*>(bytes.data());
    if (bytes.size() < 16 || bytes.substr(0, 4) != "KLMC" || le32(d + 4) != 1)
      base::fault("embedded case.bin is invalid");
    const uint64_t nl = le32(d + 8), nu = le32(d + 12);
    // The counts are held in 64 bits so that 8 * (nl + nu) cannot wrap before the size check.
    if (bytes.size() < 16 + 8 * (nl + nu)) base::fault("embedded case.bin is invalid");
    CaseRanges r;
    for (uint64_t i = 0; i < nl + nu; ++i) {
      Range range{le32(d + 16 + 8 * i), le32(d + 20 + 8 * i)};
      (i < nl ? r.lower : r.upper).push_back(range);
    }
    return r;
  }();
  return ranges;
}

bool in_ranges(const std::vector<Range>& ranges, char32_t cp) {
  // Relies on the ranges being sorted by first and disjoint: only the range just before the first
  // one that starts above cp can hold it. Example: with [0x61, 0x7A] and [0xAA, 0xAA], 0x62 lands
  // before the second range and lies inside the first.
  auto it = std::upper_bound(ranges.begin(), ranges.end(), static_cast<uint32_t>(cp),
                             [](uint32_t v, const Range& r) { return v < r.first; });
  return it != ranges.begin() && cp <= std::prev(it)->last;
}

}  // namespace

bool is_white_space(char32_t cp) {
  switch (cp) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      // Besides the listed code points, U+2000..U+200A count as white space.
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

bool has_lowercase_property(char32_t cp) { return in_ranges(case_ranges().lower, cp); }
bool has_uppercase_property(char32_t cp) { return in_ranges(case_ranges().upper, cp); }

}  // namespace kelmo
