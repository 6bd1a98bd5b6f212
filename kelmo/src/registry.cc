/*
 * Parses the embedded registry text into rows once, checks that they are sorted by tag, and
 * resolves a locale tag by trying the whole tag and then ever shorter hyphen-cut prefixes. The
 * matched row's target picks the result kind. An empty target means the root order, and "!" means
 * unsupported. Any other value must name an embedded file, and the file's extension sets its form.
 */
#include "kelmo/src/registry.h"

#include <algorithm>

#include "base/src/fault.h"
#include "kelmo/src/embedded.h"

namespace kelmo {
namespace {

// Folds only ASCII A-Z, so every other byte, including each byte of a multi-byte UTF-8 sequence,
// must match exactly.
bool iequals(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

RegistryHit resolve(const RegistryRow& row) {
  RegistryHit hit;
  hit.tag = row.tag;
  if (row.target.empty()) {
    hit.kind = RegistryHit::Kind::Root;
    return hit;
  }
  if (row.target == "!") {
    hit.kind = RegistryHit::Kind::Unsupported;
    return hit;
  }
  for (const EmbeddedFile& f : embedded_files()) {
    if (f.name != row.target) continue;
    hit.kind = RegistryHit::Kind::File;
    // Only a ".json" suffix selects the JSON form: "de.json" is Json, and any other name is Text.
    const bool json = f.name.size() >= 5 && f.name.substr(f.name.size() - 5) == ".json";
    hit.file = {f.name, f.contents, json ? TailoringForm::Json : TailoringForm::Text};
    return hit;
  }
  base::fault("registry names an unembedded file");
}

}  // namespace

const std::vector<RegistryRow>& registry_rows() {
  static const std::vector<RegistryRow> rows = [] {
    std::vector<RegistryRow> out;
    std::string_view text = embedded_registry_tsv();
    // Each line is "tag<TAB>target". A final line without a newline is still read, and blank lines
    // are skipped. Only the first tab splits the line, so a line ending right after its tab keeps
    // an empty target, meaning the root order.
    while (!text.empty()) {
      size_t end = text.find('\n');
      std::string_view line = text.substr(0, end);
      text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
      if (line.empty()) continue;
      const size_t tab = line.find('\t');
      if (tab == std::string_view::npos) base::fault("embedded registry is corrupt");
      out.push_back({line.substr(0, tab), line.substr(tab + 1)});
    }
    // lookup_locale's binary search depends on this order, compared bytewise exactly as its own
    // comparator does.
    if (!std::is_sorted(out.begin(), out.end(),
                        [](const RegistryRow& a, const RegistryRow& b) { return a.tag < b.tag; }))
      base::fault("embedded registry is not sorted");
    return out;
  }();
  return rows;
}

RegistryHit lookup_locale(std::string_view tag) {
  const std::vector<RegistryRow>& rows = registry_rows();
  size_t longest = 0;
  for (const RegistryRow& row : rows) longest = std::max(longest, row.tag.size());
  for (;;) {
    // A tag longer than every row cannot match: shorten it without scanning the rows.
    if (tag.size() > longest) {
      const size_t hyphen = tag.rfind('-');
      if (hyphen == std::string_view::npos) return {};
      tag = tag.substr(0, hyphen);
      continue;
    }
    auto it = std::lower_bound(rows.begin(), rows.end(), tag,
                               [](const RegistryRow& r, std::string_view t) { return r.tag < t; });
    if (it != rows.end() && it->tag == tag) return resolve(*it);
    // The rows are sorted case-sensitively, so the case-insensitive fallback has to scan them
    // linearly; "RU" finds a row "ru" here.
    for (const RegistryRow& row : rows)
      if (iequals(row.tag, tag)) return resolve(row);
    // Drops the last hyphenated part and tries again. When no hyphen is left, the result is the
    // default hit of kind Unknown.
    const size_t hyphen = tag.rfind('-');
    if (hyphen == std::string_view::npos) return {};
    tag = tag.substr(0, hyphen);
  }
}

}  // namespace kelmo
