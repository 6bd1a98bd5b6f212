#pragma once
// Running an external command for the shell stage: `sh -c command`, found through the search
// path, with the host's environment, working directory and standard error.

#include <expected>
#include <optional>
#include <string>

namespace brask {

// Runs `command` with `input` (when given) on its standard input. Yields the standard output
// decoded as UTF-8 (invalid sequences replaced) without one trailing line feed, or no text when
// the command cannot start or does not exit with status 0. The only error is a writer thread
// that cannot be created: "failed to spawn thread".
[[nodiscard]] std::expected<std::optional<std::string>, std::string> run_shell(
    const std::string& command, const std::optional<std::string>& input);

}  // namespace brask
