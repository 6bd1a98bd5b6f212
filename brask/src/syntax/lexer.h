#pragma once
// The lexer: one forward pass over a query text that turns it into tokens. It looks ahead at
// most three characters and looks back only at the kind of the token emitted last. The first
// error ends the pass; there is no recovery.

#include <expected>
#include <string_view>
#include <vector>

#include "brask/src/syntax/query_error.h"
#include "brask/src/syntax/token.h"

namespace brask {

// The tokens of the whole text, or the first error. An empty or all-white-space text gives no
// tokens. The text is read as UTF-8; ill-formed bytes read as U+FFFD.
[[nodiscard]] std::expected<std::vector<Token>, QueryError> tokenize(std::string_view text);

// Character classes shared with the parser and the unparser.
[[nodiscard]] bool is_white_space(char32_t c);
// ASCII letters and digits, Unicode alphabetic and numeric characters.
[[nodiscard]] bool is_alnum_char(char32_t c);
// Unicode alphabetic (including ASCII letters).
[[nodiscard]] bool is_alphabetic_char(char32_t c);
// is_alnum_char plus '*', '+', '-', '.', '_'.
[[nodiscard]] bool is_name_char(char32_t c);

}  // namespace brask
