#pragma once
// How much of the calling thread's stack is left. Recursion whose depth a query controls is
// bounded by a nesting limit, but a host may run a call on a thread with a small stack (a
// thread started with a 256 KiB stack size is common), where even the allowed nesting would not
// fit. Code that recurses keeps a StackGuard, taken when the work starts, and asks it at every
// level; it then fails cleanly with its own error instead of overflowing.

#include <cstddef>
#include <cstdint>

namespace base {

// The lowest usable address of the calling thread's stack (stacks grow down on every platform
// this builds for), or 0 when the system cannot tell. Measured once per thread.
std::uintptr_t stack_floor() noexcept;

// The address of the caller's frame, for comparing with a floor.
inline std::uintptr_t stack_position() noexcept {
  return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
}

class StackGuard {
 public:
  // Space that must remain below a level that asks, enough for the deepest work done between
  // two asks (one level of a parser or evaluator with the leaf calls it makes: a regular
  // expression match, a decoder, a collation).
  static constexpr std::size_t kReserve = 64 * 1024;

  StackGuard() noexcept : floor_(stack_floor()) {}

  // True while the caller has at least `reserve` bytes of stack below its frame.
  [[nodiscard]] bool room(std::size_t reserve = kReserve) const noexcept {
    if (floor_ == 0) return true;
    const std::uintptr_t here = stack_position();
    return here > floor_ && here - floor_ >= reserve;
  }

  // Bytes between the caller's frame and the floor; SIZE_MAX when unknown.
  [[nodiscard]] std::size_t remaining() const noexcept {
    if (floor_ == 0) return SIZE_MAX;
    const std::uintptr_t here = stack_position();
    return here > floor_ ? here - floor_ : 0;
  }

 private:
  std::uintptr_t floor_;
};

}  // namespace base
