// Compilation of a parsed JSON tailoring against the base table.

#include <algorithm>
#include <map>

#include "base/src/error.h"
#include "base/src/utf8.h"
#include "kelmo/src/anchors.h"
#include "kelmo/src/fold.h"
#include "kelmo/src/reorder.h"
#include "kelmo/src/unicode_props.h"
#include "kelmo/src/weighted.h"

namespace kelmo {
namespace {

// Turns code points into UTF-8 only for the text of error messages.
std::string encode(std::u32string_view s) {
  std::string out;
  for (char32_t c : s) base::append_utf8(out, c);
  return out;
}

std::unexpected<TailoringError> fail(std::string text) {
  return std::unexpected(malformed(std::move(text)));
}

// The single base element of a letter that maps to exactly one element with a non-zero primary.
std::optional<Element> single_base_element(const BaseTable& base, const std::u32string& letter) {
  // Yields nothing for multi-code-point letters, expansions and letters with a zero primary, so a
  // bucket headed by one gets no base candidate.
  if (letter.size() != 1) return std::nullopt;
  auto run = base.lookup(letter[0]);
  if (!run || run->size() != 1 || primary_of((*run)[0]) == 0) return std::nullopt;
  return (*run)[0];
}

// The letter's own base tertiary byte when it is one code point with a non-zero one, else 0x05.
uint8_t own_tertiary(const BaseTable& base, const std::u32string& letter) {
  // Falls back when the letter is two code points, is absent from the base table, or has a zero
  // first tertiary.
  if (letter.size() == 1)
    if (auto run = base.lookup(letter[0]); run && run->size() > 0 && tertiary_of((*run)[0]) != 0)
      return tertiary_of((*run)[0]);
  return kCommonTertiary;
}

// The first base element of a mark, when it has a non-zero secondary.
std::optional<Element> mark_element(const BaseTable& base, const std::u32string& mark) {
  // Only the first element of the mark's run is used; a mark whose secondary is zero gives
  // nothing, and the callers report that as an error.
  if (mark.size() != 1) return std::nullopt;
  auto run = base.lookup(mark[0]);
  if (!run || run->size() == 0 || secondary_of((*run)[0]) == 0) return std::nullopt;
  return (*run)[0];
}

}  // namespace

std::expected<CompiledTailoring, TailoringError> compile_weighted(const BaseTable& base,
                                                                  const JsonTailoring& t) {
  const FoldTable& fold = embedded_fold();
  CompiledTailoring out;
  out.weighted = true;

  // Rejects a code point that is the first of one digraph and the second of another: with "ny" and
  // "ln", "lny" could pair either way. Because i != j, a single digraph may begin and end with the
  // same letter.
  for (size_t i = 0; i < t.digraphs.size(); ++i) {
    for (size_t j = 0; j < t.digraphs.size(); ++j) {
      if (i != j && t.digraphs[i].first == t.digraphs[j].second) {
        TailoringError e;
        e.kind = TailoringErrorKind::AmbiguousDigraphs;
        e.cp = t.digraphs[i].first;
        return std::unexpected(e);
      }
    }
  }
  // The permutation is applied only at the end, after primaries have been assigned in base order.
  if (!t.reorder.empty()) {
    out.permutation = TRY(build_permutation(base, t.reorder));
  }
  // An entry of one code point is a letter and an entry of two is a digraph; longer or empty
  // entries are rejected.
  for (const auto& bucket : t.alphabet)
    for (const std::u32string& letter : bucket) {
      if (letter.size() > 2)
        return fail("alphabet entry " + encode(letter) + " has more than two codepoints");
      if (letter.empty()) return fail("alphabet entry is empty");
    }
  // Every declared digraph must also appear as an alphabet entry, in any bucket position, because
  // only alphabet entries receive elements.
  for (const DigraphDeclaration& d : t.digraphs) {
    const std::u32string pair{d.first, d.second};
    bool found = false;
    for (const auto& bucket : t.alphabet)
      found = found || std::find(bucket.begin(), bucket.end(), pair) != bucket.end();
    if (!found)
      return fail("digraph [" + encode(std::u32string(1, d.first)) + ", " +
                  encode(std::u32string(1, d.second)) + "] has no matching alphabet entry");
  }

  // Each bucket gives one candidate, from its first letter; primaries[i] below answers for
  // alphabet[i].
  std::vector<std::optional<uint32_t>> candidates;
  for (const auto& bucket : t.alphabet) {
    auto e = single_base_element(base, bucket.front());
    candidates.push_back(e ? std::optional<uint32_t>(primary_of(*e)) : std::nullopt);
  }
  const auto primaries = TRY(assign_primaries(candidates));

  std::map<char32_t, Element> elements;
  std::map<std::u32string, Element> letters;  // every alphabet letter's element
  // std::map::emplace keeps the first value for a key, so a code point's first placement wins.
  // Later alphabet duplicates, and the precomposed, equivalents and derived entries below, never
  // replace an alphabet letter.
  auto place = [&](const std::u32string& letter, Element e) {
    letters.emplace(letter, e);
    if (letter.size() == 1) {
      elements.emplace(letter[0], e);
      return;
    }
    // The default mask matches DigraphDeclaration's default. When a pair is declared more than
    // once, the last declaration's mask is used.
    uint8_t mask = kCaseLl | kCaseUl | kCaseUU;
    for (const DigraphDeclaration& d : t.digraphs)
      if (d.first == letter[0] && d.second == letter[1]) mask = d.case_mask;
    out.digraphs.push_back({fold.fold(letter[0]), fold.fold(letter[1]), e, mask});
  };
  for (size_t i = 0; i < t.alphabet.size(); ++i) {
    const auto& bucket = t.alphabet[i];
    const BucketPrimary& bp = primaries[i];
    // An anchored bucket keeps its first letter's whole base element. Otherwise the head takes the
    // assigned primary, the common secondary and the letter's own tertiary.
    const Element head =
        bp.anchor ? *single_base_element(base, bucket.front())
                  : make_element(bp.primary, kCommonSecondary, own_tertiary(base, bucket.front()));
    place(bucket.front(), head);
    if (bucket.size() < 2) continue;
    const uint16_t s = secondary_of(head);
    const unsigned hi = s >> 8;
    // Tie members need a head secondary of the form hi << 8 with hi in 1..254, and at most 127
    // members, so that hi + 1 and 2 * k each fit in a byte.
    if ((s & 0xFF) != 0 || hi < 1 || hi > 254 || bucket.size() > 127) {
      TailoringError e;
      e.kind = TailoringErrorKind::SecondaryGapExhausted;
      e.anchor = s;
      return std::unexpected(e);
    }
    for (size_t k = 2; k <= bucket.size(); ++k) {
      // Example: head secondary 0x0500 gives members 2 and 3 the secondaries 0x0604 and 0x0606,
      // above the head's, with the head's primary.
      const auto secondary = static_cast<uint16_t>(((hi + 1) << 8) | (2 * k));
      place(bucket[k - 1],
            make_element(primary_of(head), secondary, own_tertiary(base, bucket[k - 1])));
    }
  }

  for (const auto& [target, members] : t.precomposed) {
    auto it = letters.find(target);
    if (it == letters.end())
      return fail("precomposed target " + encode(target) + " is not in the alphabet");
    for (const std::u32string& m : members) {
      if (m.size() != 1) continue;  // only single characters can be mapped
      // The tertiary is chosen by the member's case: 0x87 when it counts as upper, 0x07 when
      // lower, and 0x47 otherwise. The primary and secondary come from the target.
      const uint8_t tertiary = counts_as_upper(m[0]) ? 0x87 : counts_as_lower(m[0]) ? 0x07 : 0x47;
      elements.emplace(m[0], with_tertiary(it->second, tertiary));
    }
  }
  // Equivalents copy the key letter's element unchanged; members of more than one code point are
  // skipped.
  for (const auto& [key, members] : t.equivalents) {
    auto it = letters.find(key);
    if (key.size() != 1 || it == letters.end())
      return fail("equivalents key " + encode(key) + " is not a single-codepoint alphabet member");
    for (const std::u32string& m : members)
      if (m.size() == 1) elements.emplace(m[0], it->second);
  }
  // Example: a base letter with element (P, S, T) and a mark whose first base element has
  // secondary M give the key (P, M, T).
  for (const auto& [key, value] : t.derived) {
    const auto& [base_letter, mark] = value;
    auto it = letters.find(base_letter);
    if (base_letter.size() != 1 || it == letters.end())
      return fail("derived member " + encode(base_letter) +
                  " is not a single-codepoint alphabet member");
    auto m = mark_element(base, mark);
    if (!m) return fail("derived mark " + encode(mark) + " has no base secondary");
    elements.emplace(
        key, make_element(primary_of(it->second), secondary_of(*m), tertiary_of(it->second)));
  }
  // Decompositions are not checked against the alphabet. The key and base are stored folded,
  // together with the mark's base element.
  for (const auto& [key, value] : t.decompositions) {
    const auto& [base_letter, mark] = value;
    if (key.size() != 1 || base_letter.size() != 1)
      return fail("decomposition " + encode(key) + " is not one codepoint to [base, mark]");
    auto m = mark_element(base, mark);
    if (!m) return fail("decomposition mark " + encode(mark) + " has no base secondary");
    out.decompositions.push_back({fold.fold(key[0]), fold.fold(base_letter[0]), *m});
  }
  // Sorted by key for decomposition_of's binary search.
  std::sort(out.decompositions.begin(), out.decompositions.end(),
            [](const Decomposition& a, const Decomposition& b) { return a.key < b.key; });

  // Map iteration runs in code-point order, which gives the sorted elements that find needs.
  out.elements.assign(elements.begin(), elements.end());
  // Permuting last puts every element and digraph into the same reordered space; decomposition
  // marks are not permuted.
  if (out.permutation) {
    for (auto& [cp, e] : out.elements) e = permute(e, *out.permutation);
    for (Digraph& d : out.digraphs) d.element = permute(d.element, *out.permutation);
  }
  for (const Digraph& d : out.digraphs) out.digraph_starts.push_back(d.first);
  // A decomposition key whose folded base begins a digraph is added too, so begins_digraph also
  // answers true for a code point that decomposes to a digraph's first letter.
  for (const Decomposition& d : out.decompositions)
    for (const Digraph& g : out.digraphs)
      if (g.first == d.base) out.digraph_starts.push_back(d.key);
  // Sorted and deduplicated for begins_digraph's binary search.
  std::sort(out.digraph_starts.begin(), out.digraph_starts.end());
  out.digraph_starts.erase(std::unique(out.digraph_starts.begin(), out.digraph_starts.end()),
                           out.digraph_starts.end());
  // Built last, once elements are final.
  out.build_index();
  return out;
}

}  // namespace kelmo
