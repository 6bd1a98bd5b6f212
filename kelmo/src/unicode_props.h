#pragma once
// The few Unicode properties collation needs, from the embedded case table (case.bin) and a
// fixed White_Space list.

namespace kelmo {

[[nodiscard]] bool is_white_space(char32_t cp);
[[nodiscard]] bool has_lowercase_property(char32_t cp);
[[nodiscard]] bool has_uppercase_property(char32_t cp);

// Case as collation judges it: "a".."z", or U+00AA and above with the Lowercase property.
[[nodiscard]] inline bool counts_as_lower(char32_t cp) {
  return (cp >= 'a' && cp <= 'z') || (cp >= 0xAA && has_lowercase_property(cp));
}
// "A".."Z", or U+00C0 and above with the Uppercase property.
[[nodiscard]] inline bool counts_as_upper(char32_t cp) {
  return (cp >= 'A' && cp <= 'Z') || (cp >= 0xC0 && has_uppercase_property(cp));
}

}  // namespace kelmo
