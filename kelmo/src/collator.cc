#include "kelmo/src/collator.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "base/src/fault.h"
#include "base/src/interrupt.h"
#include "base/src/utf8.h"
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

namespace {

// The elements each code point below kCachedBelow yields on its own, looked up the first time
// the code point is met. Code points whose elements depend on the next code point (digraph
// starts), or that yield more than kCachedElements elements, are left to the iterator.
class ElementCache {
 public:
  static constexpr char32_t kCachedBelow = 0x800;  // every one- and two-byte UTF-8 sequence
  static constexpr uint8_t kCachedElements = 3;

  struct Entry {
    enum State : uint8_t { Unknown, Cached, Iterate };
    State state = Unknown;
    uint8_t count = 0;
    std::array<Element, kCachedElements> elements{};
  };

  ElementCache() : entries_(kCachedBelow) {}

  // The entry of `cp` (below kCachedBelow), filled the first time it is asked for.
  const Entry& get(char32_t cp, const BaseTable& base, const CompiledTailoring& tailoring,
                   const FoldTable* fold) {
    Entry& entry = entries_[cp];
    if (entry.state != Entry::Unknown) return entry;
    entry.state = Entry::Iterate;
    std::string alone;
    base::append_utf8(alone, cp);
    ElementIterator it(alone, base, tailoring, fold);
    if (it.depends_on_next(cp)) return entry;
    Element e;
    uint8_t count = 0;
    while (it.next(e)) {
      if (count == kCachedElements) return entry;
      entry.elements[count++] = e;
    }
    entry.count = count;
    entry.state = Entry::Cached;
    return entry;
  }

 private:
  std::vector<Entry> entries_;
};

// The non-zero weights of texts, level by level in text order, gathered for sort keys: one walk
// over a text collects every level. Weights of all texts gathered so far stay in the same
// vectors, each text's ending where the next one's begins.
class WeightWriter {
 public:
  WeightWriter(const CompiledTailoring& tailoring, CaseMode mode, ElementCache* cache)
      : base_(embedded_base()),
        tailoring_(tailoring),
        fold_(tailoring.weighted ? &embedded_fold() : nullptr),
        mode_(mode),
        cache_(cache) {}

  struct Ends {
    size_t primaries = 0, secondaries = 0, tertiaries = 0;
  };

  std::vector<uint32_t> primaries;
  std::vector<uint16_t> secondaries;
  std::vector<uint8_t> tertiaries;
  // Every primary and every secondary OR-ed together: a byte that is zero here is zero in
  // every weight gathered.
  uint32_t primary_bits = 0;
  uint16_t secondary_bits = 0;

  void append(std::string_view text) {
    size_t at = 0;
    while (at < text.size()) {
      if (cache_) {
        const auto b0 = static_cast<unsigned char>(text[at]);
        char32_t cp = 0;
        size_t length = 0;
        if (b0 < 0x80) {
          cp = b0;
          length = 1;
        } else if (b0 >= 0xC2 && b0 <= 0xDF && at + 1 < text.size() &&
                   (static_cast<unsigned char>(text[at + 1]) & 0xC0) == 0x80) {
          cp = (char32_t{b0 & 0x1Fu} << 6) | (static_cast<unsigned char>(text[at + 1]) & 0x3Fu);
          length = 2;
        }
        if (length != 0) {
          const ElementCache::Entry& entry = cache_->get(cp, base_, tailoring_, fold_);
          if (entry.state == ElementCache::Entry::Cached) {
            for (uint8_t i = 0; i < entry.count; ++i) add(entry.elements[i]);
            at += length;
            continue;
          }
        }
      }
      // The iterator from here until every code point it read has yielded its elements; what
      // follows is then independent of what came before.
      ElementIterator it(text.substr(at), base_, tailoring_, fold_);
      Element e;
      while (it.next(e)) {
        add(e);
        if (cache_ && it.at_boundary()) break;
      }
      at += it.consumed();
    }
  }

  [[nodiscard]] Ends ends() const {
    return {primaries.size(), secondaries.size(), tertiaries.size()};
  }

 private:
  void add(Element e) {
    if (const uint32_t p = primary_of(e)) {
      primaries.push_back(p);
      primary_bits |= p;
    }
    if (const uint16_t s = secondary_of(e)) {
      secondaries.push_back(s);
      secondary_bits |= s;
    }
    if (mode_ != CaseMode::Off) {
      if (const uint32_t t = weight(e, 3, mode_)) tertiaries.push_back(static_cast<uint8_t>(t));
    }
  }

  const BaseTable& base_;
  const CompiledTailoring& tailoring_;
  const FoldTable* fold_;
  CaseMode mode_;
  ElementCache* cache_;
};

// Writes a sort key from gathered weights: level by level, the weights of that level in text
// order, each written big-endian at the level's width, with an all-zero weight ending every level
// but the last. As weights are never zero, the terminator is less than any weight at the same
// position, so a text whose weights at a level are a prefix of another's sorts first, as
// `compare` has it. A byte position that is zero in every weight of a level may be left out of
// every weight of that level: the keys of one sort then still order and tie as the full keys do.
class KeyEncoder {
 public:
  // Keeps the bytes of each level set in `primary_bits` and `secondary_bits`.
  KeyEncoder(uint32_t primary_bits, uint16_t secondary_bits, bool tertiary) : tertiary_(tertiary) {
    for (int shift = 24; shift >= 0; shift -= 8)
      if ((primary_bits >> shift) & 0xFF) primary_shifts_[primary_width_++] = shift;
    for (int shift = 8; shift >= 0; shift -= 8)
      if ((secondary_bits >> shift) & 0xFF) secondary_shifts_[secondary_width_++] = shift;
  }

  void append(const WeightWriter& w, const WeightWriter::Ends& from, const WeightWriter::Ends& to,
              std::string& out) const {
    for (size_t i = from.primaries; i < to.primaries; ++i)
      for (int k = 0; k < primary_width_; ++k)
        out.push_back(static_cast<char>(w.primaries[i] >> primary_shifts_[k]));
    out.append(static_cast<size_t>(primary_width_), '\0');
    for (size_t i = from.secondaries; i < to.secondaries; ++i)
      for (int k = 0; k < secondary_width_; ++k)
        out.push_back(static_cast<char>(w.secondaries[i] >> secondary_shifts_[k]));
    if (!tertiary_) return;
    out.append(static_cast<size_t>(secondary_width_), '\0');
    for (size_t i = from.tertiaries; i < to.tertiaries; ++i)
      out.push_back(static_cast<char>(w.tertiaries[i]));
  }

 private:
  bool tertiary_;
  int primary_width_ = 0, secondary_width_ = 0;
  std::array<int, 4> primary_shifts_{};
  std::array<int, 2> secondary_shifts_{};
};

// A text's place in the sort: its key's first eight bytes as a number (zero-padded), where the
// whole key lies in the key bytes, and its position.
struct Ranked {
  uint64_t head = 0;
  size_t begin = 0, size = 0, index = 0;
};

}  // namespace

void Collator::append_sort_key(std::string_view text, std::string& out) const {
  WeightWriter writer(*tailoring_, case_mode_, nullptr);
  writer.append(text);
  // Every byte of every weight, so that keys of separate calls compare.
  KeyEncoder(0xFFFFFFFF, 0xFFFF, case_mode_ != CaseMode::Off)
      .append(writer, {}, writer.ends(), out);
}

std::vector<size_t> collated_order(const Collator& collator, std::span<const std::string> texts) {
  // Below a few texts the cache would cost more than it saves.
  std::optional<ElementCache> cache;
  if (texts.size() > 16) cache.emplace();
  WeightWriter writer(*collator.tailoring_, collator.case_mode_, cache ? &*cache : nullptr);
  std::vector<WeightWriter::Ends> ends(texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    base::poll_interrupt();
    writer.append(texts[i]);
    ends[i] = writer.ends();
  }
  // The keys of this sort leave out the bytes no weight uses: those of most alphabets fit a
  // primary in one or two bytes, so that the first eight bytes of a key usually decide.
  const KeyEncoder encoder(writer.primary_bits, writer.secondary_bits,
                           collator.case_mode_ != CaseMode::Off);
  std::string bytes;
  std::vector<Ranked> ranked(texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    ranked[i].begin = bytes.size();
    encoder.append(writer, i == 0 ? WeightWriter::Ends{} : ends[i - 1], ends[i], bytes);
    ranked[i].size = bytes.size() - ranked[i].begin;
    ranked[i].index = i;
  }
  const auto* key = reinterpret_cast<const unsigned char*>(bytes.data());
  for (Ranked& r : ranked) {
    for (size_t k = 0; k < 8; ++k) r.head = (r.head << 8) | (k < r.size ? key[r.begin + k] : 0);
  }
  // Keys compare bytewise, a key that is a prefix of another first; equal keys keep their
  // positions' order, so the order is that of a stable sort and std::sort may be used.
  std::sort(ranked.begin(), ranked.end(), [&](const Ranked& a, const Ranked& b) {
    if (a.head != b.head) return a.head < b.head;
    base::poll_interrupt();
    const size_t common = std::min(a.size, b.size);
    if (common > 8) {
      if (const int c = std::memcmp(key + a.begin + 8, key + b.begin + 8, common - 8)) return c < 0;
    }
    if (a.size != b.size) return a.size < b.size;
    return a.index < b.index;
  });
  std::vector<size_t> order(texts.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = ranked[i].index;
  return order;
}

Collator collator_for_sort(std::string_view locale) {
  auto made = Collator::create({std::string(locale), true, CaseMode::Off});
  return made ? std::move(*made) : Collator::root();
}

}  // namespace kelmo
