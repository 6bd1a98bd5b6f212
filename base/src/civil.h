#pragma once
// Proleptic Gregorian calendar arithmetic, counted in 400-year eras of 146,097 days.

namespace base {

// Days from 1970-01-01 to `year`-`month`-`day` (month 1..12; day 1..31, where a day past the end
// of the month counts on into the next). `Int` must hold 146,097 times a 400th of the year: a
// caller that accepts years near the 64-bit limits computes in a wider type.
template <class Int>
[[nodiscard]] constexpr Int days_from_civil(Int year, int month, int day) {
  year -= month <= 2;
  const Int era = (year >= 0 ? year : year - 399) / 400;
  const Int yoe = year - era * 400;                              // [0, 399]
  const Int doy = (153 * ((month + 9) % 12) + 2) / 5 + day - 1;  // [0, 365]
  const Int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;         // [0, 146096]
  return era * 146097 + doe - 719468;
}

}  // namespace base
