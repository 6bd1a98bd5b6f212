#include "base/src/io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>

#include "base/src/utf8.h"

namespace base {

bool IoError::is_not_found() const { return code == ENOENT; }

IoError IoError::from_errno(int code) {
  return IoError{code,
                 std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")"};
}

namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::expected<std::string, IoError> read_file(const std::string& path) {
  return read_file_prefix(path, std::numeric_limits<std::size_t>::max());
}

std::expected<std::string, IoError> read_file_prefix(const std::string& path, std::size_t limit) {
  // Opening a FIFO for reading waits for a writer, forever if none comes: the open does not
  // wait, and the reads do, so a FIFO without a writer reads as empty and one with a writer
  // (a shell's process substitution) is read to its end.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return std::unexpected(IoError::from_errno(errno));
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return std::unexpected(IoError::from_errno(errno));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(IoError::from_errno(errno));
  if (S_ISDIR(st.st_mode)) return std::unexpected(IoError::from_errno(EISDIR));
  std::string out;
  if (S_ISREG(st.st_mode) && st.st_size > 0) {
    out.reserve(std::min(static_cast<std::size_t>(st.st_size), limit));
  }
  // The buffer is on the heap: a caller may run on a thread with a small stack.
  constexpr std::size_t kChunk = 65536;
  auto buf = std::make_unique_for_overwrite<char[]>(kChunk);
  while (out.size() < limit) {
    ssize_t n = ::read(fd.get(), buf.get(), std::min(kChunk, limit - out.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoError::from_errno(errno));
    }
    if (n == 0) break;
    out.append(buf.get(), static_cast<size_t>(n));
  }
  return out;
}

std::expected<std::string, IoError> read_text_file(const std::string& path) {
  auto bytes = read_file(path);
  if (!bytes) return bytes;
  if (!is_valid_utf8(*bytes))
    return std::unexpected(IoError{0, "stream did not contain valid UTF-8"});
  return bytes;
}

}  // namespace base
