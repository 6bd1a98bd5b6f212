#pragma once
// The text functions of the function library. Each reads the display text of its argument, so
// numbers and instants are read in their displayed form, and none of them fails.

#include <string>
#include <string_view>

#include "brask/src/value/regex.h"
#include "brask/src/value/value.h"

namespace brask {

// Unicode full case mapping with the root locale ("ß" upper-cases to "SS").
[[nodiscard]] Value fn_upper(const Value& v);
[[nodiscard]] Value fn_lower(const Value& v);
// Without leading and trailing White_Space characters.
[[nodiscard]] Value fn_trim(const Value& v);
// The number of code points.
[[nodiscard]] Value fn_chars(const Value& v);
// The number of runs of characters that are not White_Space.
[[nodiscard]] Value fn_wc(const Value& v);
// A list of the lines, split at line feeds; a carriage return before a line feed is dropped,
// and a final line feed adds no empty line (the empty text has no lines).
[[nodiscard]] Value fn_lines(const Value& v);
// A list of the runs of characters that are not White_Space.
[[nodiscard]] Value fn_words(const Value& v);
// A list of the pieces between occurrences of `separator`, empty pieces kept. The empty
// separator occurs at every character boundary, both ends included: "ab" gives "", "a", "b", "".
[[nodiscard]] Value fn_split(const Value& v, std::string_view separator);

// Regular-expression substitution: the first match replaced, or every match with modifier `g`;
// modifier `i` matches case-insensitively; other modifier letters are ignored. In the
// replacement `$$` is a dollar sign and `$N`, `${N}`, `${name}` insert a capture group (the
// empty text when it did not take part or does not exist); an unbraced reference takes the
// longest run of ASCII letters, digits and `_`. A pattern that does not compile leaves the text
// unchanged. `cache` may be null.
[[nodiscard]] Value fn_substitute(const Value& v, std::string_view pattern,
                                  std::string_view replacement, std::string_view modifiers,
                                  RegexCache* cache);

// Expands a replacement template for one match of `subject` (the rules of fn_substitute).
void append_replacement(std::string& out, std::string_view replacement, std::string_view subject,
                        const RegexMatch& match, const Regex& regex);

}  // namespace brask
