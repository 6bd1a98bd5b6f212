#pragma once
// Small text helpers shared by the temporal sources: ASCII classes and the zero-padded number
// writing of instant, duration and strftime output.

#include <cstdint>
#include <string>

namespace brask {

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Writes `value` right-aligned in `width` characters. With fill '0' a negative value keeps its
// sign in front of the zeros ("-005" for -5 in width 4); with fill ' ' the blanks come first.
void append_padded(std::string& out, int64_t value, int width, char fill = '0');
// Writes a non-negative 128-bit integer in decimal.
void append_int128(std::string& out, __int128 value);
// Writes `.` and the nanos as nine digits without trailing zeros; nothing when nanos is 0.
void append_fraction(std::string& out, uint32_t nanos);

}  // namespace brask
