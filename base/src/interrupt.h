#pragma once
// Stopping long work when the host asks: a call that may be stopped installs a check for the
// duration of the call (InterruptScope), and long loops poll at safe points. A poll whose check
// says stop throws Interrupted; unwinding releases what the call built, as every resource has
// an owner. Work outside a scope never stops, so libraries and their tests are unaffected.
//
// A safe point is a place where unwinding leaves nothing half-done that outlives the call:
// SQLite transactions roll back, read transactions end, partly built values are dropped.
// Interrupted deliberately derives from nothing, so that no handler of std::exception takes it
// for a failure; only the module boundary catches it.

#include <cstdint>

namespace base {

struct Interrupted {};

// Asked at a poll; true means the work must stop. Called on the polling thread only.
using InterruptCheck = bool (*)();

namespace interrupt_detail {
struct State {
  InterruptCheck check = nullptr;
  std::uint32_t countdown = 0;
};
inline thread_local State tl_state;
inline State& state() noexcept { return tl_state; }
void ask();
}  // namespace interrupt_detail

// Installs `check` for this thread until destroyed; scopes nest.
class InterruptScope {
 public:
  explicit InterruptScope(InterruptCheck check) noexcept;
  ~InterruptScope();
  InterruptScope(const InterruptScope&) = delete;
  InterruptScope& operator=(const InterruptScope&) = delete;

 private:
  InterruptCheck saved_;
};

// Polls at a safe point. The check runs at most once per kEvery polls, so a poll costs a
// decrement; callers poll per unit of work (a fact, a state, a node, a comparison).
inline constexpr std::uint32_t kPollEvery = 64;
inline void poll_interrupt() {
  auto& s = interrupt_detail::state();
  if (s.check == nullptr || --s.countdown != 0) return;
  interrupt_detail::ask();
}

}  // namespace base
