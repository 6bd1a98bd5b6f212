// kiv-bench-frontier VAULT QUERY: one query with a wide frontier over the vault's arbor, in a
// process of its own so that its memory figure is its own. After the arbor is built, the
// process's peak RSS is reset to its current RSS (Linux: "5" written to /proc/self/clear_refs);
// the figure is the peak after the evaluation minus the RSS before it. Where the reset is not
// available the peak of the whole process stands in, and "peak_reset" says so.
//
// Prints one JSON object: the arbor's size, the result size, the evaluation time, the RSS
// before, the peak growth and the size of one result item (brask::Capsa).

#include <cstdio>
#include <string>

#include "bench/src/arbor_fixture.h"
#include "bench/src/floor.h"
#include "bench/src/process_memory.h"
#include "brask/src/eval/exec.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: kiv-bench-frontier VAULT QUERY\n");
    return 2;
  }
  auto fixture = bench::build_fixture(argv[1]);
  if (!fixture) {
    std::fprintf(stderr, "kiv-bench-frontier: %s\n", fixture.error().c_str());
    return 1;
  }
  const kiv::Arbor& arbor = *fixture->arbor;
  auto query = bench::parse_brask(arbor, argv[2]);
  if (!query) {
    std::fprintf(stderr, "kiv-bench-frontier: %s\n", query.error().c_str());
    return 1;
  }
  const bool peak_reset = bench::reset_peak() && bench::status_bytes("VmHWM:") <=
                                                     bench::status_bytes("VmRSS:") + (1 << 20);
  const long long before = bench::status_bytes("VmRSS:");
  const double start = bench::now_seconds();
  auto result = bench::eval_brask(arbor, *query);
  const double seconds = bench::now_seconds() - start;
  const long long peak = bench::status_bytes("VmHWM:");
  if (!result) {
    std::fprintf(stderr, "kiv-bench-frontier: %s\n", result.error().c_str());
    return 1;
  }
  std::printf(
      "{\"nodes\": %zu, \"result\": %lld, \"seconds\": %.6f, \"rss_before_bytes\": %lld, "
      "\"peak_growth_bytes\": %lld, \"peak_reset\": %s, \"item_bytes\": %zu}\n",
      arbor.size(), *result, seconds, before, peak - before, peak_reset ? "true" : "false",
      sizeof(brask::Capsa));
  return 0;
}
