#pragma once
// Tailorings: their tiers, their errors, and the compiled form a collator uses.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelmo/src/element.h"
#include "kelmo/src/errors.h"

namespace kelmo {

enum class Tier { Perfect, Deliberate, Approximate, Unsupported };

// "perfect", "deliberate", "approximate" or "unsupported"; anything else is no tier.
[[nodiscard]] std::optional<Tier> tier_from_word(std::string_view word);
[[nodiscard]] std::string_view tier_word(Tier tier);

[[nodiscard]] TailoringError malformed(std::string text);

struct Digraph {
  char32_t first = 0, second = 0;  // folded code points
  Element element = 0;
  uint8_t case_mask = 0;  // 1 = "ll", 2 = "lU", 4 = "Ul", 8 = "UU"
};

struct Decomposition {
  char32_t key = 0, base = 0;  // folded
  Element mark = 0;
};

// What a collator adds to the base table. Immutable once compiled.
struct CompiledTailoring {
  std::vector<std::pair<char32_t, Element>> elements;  // sorted by code point
  std::optional<std::array<uint8_t, 256>> permutation;
  bool weighted = false;  // JSON form: folding, digraphs and decompositions apply
  std::vector<Digraph> digraphs;
  std::vector<char32_t> digraph_starts;       // sorted
  std::vector<Decomposition> decompositions;  // sorted by key

  // Builds the direct index of low code points that find() uses; called once compiled.
  void build_index();

  [[nodiscard]] const Element* find(char32_t cp) const;
  [[nodiscard]] bool begins_digraph(char32_t cp) const;
  [[nodiscard]] const Decomposition* decomposition_of(char32_t cp) const;

 private:
  static constexpr char32_t kIndexed = 0x1000;
  std::vector<uint16_t> low_index_;  // element position + 1 for code points below kIndexed
};

inline constexpr uint8_t kCaseLl = 1, kCaseLU = 2, kCaseUl = 4, kCaseUU = 8;

}  // namespace kelmo
