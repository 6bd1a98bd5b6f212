// kiv-bench-build VAULT REPEATS: the two halves of making the arbor of a vault whose index is
// current, timed separately: load_vault (reading and decoding the facts) and build_arbor.
// Repeated REPEATS times in this process; prints one JSON object with the best of each and the
// arbor's node count.

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "bench/src/arbor_fixture.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: kiv-bench-build VAULT REPEATS\n");
    return 2;
  }
  const int repeats = std::max(1, std::atoi(argv[2]));
  double load_best = 1e300, build_best = 1e300;
  size_t nodes = 0;
  for (int r = 0; r < repeats; ++r) {
    auto fixture = bench::build_fixture(argv[1]);
    if (!fixture) {
      std::fprintf(stderr, "kiv-bench-build: %s\n", fixture.error().c_str());
      return 1;
    }
    load_best = std::min(load_best, fixture->load_seconds);
    build_best = std::min(build_best, fixture->build_seconds);
    nodes = fixture->arbor->size();
  }
  std::printf("{\"nodes\": %zu, \"load_seconds\": %.6f, \"build_seconds\": %.6f}\n", nodes,
              load_best, build_best);
  return 0;
}
