#pragma once
// ISO-8601 instants as state references write them: a date, an optional time with an optional
// fraction, and an optional zone ("Z" or an offset).

#include <cstdint>
#include <expected>
#include <string_view>

#include "vault/src/errors.h"

namespace vault {

// Nanoseconds since the Unix epoch, UTC, clamped to the signed 64-bit range. Every failure is
// Malformed "not an ISO-8601 date or date-time: {}" with the whole text.
[[nodiscard]] std::expected<std::int64_t, VaultError> parse_instant(std::string_view text);

}  // namespace vault
