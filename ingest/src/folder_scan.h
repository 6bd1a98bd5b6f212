#pragma once
// Listing the files of a folder to import: every regular file below it, hidden entries
// (names starting with '.') skipped, symbolic links followed, each directory entered once (so a
// link loop ends). Walked with an explicit stack: the folder's depth never reaches the C stack.

#include <cstdint>
#include <string>
#include <vector>

namespace ingest {

struct ScannedFile {
  std::string path;      // relative to the folder, '/'-separated
  std::string absolute;  // for opening
  std::uint64_t size = 0;
};

struct ScanProblem {
  std::string path;
  std::string text;
};

struct FolderScan {
  std::vector<ScannedFile> files;  // ascending by path
  std::vector<ScanProblem> problems;
  // Directories (relative paths) that could not be listed: what was imported from them before
  // stays as it is.
  std::vector<std::string> unreadable_dirs;
};

// Lists the folder at `root` (an absolute path of a directory).
[[nodiscard]] FolderScan scan_folder(const std::string& root);

}  // namespace ingest
