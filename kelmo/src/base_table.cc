/*
 * Reads a base table in place. The layout is a 48-byte header, then 4096 two-byte block numbers,
 * one per 64 code points up to U+3FFFF. Next come blocks of 64 four-byte entries, eight-byte
 * elements, an ordered table of eight-byte (code point, entry) pairs for higher code points, and
 * finally the group records. load checks the magic, the version and that every section fits.
 * lookup goes from block number to block entry to element run, or binary-searches the pair table.
 */
#include "kelmo/src/base_table.h"

#include "base/src/fault.h"
#include "base/src/utf8.h"
#include "kelmo/src/embedded.h"
#include "kelmo/src/le.h"

namespace kelmo {
namespace {

constexpr size_t kHeaderSize = 48;
constexpr size_t kIndexEntries = 4096;
constexpr size_t kBlocksOffset = kHeaderSize + 2 * kIndexEntries;  // 8240
// Entry value for a code point without elements.
constexpr uint32_t kNoEntry = 0xFFFFFFFF;
// Block number for a range of 64 code points that has no block.
constexpr uint16_t kNoBlock = 0xFFFF;

std::unexpected<DataError> fail(const char* reason) {
  return std::unexpected(DataError{std::string("base table: ") + reason});
}

}  // namespace

Element ElementRun::operator[](uint32_t i) const {
  // Elements are eight bytes apart, and each one's low byte is masked off.
  return le64(at_ + 8 * size_t{i}) & ~Element{0xFF};
}

std::expected<BaseTable, DataError> BaseTable::load(std::string_view bytes) {
  const auto* d = reinterpret_cast<const unsigned char*>(bytes.data());
  if (bytes.size() < kBlocksOffset || bytes.substr(0, 4) != "KLMB")
    return fail("bad magic or truncated header");
  if (le32(d + 4) != 1) return fail("unsupported version");
  BaseTable t;
  t.data_ = d;
  t.blocks_ = le32(d + 20);
  t.elements_ = le32(d + 24);
  t.supplementary_ = le32(d + 28);
  const uint32_t group_count = le32(d + 32);
  t.implicit_start_ = le32(d + 36);
  // Computed in 64 bits, so large counts in the header cannot wrap past the size check.
  const uint64_t body = kBlocksOffset + 256 * uint64_t{t.blocks_} + 8 * uint64_t{t.elements_} +
                        8 * uint64_t{t.supplementary_};
  if (bytes.size() < body) return fail("truncated body");
  t.block_data_ = d + kBlocksOffset;
  t.element_data_ = t.block_data_ + 256 * size_t{t.blocks_};
  t.supplementary_data_ = t.element_data_ + 8 * size_t{t.elements_};
  size_t at = body;
  // The reservation is capped, so a header claiming a huge group count does not allocate before
  // its records are checked.
  t.groups_.reserve(group_count < 1024 ? group_count : 1024);
  for (uint32_t i = 0; i < group_count; ++i) {
    // at never exceeds bytes.size() here, so the subtraction cannot wrap.
    if (bytes.size() - at < 6) return fail("truncated groups section");
    GroupRecord g;
    g.first_primary = le32(d + at);
    g.starts_block = d[at + 4] == 1;
    const size_t n = d[at + 5];
    at += 6;
    if (bytes.size() - at < n) return fail("truncated group name");
    // The name is a view into `bytes`, not a copy.
    g.name = bytes.substr(at, n);
    if (!base::is_valid_utf8(g.name)) return fail("group name is not UTF-8");
    at += n;
    t.groups_.push_back(g);
  }
  return t;
}

std::optional<ElementRun> BaseTable::run_of(uint32_t entry) const {
  if (entry == kNoEntry) return std::nullopt;
  // An entry packs the first element's index above five bits of count: 0x43 is index 2 with count
  // 3.
  const uint32_t index = entry >> 5, count = entry & 31;
  // An entry pointing past the element array is treated as no mapping rather than read.
  if (uint64_t{index} + count > elements_) return std::nullopt;
  return ElementRun(element_data_ + 8 * size_t{index}, count);
}

std::optional<ElementRun> BaseTable::lookup(char32_t cp) const {
  if (cp > 0x3FFFF) {
    size_t lo = 0, hi = supplementary_;
    while (lo < hi) {
      const size_t mid = lo + (hi - lo) / 2;
      const uint32_t key = le32(supplementary_data_ + 8 * mid);
      if (key == cp) return run_of(le32(supplementary_data_ + 8 * mid + 4));
      if (key < cp)
        lo = mid + 1;
      else
        hi = mid;
    }
    return std::nullopt;
  }
  const uint16_t block = le16(data_ + kHeaderSize + 2 * (cp >> 6));
  // A block number past blocks_ is treated like a missing block.
  if (block == kNoBlock || block >= blocks_) return std::nullopt;
  // cp >> 6 selects the block number, and cp & 63 selects the entry within its 256-byte block.
  return run_of(le32(block_data_ + 256 * size_t{block} + 4 * (cp & 63)));
}

const BaseTable& embedded_base() {
  // A function-local static, so the table is loaded and checked only once, even when threads call
  // this at the same time.
  static const BaseTable table = [] {
    auto loaded = BaseTable::load(embedded_base_bin());
    if (!loaded) base::fault("embedded base.bin is invalid");
    return std::move(*loaded);
  }();
  return table;
}

}  // namespace kelmo
