/*
 * Maps a file name's last extension, lowercased, to a MIME type by a linear search over a fixed
 * table, falling back to application/octet-stream; is_markdown_file applies the same extension
 * rule.
 */
#include "ingest/src/mime_type.h"

#include <array>
#include <utility>

namespace ingest {

namespace {

std::string extension_of(std::string_view name) {
  std::size_t dot = name.rfind('.');
  // No dot, or a dot only at the very start as in ".md", gives an empty extension, which matches
  // no table key.
  if (dot == std::string_view::npos || dot == 0) return {};
  std::string ext(name.substr(dot + 1));
  for (char& c : ext) {
    // Only ASCII letters are lowered, so "Notes.MD" becomes "md" and maps to text/markdown.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ext;
}

constexpr std::array<std::pair<std::string_view, std::string_view>, 28> kTypes = {{
    {"md", "text/markdown"},    {"markdown", "text/markdown"}, {"txt", "text/plain"},
    {"csv", "text/csv"},        {"html", "text/html"},         {"htm", "text/html"},
    {"css", "text/css"},        {"json", "application/json"},  {"canvas", "application/json"},
    {"xml", "application/xml"}, {"yaml", "application/yaml"},  {"yml", "application/yaml"},
    {"pdf", "application/pdf"}, {"zip", "application/zip"},    {"png", "image/png"},
    {"jpg", "image/jpeg"},      {"jpeg", "image/jpeg"},        {"gif", "image/gif"},
    {"webp", "image/webp"},     {"svg", "image/svg+xml"},      {"bmp", "image/bmp"},
    {"mp3", "audio/mpeg"},      {"wav", "audio/wav"},          {"ogg", "audio/ogg"},
    {"m4a", "audio/mp4"},       {"mp4", "video/mp4"},          {"webm", "video/webm"},
    {"mov", "video/quicktime"},
}};

}  // namespace

std::string_view mime_type_of(std::string_view file_name) {
  std::string ext = extension_of(file_name);
  // Only the text after the last dot counts: "a.tar.gz" yields "gz", which is not in the table, so
  // the fallback is returned.
  for (const auto& [e, type] : kTypes) {
    if (e == ext) return type;
  }
  return "application/octet-stream";
}

bool is_markdown_file(std::string_view file_name) {
  std::string ext = extension_of(file_name);
  return ext == "md" || ext == "markdown";
}

}  // namespace ingest
