#pragma once
// Fresh entry ids: version-7 UUIDs from the clock's milliseconds and random bits, in the
// canonical lowercase text form.

#include <cstdint>
#include <string>

namespace ingest {

// A new version-7 UUID text for an entry created at `unix_ms`.
[[nodiscard]] std::string new_entry_id(std::int64_t unix_ms);

}  // namespace ingest
