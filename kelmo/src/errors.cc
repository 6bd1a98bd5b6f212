/*
 * Turns tailoring and collator errors into display text, one case per kind, reading only the
 * fields that kind fills. A collator error of kind Tailoring shows the tailoring error's own text
 * after "tailoring: ".
 */
#include "kelmo/src/errors.h"

#include <cstdio>

namespace kelmo {
namespace {

// Prints at least four uppercase hex digits after "U+", e.g. 0xE9 gives "U+00E9" and 0x1F600 gives
// "U+1F600"; 16 bytes hold any 32-bit value.
std::string hex(char32_t cp) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
  return buf;
}

std::string num(size_t n) { return std::to_string(n); }

}  // namespace

std::string TailoringError::display() const {
  switch (kind) {
    case TailoringErrorKind::Io:
      return "io: " + text;
    case TailoringErrorKind::Duplicate:
      return "line " + num(line) + ": duplicate entry " + hex(entry) + " (first on line " +
             num(first) + ")";
    case TailoringErrorKind::UnknownDirective:
      return "line " + num(line) + ": unknown directive \"" + name + "\"";
    case TailoringErrorKind::UnknownReorderGroup:
      return "unknown reorder group " + name;
    case TailoringErrorKind::UnsupportedReorderGroup:
      return "unsupported reorder group " + name;
    case TailoringErrorKind::UnanchoredInsertion:
      return "no bucket is anchored in the base order";
    case TailoringErrorKind::PrimaryGapExhausted:
      return "primary gap exhausted after " + num(count) + " insertions";
    case TailoringErrorKind::AnchorTooDeep:
      return "bucket " + num(bucket) + ": anchor primary too deep for an insertion";
    case TailoringErrorKind::SecondaryGapExhausted:
      // substr(2) drops the "U+", so the 16-bit anchor reads as bare hex, e.g. 0x0500 as "0500".
      return "secondary gap exhausted above " + hex(anchor).substr(2);
    case TailoringErrorKind::AmbiguousDigraphs:
      return hex(cp) + " both begins and ends a digraph";
    case TailoringErrorKind::Malformed:
      return text;
  }
  // Reached only when kind holds a value that no case names; the raw text is shown instead.
  return text;
}

std::string CollatorError::display() const {
  switch (kind) {
    case CollatorErrorKind::UnknownLocale:
      return "unknown locale " + locale;
    case CollatorErrorKind::Unsupported:
      return "unsupported locale " + locale;
    case CollatorErrorKind::ApproximateRequiresOptIn:
      return "the tailoring of " + locale + " is approximate and needs opting in";
    case CollatorErrorKind::Tailoring:
      return "tailoring: " + tailoring.display();
    case CollatorErrorKind::Data:
      return "data: " + detail;
    case CollatorErrorKind::Io:
      return "io: " + detail;
  }
  // As above, a kind that no case names falls back to the detail text.
  return detail;
}

}  // namespace kelmo
