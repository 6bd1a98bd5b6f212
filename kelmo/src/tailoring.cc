/*
 * Converts tiers to and from their words, builds Malformed errors, and answers the lookups a
 * collator makes on a compiled tailoring. Element lookup uses a direct table for code points below
 * 0x1000 once build_index has run, and binary search otherwise. Digraph starts and decompositions
 * are binary-searched in their sorted vectors.
 */
#include "kelmo/src/tailoring.h"

#include <algorithm>
#include <cstdio>

namespace kelmo {
std::optional<Tier> tier_from_word(std::string_view word) {
  if (word == "perfect") return Tier::Perfect;
  if (word == "deliberate") return Tier::Deliberate;
  if (word == "approximate") return Tier::Approximate;
  if (word == "unsupported") return Tier::Unsupported;
  return std::nullopt;
}

std::string_view tier_word(Tier tier) {
  switch (tier) {
    case Tier::Perfect:
      return "perfect";
    case Tier::Deliberate:
      return "deliberate";
    case Tier::Approximate:
      return "approximate";
    case Tier::Unsupported:
      return "unsupported";
  }
  // Reached only for a value outside the four enumerators.
  return "unsupported";
}

TailoringError malformed(std::string text) {
  TailoringError e;
  e.kind = TailoringErrorKind::Malformed;
  e.text = std::move(text);
  return e;
}

void CompiledTailoring::build_index() {
  low_index_.clear();
  // Positions are stored plus one so that 0 can mean absent, which needs every position + 1 to fit
  // in uint16_t. With no elements, or 0xFFFF or more, no index is built and find falls back to
  // binary search.
  if (elements.empty() || elements.size() >= 0xFFFF) return;
  low_index_.assign(kIndexed, 0);
  for (size_t i = 0; i < elements.size(); ++i)
    if (elements[i].first < kIndexed) low_index_[elements[i].first] = static_cast<uint16_t>(i + 1);
}

const Element* CompiledTailoring::find(char32_t cp) const {
  if (elements.empty()) return nullptr;
  // When the index exists it is authoritative for low code points: a zero entry returns null
  // without any search.
  if (cp < kIndexed && !low_index_.empty()) {
    const uint16_t i = low_index_[cp];
    return i ? &elements[i - 1].second : nullptr;
  }
  auto it = std::lower_bound(elements.begin(), elements.end(), cp,
                             [](const auto& e, char32_t v) { return e.first < v; });
  return it != elements.end() && it->first == cp ? &it->second : nullptr;
}

bool CompiledTailoring::begins_digraph(char32_t cp) const {
  return !digraph_starts.empty() &&
         std::binary_search(digraph_starts.begin(), digraph_starts.end(), cp);
}

const Decomposition* CompiledTailoring::decomposition_of(char32_t cp) const {
  auto it = std::lower_bound(decompositions.begin(), decompositions.end(), cp,
                             [](const Decomposition& d, char32_t v) { return d.key < v; });
  return it != decompositions.end() && it->key == cp ? &*it : nullptr;
}

}  // namespace kelmo
