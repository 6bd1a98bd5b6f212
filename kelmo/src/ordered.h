#pragma once
// Ordered tailorings: the line-oriented text form (one bucket of code points per line, in
// collation order, plus "#!" directives) and its compilation against the base table. The root
// order is the empty ordered tailoring.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelmo/src/base_table.h"
#include "kelmo/src/tailoring.h"

namespace kelmo {

struct TextTailoring {
  std::string locale;
  std::vector<std::string> aliases;
  std::optional<Tier> tier;  // absent without a "tier" directive
  std::vector<std::string> reorder;
  std::vector<std::vector<char32_t>> buckets;
};

[[nodiscard]] std::expected<TextTailoring, TailoringError> parse_text_tailoring(
    std::string_view text);

[[nodiscard]] std::expected<CompiledTailoring, TailoringError> compile_ordered(
    const BaseTable& base, const std::vector<std::vector<char32_t>>& buckets,
    const std::vector<std::string>& reorder);

}  // namespace kelmo
