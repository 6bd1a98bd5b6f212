#pragma once
// The locale registry: maps a locale tag to an embedded tailoring file, to the plain root
// order, or to "unsupported".

#include <string_view>
#include <vector>

namespace kelmo {

enum class TailoringForm { Text, Json };

struct TailoringFile {
  std::string_view name;
  std::string_view contents;
  TailoringForm form = TailoringForm::Text;
};

struct RegistryRow {
  std::string_view tag;
  std::string_view target;  // a file name, "" for the root order, "!" for unsupported
};

struct RegistryHit {
  enum class Kind { File, Root, Unsupported, Unknown };
  Kind kind = Kind::Unknown;
  std::string_view tag;  // the registry row that matched
  TailoringFile file;    // for Kind::File
};

// The embedded rows, sorted by tag. Parsed once.
[[nodiscard]] const std::vector<RegistryRow>& registry_rows();

// Exact match, then an ASCII case-insensitive match, then the same for the tag without its
// last hyphenated part, and so on ("ru-RU" finds "ru", "zh-Hant-TW" finds "zh-Hant").
[[nodiscard]] RegistryHit lookup_locale(std::string_view tag);

}  // namespace kelmo
