#include "base/src/interrupt.h"

namespace base {
namespace interrupt_detail {

void ask() {
  State& s = state();
  s.countdown = kPollEvery;
  if (s.check()) throw Interrupted{};
}

}  // namespace interrupt_detail

InterruptScope::InterruptScope(InterruptCheck check) noexcept
    : saved_(interrupt_detail::state().check) {
  auto& s = interrupt_detail::state();
  s.check = check;
  s.countdown = 1;  // the first poll asks at once
}

InterruptScope::~InterruptScope() {
  auto& s = interrupt_detail::state();
  s.check = saved_;
  s.countdown = 1;
}

}  // namespace base
