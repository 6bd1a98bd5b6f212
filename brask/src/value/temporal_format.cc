// strftime and strptime over the English name tables.

#include <unicode/uchar.h>

#include <array>
#include <cstdlib>

#include "base/src/utf8.h"
#include "brask/src/value/temporal.h"
#include "brask/src/value/temporal_text.h"

namespace brask {

namespace {

// Indexed by ISO weekday minus one, so Monday is entry 0; strftime's %A and %a and strptime's
// weekday names share this order.
constexpr std::array<std::string_view, 7> kWeekdays = {
    "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
// Indexed by month minus one; strptime turns a matched index k back into month k + 1.
constexpr std::array<std::string_view, 12> kMonths = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

// The floor of year / 100 and the year modulo 100 in 0..99.
int64_t century_of(int64_t year) { return year >= 0 ? year / 100 : -((-year + 99) / 100); }
// Because century_of floors, the result stays in 0..99 for negative years: for -1 the century is
// -1, and -1 - (-100) gives 99.
int64_t year_in_century(int64_t year) { return year - century_of(year) * 100; }

// ASCII space and tab through carriage return count as white space; code points from 0x80 up are
// checked with ICU's White_Space property.
bool is_white_space(char32_t cp) {
  if (cp < 0x80) return cp == ' ' || (cp >= 0x09 && cp <= 0x0D);
  return u_isUWhiteSpace(UChar32(cp));
}

}  // namespace

// ---- strftime -------------------------------------------------------------------------------

std::string strftime(const Instant& instant, std::string_view format) {
  // Every calendar field is taken from the wall-clock seconds, so an instant written with +02:00
  // shows its written hour; only %s, %z and %Z look at the instant itself, and nanos are never
  // printed.
  const int64_t local = local_seconds(instant);
  const CivilTime c = civil_from_seconds(local);
  std::string out;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      out += format[i];
      continue;
    }
    // A lone `%` at the end is copied and ends the loop, so "abc%" yields "abc%".
    if (i + 1 == format.size()) {
      out += '%';
      break;
    }
    // The pre-increment here and the loop's ++i together step over both characters of the
    // directive.
    const char d = format[++i];
    switch (d) {
      case '%':
        out += '%';
        break;
      case 'Y':
        // Padding goes after the sign: year -5 prints "-005", year 12345 prints in full.
        append_padded(out, c.year, 4);
        break;
      case 'C':
        append_padded(out, century_of(c.year), 2);
        break;
      case 'y':
        append_padded(out, year_in_century(c.year), 2);
        break;
      case 'G':
        // The week-based year can differ from the calendar year near January 1: 2021-01-01, a
        // Friday, belongs to week 53 of 2020.
        append_padded(out, iso_week(local).year, 4);
        break;
      case 'g':
        append_padded(out, year_in_century(iso_week(local).year), 2);
        break;
      case 'V':
        append_padded(out, iso_week(local).week, 2);
        break;
      case 'm':
        append_padded(out, c.month, 2);
        break;
      case 'B':
        // civil_from_seconds yields months 1..12, so month - 1 indexes the table.
        out += kMonths[size_t(c.month - 1)];
        break;
      case 'b':
        out += kMonths[size_t(c.month - 1)].substr(0, 3);
        break;
      case 'd':
        append_padded(out, c.day, 2);
        break;
      case 'e':
        // %e pads with a blank instead of a zero: day 5 prints " 5".
        append_padded(out, c.day, 2, ' ');
        break;
      case 'j':
        append_padded(out, day_of_year(local), 3);
        break;
      case 'A':
        out += kWeekdays[size_t(iso_weekday(local) - 1)];
        break;
      case 'a':
        out += kWeekdays[size_t(iso_weekday(local) - 1)].substr(0, 3);
        break;
      case 'u':
        append_padded(out, iso_weekday(local), 1);
        break;
      case 'w':
        // ISO Sunday 7 becomes 0; Monday through Saturday stay 1..6.
        append_padded(out, iso_weekday(local) % 7, 1);
        break;
      case 'H':
        append_padded(out, c.hour, 2);
        break;
      case 'I':
        // Hours 0 and 12 both print 12; hour 13 prints 01.
        append_padded(out, c.hour % 12 == 0 ? 12 : c.hour % 12, 2);
        break;
      case 'p':
        out += c.hour < 12 ? "AM" : "PM";
        break;
      case 'M':
        append_padded(out, c.minute, 2);
        break;
      case 'S':
        append_padded(out, c.second, 2);
        break;
      case 's':
        // %s prints the UTC seconds, not the wall time, unpadded and with a minus sign when
        // negative.
        append_padded(out, instant.seconds, 1);
        break;
      case 'z': {
        // Offset -90 prints "-0130" (90 / 60 = 1, 90 % 60 = 30); a zone-less instant prints
        // "+0000".
        const int offset = instant.has_zone ? instant.offset : 0;
        out += offset < 0 ? '-' : '+';
        append_padded(out, std::abs(offset) / 60, 2);
        append_padded(out, std::abs(offset) % 60, 2);
        break;
      }
      case 'Z':
        // Only a missing zone or a zero offset produces text; any other offset produces nothing.
        if (!instant.has_zone || instant.offset == 0) out += "UTC";
        break;
      case 'F':
        append_padded(out, c.year, 4);
        out += '-';
        append_padded(out, c.month, 2);
        out += '-';
        append_padded(out, c.day, 2);
        break;
      case 'D':
        append_padded(out, c.month, 2);
        out += '/';
        append_padded(out, c.day, 2);
        out += '/';
        append_padded(out, year_in_century(c.year), 2);
        break;
      case 'T':
        append_padded(out, c.hour, 2);
        out += ':';
        append_padded(out, c.minute, 2);
        out += ':';
        append_padded(out, c.second, 2);
        break;
      case 'R':
        append_padded(out, c.hour, 2);
        out += ':';
        append_padded(out, c.minute, 2);
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      // An unknown directive is copied with its percent sign: "%Q" stays "%Q".
      default:
        out += '%';
        out += d;
    }
  }
  return out;
}

// ---- strptime -------------------------------------------------------------------------------

namespace {

// Collects what the directives read; a later directive overwrites an earlier one for the same
// field, and strptime combines the result once matching succeeds.
struct Fields {
  std::optional<int64_t> year;  // from %Y or %y
  std::optional<int64_t> century;
  int64_t month = 1, day = 1, hour = 0, minute = 0, second = 0;
  // Set only by %I; when present it replaces hour in strptime.
  std::optional<int64_t> hour12;
  std::optional<bool> pm;
  // Set only by %s; when present strptime ignores every calendar and clock field.
  std::optional<int64_t> epoch;
  std::optional<int> offset;  // from %z
};

// Matches one format against the text. The composite directives (%F %D %R %T) match their
// expansions through a second call; they contain no composite directive themselves, so the
// nesting is one level deep at most.
class Matcher {
 public:
  // Holds a reference to the caller's Fields, which must outlive the matcher; pos_ only moves
  // forward and is never rewound after a failed step.
  Matcher(std::string_view text, Fields& fields) : text_(text), f_(fields) {}

  // Literal characters are compared as whole UTF-8 sequences; any white-space character in the
  // format matches zero or more white-space characters in the text, so " " matches "" or "\t  ".
  bool match(std::string_view format) {
    size_t i = 0;
    while (i < format.size()) {
      if (format[i] == '%') {
        // A trailing lone `%` fails the match, unlike strftime, which copies it.
        if (i + 1 == format.size()) return false;
        if (!directive(format[i + 1])) return false;
        i += 2;
        continue;
      }
      size_t next = i;
      const char32_t cp = base::decode_utf8(format, next);
      if (is_white_space(cp)) {
        skip_white_space();
      } else {
        const std::string_view ch = format.substr(i, next - i);
        // Near the end of the text, substr returns fewer bytes, so the comparison fails instead of
        // reading past the end.
        if (text_.substr(pos_, ch.size()) != ch) return false;
        pos_ += ch.size();
      }
      i = next;
    }
    return true;
  }

  // Called after match so that trailing blanks are accepted but any other leftover text fails.
  bool at_end_after_white_space() {
    skip_white_space();
    return pos_ == text_.size();
  }

 private:
  void skip_white_space() {
    while (pos_ < text_.size()) {
      size_t next = pos_;
      if (!is_white_space(base::decode_utf8(text_, next))) break;
      pos_ = next;
    }
  }

  // One to `max` ASCII digits.
  std::optional<int64_t> digits(size_t max) {
    // Greedy up to max digits: with "%m%d", "0315" gives month 3 and day 15, while "315" gives
    // month 31 and day 5, which strptime later refuses.
    int64_t v = 0;
    size_t n = 0;
    while (n < max && pos_ < text_.size() && is_digit(text_[pos_])) {
      v = v * 10 + (text_[pos_] - '0');
      ++pos_;
      ++n;
    }
    if (n == 0) return std::nullopt;
    return v;
  }

  // On failure the field keeps its earlier or default value.
  bool read(int64_t& field, size_t max) {
    auto v = digits(max);
    if (!v) return false;
    field = *v;
    return true;
  }

  // A name matched case-insensitively: the full name first, else its first three letters.
  template <size_t N>
  std::optional<size_t> name(const std::array<std::string_view, N>& names) {
    // Every full name is tried before any abbreviation, so "September" consumes nine characters
    // and "Sept" matches "Sep", leaving the "t" for the rest of the format.
    for (size_t k = 0; k < N; ++k) {
      if (starts_with_folded(names[k])) {
        pos_ += names[k].size();
        return k;
      }
    }
    for (size_t k = 0; k < N; ++k) {
      if (starts_with_folded(names[k].substr(0, 3))) {
        pos_ += 3;
        return k;
      }
    }
    return std::nullopt;
  }

  bool starts_with_folded(std::string_view word) const {
    // pos_ never exceeds the text size, so the subtraction cannot wrap.
    if (text_.size() - pos_ < word.size()) return false;
    for (size_t k = 0; k < word.size(); ++k) {
      // OR-ing with 0x20 maps ASCII capitals to lowercase, so "MON" and "mon" both match "Mon".
      if ((text_[pos_ + k] | 0x20) != (word[k] | 0x20)) return false;
    }
    return true;
  }

  bool directive(char d) {
    switch (d) {
      case 'Y': {
        auto v = digits(4);
        if (!v) return false;
        f_.year = *v;
        return true;
      }
      case 'y': {
        auto v = digits(2);
        if (!v) return false;
        // Two-digit years pivot at 68: "68" gives 2068, "69" gives 1969.
        f_.year = *v <= 68 ? 2000 + *v : 1900 + *v;
        return true;
      }
      case 'C': {
        auto v = digits(2);
        if (!v) return false;
        // Kept apart from year; strptime later joins it with the last two digits of the year.
        f_.century = *v;
        return true;
      }
      case 'm':
        return read(f_.month, 2);
      case 'd':
        return read(f_.day, 2);
      case 'e':
        // One optional leading blank is accepted, which matches strftime's " 5" for %e.
        if (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
        return read(f_.day, 2);
      case 'H':
        return read(f_.hour, 2);
      case 'M':
        return read(f_.minute, 2);
      case 'S':
        return read(f_.second, 2);
      // Its 1..12 range is checked in strptime, not here.
      case 'I': {
        auto v = digits(2);
        if (!v) return false;
        f_.hour12 = *v;
        return true;
      }
      // Composite directives re-enter match at the current position with the same Fields.
      case 'F':
        return match("%Y-%m-%d");
      case 'D':
        return match("%m/%d/%y");
      case 'R':
        return match("%H:%M");
      case 'T':
        return match("%H:%M:%S");
      case 'A':
      case 'a':
        // Weekday names are consumed but discarded, so they need not agree with the date.
        return name(kWeekdays).has_value();
      case 'B':
      case 'b': {
        auto k = name(kMonths);
        if (!k) return false;
        f_.month = int64_t(*k) + 1;
        return true;
      }
      case 'p':
        if (starts_with_folded("AM") || starts_with_folded("PM")) {
          // The first letter, folded to lowercase, decides between AM and PM.
          f_.pm = (text_[pos_] | 0x20) == 'p';
          pos_ += 2;
          return true;
        }
        return false;
      case 's': {
        bool negative = false;
        if (pos_ < text_.size() && text_[pos_] == '-') {
          negative = true;
          ++pos_;
        }
        // 19 digits may exceed int64; the range check below refuses such values anyway.
        const size_t begin = pos_;
        __int128 v = 0;
        while (pos_ - begin < 19 && pos_ < text_.size() && is_digit(text_[pos_])) {
          v = v * 10 + (text_[pos_++] - '0');
        }
        if (pos_ == begin) return false;
        if (negative) v = -v;
        // Values outside this range fail the match; the __int128 accumulator lets 19 digits be
        // read before this check.
        if (v < -62167219200 || v >= 253402300800) return false;
        f_.epoch = int64_t(v);
        return true;
      }
      case 'z': {
        if (pos_ < text_.size() && (text_[pos_] == 'Z' || text_[pos_] == 'z')) {
          ++pos_;
          f_.offset = 0;
          return true;
        }
        if (pos_ >= text_.size() || (text_[pos_] != '+' && text_[pos_] != '-')) return false;
        const bool negative = text_[pos_++] == '-';
        // The colon is optional and the minutes are required: "+05:30" and "+0530" both give 330,
        // while "+05" fails.
        const int hh = two(), colon_skip = (pos_ < text_.size() && text_[pos_] == ':') ? 1 : 0;
        if (hh < 0 || hh > 23) return false;
        pos_ += size_t(colon_skip);
        const int mm = two();
        if (mm < 0 || mm > 59) return false;
        // The sign applies to the whole offset: "-01:30" gives -90.
        f_.offset = negative ? -(hh * 60 + mm) : hh * 60 + mm;
        return true;
      }
      case 'n':
      case 't':
        // %n and %t match any run of white space, including none.
        skip_white_space();
        return true;
      case '%':
        if (pos_ < text_.size() && text_[pos_] == '%') {
          ++pos_;
          return true;
        }
        return false;
      // Directives not listed, such as %j, %V or %G, fail the match.
      default:
        return false;
    }
  }

  // Exactly two ASCII digits, or -1.
  int two() {
    if (pos_ + 2 > text_.size() || !is_digit(text_[pos_]) || !is_digit(text_[pos_ + 1])) {
      return -1;
    }
    const int v = (text_[pos_] - '0') * 10 + (text_[pos_ + 1] - '0');
    pos_ += 2;
    return v;
  }

  std::string_view text_;
  size_t pos_ = 0;
  Fields& f_;
};

}  // namespace

std::optional<Instant> strptime(std::string_view text, std::string_view format) {
  Fields f;
  Matcher m(text, f);
  // The format must match and only white space may follow it.
  if (!m.match(format) || !m.at_end_after_white_space()) return std::nullopt;
  Instant instant;
  // The zone is recorded even when %s supplies the seconds.
  if (f.offset) {
    instant.has_zone = true;
    instant.offset = int16_t(*f.offset);
  }
  // %s wins outright; its seconds are not shifted by the offset.
  if (f.epoch) {
    instant.seconds = *f.epoch;
    return instant;
  }
  // A missing year is 1970; "%C%y" on "1905" reads century 19 and year 2005, whose last two digits
  // 05 give 1905.
  int64_t year = f.year.value_or(1970);
  if (f.century) year = *f.century * 100 + year_in_century(year);
  int64_t hour = f.hour;
  if (f.hour12) {
    if (*f.hour12 < 1 || *f.hour12 > 12) return std::nullopt;
    hour = *f.hour12;
    if (f.pm) {
      if (*f.pm && hour != 12) hour += 12;
      if (!*f.pm && hour == 12) hour = 0;
    }
  }
  // The month is checked before days_in_month sees it; a second of 60 passes and simply adds one
  // more second.
  if (f.month < 1 || f.month > 12 || f.day < 1 || f.day > days_in_month(year, int(f.month)) ||
      hour > 23 || f.minute > 59 || f.second > 60) {
    return std::nullopt;
  }
  // Subtracting the offset turns wall time into UTC: 12:00 written with +02:00 gives the seconds
  // of 10:00 UTC.
  instant.seconds = days_from_civil(year, int(f.month), int(f.day)) * 86400 + hour * 3600 +
                    f.minute * 60 + f.second - int64_t(f.offset.value_or(0)) * 60;
  return instant;
}

}  // namespace brask
