/*
 * Walks the directory tree under a root with an explicit stack of relative paths, where the empty
 * path stands for the root itself. For each directory it reads all non-hidden names and closes the
 * directory before statting any of them, so only one directory handle is open at a time. stat
 * follows symbolic links, and a set of device/inode pairs stops any directory, the root included,
 * from being entered twice. A failure on one entry or directory becomes a problem record rather
 * than an error. Because the stack is last-in first-out, both result lists are sorted by path at
 * the end.
 */
#include "ingest/src/folder_scan.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

#include "base/src/interrupt.h"
#include "ingest/src/errors.h"

namespace ingest {

FolderScan scan_folder(const std::string& root) {
  FolderScan out;
  // The root's identity goes in first, so a link inside the tree that points back at the root is
  // reported as linked twice instead of being walked again.
  std::set<std::pair<dev_t, ino_t>> entered;
  struct stat st {};
  if (::stat(root.c_str(), &st) == 0) entered.insert({st.st_dev, st.st_ino});
  std::vector<std::string> pending = {""};  // relative directory paths
  while (!pending.empty()) {
    std::string rel = std::move(pending.back());
    pending.pop_back();
    const std::string dir_path = rel.empty() ? root : root + "/" + rel;
    DIR* dir = ::opendir(dir_path.c_str());
    if (dir == nullptr) {
      // Directory problems carry a trailing '/', and the root itself is reported as ".".
      out.problems.push_back({rel.empty() ? "." : rel + "/", cannot_list_folder(errno)});
      // The relative path is kept so that files imported from this directory earlier can be kept
      // rather than treated as removed.
      out.unreadable_dirs.push_back(rel);
      continue;
    }
    std::vector<std::string> names;
    // Names are gathered before any stat so the stream can be closed before the walk goes on, and
    // each child's path is built from the root, not from the open handle.
    while (dirent* e = ::readdir(dir)) {
      if (e->d_name[0] == '.') continue;  // hidden, and . and ..
      names.emplace_back(e->d_name);
    }
    ::closedir(dir);
    for (const std::string& name : names) {
      base::poll_interrupt();
      const std::string child_rel = rel.empty() ? name : rel + "/" + name;
      const std::string child_abs = root + "/" + child_rel;
      // stat follows links, so it fails on a dangling link. lstat then tells whether the entry
      // itself is a link: ENOENT on a link means it points to nothing, and ELOOP means a link
      // cycle.
      if (::stat(child_abs.c_str(), &st) != 0) {
        int code = errno;
        struct stat lst {};
        bool is_link = ::lstat(child_abs.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode);
        std::string why = code == ELOOP               ? kSymbolicLinkLoop
                          : is_link && code == ENOENT ? kSymbolicLinkToNothing
                                                      : cannot_read_file(code);
        out.problems.push_back({child_rel, skipped(why)});
        continue;
      }
      if (S_ISDIR(st.st_mode)) {
        // The insert fails for a device/inode pair that was already entered. For example, with two
        // links to the same folder, the second one met is skipped.
        if (!entered.insert({st.st_dev, st.st_ino}).second) {
          out.problems.push_back({child_rel + "/", skipped(kFolderLinkedTwice)});
          continue;
        }
        pending.push_back(child_rel);
      } else if (S_ISREG(st.st_mode)) {
        out.files.push_back({child_rel, child_abs, static_cast<std::uint64_t>(st.st_size)});
      } else {
        out.problems.push_back({child_rel, skipped(kNotARegularFile)});
      }
    }
  }
  // std::string comparison is byte-wise, so "B.md" sorts before "a.md".
  std::sort(out.files.begin(), out.files.end(),
            [](const ScannedFile& a, const ScannedFile& b) { return a.path < b.path; });
  std::sort(out.problems.begin(), out.problems.end(),
            [](const ScanProblem& a, const ScanProblem& b) { return a.path < b.path; });
  return out;
}

}  // namespace ingest
