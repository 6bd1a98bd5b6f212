#pragma once
// Resolving the links of a note to files of its folder, as note users expect (see importer.h).

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace ingest {

struct Resolution {
  enum class Kind { File, Unresolved, NotAFileLink } kind = Kind::Unresolved;
  std::string path;  // File: the target's path inside the folder
};

class LinkResolver {
 public:
  // `paths`: every file of the folder, relative, '/'-separated.
  explicit LinkResolver(const std::vector<std::string>& paths);

  // A [[wiki link]]'s target (its part before '|'), from the note at `note_path`. Links to a
  // heading or block of the note itself are NotAFileLink.
  [[nodiscard]] Resolution resolve_wiki(std::string_view target, std::string_view note_path) const;
  // A Markdown link's address. URLs with a scheme and links to an anchor are NotAFileLink.
  [[nodiscard]] Resolution resolve_markdown(std::string_view href,
                                            std::string_view note_path) const;

 private:
  [[nodiscard]] Resolution by_name(std::string_view name) const;
  [[nodiscard]] std::optional<std::string> existing(const std::string& path) const;

  std::unordered_set<std::string> paths_;
  std::unordered_map<std::string, std::vector<const std::string*>> by_name_;
  std::unordered_map<std::string, std::vector<const std::string*>> by_folded_name_;
};

}  // namespace ingest
