#pragma once
// The benchmark process's own memory, read from /proc: its resident size, and its peak since
// the last reset, so that one step's peak growth can be measured on its own.

#include <cstdlib>
#include <fstream>
#include <string>

namespace bench {

// A "VmRSS:" or "VmHWM:" line of /proc/self/status, in bytes; 0 when it cannot be read.
inline long long status_bytes(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) return std::atoll(line.c_str() + key.size()) * 1024;
  }
  return 0;
}

// Resets the peak ("VmHWM:") to the current resident size; false when the kernel refuses.
inline bool reset_peak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

}  // namespace bench
