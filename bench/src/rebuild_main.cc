// kiv-bench-rebuild VAULT FLOOR_DB REPEATS: index rebuild (opening a vault without index.db)
// against the floor of reading, verifying and inserting the same facts, alternating the two
// REPEATS times in this process. Prints one JSON object with the best time of each.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/src/floor.h"
#include "vault/src/vault.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: kiv-bench-rebuild VAULT FLOOR_DB REPEATS\n");
    return 2;
  }
  const std::string root = argv[1];
  const std::string floor_db = argv[2];
  const int repeats = std::max(1, std::atoi(argv[3]));
  double kiv_best = 1e300, floor_best = 1e300;
  std::uint64_t kiv_facts = 0, floor_rows = 0;
  for (int r = 0; r < repeats; ++r) {
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
      std::remove((root + "/index.db" + suffix).c_str());
    }
    const double start = bench::now_seconds();
    auto vault = vault::open_vault(root);
    const double took = bench::now_seconds() - start;
    if (!vault) {
      std::fprintf(stderr, "kiv-bench-rebuild: %s\n", vault.error().display().c_str());
      return 1;
    }
    if (!vault->sync_stats().rebuilt) {
      std::fprintf(stderr, "kiv-bench-rebuild: the index was not rebuilt\n");
      return 1;
    }
    kiv_facts = vault->sync_stats().facts_applied;
    kiv_best = std::min(kiv_best, took);
    auto floor = bench::rebuild_floor(root, floor_db);
    if (!floor) {
      std::fprintf(stderr, "kiv-bench-rebuild: floor: %s\n", floor.error().c_str());
      return 1;
    }
    floor_rows = floor->rows;
    floor_best = std::min(floor_best, floor->seconds);
  }
  std::remove(floor_db.c_str());
  std::printf(
      "{\"facts\": %llu, \"floor_rows\": %llu, \"kiv_seconds\": %.6f, \"floor_seconds\": %.6f}\n",
      static_cast<unsigned long long>(kiv_facts), static_cast<unsigned long long>(floor_rows),
      kiv_best, floor_best);
  return 0;
}
