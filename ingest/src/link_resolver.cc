/*
 * Resolves note links to files of the imported folder. The constructor stores every path in a set
 * and builds two name tables, one exact and one ASCII-lowercased, keyed by base name and, for
 * Markdown files, also by stem. Both resolve methods first try a path joined onto the note's
 * directory (or the folder root), accepting it as given or with ".md" appended. Failing that, they
 * fall back to `by_name`, which prefers exact-case matches and then picks the candidate with the
 * fewest folders. The tables hold pointers into `paths_`, so the set must not change after
 * construction.
 */
#include "ingest/src/link_resolver.h"

#include <algorithm>

namespace ingest {

namespace {

// Only A–Z are folded; bytes of non-ASCII characters are copied unchanged, so such names match
// only in the same case.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool is_markdown_name(std::string_view name) {
  std::string lower = ascii_lower(name);
  return lower.ends_with(".md") || lower.ends_with(".markdown");
}

// Called only on Markdown names, which always contain a dot; "Note.md" gives "Note".
std::string_view stem_of_markdown(std::string_view name) { return name.substr(0, name.rfind('.')); }

std::string_view base_name(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view dir_of(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

// Counts slashes, so "a/b/c.md" has depth 2 and "c.md" has depth 0.
std::size_t depth(std::string_view path) { return std::count(path.begin(), path.end(), '/'); }

// `rel` joined onto the folder-relative directory `dir`, with '.' and '..' resolved; none when it
// leaves the folder.
std::optional<std::string> join_normalized(std::string_view dir, std::string_view rel) {
  std::vector<std::string_view> parts;
  auto push_all = [&](std::string_view s) -> bool {
    std::size_t i = 0;
    // `<=` lets the part after the last slash be processed. Empty parts from "//", a trailing '/'
    // or an empty `dir` are dropped.
    while (i <= s.size()) {
      std::size_t j = s.find('/', i);
      if (j == std::string_view::npos) j = s.size();
      std::string_view part = s.substr(i, j - i);
      // A ".." above the folder root fails the whole join. For example, dir "a" with rel "../../x"
      // pops "a", then finds `parts` empty.
      if (part == "..") {
        if (parts.empty()) return false;
        parts.pop_back();
      } else if (!part.empty() && part != ".") {
        parts.push_back(part);
      }
      i = j + 1;
    }
    return true;
  };
  if (!push_all(dir) || !push_all(rel)) return std::nullopt;
  std::string out;
  for (std::string_view p : parts) {
    if (!out.empty()) out += '/';
    out += p;
  }
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Needs two bytes after '%'. An invalid or cut-off escape such as "%zz" or a trailing "%2" is
    // copied as is, while "My%20Note" becomes "My Note".
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = hex_value(s[i + 1]);
      int lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

bool has_scheme(std::string_view s) {
  // A leading "//" counts as a URL without a scheme. Otherwise the text before the first colon
  // must be a letter followed by letters, digits, '+', '.' or '-'.
  if (s.starts_with("//")) return true;
  std::size_t colon = s.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!alpha(s[0])) return false;
  for (std::size_t i = 1; i < colon; ++i) {
    char c = s[i];
    if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '.' && c != '-') return false;
  }
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The one candidate with the fewest folders; none when no candidate or a tie.
std::optional<std::string> fewest_folders(const std::vector<const std::string*>& candidates) {
  const std::string* best = nullptr;
  bool tie = false;
  for (const std::string* c : candidates) {
    // A shallower candidate clears any earlier tie. With "a/N.md" and "b/N.md" the result is a tie
    // and so none, but adding "N.md" makes it win.
    if (best == nullptr || depth(*c) < depth(*best)) {
      best = c;
      tie = false;
    } else if (depth(*c) == depth(*best) && *c != *best) {
      tie = true;
    }
  }
  if (best == nullptr || tie) return std::nullopt;
  return *best;
}

}  // namespace

LinkResolver::LinkResolver(const std::vector<std::string>& paths) {
  paths_.reserve(paths.size());
  for (const std::string& p : paths) paths_.insert(p);
  // The loop iterates the set rather than `paths`, so the stored pointers refer to set elements,
  // and duplicate inputs are indexed once.
  for (const std::string& p : paths_) {
    std::string_view name = base_name(p);
    auto add = [&](std::string_view key) {
      by_name_[std::string(key)].push_back(&p);
      by_folded_name_[ascii_lower(key)].push_back(&p);
    };
    add(name);
    // A stem key lets [[Note]] find Note.md.
    if (is_markdown_name(name)) add(stem_of_markdown(name));
  }
}

std::optional<std::string> LinkResolver::existing(const std::string& path) const {
  if (paths_.contains(path)) return path;
  if (paths_.contains(path + ".md")) return path + ".md";
  return std::nullopt;
}

Resolution LinkResolver::by_name(std::string_view name) const {
  // A name with folders matches a file whose path ends with it.
  std::string_view last = base_name(name);
  std::string suffix = std::string("/") + std::string(name);
  // The folded table is consulted only when the exact table yields no candidate. An ambiguous
  // exact match returns unresolved without trying the folded one.
  for (auto* table : {&by_name_, &by_folded_name_}) {
    std::string key = table == &by_name_ ? std::string(last) : ascii_lower(last);
    auto it = table->find(key);
    if (it == table->end()) continue;
    std::vector<const std::string*> candidates;
    for (const std::string* p : it->second) {
      if (name.find('/') == std::string_view::npos) {
        candidates.push_back(p);
        continue;
      }
      std::string full = table == &by_name_ ? "/" + *p : "/" + ascii_lower(*p);
      std::string want = table == &by_name_ ? suffix : ascii_lower(suffix);
      std::string_view stem = full;
      // When the link omits the extension, it is compared with the file's stem. For "b/Note"
      // against "a/b/Note.md", "/a/b/Note" ends with "/b/Note"; the leading '/' stops "xb/Note"
      // from matching.
      if (is_markdown_name(full) && !is_markdown_name(want)) stem = stem_of_markdown(full);
      if (stem.ends_with(want)) candidates.push_back(p);
    }
    if (candidates.empty()) continue;
    if (auto best = fewest_folders(candidates)) return {Resolution::Kind::File, *best};
    return {};  // ambiguous
  }
  return {};
}

Resolution LinkResolver::resolve_wiki(std::string_view target, std::string_view note_path) const {
  // Text after '#' names a heading or block, so "#Heading" alone leaves an empty name.
  std::string_view name = trim(target.substr(0, target.find('#')));
  if (name.empty()) return {Resolution::Kind::NotAFileLink, {}};
  if (name.starts_with("./") || name.starts_with("../")) {
    auto joined = join_normalized(dir_of(note_path), name);
    if (!joined) return {};
    if (auto found = existing(*joined)) return {Resolution::Kind::File, *found};
    return {};
  }
  // A bare name never matches directly, so it always goes through the name tables and their tie
  // rule.
  if (auto found = existing(std::string(name)); found && name.find('/') != std::string_view::npos) {
    return {Resolution::Kind::File, *found};
  }
  return by_name(name);
}

Resolution LinkResolver::resolve_markdown(std::string_view href, std::string_view note_path) const {
  href = trim(href);
  if (href.empty() || href.starts_with('#') || has_scheme(href)) {
    return {Resolution::Kind::NotAFileLink, {}};
  }
  // Removes the fragment and the query; when neither is present, the min of two npos keeps the
  // whole address.
  std::string_view plain = href.substr(0, std::min(href.find('#'), href.find('?')));
  std::string decoded = percent_decode(plain);
  if (decoded.empty()) return {Resolution::Kind::NotAFileLink, {}};
  auto joined = decoded.starts_with('/') ? join_normalized({}, decoded)
                                         : join_normalized(dir_of(note_path), decoded);
  if (joined) {
    if (auto found = existing(*joined)) return {Resolution::Kind::File, *found};
  }
  // A missed explicit relative path stays unresolved rather than being searched by name.
  if (decoded.starts_with("./") || decoded.starts_with("../")) return {};
  // The leading '/' is dropped so the suffix test in `by_name` can match "/" + name.
  return by_name(decoded.starts_with('/') ? std::string_view(decoded).substr(1)
                                          : std::string_view(decoded));
}

}  // namespace ingest
