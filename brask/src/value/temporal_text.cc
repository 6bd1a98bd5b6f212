/*
 * Writes the decimal digits of integers and of nanosecond fractions into strings for the text
 * forms. Digits are produced lowest first into a local buffer and then copied in reverse.
 */
#include "brask/src/value/temporal_text.h"

namespace brask {

void append_padded(std::string& out, int64_t value, int width, char fill) {
  char digits[24];
  int n = 0;
  // Works on the negative side so that the minimum int64 needs no special case.
  int64_t v = value < 0 ? value : -value;
  do {
    digits[n++] = char('0' - v % 10);
    v /= 10;
  } while (v != 0);
  // The sign counts toward the width; zeros go after the sign and other fills before it: -5 at
  // width 3 gives "-05", or " -5" with a blank fill.
  const int length = n + (value < 0 ? 1 : 0);
  const int pad = width > length ? width - length : 0;
  if (fill != '0') out.append(size_t(pad), fill);
  if (value < 0) out += '-';
  if (fill == '0') out.append(size_t(pad), '0');
  while (n > 0) out += digits[--n];
}

void append_int128(std::string& out, __int128 value) {
  char digits[48];
  int n = 0;
  do {
    digits[n++] = char('0' + int(value % 10));
    value /= 10;
  } while (value != 0);
  while (n > 0) out += digits[--n];
}

// Trailing zeros are trimmed: 500000000 gives ".5", 1000 gives ".000001", and zero adds nothing.
void append_fraction(std::string& out, uint32_t nanos) {
  if (nanos == 0) return;
  char digits[9];
  for (int i = 8; i >= 0; --i) {
    digits[i] = char('0' + nanos % 10);
    nanos /= 10;
  }
  int n = 9;
  while (digits[n - 1] == '0') --n;
  out += '.';
  out.append(digits, size_t(n));
}

}  // namespace brask
