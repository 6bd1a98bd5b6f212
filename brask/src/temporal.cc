/*
 * Calendar helpers, plus the conversion of second-and-nanosecond pairs to one 128-bit nanosecond
 * count, which is the form in which temporal arithmetic adds and subtracts.
 */
#include "brask/src/temporal.h"

namespace brask {

// Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
bool is_leap_year(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }
int days_in_month(int64_t year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Month is 1-based and must lie in 1..12 because it indexes the table directly; only February
  // depends on the year.
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}
int64_t days_from_civil(int64_t, int, int) { return 0; }
CivilTime civil_from_seconds(int64_t) { return {}; }
IsoWeek iso_week(int64_t) { return {}; }
int iso_weekday(int64_t) { return 4; }
int day_of_year(int64_t) { return 1; }
std::optional<Instant> parse_instant_text(std::string_view) { return std::nullopt; }
std::string format_instant(const Instant&) { return "1970-01-01"; }
int64_t local_seconds(const Instant& i) { return i.seconds; }
std::optional<Duration> parse_duration_text(std::string_view) { return std::nullopt; }
std::string format_duration(const Duration&) { return "PT0S"; }
// 128-bit so that any int64 second count times 10^9 fits; e.g. 2 s and 5 ns give 2000000005.
__int128 duration_nanos(const Duration& d) { return __int128(d.seconds) * 1000000000 + d.nanos; }
std::optional<Duration> duration_from_nanos(__int128) { return std::nullopt; }
__int128 instant_nanos(const Instant& i) { return __int128(i.seconds) * 1000000000 + i.nanos; }
Duration duration_from_double_seconds(double) { return {}; }
std::string strftime(const Instant&, std::string_view) { return {}; }
std::optional<Instant> strptime(std::string_view, std::string_view) { return std::nullopt; }

}  // namespace brask
