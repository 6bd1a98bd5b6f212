#include "kiv/src/config.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <sstream>
#include <string_view>
#include <toml.hpp>

#include "base/src/error.h"
#include "base/src/fault.h"
#include "base/src/hex.h"
#include "base/src/io.h"
#include "base/src/stack.h"
#include "base/src/utf8.h"
#include "brask/src/function/decode/toml_guard.h"
#include "kiv/src/errors.h"

namespace kiv {
namespace {

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

std::string default_vault_dir() {
  auto xdg = env("XDG_DATA_HOME");
  if (xdg && !xdg->empty()) return join_path(*xdg, "kiv/vault");
  return join_path(home_dir(), ".local/share/kiv/vault");
}

Config defaults(const std::string& path) {
  Config c;
  c.vault = default_vault_dir();
  c.config_path = path;
  c.extract.emplace("pdf", "pdftotext {in} {out}");
  return c;
}

using TomlValue = toml::value;

// A path with a NUL byte cannot be opened as it stands: the system would see only the part
// before it, another file. Such a path is refused as Python's file functions refuse it.
bool has_nul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

// Applies the recognised top-level keys; anything of another type is ignored.
std::expected<void, AppError> apply_keys(Config& c, const TomlValue& doc) {
  if (!doc.is_table()) return {};
  const auto& top = doc.as_table();
  const auto str = [&](const char* key) -> const std::string* {
    auto it = top.find(key);
    if (it == top.end() || !it->second.is_string()) return nullptr;
    return &it->second.as_string().str;
  };
  if (auto v = str("vault")) {
    if (has_nul(*v)) return std::unexpected(config_vault_path_has_nul());
    c.vault = expand_path(*v);
  }
  if (auto v = str("active_profile")) c.active_profile = *v;
  if (auto v = str("editor")) c.editor = *v;
  if (auto it = top.find("extract"); it != top.end() && it->second.is_table()) {
    c.extract.clear();
    for (const auto& [k, v] : it->second.as_table())
      if (v.is_string()) c.extract.insert_or_assign(k, v.as_string().str);
  }
  if (auto it = top.find("space"); it != top.end() && it->second.is_table()) {
    for (const auto& [k, v] : it->second.as_table()) {
      if (!v.is_string()) continue;
      if (has_nul(v.as_string().str)) {
        return std::unexpected(config_space_path_has_nul());
      }
      c.space.insert_or_assign(k, expand_path(v.as_string().str));
    }
  }
  return {};
}

// At most `max` bytes of `text` (never splitting a character), with control characters escaped
// so that it stays on one line, and with quotes and backslashes escaped too when it is `quoted`
// (its delimiters then stay unambiguous); an ellipsis marks a cut.
std::string excerpt(std::string_view text, size_t max, bool quoted) {
  std::string out;
  size_t i = 0;
  while (i < text.size() && out.size() < max) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) {
      out += "\\x";
      base::append_lower_hex(out, c);
      ++i;
      continue;
    }
    if (quoted && (c == '"' || c == '\\')) {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    size_t end = i + 1;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80) ++end;
    out.append(text.substr(i, end - i));
    i = end;
  }
  if (i < text.size()) out += "\u2026";
  return out;
}

// The line of the original document that holds line `line` (1-based) of the prepared one:
// the line breaks the guard inserted before that line do not count.
size_t original_line(const brask::PreparedToml& prepared, size_t line) {
  size_t end_of_previous = 0;  // just after the break that ends line `line` - 1
  for (size_t n = 1; n < line && end_of_previous < prepared.text.size(); ++n) {
    const size_t at = prepared.text.find('\n', end_of_previous);
    if (at == std::string::npos) break;
    end_of_previous = at + 1;
  }
  const auto& inserted = prepared.inserted_breaks;
  return line -
         static_cast<size_t>(std::lower_bound(inserted.begin(), inserted.end(), end_of_previous) -
                             inserted.begin());
}

// How long the parts of a syntax error may be. toml11's own message names its internal
// function and quotes whole lines of the file, lines after the failing one among them; any
// file can be named as the configuration, so the message keeps only the reader's one-line
// summary, the line number and a short excerpt of the line that failed.
constexpr size_t kSummaryBytes = 100;
constexpr size_t kExcerptBytes = 40;

AppError syntax_error(const std::exception& e, const brask::PreparedToml& prepared) {
  std::string_view what = e.what();
  what = what.substr(0, what.find('\n'));
  if (what.starts_with("[error] ")) what.remove_prefix(8);
  if (what.starts_with("toml::")) {
    if (size_t colon = what.find(": "); colon != std::string_view::npos) {
      what.remove_prefix(colon + 2);
    }
  }
  const std::string summary = excerpt(what, kSummaryBytes, false);
  if (const auto* located = dynamic_cast<const toml::exception*>(&e)) {
    const toml::source_location& where = located->location();
    return config_syntax_at(original_line(prepared, where.line()), summary,
                            excerpt(where.line_str(), kExcerptBytes, true));
  }
  return config_syntax(summary);
}

}  // namespace

std::string home_dir() { return env("HOME").value_or("/"); }

std::string join_path(const std::string& base, const std::string& rest) {
  if (!rest.empty() && rest.front() == '/') return rest;
  if (base.empty()) return rest;
  if (base.back() == '/') return base + rest;
  return base + "/" + rest;
}

std::string expand_path(const std::string& text) {
  if (text.size() >= 2 && text.compare(0, 2, "~/") == 0)
    return join_path(home_dir(), text.substr(2));
  return text;
}

std::expected<Config, AppError> load_config_from(const std::string& path) {
  if (has_nul(path)) return std::unexpected(config_path_has_nul());
  auto text = base::read_file_prefix(path, kMaxConfigBytes + 1);
  if (!text) {
    if (text.error().is_not_found()) return defaults(path);
    return std::unexpected(AppError::io(text.error()));
  }
  if (text->size() > kMaxConfigBytes) {
    return std::unexpected(config_too_large(kMaxConfigBytes));
  }
  if (!base::is_valid_utf8(*text)) {
    return std::unexpected(config_not_utf8());
  }
  return parse_config(path, *text);
}

std::expected<Config, AppError> parse_config(const std::string& path, std::string_view text) {
  Config config = defaults(path);
  // The reader recurses once per level of nesting, so the depth it is given is also bounded by
  // the stack the calling thread has left, as for decode('toml').
  constexpr size_t kStackPerLevel = 2048;
  const size_t left = base::StackGuard().remaining();
  const size_t fits =
      left > base::StackGuard::kReserve ? (left - base::StackGuard::kReserve) / kStackPerLevel : 0;
  const size_t depth = std::min(kMaxConfigDepth, fits);
  auto prepared = brask::prepare_toml(text, depth);
  if (!prepared) return std::unexpected(config_refused(prepared.error(), depth));
  TomlValue doc;
  try {
    std::istringstream in(prepared->text);
    doc = toml::parse(in, "config.toml");
  } catch (const base::Fault&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    // toml11 reports every syntax and range error by throwing.
    return std::unexpected(syntax_error(e, *prepared));
  }
  TRY_VOID(apply_keys(config, doc));
  return config;
}

std::expected<Config, AppError> load_config_default() {
  auto explicit_path = env("KIV_CONFIG");
  if (explicit_path) return load_config_from(*explicit_path);
  return load_config_from(join_path(home_dir(), ".kiv/config.toml"));
}

}  // namespace kiv
