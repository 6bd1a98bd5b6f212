#pragma once
// Importing a folder of notes into a space of a vault, and syncing it again later.
//
// Every regular file under the folder (hidden files and folders such as .obsidian/ and .git/
// skipped, symbolic links followed once) becomes a file of the space `space/<name>/<path>` with
// its content blob and MIME type; a Markdown note (.md, .markdown) also gets an obsidian/index
// fact (front-matter properties, tags, aliases, links, embeds, tasks) and, when it has tasks, a
// jot/index fact whose todos make them todo nodes of the arbor.
//
// Links are resolved as note users expect: a path relative to the note (Markdown links), else
// a name anywhere in the folder, `Name` matching Name.md or a file called Name; of several
// matches the one with the fewest folders wins, and a tie or no match leaves the link
// unresolved.
//
// A second import of the same folder is a sync: one state holding only what changed (new files,
// changed content or index, removed files unlinked, a file moved with its content unchanged
// keeping its entry), nothing at all when nothing changed. A file that cannot be read is
// reported and skipped; when it was imported before it keeps its last imported version.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ingest/src/errors.h"
#include "ingest/src/state_writer.h"

namespace ingest {

inline constexpr std::uint64_t kMaxImportFileSize = 64ull << 20;

struct ImportOptions {
  std::string folder;
  std::string space;  // empty: the folder's name
  std::int64_t created_at_ns = 0;
  std::uint64_t max_file_size = kMaxImportFileSize;
  WriteOptions write;
  // Called after each file with the number done and the total; returning false stops the
  // import before anything is committed.
  std::function<bool(std::size_t, std::size_t)> progress;
};

// A file that was skipped or imported only in part, and why.
struct ImportProblem {
  std::string path;  // relative to the folder
  std::string text;
};

struct ImportSummary {
  std::string space;
  std::size_t added = 0;
  std::size_t changed = 0;
  std::size_t removed = 0;
  std::size_t renamed = 0;
  std::size_t unchanged = 0;
  std::vector<ImportProblem> problems;
  std::optional<BlobHash> state;  // the new head; none when nothing changed
  bool stopped = false;           // the progress callback stopped the import
};

[[nodiscard]] std::expected<ImportSummary, IngestError> import_folder(const std::string& vault_root,
                                                                      const ImportOptions& options);

}  // namespace ingest
