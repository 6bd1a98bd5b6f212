#pragma once
// Reference figures ("floors") measured in the same process as kiv's own work: the least any
// implementation must do to produce the same result, written with SQLite and simdjson directly.

#include <cstdint>
#include <expected>
#include <string>

namespace bench {

struct FloorResult {
  std::uint64_t rows = 0;
  std::uint64_t bytes = 0;  // load floor: the text of the rows read (entry, kind, body)
  double seconds = 0;
};

// Rebuild floor: walks the state chain of the vault at `root` from its head, reads and verifies
// every state and fact blob (SHA-256 and BLAKE3), parses each fact and inserts its row into a
// fresh database at `db_path` with the same facts table, one transaction per state.
[[nodiscard]] std::expected<FloorResult, std::string> rebuild_floor(const std::string& root,
                                                                    const std::string& db_path);

// Load floor: selects every fact row of `index_db` (entry, kind, body, state) and parses each
// body with simdjson, touching every member once.
[[nodiscard]] std::expected<FloorResult, std::string> load_floor(const std::string& index_db);

// Seconds since an arbitrary fixed point, monotonic.
[[nodiscard]] double now_seconds();

}  // namespace bench
