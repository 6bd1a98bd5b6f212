/*
 * Takes the vault's writer lock by polling a non-blocking flock, so that the deadline and the
 * caller's callback can be checked between tries.
 */
#include "ingest/src/vault_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace ingest {

std::expected<VaultLock, IngestError> VaultLock::acquire(
    const std::string& root, std::chrono::milliseconds wait,
    const std::function<bool()>& still_waiting) {
  const std::string path = root + "/cella/pinax-locks/head";
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    return std::unexpected(cannot_open_lock(path, errno));
  }
  // Wrapping fd before the loop closes it on every error return below.
  VaultLock lock(fd);
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return lock;
    if (errno == EINTR) continue;
    // EWOULDBLOCK means another holder has the lock; any other errno is a failure.
    if (errno != EWOULDBLOCK) {
      return std::unexpected(cannot_lock(path, errno));
    }
    // Checked only after a failed try, so a zero wait still makes one attempt.
    if (std::chrono::steady_clock::now() >= deadline || (still_waiting && !still_waiting())) {
      return std::unexpected(vault_locked());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

VaultLock& VaultLock::operator=(VaultLock&& other) noexcept {
  if (this != &other) {
    // Closing this object's descriptor first releases any lock it held before it takes over the
    // other's.
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

VaultLock::~VaultLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the descriptor releases the lock
}

}  // namespace ingest
