#include "kelmo/src/collator.h"

#include <algorithm>

#include "base/src/fault.h"
#include "base/src/interrupt.h"
#include "kelmo/src/base_table.h"
#include "kelmo/src/ce_iter.h"
#include "kelmo/src/fold.h"
#include "kelmo/src/ordered.h"
#include "kelmo/src/registry.h"
#include "kelmo/src/weighted.h"

namespace kelmo {
namespace {

std::unexpected<CollatorError> fail(CollatorErrorKind kind, std::string locale) {
  CollatorError e;
  e.kind = kind;
  e.locale = std::move(locale);
  return std::unexpected(e);
}

std::unexpected<CollatorError> tailoring_failed(TailoringError t) {
  CollatorError e;
  e.kind = CollatorErrorKind::Tailoring;
  e.tailoring = std::move(t);
  return std::unexpected(e);
}

// The weight of `e` at `level` (1..3), 0 when the element is ignorable there.
uint32_t weight(Element e, int level, CaseMode mode) {
  if (level == 1) return primary_of(e);
  if (level == 2) return secondary_of(e);
  const uint8_t t = tertiary_of(e);
  if (t == 0 || mode != CaseMode::UpperFirst) return t;
  static constexpr uint8_t kCaseMap[4] = {2, 1, 0, 3};
  return static_cast<uint32_t>((kCaseMap[t >> 6] << 6) | (t & 0x3F));
}

// The next non-zero weight at `level`, or false at the end.
bool next_weight(ElementIterator& it, int level, CaseMode mode, uint32_t& out) {
  Element e;
  while (it.next(e)) {
    out = weight(e, level, mode);
    if (out != 0) return true;
  }
  return false;
}

}  // namespace

std::expected<Collator, CollatorError> Collator::create(const CollatorOptions& options) {
  const BaseTable& base = embedded_base();
  const RegistryHit hit = lookup_locale(options.locale);
  switch (hit.kind) {
    case RegistryHit::Kind::Unknown:
      return fail(CollatorErrorKind::UnknownLocale, options.locale);
    case RegistryHit::Kind::Unsupported:
      return fail(CollatorErrorKind::Unsupported, options.locale);
    case RegistryHit::Kind::Root:
      return Collator(options.locale, Tier::Perfect, options.case_mode, root().tailoring_);
    case RegistryHit::Kind::File:
      break;
  }
  Tier tier = Tier::Perfect;
  std::expected<CompiledTailoring, TailoringError> compiled;
  if (hit.file.form == TailoringForm::Text) {
    auto parsed = parse_text_tailoring(hit.file.contents);
    if (!parsed) return tailoring_failed(parsed.error());
    tier = parsed->tier.value_or(Tier::Perfect);
    compiled = compile_ordered(base, parsed->buckets, parsed->reorder);
  } else {
    auto parsed = parse_json_tailoring(hit.file.contents);
    if (!parsed) return tailoring_failed(parsed.error());
    tier = parsed->tier;
    (void)embedded_fold();
    compiled = compile_weighted(base, *parsed);
  }
  if (!compiled) return tailoring_failed(compiled.error());
  if (tier == Tier::Unsupported) return fail(CollatorErrorKind::Unsupported, options.locale);
  if (tier == Tier::Approximate && !options.allow_approximate)
    return fail(CollatorErrorKind::ApproximateRequiresOptIn, options.locale);
  return Collator(options.locale, tier, options.case_mode,
                  std::make_shared<const CompiledTailoring>(std::move(*compiled)));
}

Collator Collator::from_tailoring(std::string locale, Tier tier, CaseMode mode,
                                  CompiledTailoring tailoring) {
  return Collator(std::move(locale), tier, mode,
                  std::make_shared<const CompiledTailoring>(std::move(tailoring)));
}

const Collator& Collator::root() {
  static const Collator collator = [] {
    auto compiled = compile_ordered(embedded_base(), {}, {});
    if (!compiled) base::fault("the empty tailoring resolves against any base");
    return Collator("root", Tier::Perfect, CaseMode::Off,
                    std::make_shared<const CompiledTailoring>(std::move(*compiled)));
  }();
  return collator;
}

std::weak_ordering Collator::compare(std::string_view left, std::string_view right) const {
  const BaseTable& base = embedded_base();
  const FoldTable* fold = tailoring_->weighted ? &embedded_fold() : nullptr;
  const int levels = case_mode_ == CaseMode::Off ? 2 : 3;
  for (int level = 1; level <= levels; ++level) {
    ElementIterator l(left, base, *tailoring_, fold), r(right, base, *tailoring_, fold);
    for (;;) {
      uint32_t wl = 0, wr = 0;
      const bool has_l = next_weight(l, level, case_mode_, wl);
      const bool has_r = next_weight(r, level, case_mode_, wr);
      if (!has_l) {
        if (has_r) return std::weak_ordering::less;
        break;
      }
      if (!has_r) return std::weak_ordering::greater;
      if (wl != wr) return wl < wr ? std::weak_ordering::less : std::weak_ordering::greater;
    }
  }
  return std::weak_ordering::equivalent;
}

void Collator::append_sort_key(std::string_view text, std::string& out) const {
  // Level by level, the non-zero weights of that level in text order, each written big-endian at
  // the level's fixed width (primaries 4 bytes, secondaries 2, tertiaries 1), with an all-zero
  // weight ending every level but the last. As weights are never zero, the terminator is less
  // than any weight at the same position, so a text whose weights at a level are a prefix of
  // another's sorts first, as `compare` has it.
  const BaseTable& base = embedded_base();
  const FoldTable* fold = tailoring_->weighted ? &embedded_fold() : nullptr;
  const int levels = case_mode_ == CaseMode::Off ? 2 : 3;
  for (int level = 1; level <= levels; ++level) {
    const int width = level == 1 ? 4 : (level == 2 ? 2 : 1);
    ElementIterator it(text, base, *tailoring_, fold);
    uint32_t w = 0;
    while (next_weight(it, level, case_mode_, w))
      for (int shift = 8 * (width - 1); shift >= 0; shift -= 8)
        out.push_back(static_cast<char>(w >> shift));
    if (level < levels) out.append(static_cast<size_t>(width), '\0');
  }
}

std::vector<size_t> collated_order(const Collator& collator, std::span<const std::string> texts) {
  std::string bytes;
  std::vector<size_t> ends(texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    base::poll_interrupt();
    collator.append_sort_key(texts[i], bytes);
    ends[i] = bytes.size();
  }
  const auto key = [&](size_t i) {
    const size_t begin = i == 0 ? 0 : ends[i - 1];
    return std::string_view(bytes).substr(begin, ends[i] - begin);
  };
  std::vector<size_t> order(texts.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    base::poll_interrupt();
    return key(a) < key(b);
  });
  return order;
}

Collator collator_for_sort(std::string_view locale) {
  auto made = Collator::create({std::string(locale), true, CaseMode::Off});
  return made ? std::move(*made) : Collator::root();
}

}  // namespace kelmo
