#pragma once
// Operating-system I/O errors as values, and whole-file reads.

#include <cstddef>
#include <expected>
#include <string>

#include "base/src/error.h"

namespace base {

// An operating-system I/O failure: the errno it came from and its display text, which is the
// system's description followed by " (os error N)", e.g. "Is a directory (os error 21)".
// Failures that have no errno (invalid UTF-8 in a text read) carry code 0 and their own text.
struct IoError {
  int code = 0;
  std::string text;

  [[nodiscard]] const std::string& display() const { return text; }
  [[nodiscard]] bool is_not_found() const;
  [[nodiscard]] static IoError from_errno(int code);
};
static_assert(ErrorValue<IoError>);

// Reads a whole file. Directories and other unreadable objects fail with their errno. A FIFO
// is read until its writers close it; one that has no writer reads as empty, without waiting.
[[nodiscard]] std::expected<std::string, IoError> read_file(const std::string& path);

// Reads a file as read_file does, but at most its first `limit` bytes: what lies beyond is never
// read, so a file that never ends (a device, a FIFO) costs no more than `limit`. A caller that
// must tell a file of exactly `limit` bytes from a longer one asks for one byte more.
[[nodiscard]] std::expected<std::string, IoError> read_file_prefix(const std::string& path,
                                                                   std::size_t limit);

// Reads a whole file that must be UTF-8 text; ill-formed text fails with
// "stream did not contain valid UTF-8".
[[nodiscard]] std::expected<std::string, IoError> read_text_file(const std::string& path);

}  // namespace base
