/*
 * Turns a list of reorder group names into a 256-entry map over primary lead bytes. Base groups
 * are first merged into blocks. A new block starts at each group flagged to start one, and it
 * covers the lead bytes up to the next block's lead, or up to the implicit-weight start for the
 * last block. The chosen block order is then laid out in consecutive lead bytes from the first
 * block's lead. Bytes outside every block map to themselves.
 */
#include "kelmo/src/reorder.h"

#include <algorithm>

namespace kelmo {
namespace {

struct Block {
  uint32_t lead = 0, span = 0;
  bool special = false;
  std::vector<std::string_view> names;
};

std::vector<Block> blocks_of(const BaseTable& base) {
  std::vector<Block> blocks;
  for (const GroupRecord& g : base.groups()) {
    // A block is special when any one of its groups carries one of the five special names.
    if (g.starts_block || blocks.empty()) blocks.push_back({g.first_primary >> 24, 0, false, {}});
    Block& b = blocks.back();
    b.names.push_back(g.name);
    if (g.name == "space" || g.name == "punct" || g.name == "symbol" || g.name == "currency" ||
        g.name == "digit")
      b.special = true;
  }
  for (size_t i = 0; i < blocks.size(); ++i) {
    // Example: leads 0x05 and 0x08 give the first block a span of 3. A lead that is not below the
    // next one gives a span of 0, so that block takes no output bytes.
    const uint32_t end = i + 1 < blocks.size() ? blocks[i + 1].lead : base.implicit_start() >> 24;
    blocks[i].span = end > blocks[i].lead ? end - blocks[i].lead : 0;
  }
  return blocks;
}

TailoringError group_error(TailoringErrorKind kind, const std::string& name) {
  TailoringError e;
  e.kind = kind;
  e.name = name;
  return e;
}

}  // namespace

std::expected<std::array<uint8_t, 256>, TailoringError> build_permutation(
    const BaseTable& base, const std::vector<std::string>& names) {
  const std::vector<Block> blocks = blocks_of(base);
  // kOthers also serves as the "not found" marker in the name search below.
  constexpr size_t kOthers = static_cast<size_t>(-1);
  std::vector<size_t> entries;  // block index or kOthers
  std::vector<bool> named(blocks.size(), false);
  for (const std::string& name : names) {
    if (name == "others") {
      entries.push_back(kOthers);
      continue;
    }
    if (name == "Hani" || name == "Hang")
      return std::unexpected(group_error(TailoringErrorKind::UnsupportedReorderGroup, name));
    size_t found = kOthers;
    // A name may match any group inside a block, so naming one group moves its whole block.
    for (size_t i = 0; i < blocks.size() && found == kOthers; ++i)
      if (std::find(blocks[i].names.begin(), blocks[i].names.end(), name) != blocks[i].names.end())
        found = i;
    if (found == kOthers)
      return std::unexpected(group_error(TailoringErrorKind::UnknownReorderGroup, name));
    entries.push_back(found);
    named[found] = true;
  }
  std::vector<size_t> order;
  std::vector<bool> placed(blocks.size(), false);
  // Placing is idempotent: a block named twice, or reached again by a second "others", keeps its
  // first position.
  auto place = [&](size_t i) {
    if (!placed[i]) {
      placed[i] = true;
      order.push_back(i);
    }
  };
  for (size_t i = 0; i < blocks.size(); ++i)
    if (blocks[i].special && !named[i]) place(i);
  for (size_t entry : entries) {
    if (entry != kOthers) {
      place(entry);
      continue;
    }
    for (size_t i = 0; i < blocks.size(); ++i)
      if (!blocks[i].special && !named[i]) place(i);
  }
  // When the list has no "others", unnamed non-special blocks are placed here, after the named
  // ones, in base order.
  for (size_t i = 0; i < blocks.size(); ++i) place(i);

  std::array<uint8_t, 256> permutation{};
  for (size_t i = 0; i < 256; ++i) permutation[i] = static_cast<uint8_t>(i);
  if (blocks.empty()) return permutation;
  uint32_t o = blocks.front().lead;
  // Example: blocks A (lead 0x10, span 2) and B (lead 0x12, span 1) in order B, A map 0x12 to
  // 0x10, 0x10 to 0x11 and 0x11 to 0x12.
  for (size_t i : order) {
    for (uint32_t j = 0; j < blocks[i].span; ++j) {
      // Positions past 255 are not written, but o still advances.
      if (blocks[i].lead + j < 256 && o < 256)
        permutation[blocks[i].lead + j] = static_cast<uint8_t>(o);
      ++o;
    }
  }
  return permutation;
}

}  // namespace kelmo
