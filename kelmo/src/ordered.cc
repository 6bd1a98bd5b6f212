/*
 * Parses the text form of a tailoring and compiles it against the base table. Each line that is
 * not blank and not a comment is one bucket of code points, with white space ignored; "#!" lines
 * set the locale, aliases, tier or reorder groups. Compiling takes a candidate primary for each
 * bucket from its base mappings and lets assign_primaries place every bucket. It then builds one
 * element per member, applies any reorder permutation, sorts the code point and element pairs and
 * indexes them.
 */
#include "kelmo/src/ordered.h"

#include <algorithm>
#include <unordered_map>

#include "base/src/error.h"
#include "base/src/utf8.h"
#include "kelmo/src/anchors.h"
#include "kelmo/src/reorder.h"
#include "kelmo/src/unicode_props.h"

namespace kelmo {
namespace {

std::vector<char32_t> decode(std::string_view text) {
  std::vector<char32_t> out;
  for (size_t pos = 0; pos < text.size();) out.push_back(base::decode_utf8(text, pos));
  return out;
}

std::u32string_view trim(std::u32string_view s) {
  while (!s.empty() && is_white_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_white_space(s.back())) s.remove_suffix(1);
  return s;
}

std::string encode(std::u32string_view s) {
  std::string out;
  for (char32_t c : s) base::append_utf8(out, c);
  return out;
}

// The words of a directive line after "#!", split at white space.
std::vector<std::string> words(std::u32string_view s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && is_white_space(s[i])) ++i;
    size_t j = i;
    while (j < s.size() && !is_white_space(s[j])) ++j;
    if (j > i) out.push_back(encode(s.substr(i, j - i)));
    i = j;
  }
  return out;
}

std::expected<void, TailoringError> apply_directive(TextTailoring& t, std::u32string_view body,
                                                    size_t line) {
  std::vector<std::string> w = words(body);
  // An empty directive body gives an empty name, which is reported below as an unknown directive.
  const std::string name = w.empty() ? std::string() : w.front();
  const std::vector<std::string> values(w.size() > 1 ? w.begin() + 1 : w.end(), w.end());
  auto unknown = [&](std::string n) {
    TailoringError e;
    e.kind = TailoringErrorKind::UnknownDirective;
    e.line = line;
    e.name = std::move(n);
    return std::unexpected(e);
  };
  if (name == "locale") {
    // Each locale line replaces the earlier one, while aliases and reorder values add up across
    // lines.
    t.locale = values.empty() ? std::string() : values.front();
  } else if (name == "aliases") {
    t.aliases.insert(t.aliases.end(), values.begin(), values.end());
  } else if (name == "tier") {
    const std::string value = values.empty() ? std::string() : values.front();
    auto tier = tier_from_word(value);
    // tier takes exactly one word that tier_from_word accepts; "#! tier X Y" fails with the name
    // "tier X", even when X is valid.
    if (!tier || values.size() > 1) return unknown("tier " + value);
    t.tier = tier;
  } else if (name == "reorder") {
    t.reorder.insert(t.reorder.end(), values.begin(), values.end());
  } else if (name != "cldr" && name != "gen") {
    return unknown(name);
  }
  return {};
}

// The candidate primary of a bucket: every member maps to elements whose tail is ignorable at
// level 1, the members share the first element's primary, and one member maps to exactly one
// element.
std::optional<uint32_t> candidate(const BaseTable& base, const std::vector<char32_t>& bucket) {
  std::optional<uint32_t> primary, single;
  for (char32_t cp : bucket) {
    auto run = base.lookup(cp);
    if (!run || run->size() == 0) return std::nullopt;
    for (uint32_t i = 1; i < run->size(); ++i)
      if (primary_of((*run)[i]) != 0) return std::nullopt;
    const uint32_t p = primary_of((*run)[0]);
    if (p == 0 || (primary && *primary != p)) return std::nullopt;
    primary = p;
    // A bucket has a candidate only if some member maps to exactly one element. Members mapping to
    // [P] and to [P, element with zero primary] give P; if every member maps to two such elements,
    // there is no candidate.
    if (run->size() == 1 && !single) single = p;
  }
  return single;
}

}  // namespace

std::expected<TextTailoring, TailoringError> parse_text_tailoring(std::string_view text) {
  TextTailoring t;
  std::unordered_map<char32_t, size_t> first_line;
  size_t line_no = 0, start = 0;
  // Using <= also visits the empty piece after a final newline, and the piece of an empty text.
  // line_no counts blank lines too, so error line numbers match the file.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    ++line_no;
    const std::vector<char32_t> decoded = decode(text.substr(start, end - start));
    const std::u32string_view line = trim(std::u32string_view(decoded.data(), decoded.size()));
    start = end + 1;
    if (line.empty()) continue;
    // The "#!" test comes before the "#" comment test; both look at the trimmed line.
    if (line.size() >= 2 && line[0] == U'#' && line[1] == U'!') {
      TRY_VOID(apply_directive(t, line.substr(2), line_no));
      continue;
    }
    if (line[0] == U'#') continue;
    std::vector<char32_t> bucket;
    for (char32_t cp : line) {
      if (is_white_space(cp)) continue;
      // A code point repeated anywhere, within one line or across lines, fails and reports both
      // line numbers.
      auto [it, fresh] = first_line.emplace(cp, line_no);
      if (!fresh) {
        TailoringError e;
        e.kind = TailoringErrorKind::Duplicate;
        e.line = line_no;
        e.entry = cp;
        e.first = it->second;
        return std::unexpected(e);
      }
      bucket.push_back(cp);
    }
    t.buckets.push_back(std::move(bucket));
  }
  return t;
}

std::expected<CompiledTailoring, TailoringError> compile_ordered(
    const BaseTable& base, const std::vector<std::vector<char32_t>>& buckets,
    const std::vector<std::string>& reorder) {
  CompiledTailoring out;
  if (!reorder.empty()) {
    out.permutation = TRY(build_permutation(base, reorder));
  }
  std::vector<std::optional<uint32_t>> candidates;
  candidates.reserve(buckets.size());
  for (const auto& bucket : buckets) candidates.push_back(candidate(base, bucket));
  const auto primaries = TRY(assign_primaries(candidates));

  for (size_t i = 0; i < buckets.size(); ++i) {
    const BucketPrimary& bp = primaries[i];
    for (size_t m = 0; m < buckets[i].size(); ++m) {
      const char32_t cp = buckets[i][m];
      auto run = base.lookup(cp);
      Element e;
      // An anchored bucket keeps each member's first base element and dereferences the run, so the
      // base must map every member of such a bucket.
      if (bp.anchor) {
        e = (*run)[0];
      } else {
        // A member of an unanchored bucket gets the bucket's primary and the common secondary. The
        // first member of a bucket of two or more gets 0x85, the common tertiary with case bits 2,
        // and the others get the common tertiary. A non-zero base tertiary overrides both.
        uint8_t tertiary = m == 0 && buckets[i].size() > 1 ? 0x85 : kCommonTertiary;
        if (run && run->size() > 0 && tertiary_of((*run)[0]) != 0)
          tertiary = tertiary_of((*run)[0]);
        e = make_element(bp.primary, kCommonSecondary, tertiary);
      }
      out.elements.emplace_back(cp, e);
    }
  }
  if (out.permutation)
    for (auto& [cp, e] : out.elements) e = permute(e, *out.permutation);
  // The pairs sort by code point, with ties broken by element, before build_index runs.
  std::sort(out.elements.begin(), out.elements.end());
  out.build_index();
  return out;
}

}  // namespace kelmo
