#pragma once
// One call of q without the host: the fixed sequence of steps from configuration to evaluation.
// Everything the call creates is owned by the returned outcome or released before returning.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "brask/src/value.h"

namespace kiv {

// The five arguments of q, already extracted as UTF-8 text; absent means None or not given.
struct QueryArgs {
  std::string expr;
  std::optional<std::string> config;
  std::optional<std::string> profile;
  std::optional<std::string> at;
  std::optional<std::string> now;
};

// What a successful call yields before conversion to host objects: the display strings of the
// result nodes, or the result values.
struct QueryOutcome {
  bool nodes_shaped = false;
  std::vector<std::string> nodes;
  std::vector<brask::Value> values;
};

// Runs steps 2 to 11 of a call. An expected failure comes back as the exact message of the
// ValueError the host raises; a broken invariant throws base::Fault.
[[nodiscard]] std::expected<QueryOutcome, std::string> run_query(const QueryArgs& args);

}  // namespace kiv
