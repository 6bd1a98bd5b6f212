#pragma once
// The arbor of a benchmark vault, built as a query call builds it (open the vault, load its
// facts, build the arbor), with the time each step took. The vault stays open for as long as
// the arbor lives, since the arbor reads content through it.

#include <expected>
#include <memory>
#include <string>

#include "brask/src/syntax/ast.h"
#include "kiv/src/arbor.h"
#include "vault/src/vault.h"

namespace bench {

struct ArborFixture {
  std::unique_ptr<vault::Vault> vault;
  std::unique_ptr<kiv::Arbor> arbor;
  double open_seconds = 0;
  double load_seconds = 0;
  double build_seconds = 0;
};

// Opens the vault at `root` (its index must be current for the open to be quick), loads it and
// builds its arbor. The error is the vault store's message.
[[nodiscard]] std::expected<ArborFixture, std::string> build_fixture(const std::string& root);

// Prepares a query as a query call does (brask::prepare_query, with the arbor as the data
// source of macros).
[[nodiscard]] std::expected<brask::Query, std::string> parse_brask(const kiv::Arbor& arbor,
                                                                   const std::string& text);

// Evaluates a parsed query over the arbor. The figure is the number of nodes, or of values when
// the query yields values; a query that yields one int value gives that int (a count).
[[nodiscard]] std::expected<long long, std::string> eval_brask(const kiv::Arbor& arbor,
                                                               const brask::Query& query);

}  // namespace bench
