#pragma once
// UTF-8 helpers shared by every library. Texts are UTF-8 std::string; these functions never
// throw and never read past the given view.

#include <cstdint>
#include <string>
#include <string_view>

namespace base {

// True when `text` is well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
[[nodiscard]] bool is_valid_utf8(std::string_view text);

// Decodes one code point starting at `pos`, advancing `pos` past it. An ill-formed sequence
// yields U+FFFD and advances past the maximal ill-formed subpart, as decoders with
// replacement characters do.
[[nodiscard]] char32_t decode_utf8(std::string_view text, size_t& pos);

// Appends the UTF-8 encoding of `cp` (a scalar value; anything else is written as U+FFFD).
void append_utf8(std::string& out, char32_t cp);

// Returns `bytes` as valid UTF-8, replacing every ill-formed subpart with U+FFFD.
[[nodiscard]] std::string to_valid_utf8(std::string_view bytes);

}  // namespace base
