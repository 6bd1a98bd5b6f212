#pragma once
// kelmo's error values, each with its kind and its display text; the texts are kept together
// in errors.cc.

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/src/error.h"

namespace kelmo {

// A compiled-in table that fails validation.
struct DataError {
  std::string message;  // e.g. "base table: truncated body"

  [[nodiscard]] const std::string& display() const { return message; }
};

// Why a tailoring does not compile.
enum class TailoringErrorKind {
  Io,
  Duplicate,                // line, entry, first
  UnknownDirective,         // line, name
  UnknownReorderGroup,      // name
  UnsupportedReorderGroup,  // name
  UnanchoredInsertion,
  PrimaryGapExhausted,    // count
  AnchorTooDeep,          // bucket
  SecondaryGapExhausted,  // anchor
  AmbiguousDigraphs,      // cp
  Malformed,              // text
};

struct TailoringError {
  TailoringErrorKind kind = TailoringErrorKind::Malformed;
  size_t line = 0;
  char32_t entry = 0;
  size_t first = 0;
  std::string name;
  size_t count = 0;
  size_t bucket = 0;  // position of the bucket in file order, from 1
  uint16_t anchor = 0;
  char32_t cp = 0;
  std::string text;

  [[nodiscard]] std::string display() const;
};

// Why no collator could be made for a locale.
enum class CollatorErrorKind {
  UnknownLocale,
  Unsupported,
  ApproximateRequiresOptIn,
  Tailoring,
  Data,
  Io
};

struct CollatorError {
  CollatorErrorKind kind = CollatorErrorKind::UnknownLocale;
  std::string locale;        // UnknownLocale, Unsupported, ApproximateRequiresOptIn
  TailoringError tailoring;  // Tailoring
  std::string detail;        // Data, Io

  [[nodiscard]] std::string display() const;
};

static_assert(base::ErrorValue<DataError> && base::ErrorValue<TailoringError> &&
              base::ErrorValue<CollatorError>);

}  // namespace kelmo
