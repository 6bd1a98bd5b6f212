#pragma once
// EntryId: a version-7 UUID. Its only text form is the canonical lowercase hyphenated one.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vault {

struct EntryId {
  std::array<std::uint8_t, 16> bytes{};

  friend auto operator<=>(const EntryId&, const EntryId&) = default;
};

// True for exactly 36 characters: lowercase hex with hyphens after the 8th, 12th, 16th and 20th
// digit, and 7 as the version nibble. The variant bits are not checked.
[[nodiscard]] bool is_entry_id_text(std::string_view text);
// The id of a text is_entry_id_text accepts; no value for any other text.
[[nodiscard]] std::optional<EntryId> parse_entry_id(std::string_view text);

[[nodiscard]] std::string entry_id_text(const EntryId& id);

struct EntryIdHash {
  std::size_t operator()(const EntryId& id) const noexcept {
    return std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(id.bytes.data()), id.bytes.size()));
  }
};

}  // namespace vault
