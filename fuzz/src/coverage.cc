// Edge coverage for libFuzzer from GCC's -fsanitize-coverage=trace-pc.
//
// GCC calls __sanitizer_cov_trace_pc at the start of every basic block. Each call hashes the
// caller's address with the previous block's into one counter of a table that libFuzzer reads
// as inline 8-bit counters, so libFuzzer sees which edges an input took and how often.
// Comparisons (trace-cmp) go straight to libFuzzer's own hooks.

#include <cstddef>
#include <cstdint>

extern "C" void __sanitizer_cov_8bit_counters_init(uint8_t* start, uint8_t* stop);
extern "C" void __sanitizer_cov_pcs_init(const uintptr_t* pcs_beg, const uintptr_t* pcs_end);

namespace {

constexpr size_t kCounters = size_t{1} << 18;
alignas(64) uint8_t counters[kCounters];
// libFuzzer wants one (pc, flags) pair per counter; the "pc" is the counter's own index.
uintptr_t pc_table[2 * kCounters];
thread_local uintptr_t previous_block = 0;

struct Registration {
  Registration() {
    for (size_t i = 0; i < kCounters; ++i) pc_table[2 * i] = i + 1;
    __sanitizer_cov_8bit_counters_init(counters, counters + kCounters);
    __sanitizer_cov_pcs_init(pc_table, pc_table + 2 * kCounters);
  }
};
Registration registration;

}  // namespace

extern "C" __attribute__((no_sanitize_address, no_sanitize("undefined"))) void
__sanitizer_cov_trace_pc() {
  auto pc = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
  uintptr_t block = (pc * 0x9E3779B97F4A7C15ull) >> 46;
  uint8_t& c = counters[(block ^ previous_block) & (kCounters - 1)];
  c = static_cast<uint8_t>(c + 1);
  previous_block = block >> 1;
}

// GCC also reports floating-point comparisons; libFuzzer has no use for them.
extern "C" void __sanitizer_cov_trace_cmpf(float, float) {}
extern "C" void __sanitizer_cov_trace_cmpd(double, double) {}
