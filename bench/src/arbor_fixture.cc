/*
 * Builds a benchmark vault's arbor in three timed steps (open the vault, load its facts, build the
 * arbor), and wraps query preparation and evaluation so the benchmarks get errors as plain
 * strings. The Vault is held on the heap inside the fixture, so the raw pointer captured by the
 * content reader stays valid when the fixture is moved out of build_fixture.
 */
#include "bench/src/arbor_fixture.h"

#include "bench/src/floor.h"
#include "brask/src/parse/parser.h"
#include "kiv/src/arbor_query.h"
#include "kiv/src/load.h"

namespace bench {

std::expected<ArborFixture, std::string> build_fixture(const std::string& root) {
  ArborFixture f;
  double start = now_seconds();
  auto opened = vault::open_vault(root);
  // A failing step returns at once, and the partly filled fixture with its timings is dropped.
  if (!opened) return std::unexpected(opened.error().display());
  f.vault = std::make_unique<vault::Vault>(std::move(*opened));
  f.open_seconds = now_seconds() - start;

  start = now_seconds();
  auto loaded = kiv::load_vault(*f.vault);
  if (!loaded) return std::unexpected(loaded.error().display());
  f.load_seconds = now_seconds() - start;

  vault::Vault* reader = f.vault.get();
  // The reader turns a failed read into nullopt, losing its error.
  kiv::ContentReader read_content = [reader](std::string_view entry) -> std::optional<std::string> {
    auto bytes = reader->read_entry_content(entry);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
  };
  start = now_seconds();
  f.arbor = kiv::build_arbor(std::move(*loaded), std::move(read_content), std::nullopt);
  f.build_seconds = now_seconds() - start;
  return f;
}

std::expected<brask::Query, std::string> parse_brask(const kiv::Arbor& arbor,
                                                     const std::string& text) {
  auto parsed = brask::prepare_query(text, &arbor);
  if (!parsed) return std::unexpected(parsed.error().display());
  return std::move(*parsed);
}

std::expected<long long, std::string> eval_brask(const kiv::Arbor& arbor,
                                                 const brask::Query& query) {
  auto result = kiv::evaluate_on_arbor(arbor, query);
  if (!result) return std::unexpected(std::move(result.error()));
  // For example, a counting query that yields the single Int 42 reports 42, whereas a query
  // yielding two values of any kind reports 2.
  if (result->nodes_shaped) return static_cast<long long>(result->nodes.size());
  if (result->values.size() == 1 && result->values[0].is(brask::Kind::Int))
    return static_cast<long long>(result->values[0].int_value());
  return static_cast<long long>(result->values.size());
}

}  // namespace bench
