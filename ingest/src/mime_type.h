#pragma once
// MIME types of imported files, by file-name extension (ASCII case ignored).

#include <string>
#include <string_view>

namespace ingest {

[[nodiscard]] std::string_view mime_type_of(std::string_view file_name);
[[nodiscard]] bool is_markdown_file(std::string_view file_name);

}  // namespace ingest
