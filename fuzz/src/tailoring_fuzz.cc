// Tailoring data: the first byte picks the form (even: the line-oriented text form, odd: the
// JSON form), the rest is the file. A tailoring that parses is compiled against the built-in
// base table, and one that compiles orders a few texts through a collator, as a locale's
// tailoring would at run time; sorting pieces of the file through sort keys must give the order
// of a stable sort by comparison.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelmo/src/base_table.h"
#include "kelmo/src/collator.h"
#include "kelmo/src/ordered.h"
#include "kelmo/src/weighted.h"

namespace {

void exercise(kelmo::CompiledTailoring compiled, kelmo::Tier tier, std::string_view file) {
  auto collator = kelmo::Collator::from_tailoring("fuzz", tier, kelmo::CaseMode::UpperFirst,
                                                  std::move(compiled));
  // The file's own text holds the letters it tailors; compare pieces of it with each other and
  // with plain words so the tailored elements, digraphs and decompositions are looked up.
  std::string_view half1 = file.substr(0, file.size() / 2), half2 = file.substr(file.size() / 2);
  (void)collator.compare(half1, half2);
  (void)collator.compare(file, "Ab\u00e9c");
  (void)collator.compare("ch\u00f6n", half2);
  // Enough texts for the sort's shortcuts to be taken: pieces of the file at every few bytes,
  // each also once more, so that ties keep their order.
  std::vector<std::string> texts;
  const size_t step = file.size() / 12 + 1;
  for (size_t at = 0; at < file.size() && texts.size() < 40; at += step) {
    texts.emplace_back(file.substr(at, step + at % 5));
    texts.emplace_back(file.substr(at, step + at % 5));
  }
  texts.emplace_back("Ab\u00e9c");
  std::vector<size_t> expected(texts.size());
  for (size_t i = 0; i < expected.size(); ++i) expected[i] = i;
  std::stable_sort(expected.begin(), expected.end(),
                   [&](size_t a, size_t b) { return collator.compare(texts[a], texts[b]) < 0; });
  if (kelmo::collated_order(collator, texts) != expected) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view file(reinterpret_cast<const char*>(data + 1), size - 1);
  const kelmo::BaseTable& base = kelmo::embedded_base();
  if (data[0] % 2 == 0) {
    auto parsed = kelmo::parse_text_tailoring(file);
    if (!parsed) return 0;
    auto compiled = kelmo::compile_ordered(base, parsed->buckets, parsed->reorder);
    if (!compiled) return 0;
    exercise(std::move(*compiled), parsed->tier.value_or(kelmo::Tier::Perfect), file);
  } else {
    auto parsed = kelmo::parse_json_tailoring(file);
    if (!parsed) return 0;
    auto compiled = kelmo::compile_weighted(base, *parsed);
    if (!compiled) return 0;
    exercise(std::move(*compiled), parsed->tier, file);
  }
  return 0;
}
