#pragma once
// The case-fold table (fold.bin): Unicode simple case folding as sorted {from, to} pairs.

#include <array>
#include <cstdint>
#include <expected>
#include <string_view>

#include "kelmo/src/errors.h"

namespace kelmo {

class FoldTable {
 public:
  // Validates `bytes` as a fold table; failures read "fold table: <reason>".
  [[nodiscard]] static std::expected<FoldTable, DataError> load(std::string_view bytes);

  // The folded form of `cp`; a code point without a pair folds to itself.
  [[nodiscard]] char32_t fold(char32_t cp) const;
  [[nodiscard]] uint32_t size() const { return count_; }

 private:
  char32_t search(char32_t cp) const;

  const unsigned char* pairs_ = nullptr;
  static constexpr char32_t kDirect = 0x600;
  std::array<char32_t, kDirect> direct_{};  // the folds of the low code points, looked up once
  uint32_t count_ = 0;
};

// The embedded fold table, validated once on first use; invalid is a fault.
[[nodiscard]] const FoldTable& embedded_fold();

}  // namespace kelmo
