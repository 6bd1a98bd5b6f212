/*
 * Turns ISO-8601 date or date-time text into nanoseconds since the Unix epoch. parse first strips
 * a trailing 'Z' or a trailing offset, then splits the date on '-' and the time after 'T' on ':'.
 * Every field is read with digits_value, which saturates rather than overflows. The day count from
 * base::days_from_civil is combined with the time, offset and fraction in 128-bit arithmetic and
 * clamped to the int64 range. Every rejection is an empty optional, which parse_instant reports as
 * not_an_instant with the whole text.
 */
#include "vault/src/instant.h"

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "base/src/civil.h"

namespace vault {

namespace {

// Larger field values only ever lead to a clamped result, so digits saturate here.
constexpr std::int64_t kSaturate = 1'000'000'000'000;

// Empty text or any non-digit fails; the running value stops growing at kSaturate, so a field of
// any length never overflows.
std::optional<std::int64_t> digits_value(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = std::min<std::int64_t>(value * 10 + (c - '0'), kSaturate);
  }
  return value;
}

std::optional<std::int64_t> two_digits(std::string_view text) {
  if (text.size() != 2) return std::nullopt;
  return digits_value(text);
}

std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t at = text.find(sep, start);
    // At the last separator `at` is npos and substr takes the rest, so N separators give N+1
    // parts, empty ones included.
    parts.push_back(text.substr(start, at == std::string_view::npos ? at : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

// The offset in seconds east of UTC: "+hh", "+hhmm" or "+hh:mm", or the same with '-'.
std::optional<std::int64_t> parse_offset(std::string_view text) {
  // Called only with text starting at the sign parse found with find_last_of("+-"), so text[0] is
  // '+' or '-'.
  std::int64_t sign = text[0] == '-' ? -1 : 1;
  std::string_view rest = text.substr(1);
  std::optional<std::int64_t> hours, minutes = 0;
  if (rest.size() == 2) {
    hours = two_digits(rest);
  } else if (rest.size() == 4) {
    hours = two_digits(rest.substr(0, 2));
    minutes = two_digits(rest.substr(2));
  } else if (rest.size() == 5 && rest[2] == ':') {
    hours = two_digits(rest.substr(0, 2));
    minutes = two_digits(rest.substr(3));
  } else {
    return std::nullopt;
  }
  if (!hours || !minutes || *hours > 23 || *minutes > 59) return std::nullopt;
  // For "-05:30" this gives -(5*3600 + 30*60) = -19800.
  return sign * (*hours * 3600 + *minutes * 60);
}

std::optional<std::int64_t> parse(std::string_view text) {
  for (char c : text) {
    // Any byte of 0x80 or above rejects the text before any field is read.
    if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
  }
  std::int64_t offset_s = 0;
  std::string_view rest = text;
  if (!rest.empty() && rest.back() == 'Z') {
    rest.remove_suffix(1);
  } else if (rest.size() >= 11) {
    std::size_t sign = rest.find_last_of("+-");
    // In a YYYY-MM-DD date the separators sit at indexes 4 and 7, so requiring the sign at index
    // 10 or later keeps a date's '-' from being read as an offset.
    if (sign != std::string_view::npos && sign >= 10) {
      auto offset = parse_offset(rest.substr(sign));
      if (!offset) return std::nullopt;
      offset_s = *offset;
      rest = rest.substr(0, sign);
    }
  }

  std::size_t t = rest.find('T');
  std::string_view date = rest.substr(0, t);
  auto fields = split(date, '-');
  if (fields.size() != 3) return std::nullopt;
  std::string_view year_text = fields[0];
  // A leading '+' is allowed on the year; a leading '-' would add an empty first field and fail
  // the count of three.
  if (year_text.starts_with('+')) year_text.remove_prefix(1);
  auto year = digits_value(year_text);
  auto month = digits_value(fields[1]);
  auto day = digits_value(fields[2]);
  if (!year || !month || !day || *month < 1 || *month > 12 || *day < 1 || *day > 31) {
    return std::nullopt;
  }

  std::int64_t hour = 0, minute = 0, second = 0, nanos = 0;
  if (t != std::string_view::npos) {
    std::string_view time = rest.substr(t + 1);
    std::size_t dot = time.find('.');
    if (dot != std::string_view::npos) {
      std::string_view fraction = time.substr(dot + 1);
      if (fraction.empty() || fraction.size() > 9) return std::nullopt;
      auto value = digits_value(fraction);
      if (!value) return std::nullopt;
      nanos = *value;
      // Pads the fraction to nine digits: ".5" reads as 5, then becomes 500000000 nanoseconds.
      for (std::size_t i = fraction.size(); i < 9; ++i) nanos *= 10;
      time = time.substr(0, dot);
    }
    auto parts = split(time, ':');
    if (parts.size() != 2 && parts.size() != 3) return std::nullopt;
    auto h = digits_value(parts[0]);
    auto m = digits_value(parts[1]);
    auto s = parts.size() == 3 ? digits_value(parts[2]) : std::optional<std::int64_t>(0);
    // Fields take any number of digits, so "3:4" passes; a second of 60 is accepted.
    if (!h || !m || !s || *h > 23 || *m > 59 || *s > 60) return std::nullopt;
    hour = *h;
    minute = *m;
    second = *s;
  }

  // Years run up to digits_value's saturation: the count is computed in 128 bits, clamped below.
  __int128 days =
      base::days_from_civil<__int128>(*year, static_cast<int>(*month), static_cast<int>(*day));
  // The offset is local time's lead over UTC, so it is subtracted: 12:00 at +01:00 is 11:00 UTC.
  __int128 seconds = days * 86400 + hour * 3600 + minute * 60 + second - offset_s;
  __int128 ns = seconds * 1'000'000'000 + nanos;
  constexpr __int128 kMin = std::numeric_limits<std::int64_t>::min();
  constexpr __int128 kMax = std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(ns < kMin ? kMin : ns > kMax ? kMax : ns);
}

}  // namespace

std::expected<std::int64_t, VaultError> parse_instant(std::string_view text) {
  if (auto ns = parse(text)) return *ns;
  return std::unexpected(not_an_instant(text));
}

}  // namespace vault
