#include "base/src/stack.h"

#include <pthread.h>

namespace base {

namespace {

// The floor of this thread's stack: the low end of its mapping plus the guard area the thread
// library keeps there, which faults when touched.
std::uintptr_t measure_floor() noexcept {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
  void* low = nullptr;
  std::size_t size = 0;
  std::size_t guard = 0;
  const bool known = pthread_attr_getstack(&attr, &low, &size) == 0 && low != nullptr;
  (void)pthread_attr_getguardsize(&attr, &guard);
  pthread_attr_destroy(&attr);
  if (!known) return 0;
  return reinterpret_cast<std::uintptr_t>(low) + guard;
}

}  // namespace

std::uintptr_t stack_floor() noexcept {
  thread_local const std::uintptr_t floor = measure_floor();
  return floor;
}

}  // namespace base
