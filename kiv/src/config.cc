#include "kiv/src/config.h"

#include <cstdlib>
#include <sstream>

#include <toml.hpp>

#include "base/src/io.h"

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

// Applies the recognised top-level keys; anything of another type is ignored.
void apply_keys(Config& c, const TomlValue& doc) {
  if (!doc.is_table()) return;
  const auto& top = doc.as_table();
  const auto str = [&](const char* key) -> const std::string* {
    auto it = top.find(key);
    if (it == top.end() || !it->second.is_string()) return nullptr;
    return &it->second.as_string().str;
  };
  if (auto v = str("vault")) c.vault = expand_path(*v);
  if (auto v = str("active_profile")) c.active_profile = *v;
  if (auto v = str("editor")) c.editor = *v;
  if (auto it = top.find("extract"); it != top.end() && it->second.is_table()) {
    c.extract.clear();
    for (const auto& [k, v] : it->second.as_table())
      if (v.is_string()) c.extract.insert_or_assign(k, v.as_string().str);
  }
  if (auto it = top.find("space"); it != top.end() && it->second.is_table()) {
    for (const auto& [k, v] : it->second.as_table())
      if (v.is_string()) c.space.insert_or_assign(k, expand_path(v.as_string().str));
  }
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
  if (text.size() >= 2 && text.compare(0, 2, "~/") == 0) return join_path(home_dir(), text.substr(2));
  return text;
}

std::expected<Config, AppError> load_config_from(const std::string& path) {
  Config config = defaults(path);
  auto text = base::read_text_file(path);
  if (!text) {
    if (text.error().is_not_found()) return config;
    return std::unexpected(AppError::io(text.error()));
  }
  TomlValue doc;
  try {
    std::istringstream in(*text);
    doc = toml::parse(in, "config.toml");
  } catch (const std::exception& e) {
    return std::unexpected(AppError{AppErrorKind::Substrate, std::string("config.toml: ") + e.what()});
  }
  apply_keys(config, doc);
  return config;
}

std::expected<Config, AppError> load_config_default() {
  auto explicit_path = env("KIV_CONFIG");
  if (explicit_path) return load_config_from(*explicit_path);
  return load_config_from(join_path(home_dir(), ".kiv/config.toml"));
}

}  // namespace kiv
