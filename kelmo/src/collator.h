#pragma once
// The collator: built once from a locale tag, immutable afterwards, shareable between threads.
// Compares two UTF-8 texts at up to three levels without allocating.

#include <compare>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kelmo/src/tailoring.h"

namespace kelmo {

// How level 3 is compared: not at all, upper case first, or as the tertiary byte is stored.
enum class CaseMode { Off = 0, UpperFirst = 1, AsStored = 2 };

struct CollatorOptions {
  std::string locale;
  bool allow_approximate = false;  // accept a tailoring whose tier is Approximate
  CaseMode case_mode = CaseMode::Off;
};

class Collator;

// The positions 0..n-1 of `texts` stably ordered by `collator`: equivalent texts keep their
// relative order. The same order as std::stable_sort with `compare`, computed through sort keys.
// Polls for an interrupt while it works (base/src/interrupt.h).
[[nodiscard]] std::vector<size_t> collated_order(const Collator& collator,
                                                 std::span<const std::string> texts);

class Collator {
 public:
  // Looks the tag up in the registry and compiles its tailoring.
  [[nodiscard]] static std::expected<Collator, CollatorError> create(
      const CollatorOptions& options);

  // A collator over an already compiled tailoring (for callers that compile their own).
  [[nodiscard]] static Collator from_tailoring(std::string locale, Tier tier, CaseMode mode,
                                               CompiledTailoring tailoring);

  // The root order: the empty tailoring, locale "root", case mode Off. Built once.
  [[nodiscard]] static const Collator& root();

  [[nodiscard]] std::weak_ordering compare(std::string_view left, std::string_view right) const;

  // Appends the sort key of `text` to `out`: a byte string such that comparing two keys bytewise
  // (a key that is a prefix of the other first) orders as `compare` orders their texts, and
  // two keys are equal exactly when `compare` finds the texts equivalent. Sorting many texts
  // computes each key once and then compares bytes, instead of walking collation elements at
  // every comparison.
  void append_sort_key(std::string_view text, std::string& out) const;

  [[nodiscard]] const std::string& locale() const { return locale_; }
  [[nodiscard]] Tier tier() const { return tier_; }
  [[nodiscard]] CaseMode case_mode() const { return case_mode_; }

 private:
  Collator(std::string locale, Tier tier, CaseMode mode, std::shared_ptr<const CompiledTailoring> t)
      : locale_(std::move(locale)), tier_(tier), case_mode_(mode), tailoring_(std::move(t)) {}

  std::string locale_;
  Tier tier_ = Tier::Perfect;
  CaseMode case_mode_ = CaseMode::Off;
  std::shared_ptr<const CompiledTailoring> tailoring_;

  friend std::vector<size_t> collated_order(const Collator& collator,
                                            std::span<const std::string> texts);
};

// The collator that sorting with a locale uses: the tag as written, approximate tailorings
// allowed, level 3 not compared; the root order when the tag is unknown or unsupported or its
// tailoring fails.
[[nodiscard]] Collator collator_for_sort(std::string_view locale);

}  // namespace kelmo
