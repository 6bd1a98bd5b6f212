// kiv-bench-eval VAULT EXPR CALLS: the evaluation-only cost of a query: the arbor is built once,
// then the query is lexed, parsed, evaluated and its results displayed CALLS times, exactly as
// a call over a kept arbor does after its head check. Prints one JSON object with the best and
// median seconds per call and the number of results.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/src/arbor_fixture.h"
#include "bench/src/floor.h"
#include "kiv/src/driver.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: kiv-bench-eval VAULT EXPR CALLS\n");
    return 2;
  }
  const int calls = std::max(1, std::atoi(argv[3]));
  auto fixture = bench::build_fixture(argv[1]);
  if (!fixture) {
    std::fprintf(stderr, "kiv-bench-eval: %s\n", fixture.error().c_str());
    return 1;
  }
  const brask::Instant now{1'800'000'000, 0, false, 0};
  std::vector<double> times;
  size_t results = 0;
  for (int i = 0; i < calls; ++i) {
    const double start = bench::now_seconds();
    auto outcome = kiv::evaluate(*fixture->arbor, argv[2], now);
    times.push_back(bench::now_seconds() - start);
    if (!outcome) {
      std::fprintf(stderr, "kiv-bench-eval: %s\n", outcome.error().message.c_str());
      return 1;
    }
    results = outcome->nodes_shaped ? outcome->nodes.size() : outcome->values.size();
  }
  std::sort(times.begin(), times.end());
  std::printf(
      "{\"best_seconds\": %.9f, \"median_seconds\": %.9f, \"calls\": %d, \"results\": %zu}\n",
      times.front(), times[times.size() / 2], calls, results);
  return 0;
}
