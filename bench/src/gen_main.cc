// kiv-bench-gen DIR JOTS SEED: writes a synthetic vault into DIR/vault, a config.toml beside
// it, and DIR/complete.json last (its presence means the vault is complete and can be reused).

#include <charconv>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

#include "bench/src/synthetic_vault.h"

namespace {

// Accepts only a whole unsigned decimal number. from_chars must succeed and the parse must end at
// the end of the text, so "12x", an empty string, a sign, or a value above 2^64-1
// (result_out_of_range) all return false.
bool parse_u64(std::string_view text, std::uint64_t& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

int main(int argc, char** argv) {
  bench::SyntheticSpec spec;
  // JOTS and SEED are parsed straight into the spec, so its other fields keep their defaults; any
  // bad or missing argument exits with status 2.
  if (argc != 4 || !parse_u64(argv[2], spec.jots) || !parse_u64(argv[3], spec.seed)) {
    std::fprintf(stderr, "usage: kiv-bench-gen DIR JOTS SEED\n");
    return 2;
  }
  const std::string dir = argv[1];
  auto stats = bench::write_synthetic_vault(dir, spec);
  if (!stats) {
    std::fprintf(stderr, "kiv-bench-gen: %s\n", stats.error().c_str());
    return 1;
  }
  std::ofstream out(dir + "/complete.json");
  out << "{\"jots\": " << spec.jots << ", \"seed\": " << spec.seed
      << ", \"states\": " << stats->states << ", \"facts\": " << stats->facts
      << ", \"blobs\": " << stats->blobs << "}\n";
  // This catches a failed open as well as a failed write, because output to an unopened ofstream
  // sets failbit.
  if (!out.flush()) {
    std::fprintf(stderr, "kiv-bench-gen: cannot write %s/complete.json\n", dir.c_str());
    return 1;
  }
  std::printf(
      "%s: %llu jots, %llu states, %llu facts, %llu content blobs\n", dir.c_str(),
      static_cast<unsigned long long>(spec.jots), static_cast<unsigned long long>(stats->states),
      static_cast<unsigned long long>(stats->facts), static_cast<unsigned long long>(stats->blobs));
  return 0;
}
