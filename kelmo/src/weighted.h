#pragma once
// Weighted tailorings: the JSON form (an alphabet of letters, tie groups and digraphs, with
// further per-character entries) and its compilation against the base table.

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelmo/src/base_table.h"
#include "kelmo/src/tailoring.h"

namespace kelmo {

struct DigraphDeclaration {
  char32_t first = 0, second = 0;
  uint8_t case_mask = kCaseLl | kCaseUl | kCaseUU;
};

struct JsonTailoring {
  std::string locale;
  std::vector<std::string> aliases;
  Tier tier = Tier::Perfect;
  std::vector<std::vector<std::u32string>> alphabet;  // buckets of letters, in order
  std::vector<DigraphDeclaration> digraphs;
  std::vector<std::pair<std::u32string, std::vector<std::u32string>>> precomposed;
  std::vector<std::pair<std::u32string, std::vector<std::u32string>>> equivalents;
  std::vector<std::pair<char32_t, std::pair<std::u32string, std::u32string>>> derived;
  std::vector<std::pair<std::u32string, std::pair<std::u32string, std::u32string>>> decompositions;
  std::vector<std::string> reorder;
};

[[nodiscard]] std::expected<JsonTailoring, TailoringError> parse_json_tailoring(
    std::string_view text);

[[nodiscard]] std::expected<CompiledTailoring, TailoringError> compile_weighted(
    const BaseTable& base, const JsonTailoring& tailoring);

}  // namespace kelmo
