#pragma once
// The configuration file config.toml: discovery, reading and defaults. Only top-level keys are
// read; keys of the wrong type and unknown keys are ignored. The environment (KIV_CONFIG, HOME,
// XDG_DATA_HOME) is read afresh on every load.

#include <cstddef>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "kiv/src/errors.h"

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

// A configuration file is read only up to this size; a larger one is refused unread.
inline constexpr std::size_t kMaxConfigBytes = 64 << 10;
// Values in a configuration nest at most this deep (the root table counting as one), and no
// deeper than the calling thread's stack allows. Only top-level keys and the entries of two
// tables are read; the bound keeps the recursive TOML reader inside a 256 KiB thread stack.
inline constexpr std::size_t kMaxConfigDepth = 64;

// Loads the file at `path`, used exactly as given. A missing file yields the defaults. A path
// holding a NUL byte is refused ("io: embedded null byte"). Only the first kMaxConfigBytes are
// read; a longer file, a document beyond the TOML guards
// (brask/src/function/decode/toml_guard.h) with kMaxConfigDepth, or a NUL byte in a path value
// fails with the configuration error, as a syntax error does. Those messages quote at most one
// short excerpt of the line that failed.
[[nodiscard]] std::expected<Config, AppError> load_config_from(const std::string& path);

// The configuration that the text of a file at `path` gives, as load_config_from does once the
// file is read; `text` must be UTF-8.
[[nodiscard]] std::expected<Config, AppError> parse_config(const std::string& path,
                                                           std::string_view text);

// Loads $KIV_CONFIG when set (even when empty), else ~/.kiv/config.toml.
[[nodiscard]] std::expected<Config, AppError> load_config_default();

}  // namespace kiv
