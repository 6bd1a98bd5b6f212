// Calendar arithmetic, instant texts and duration texts.

#include "brask/src/value/temporal.h"

#include <cmath>
#include <limits>

#include "base/src/civil.h"
#include "brask/src/value/temporal_text.h"

namespace brask {

namespace {

constexpr int64_t kDaySeconds = 86400;
constexpr int64_t kNanosPerSecond = 1'000'000'000;

// C++ division truncates toward zero; this rounds toward minus infinity. floor_div(-1, 86400)
// gives q = 0, the remainder is nonzero and the signs differ, so the result is -1.
int64_t floor_div(int64_t a, int64_t b) {
  int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// The result takes the sign of b: floor_mod(-1, 86400) is -1 + 86400 = 86399.
int64_t floor_mod(int64_t a, int64_t b) {
  const int64_t r = a % b;
  return (r != 0 && ((r < 0) != (b < 0))) ? r + b : r;
}

struct Date {
  int64_t year;
  int month;
  int day;
};

// Days since 1970-01-01 to a proleptic Gregorian date, counted in 400-year eras.
Date civil_from_days(int64_t z) {
  // Shifts the count so that day 0 is 0000-03-01. The year then runs from March, and February with
  // its leap day comes last.
  z += 719468;
  // An era is 146097 days. For negative z, subtracting 146096 makes the truncating division floor.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;                                       // [0, 146096]
  // The corrections remove the leap days of every 4th, 100th and 400th year. For z = 0 the shifted
  // value is 719468, era 4, doe 135080 and yoe 369.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // [0, 399]
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);                // [0, 365]
  // A month index counted from March, with March as 0. The 153-days-per-5-months pattern fits
  // month lengths from March on: doy 306 gives mp 10, which is January.
  const int64_t mp = (5 * doy + 2) / 153;                                     // [0, 11]
  const int day = int(doy - (153 * mp + 2) / 5 + 1);
  const int month = int(mp < 10 ? mp + 3 : mp - 9);
  // January and February (mp 10 and 11) belong to the next civil year. For z = 0: 369 + 1600 + 1 =
  // 1970, month 1, day 1.
  return {yoe + era * 400 + (month <= 2), month, day};
}

// Floors, so second -1 falls on day -1 (1969-12-31), not on day 0.
int64_t day_number(int64_t seconds) { return floor_div(seconds, kDaySeconds); }

// Two ASCII digits at `pos` as a number, or -1.
int two_digits(std::string_view t, size_t pos) {
  // Also -1 when the text is too short, so the range checks of callers catch a missing field.
  if (pos + 2 > t.size() || !is_digit(t[pos]) || !is_digit(t[pos + 1])) return -1;
  return (t[pos] - '0') * 10 + (t[pos + 1] - '0');
}

}  // namespace

// ---- calendar -------------------------------------------------------------------------------

bool is_leap_year(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int64_t year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // A month out of range gives 0, so no day can pass a check against it.
  if (month < 1 || month > 12) return 0;
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

int64_t days_from_civil(int64_t year, int month, int day) {
  return base::days_from_civil<int64_t>(year, month, day);
}

CivilTime civil_from_seconds(int64_t seconds) {
  const int64_t days = day_number(seconds);
  // From the remainder, not from days * 86400, which overflows near the minimum.
  const int64_t rem = floor_mod(seconds, kDaySeconds);
  const Date date = civil_from_days(days);
  // rem is always in [0, 86399]: seconds -1 gives day -1 and rem 86399, which is 1969-12-31
  // 23:59:59.
  return {date.year, date.month, date.day, int(rem / 3600), int(rem / 60 % 60), int(rem % 60)};
}

// Day 0 was a Thursday: (0 + 3) mod 7 + 1 = 4, with Monday as 1. Day -4, a Sunday, gives 6 + 1 =
// 7.
int iso_weekday(int64_t seconds) { return int(floor_mod(day_number(seconds) + 3, 7)) + 1; }

int day_of_year(int64_t seconds) {
  const int64_t days = day_number(seconds);
  return int(days - days_from_civil(civil_from_days(days).year, 1, 1)) + 1;
}

IsoWeek iso_week(int64_t seconds) {
  // The week belongs to the year of its Thursday.
  const int64_t days = day_number(seconds);
  // Moves back to the Monday of the week, then three days on to its Thursday.
  const int64_t thursday = days - (iso_weekday(seconds) - 1) + 3;
  const int64_t year = civil_from_days(thursday).year;
  const int64_t ordinal = thursday - days_from_civil(year, 1, 1);
  // The ordinal is zero-based. 2021-01-01 is a Friday whose Thursday is 2020-12-31, ordinal 365,
  // so it falls in week 2020-53.
  return {year, int(ordinal / 7) + 1};
}

// ---- instants -------------------------------------------------------------------------------

std::optional<Instant> parse_instant_text(std::string_view t) {
  // At least YYYY-MM-DD is needed; the size test keeps every index up to 9 in range.
  if (t.size() <= 9 || t[4] != '-' || t[7] != '-') return std::nullopt;
  int64_t year = 0;
  // A signed year has three digits, because t[4] must be '-': "-050-03-01" gives year -50.
  if (t[0] == '+' || t[0] == '-') {
    if (!is_digit(t[1]) || !is_digit(t[2]) || !is_digit(t[3])) return std::nullopt;
    year = (t[1] - '0') * 100 + (t[2] - '0') * 10 + (t[3] - '0');
    if (t[0] == '-') year = -year;
  } else {
    for (int i = 0; i < 4; ++i) {
      if (!is_digit(t[i])) return std::nullopt;
      year = year * 10 + (t[i] - '0');
    }
  }
  const int month = two_digits(t, 5);
  const int day = two_digits(t, 8);
  // The day is checked against the real month length, leap years included, so 2023-02-29 is
  // refused.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return std::nullopt;
  Instant instant;
  const int64_t midnight = days_from_civil(year, month, day) * kDaySeconds;
  // A date alone is midnight with no zone.
  if (t.size() == 10) {
    instant.seconds = midnight;
    return instant;
  }
  if (t[10] != 'T' && t[10] != ' ') return std::nullopt;
  const int hour = two_digits(t, 11);
  const int minute = two_digits(t, 14);
  // The length test comes first, so t[13] is read only when it exists.
  if (t.size() < 16 || t[13] != ':' || hour < 0 || hour > 23 || minute < 0 || minute > 59) {
    return std::nullopt;
  }
  size_t pos = 16;
  int second = 0;
  if (pos < t.size() && t[pos] == ':') {
    second = two_digits(t, pos + 1);
    // A leap second 60 is accepted and simply counts 60 seconds, rolling into the next minute.
    if (second < 0 || second > 60) return std::nullopt;
    pos += 3;
    if (pos < t.size() && t[pos] == '.') {
      ++pos;
      const size_t first = pos;
      uint32_t nanos = 0;
      while (pos < t.size() && is_digit(t[pos])) {
        // Digits past the ninth are consumed but dropped, truncating rather than rounding.
        if (pos - first < 9) nanos = nanos * 10 + uint32_t(t[pos] - '0');
        ++pos;
      }
      if (pos == first) return std::nullopt;
      // Pads short fractions to nanoseconds: ".5" becomes 500000000.
      for (size_t n = pos - first; n < 9; ++n) nanos *= 10;
      instant.nanos = nanos;
    }
  }
  int offset = 0;
  if (pos < t.size()) {
    const char c = t[pos];
    if (c == 'Z' || c == 'z') {
      // Z must be the last character.
      if (pos + 1 != t.size()) return std::nullopt;
    } else if (c == '+' || c == '-') {
      const int hh = two_digits(t, pos + 1);
      if (hh < 0 || hh > 23) return std::nullopt;
      int mm = 0;
      // The characters after the sign and the hour: 0 means "+hh", 2 means "+hhmm", 3 with a colon
      // means "+hh:mm". The hour check above guarantees pos + 3 is within the text.
      const size_t rest = t.size() - (pos + 3);
      if (rest == 2) {
        mm = two_digits(t, pos + 3);
      } else if (rest == 3 && t[pos + 3] == ':') {
        mm = two_digits(t, pos + 4);
      } else if (rest != 0) {
        return std::nullopt;
      }
      if (mm < 0 || mm > 59) return std::nullopt;
      offset = hh * 60 + mm;
      if (c == '-') offset = -offset;
    } else {
      return std::nullopt;
    }
    // Z also sets has_zone, with offset 0, so format_instant writes it back as Z.
    instant.has_zone = true;
    instant.offset = int16_t(offset);
  }
  // Subtracting the offset turns wall time into UTC: "2020-01-01T01:00+01:00" gives that day's
  // midnight UTC.
  instant.seconds =
      midnight + int64_t(hour) * 3600 + int64_t(minute) * 60 + second - int64_t(offset) * 60;
  return instant;
}

int64_t local_seconds(const Instant& instant) {
  if (!instant.has_zone) return instant.seconds;
  int64_t out = 0;
  // Shifting into local time saturates at the int64 limits instead of wrapping.
  if (__builtin_add_overflow(instant.seconds, int64_t(instant.offset) * 60, &out)) {
    return instant.offset > 0 ? std::numeric_limits<int64_t>::max()
                              : std::numeric_limits<int64_t>::min();
  }
  return out;
}

std::string format_instant(const Instant& instant) {
  const CivilTime c = civil_from_seconds(local_seconds(instant));
  std::string out;
  append_padded(out, c.year, 4);
  out += '-';
  append_padded(out, c.month, 2);
  out += '-';
  append_padded(out, c.day, 2);
  // Only a zoneless midnight with no fraction prints as a bare date, so a date-only text reads
  // back unchanged.
  if (instant.has_zone || c.hour != 0 || c.minute != 0 || c.second != 0 || instant.nanos != 0) {
    out += 'T';
    append_padded(out, c.hour, 2);
    out += ':';
    append_padded(out, c.minute, 2);
    out += ':';
    append_padded(out, c.second, 2);
    append_fraction(out, instant.nanos);
    if (instant.has_zone) {
      if (instant.offset == 0) {
        out += 'Z';
      } else {
        // The offset is in minutes: -90 prints as "-01:30".
        const int a = std::abs(int(instant.offset));
        out += instant.offset < 0 ? '-' : '+';
        append_padded(out, a / 60, 2);
        out += ':';
        append_padded(out, a % 60, 2);
      }
    }
  }
  return out;
}

// ---- durations ------------------------------------------------------------------------------

__int128 duration_nanos(const Duration& d) {
  // 128 bits because int64 seconds times 1e9 overflows int64.
  return __int128(d.seconds) * kNanosPerSecond + d.nanos;
}

__int128 instant_nanos(const Instant& i) { return __int128(i.seconds) * kNanosPerSecond + i.nanos; }

std::optional<Duration> duration_from_nanos(__int128 nanos) {
  __int128 seconds = nanos / kNanosPerSecond;
  __int128 rem = nanos % kNanosPerSecond;
  // % truncates toward zero, so the remainder is moved into [0, 1e9): -1 ns becomes seconds -1
  // with nanos 999999999.
  if (rem < 0) {
    rem += kNanosPerSecond;
    seconds -= 1;
  }
  if (seconds < std::numeric_limits<int64_t>::min() ||
      seconds > std::numeric_limits<int64_t>::max()) {
    return std::nullopt;
  }
  return Duration{int64_t(seconds), uint32_t(rem)};
}

Duration duration_from_double_seconds(double x) {
  // NaN becomes the zero duration; infinities saturate below.
  if (std::isnan(x)) return {};
  const double whole = std::floor(x);
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  int64_t seconds = 0;
  if (whole >= kLimit) {
    seconds = std::numeric_limits<int64_t>::max();
  } else if (whole < -kLimit) {
    seconds = std::numeric_limits<int64_t>::min();
  } else {
    seconds = int64_t(whole);
  }
  double frac = (x - whole) * 1e9;
  if (!(frac >= 0)) frac = 0;  // also catches the NaN of inf - inf
  if (frac > 4294967295.0) frac = 4294967295.0;
  auto nanos = uint64_t(frac);
  if (nanos >= uint64_t(kNanosPerSecond)) {
    // A fraction that rounds up to a whole second carries into the seconds.
    if (seconds == std::numeric_limits<int64_t>::max()) {
      nanos = kNanosPerSecond - 1;
    } else {
      seconds += 1;
      nanos -= kNanosPerSecond;
    }
  }
  return {seconds, uint32_t(nanos)};
}

namespace {

// The largest magnitude a Duration can hold, in nanoseconds; bigger partial sums fail early.
constexpr __int128 kMaxDurationNanos =
    __int128(std::numeric_limits<int64_t>::max()) * kNanosPerSecond + (kNanosPerSecond - 1);

// One number of a duration text: digits with at most one `.`, at least one digit. Returns the
// number times `unit_nanos`, exact with the fraction truncated toward zero, or no value when it
// is out of every Duration's range.
struct DurationNumber {
  std::string_view integer;
  std::string_view fraction;
};

// Advances pos past the digits and an optional fraction. ".5" and "5." are both accepted; a lone
// "." is not.
std::optional<DurationNumber> read_duration_number(std::string_view t, size_t& pos) {
  const size_t begin = pos;
  while (pos < t.size() && is_digit(t[pos])) ++pos;
  DurationNumber n{t.substr(begin, pos - begin), {}};
  if (pos < t.size() && t[pos] == '.') {
    const size_t f = ++pos;
    while (pos < t.size() && is_digit(t[pos])) ++pos;
    n.fraction = t.substr(f, pos - f);
  }
  if (n.integer.empty() && n.fraction.empty()) return std::nullopt;
  return n;
}

std::optional<__int128> number_times_unit(const DurationNumber& n, int64_t unit_nanos) {
  __int128 whole = 0;
  for (char c : n.integer) {
    whole = whole * 10 + (c - '0');
    // Checked after every digit, so whole never grows far enough for the product to overflow 128
    // bits. The +1 admits exactly the magnitude of the most negative Duration, -2^63 seconds.
    if (whole * unit_nanos > kMaxDurationNanos + 1) return std::nullopt;
  }
  // Only 18 fraction digits count, which keeps digits * unit_nanos far inside 128 bits. For "1.5"
  // hours: 5 * 3600e9 / 10 adds 1800 seconds.
  std::string_view fraction = n.fraction.substr(0, 18);
  __int128 digits = 0;
  __int128 scale = 1;
  for (char c : fraction) {
    digits = digits * 10 + (c - '0');
    scale *= 10;
  }
  return whole * unit_nanos + digits * unit_nanos / scale;
}

std::optional<Duration> parse_iso_duration(std::string_view t) {
  size_t pos = 0;
  // parse_duration_text has already refused an empty text, so t[0] exists.
  const bool negative = t[0] == '-';
  if (negative) ++pos;
  if (pos >= t.size() || (t[pos] != 'P' && t[pos] != 'p')) return std::nullopt;
  ++pos;
  bool in_time = false;
  int components = 0;
  __int128 total = 0;
  while (pos < t.size()) {
    if (t[pos] == 'T' || t[pos] == 't') {
      if (in_time) return std::nullopt;
      in_time = true;
      ++pos;
      continue;
    }
    auto number = read_duration_number(t, pos);
    // Every number must be followed by a designator letter.
    if (!number || pos >= t.size()) return std::nullopt;
    int64_t unit = 0;
    // OR-ing 0x20 lowers ASCII letters, so "P1D" and "p1d" both parse.
    const char letter = char(t[pos] | 0x20);
    // Only days and weeks are accepted before T, and hours, minutes and seconds after it; years
    // and months have no fixed length and are refused.
    if (!in_time && letter == 'd') unit = kDaySeconds;
    if (!in_time && letter == 'w') unit = 7 * kDaySeconds;
    if (in_time && letter == 'h') unit = 3600;
    if (in_time && letter == 'm') unit = 60;
    if (in_time && letter == 's') unit = 1;
    if (unit == 0) return std::nullopt;
    ++pos;
    auto value = number_times_unit(*number, unit * kNanosPerSecond);
    if (!value) return std::nullopt;
    total += *value;
    // The +1 lets a negated total reach the minimum Duration.
    if (total > kMaxDurationNanos + 1) return std::nullopt;
    ++components;
  }
  // "P" and "PT" alone are refused.
  if (components == 0) return std::nullopt;
  // A leading '-' negates the whole sum.
  return duration_from_nanos(negative ? -total : total);
}

// Unit words of the compact form, in nanoseconds.
int64_t compact_unit_nanos(std::string_view w) {
  if (w == "ns" || w == "nsec") return 1;
  if (w == "us" || w == "usec") return 1000;
  if (w == "ms" || w == "msec") return 1'000'000;
  // Unit words are case-sensitive, and "m" is not among them; minutes need "min".
  if (w == "s" || w == "sec" || w == "second" || w == "seconds") return kNanosPerSecond;
  if (w == "min" || w == "minute" || w == "minutes") return 60 * kNanosPerSecond;
  if (w == "h" || w == "hr" || w == "hour" || w == "hours") return 3600 * kNanosPerSecond;
  if (w == "d" || w == "day" || w == "days") return kDaySeconds * kNanosPerSecond;
  if (w == "w" || w == "week" || w == "weeks") return 7 * kDaySeconds * kNanosPerSecond;
  return 0;
}

// Numbers followed directly by unit words, with no blanks: "1h30min" is 5400 seconds. A blank or a
// number with no unit word fails, and there is no sign, so the limit here has no +1.
std::optional<Duration> parse_compact_duration(std::string_view t) {
  size_t pos = 0;
  __int128 total = 0;
  while (pos < t.size()) {
    auto number = read_duration_number(t, pos);
    if (!number) return std::nullopt;
    const size_t word = pos;
    while (pos < t.size() && is_ascii_letter(t[pos])) ++pos;
    const int64_t unit = compact_unit_nanos(t.substr(word, pos - word));
    if (unit == 0) return std::nullopt;
    auto value = number_times_unit(*number, unit);
    if (!value) return std::nullopt;
    total += *value;
    if (total > kMaxDurationNanos) return std::nullopt;
  }
  return duration_from_nanos(total);
}

}  // namespace

std::optional<Duration> parse_duration_text(std::string_view t) {
  if (t.empty()) return std::nullopt;
  // A leading '-' always takes the ISO path, so "-5s" is refused while "-PT5S" is accepted.
  if (t[0] == 'P' || t[0] == 'p' || t[0] == '-') return parse_iso_duration(t);
  return parse_compact_duration(t);
}

std::string format_duration(const Duration& d) {
  __int128 n = duration_nanos(d);
  std::string out = n < 0 ? "-P" : "P";
  if (n < 0) n = -n;
  const __int128 total_seconds = n / kNanosPerSecond;
  const auto nanos = uint32_t(n % kNanosPerSecond);
  const __int128 days = total_seconds / kDaySeconds;
  const auto rem = int64_t(total_seconds % kDaySeconds);
  // Days are the largest unit printed; weeks and years never appear.
  if (days > 0) {
    append_int128(out, days);
    out += 'D';
  }
  const int64_t hours = rem / 3600, minutes = rem / 60 % 60, seconds = rem % 60;
  // Zero prints as "PT0S", and whole days with no time as "P2D". For 90061 seconds: days 1, hours
  // 1, minutes 1, seconds 1, giving "P1DT1H1M1S".
  if (rem != 0 || nanos != 0 || n == 0) {
    out += 'T';
    if (hours != 0) {
      append_int128(out, hours);
      out += 'H';
    }
    if (minutes != 0) {
      append_int128(out, minutes);
      out += 'M';
    }
    if (seconds != 0 || nanos != 0 || n == 0) {
      append_int128(out, seconds);
      append_fraction(out, nanos);
      out += 'S';
    }
  }
  return out;
}

}  // namespace brask
