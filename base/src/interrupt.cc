/*
 * Keeps the installed check in a thread-local State, which InterruptScope saves, replaces and
 * restores, so that nested scopes unwind to the outer check.
 */
#include "base/src/interrupt.h"

namespace base {
namespace interrupt_detail {

State& state() noexcept {
  static thread_local State s;
  return s;
}

void ask() {
  const State& s = state();
  countdown.store(s.every, std::memory_order_relaxed);
  if (s.check != nullptr && s.check()) throw Interrupted{};
}

}  // namespace interrupt_detail

InterruptScope::InterruptScope(InterruptCheck check, std::uint32_t every) noexcept
    : saved_(interrupt_detail::state()) {
  // An `every` of 0 is stored as 1, so every poll asks.
  interrupt_detail::state() = {check, every == 0 ? 1 : every};
  // A countdown of 1 makes the next poll ask at once.
  interrupt_detail::countdown.store(1, std::memory_order_relaxed);
}

InterruptScope::~InterruptScope() {
  interrupt_detail::state() = saved_;
  interrupt_detail::countdown.store(1, std::memory_order_relaxed);
}

}  // namespace base
