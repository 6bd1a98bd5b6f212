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

#include <atomic>
#include <cstdint>

namespace base {

struct Interrupted {};

// Asked at a poll; true means the work must stop. Called on the polling thread only.
using InterruptCheck = bool (*)();

// How many polls go by between two checks, so that a poll costs a load and a store; tests may
// ask for every poll.
inline constexpr std::uint32_t kPollEvery = 64;

namespace interrupt_detail {
struct State {
  InterruptCheck check = nullptr;
  std::uint32_t every = kPollEvery;
};
// The installed check is per thread; the countdown to the next ask is shared by all threads,
// since a lost or doubled decrement only moves one ask a little.
State& state() noexcept;
inline std::atomic<std::uint32_t> countdown{kPollEvery};
// Restarts the countdown and, when this thread has a check, asks it.
void ask();
}  // namespace interrupt_detail

// Installs `check` for this thread until destroyed; scopes nest. The first poll asks at once.
class InterruptScope {
 public:
  explicit InterruptScope(InterruptCheck check, std::uint32_t every = kPollEvery) noexcept;
  ~InterruptScope();
  InterruptScope(const InterruptScope&) = delete;
  InterruptScope& operator=(const InterruptScope&) = delete;

 private:
  interrupt_detail::State saved_;
};

// Polls at a safe point: callers poll per unit of work (a fact, a state, a node, a comparison).
// Throws Interrupted when the scope's check says stop.
inline void poll_interrupt() {
  auto& c = interrupt_detail::countdown;
  const std::uint32_t n = c.load(std::memory_order_relaxed);
  if (n > 1) {
    c.store(n - 1, std::memory_order_relaxed);
    return;
  }
  interrupt_detail::ask();
}

}  // namespace base
