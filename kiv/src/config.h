#pragma once
// The configuration file config.toml: discovery, reading and defaults. Only top-level keys are
// read; keys of the wrong type and unknown keys are ignored. The environment (KIV_CONFIG, HOME,
// XDG_DATA_HOME) is read afresh on every load.

#include <expected>
#include <map>
#include <optional>
#include <string>

#include "kiv/src/app_error.h"

namespace kiv {

struct Config {
  std::string vault;
  std::string active_profile = "default";
  // The file that was consulted, also when it does not exist.
  std::string config_path;
  std::optional<std::string> editor;
  // Command templates with "{in}" and "{out}" placeholders, by key.
  std::map<std::string, std::string> extract;
  std::map<std::string, std::string> space;
};

// The home directory: $HOME, or "/" when it is not set.
[[nodiscard]] std::string home_dir();

// Joins `rest` onto `base` the ordinary way: an absolute `rest` replaces `base`.
[[nodiscard]] std::string join_path(const std::string& base, const std::string& rest);

// "~/x" becomes the home directory joined with "x"; every other text stays as it is.
[[nodiscard]] std::string expand_path(const std::string& text);

// Loads the file at `path`, used exactly as given. A missing file yields the defaults.
[[nodiscard]] std::expected<Config, AppError> load_config_from(const std::string& path);

// Loads $KIV_CONFIG when set (even when empty), else ~/.kiv/config.toml.
[[nodiscard]] std::expected<Config, AppError> load_config_default();

}  // namespace kiv
