#pragma once
// The collation data compiled into the program (kelmo/data/, embedded by data.S). Every view is
// over read-only bytes that live for the whole process.

#include <string_view>
#include <vector>

namespace kelmo {

[[nodiscard]] std::string_view embedded_base_bin();
[[nodiscard]] std::string_view embedded_fold_bin();
[[nodiscard]] std::string_view embedded_case_bin();
[[nodiscard]] std::string_view embedded_registry_tsv();

// One tailoring file of the embedded directory.
struct EmbeddedFile {
  std::string_view name;
  std::string_view contents;
};

// The embedded tailoring directory, in the order the generator listed it. Built once.
[[nodiscard]] const std::vector<EmbeddedFile>& embedded_files();

}  // namespace kelmo
