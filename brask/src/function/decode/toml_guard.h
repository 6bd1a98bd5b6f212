#pragma once
// The checks a TOML document passes before toml11 reads it. toml11 parses nested arrays and
// inline tables recursively, destroys its values recursively, and reads the whole line around
// every value, so a short document could exhaust the stack or take quadratic time. Every
// reader of TOML text (the `decode` function and the configuration file) goes through here.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace brask {

enum class TomlRefusal {
  TooDeep,          // values could nest deeper than the limit
  MalformedNumber,  // a malformed number literal that toml11 could misread
  TooCostly,        // lines so long and so full of values that reading them would take too long
};

// A document as toml11 should get it: the text with a line break put after every separator of
// an array (so that no line is costly to read) and with number literals that toml11 would
// misread rewritten (so that every reader of numbers follows one rule; see decode.h).
struct PreparedToml {
  std::string text;
  // Where in `text` the inserted line breaks stand, ascending: line numbers in toml11's
  // messages count them, lines of the original document do not.
  std::vector<std::size_t> inserted_breaks;
};

// The document as toml11 should get it, or why it is refused before parsing. Depth counts
// containers with the root table as one; it is an over-estimate, counting keys, headers and
// brackets as the reader would nest them without checking the rest of the syntax.
[[nodiscard]] std::expected<PreparedToml, TomlRefusal> prepare_toml(std::string_view text,
                                                                    std::size_t max_depth);

}  // namespace brask
