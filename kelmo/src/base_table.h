#pragma once
// The base table (base.bin): root collation elements of every code point with explicit
// weights, and the script groups used for reordering. Used in place over the bytes it was
// loaded from; those bytes must outlive the table.

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "kelmo/src/element.h"
#include "kelmo/src/errors.h"

namespace kelmo {

// The elements of one code point: 0..31 elements read from the table, low byte cleared.
class ElementRun {
 public:
  ElementRun() = default;
  ElementRun(const unsigned char* at, uint32_t count) : at_(at), count_(count) {}
  [[nodiscard]] uint32_t size() const { return count_; }
  [[nodiscard]] Element operator[](uint32_t i) const;

 private:
  const unsigned char* at_ = nullptr;
  uint32_t count_ = 0;
};

struct GroupRecord {
  uint32_t first_primary = 0;  // its top byte is the group's first lead byte
  bool starts_block = false;   // false: a further name of the current block
  std::string_view name;
};

class BaseTable {
 public:
  // Validates `bytes` as a base table; failures read "base table: <reason>".
  [[nodiscard]] static std::expected<BaseTable, DataError> load(std::string_view bytes);

  // The elements of `cp`, or nothing when the code point has no mapping (its element is then
  // computed, see implicit_element).
  [[nodiscard]] std::optional<ElementRun> lookup(char32_t cp) const;

  [[nodiscard]] const std::vector<GroupRecord>& groups() const { return groups_; }
  [[nodiscard]] uint32_t implicit_start() const { return implicit_start_; }
  [[nodiscard]] uint32_t block_count() const { return blocks_; }
  [[nodiscard]] uint32_t element_count() const { return elements_; }
  [[nodiscard]] uint32_t supplementary_count() const { return supplementary_; }

 private:
  std::optional<ElementRun> run_of(uint32_t entry) const;

  const unsigned char* data_ = nullptr;
  uint32_t blocks_ = 0, elements_ = 0, supplementary_ = 0, implicit_start_ = 0;
  const unsigned char* block_data_ = nullptr;
  const unsigned char* element_data_ = nullptr;
  const unsigned char* supplementary_data_ = nullptr;
  std::vector<GroupRecord> groups_;
};

// The embedded base table, validated on first use under a one-time initialisation; an invalid
// embedded table is a fault ("embedded base.bin is invalid").
[[nodiscard]] const BaseTable& embedded_base();

}  // namespace kelmo
