#pragma once
// A note's YAML front matter: the block between a first line `---` and the next line `---` (or
// `...`), read with the YAML 1.2 core schema into a JSON object for the note's properties.
//
// Fact bodies hold integers only, so a floating-point scalar is kept as the text it was written
// as, and so is an integer beyond 64 bits. Anchors and aliases are expanded up to a size limit;
// nesting is limited to kMaxFrontMatterDepth levels; a later duplicate key is dropped.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ingest {

inline constexpr std::size_t kMaxFrontMatterDepth = 64;
inline constexpr std::size_t kMaxFrontMatterJson = 1 << 20;

struct FrontMatter {
  // Compact JSON text of the properties object ("{}" when there are none or they are broken).
  std::string properties_json = "{}";
  // From the members tags/tag and aliases/alias: each a list or a text of comma- (tags: also
  // blank-) separated items; a leading '#' of a tag is dropped.
  std::vector<std::string> tags;
  std::vector<std::string> aliases;
  // Why the front matter could not be read (the note is still imported); none when it was.
  std::optional<std::string> problem;
};

struct SplitNote {
  std::optional<std::string_view> yaml;  // the front matter's text, when the note has one
  std::string_view body;                 // the Markdown after it (the whole text without one)
  std::optional<std::string> problem;    // an unclosed front matter
};

// Splits a note's text into its front matter and its Markdown body.
[[nodiscard]] SplitNote split_front_matter(std::string_view text);

// Reads front-matter YAML. Never fails: a problem is reported in the result.
[[nodiscard]] FrontMatter read_front_matter(std::string_view yaml);

}  // namespace ingest
