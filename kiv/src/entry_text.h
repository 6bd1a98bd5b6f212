#pragma once
// Text derived from an entry's markup: the one-line summary of a jot or file and the section of
// text a bookmark marks. Pure functions over the text; the arbor reads the content.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

// Reduces html markup to its text: tags removed, block ends written as line feeds, the five
// common character references replaced.
[[nodiscard]] std::string reduce_html(std::string_view html);

// The summary of a text: the first line that has words once markup words are dropped (front
// matter skipped), cut to 72 characters with "…" when longer.
[[nodiscard]] std::string summarize_text(std::string_view text);

// The lines of `text` from the line holding the marker "!!" + `bookmark` up to the line before
// the next marker of another bookmark of `bookmarks`, each followed by a line feed; none when
// the marker does not occur as a word.
[[nodiscard]] std::optional<std::string> section_text(std::string_view text,
                                                      std::string_view bookmark,
                                                      std::span<const std::string_view> bookmarks);

// Trims Unicode White_Space from both ends.
[[nodiscard]] std::string_view trim_unicode_space(std::string_view text);
// Splits at runs of Unicode White_Space, dropping empty words.
[[nodiscard]] std::vector<std::string_view> split_words(std::string_view text);

}  // namespace kiv
