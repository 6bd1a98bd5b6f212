#pragma once
// The one fault type of the project. A fault is a broken internal invariant, never an expected
// failure (those are returned as error values). The module boundary catches every fault and turns
// it into the host's dedicated BaseException-derived exception.

#include <stdexcept>
#include <string>

namespace base {

class Fault : public std::runtime_error {
 public:
  explicit Fault(const std::string& message) : std::runtime_error(message) {}
};

// Throws a Fault carrying `message`.
[[noreturn]] inline void fault(const std::string& message) { throw Fault(message); }

}  // namespace base
