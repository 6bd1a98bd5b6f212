#include "base/src/stack.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstddef>

namespace base {
namespace {

// Recurses until the guard says stop (or far beyond any stack, which fails the test); returns
// the depth reached. Each level keeps a buffer alive across the call, so the recursion really
// uses stack and cannot become a loop.
[[gnu::noinline]] size_t descend(const StackGuard& guard, size_t depth) {
  volatile char frame[1024];
  frame[depth % sizeof frame] = 1;
  const size_t reached = guard.room() && depth < 100'000 ? descend(guard, depth + 1) : depth;
  asm volatile("" : : "r"(frame) : "memory");
  return reached;
}

struct Probe {
  size_t remaining_at_start = 0;
  size_t depth = 0;
};

void* probe(void* arg) {
  auto* p = static_cast<Probe*>(arg);
  StackGuard guard;
  p->remaining_at_start = guard.remaining();
  p->depth = descend(guard, 0);
  return nullptr;
}

Probe on_thread_with_stack(size_t bytes) {
  Probe p;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, bytes);
  pthread_t thread;
  EXPECT_EQ(pthread_create(&thread, &attr, probe, &p), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  return p;
}

TEST(StackGuard, MeasuresTheThreadItRunsOnAndStopsRecursionBeforeTheEnd) {
  const Probe small = on_thread_with_stack(256 * 1024);
  EXPECT_GT(small.remaining_at_start, StackGuard::kReserve);
  EXPECT_LT(small.remaining_at_start, 256u * 1024);
  EXPECT_GT(small.depth, 0u);
  const Probe large = on_thread_with_stack(4 * 1024 * 1024);
  EXPECT_GT(large.depth, small.depth * 10);
  EXPECT_LT(large.depth, 100'000u);
}

}  // namespace
}  // namespace base
