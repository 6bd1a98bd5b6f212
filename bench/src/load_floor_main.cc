// kiv-bench-load-floor INDEX_DB REPEATS: the floor of a warm load, selecting every fact row of
// the index and parsing its body, REPEATS times. Prints one JSON object with the best time.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/src/floor.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: kiv-bench-load-floor INDEX_DB REPEATS\n");
    return 2;
  }
  const int repeats = std::max(1, std::atoi(argv[2]));
  double best = 1e300;
  std::uint64_t rows = 0, bytes = 0;
  for (int r = 0; r < repeats; ++r) {
    auto floor = bench::load_floor(argv[1]);
    if (!floor) {
      std::fprintf(stderr, "kiv-bench-load-floor: %s\n", floor.error().c_str());
      return 1;
    }
    rows = floor->rows;
    bytes = floor->bytes;
    best = std::min(best, floor->seconds);
  }
  std::printf("{\"rows\": %llu, \"bytes\": %llu, \"floor_seconds\": %.6f}\n",
              static_cast<unsigned long long>(rows), static_cast<unsigned long long>(bytes), best);
  return 0;
}
