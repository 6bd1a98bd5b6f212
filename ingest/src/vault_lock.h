#pragma once
// The writer's lock of a vault: an exclusive advisory lock (flock) on
// `cella/pinax-locks/head`, held by whoever may move the head pinax. Readers take no lock; two
// writers never interleave their states.

#include <chrono>
#include <expected>
#include <functional>
#include <string>

#include "ingest/src/errors.h"

namespace ingest {

class VaultLock {
 public:
  // Takes the lock of the vault at `root`, waiting up to `wait` while another writer holds it.
  // `still_waiting` is called about every 100 ms while waiting (the first call tells the caller
  // that it waits); returning false gives up at once.
  [[nodiscard]] static std::expected<VaultLock, IngestError> acquire(
      const std::string& root, std::chrono::milliseconds wait,
      const std::function<bool()>& still_waiting = {});

  VaultLock(VaultLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  VaultLock& operator=(VaultLock&& other) noexcept;
  VaultLock(const VaultLock&) = delete;
  VaultLock& operator=(const VaultLock&) = delete;
  ~VaultLock();

 private:
  explicit VaultLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace ingest
