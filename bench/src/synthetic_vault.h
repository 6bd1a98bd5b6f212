#pragma once
// Deterministic synthetic vaults for the benchmarks: jots in several profiles with parsed
// indexes (tags, nested categories, references, todos with due dates, bookmarks, URLs), files
// in spaces with nested directories, attachments with extracted text, and a history of many
// states in which some jots are edited again. The same seed and size give the same vault.

#include <cstdint>
#include <expected>
#include <string>

namespace bench {

struct SyntheticSpec {
  std::uint64_t jots = 1000;
  std::uint64_t seed = 1;
  std::uint64_t facts_per_state = 64;  // a state closes after this many facts
};

struct SyntheticStats {
  std::uint64_t states = 0;
  std::uint64_t facts = 0;
  std::uint64_t blobs = 0;  // content blobs (jot texts, file texts, extractions)
};

// Writes the vault into `<directory>/vault` and a config.toml naming it into `directory`.
// The error is a message naming the failed write.
[[nodiscard]] std::expected<SyntheticStats, std::string> write_synthetic_vault(
    const std::string& directory, const SyntheticSpec& spec);

}  // namespace bench
