#pragma once
// The total sort order used by every sorting, grouping, de-duplicating and extreme-finding
// aggregate (distinct from the partial order of the comparison operators). Every value maps to
// a key of one of six classes, ranked: null, bool, number, text, list, record.

#include <cstdint>
#include <span>
#include <string>

#include "brask/src/value/value.h"

namespace brask {

// Scoped enumerators shadow nothing: see the note on Kind in value.h.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
enum class SortClass : uint8_t { Null, Bool, Number, Text, List, Record };
#pragma GCC diagnostic pop

struct SortKey {
  SortClass cls = SortClass::Null;
  bool flag = false;  // Bool
  double number = 0;  // Number
  std::string bytes;  // Text, List, Record: the text compared byte-wise

  // -1, 0 or 1. Numbers order totally: -NaN, -inf, negatives, -0, +0, positives, +inf, +NaN.
  [[nodiscard]] int compare(const SortKey& other) const;
};

[[nodiscard]] SortKey sort_key(const Value& value);

// Compares two values by their sort keys: -1, 0 or 1.
[[nodiscard]] int compare_sort(const Value& a, const Value& b);

// Compares key lists element by element; the first unequal pair decides.
[[nodiscard]] int compare_key_lists(std::span<const SortKey> a, std::span<const SortKey> b);

}  // namespace brask
