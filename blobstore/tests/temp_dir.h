/*
 * Gives a test its own scratch directory that lives as long as the TempDir object, plus a helper
 * that writes a file anywhere beneath it and creates the missing parent directories first.
 */
#pragma once
// A fresh directory under the system's temporary directory, removed with everything in it.

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

namespace blobstore::testing {

class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    // Two random_device draws go into the name, so tests running at the same time are unlikely to
    // pick the same directory.
    path_ = std::filesystem::temp_directory_path() /
            ("kiv-test-" + std::to_string(rd()) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing, and a failed removal is ignored.
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& path, std::string_view content) {
  std::filesystem::create_directories(path.parent_path());
  // trunc replaces any earlier content, and binary mode writes the bytes of content unchanged.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

}  // namespace blobstore::testing
