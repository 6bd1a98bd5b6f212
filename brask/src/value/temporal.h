#pragma once
// Temporal values: instants and durations, their text forms, calendar arithmetic over the
// proleptic Gregorian calendar (whole days of 86400 seconds, no leap seconds), and the
// strftime/strptime directive sets. Nothing here reports an error: a text that does not parse
// yields no value and the caller decides what that means.
//
// The operations on whole query values (coercion of texts, operator arithmetic and the
// temporal built-in functions) live in temporal_functions.h.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brask {

// A point in time. `seconds` always denotes the UTC instant; the zone fields only record how
// the instant was written and govern display and strftime. Equality and ordering look at
// seconds and nanos only.
struct Instant {
  int64_t seconds = 0;  // since 1970-01-01T00:00:00Z
  uint32_t nanos = 0;   // 0..999999999
  bool has_zone = false;
  int16_t offset = 0;  // written UTC offset in minutes; 0 without zone or for `Z`
};

// A signed length of time: seconds rounded toward minus infinity, plus 0..999999999 nanos
// (so minus 1.5 s is seconds -2, nanos 500000000).
struct Duration {
  int64_t seconds = 0;
  uint32_t nanos = 0;
};

// A civil date and time of day.
struct CivilTime {
  int64_t year = 1970;  // proleptic Gregorian; year 0 is 1 BC, negative years continue down
  int month = 1;        // 1..12
  int day = 1;          // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// An ISO 8601 week: the week-based year and the week number 1..53.
struct IsoWeek {
  int64_t year = 1970;
  int week = 1;
};

// ---- calendar -------------------------------------------------------------------------------

[[nodiscard]] bool is_leap_year(int64_t year);
[[nodiscard]] int days_in_month(int64_t year, int month);
// Days since 1970-01-01 of a civil date (month and day must be in range).
[[nodiscard]] int64_t days_from_civil(int64_t year, int month, int day);
// The civil date and time of `seconds` since the epoch (day = floor(seconds / 86400)).
[[nodiscard]] CivilTime civil_from_seconds(int64_t seconds);
[[nodiscard]] IsoWeek iso_week(int64_t seconds);
// ISO weekday of the day holding `seconds`: Monday 1 .. Sunday 7.
[[nodiscard]] int iso_weekday(int64_t seconds);
// Day of the year, 1..366.
[[nodiscard]] int day_of_year(int64_t seconds);

// ---- instants -------------------------------------------------------------------------------

// Reads `YYYY-MM-DD`, optionally followed by `T` or a blank and `HH:MM[:SS[.fraction]]`, and
// only after a time an optional zone (`Z`, `z`, `+HH`, `+HHMM`, `+HH:MM`, or with `-`).
[[nodiscard]] std::optional<Instant> parse_instant_text(std::string_view text);
// The text form: the bare date for a zone-less instant at midnight, else date `T` time, with
// the fraction trimmed of trailing zeros and the zone suffix when the instant has one.
[[nodiscard]] std::string format_instant(const Instant& instant);
// The seconds of the instant's wall time: shifted by the offset (saturating) when it has a
// zone, the UTC seconds otherwise.
[[nodiscard]] int64_t local_seconds(const Instant& instant);

// ---- durations ------------------------------------------------------------------------------

// Reads the ISO form (`-P1DT2H30M`, `PT1.5S`, `P1W`; no years or months) or the compact form
// of number-and-unit pairs (`1h30min`, `1.5h`, `250ms`). Components are summed exactly in
// nanoseconds; a total outside the Duration range yields no value.
[[nodiscard]] std::optional<Duration> parse_duration_text(std::string_view text);
// The ISO form: `PT0S`, `PT1M30S`, `P1DT2H`, `PT1.5S`, `-PT30M` (days are the largest unit).
[[nodiscard]] std::string format_duration(const Duration& duration);

// Exact nanosecond counts. A Duration always fits an __int128; the reverse conversion fails
// when the count is outside the Duration range.
[[nodiscard]] __int128 duration_nanos(const Duration& duration);
[[nodiscard]] std::optional<Duration> duration_from_nanos(__int128 nanos);
[[nodiscard]] __int128 instant_nanos(const Instant& instant);

// Splits a number of seconds given as a double into whole seconds (rounded down, saturating
// at the 64-bit limits, not-a-number giving 0) and nanos (the fraction times 10^9, clamped
// to 0..4294967295 before truncation, then carried into the seconds when it reaches 10^9).
[[nodiscard]] Duration duration_from_double_seconds(double seconds);

// ---- strftime / strptime --------------------------------------------------------------------

// Formats the instant's fields (local wall time when it has a zone, UTC otherwise). Unknown
// directives are copied with their `%`; a trailing lone `%` is copied.
[[nodiscard]] std::string strftime(const Instant& instant, std::string_view format);
// Matches `text` against `format`; any mismatch or out-of-range field yields no value.
[[nodiscard]] std::optional<Instant> strptime(std::string_view text, std::string_view format);

}  // namespace brask
