#pragma once
// Glob matching of node names for path steps. The only wildcard is '*', which matches any run
// of characters (including none); every other character matches itself. Names in a path can
// hold no other pattern characters, so there is nothing to compile and nothing to fail.

#include <string_view>

namespace brask {

// True when `name` matches `pattern` as a whole.
[[nodiscard]] bool glob_match(std::string_view pattern, std::string_view name);

}  // namespace brask
