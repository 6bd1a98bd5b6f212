// The evaluation corpus: files of cases under eval_cases/, one per construct, each case a query
// and its exact outcome over a fixture tree (tree_fixture.h). One driver runs them all: it
// lexes and parses the query with the tree as the macros' data source, evaluates it through
// the evaluator's public entry point, and compares the rendered outcome. Every query that
// parses is also printed and re-parsed: the second parse must give an equal tree and print the
// same text again.
//
// Case file format, line by line:
//   # ...            a comment; blank lines are skipped too
//   @tree NAME       the tree of the following cases: sample (the default), chain or bare
//   QUERY            any other line is a query, and the next line its outcome:
//   => OUTCOME       {a, b}       node results, each node by name (#id when it has none)
//                    [v, w]       value results in literal form; a float, instant, duration
//                                 or quantity at top level as float(...), instant(...),
//                                 duration(...), quantity(...) around its display text
//                    ! MESSAGE    the exact display text of the error
// A new case whose outcome is not known yet can be written "=> ?": it fails and shows what
// the evaluator gives, to be checked against the language's rules before it is written in.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "brask/src/eval/exec.h"
#include "brask/src/parse/parser.h"
#include "brask/src/syntax/lexer.h"
#include "brask/src/syntax/unparse.h"
#include "brask/tests/tree_fixture.h"

namespace brask {
namespace {

namespace fs = std::filesystem;

const FixtureTree& bare_tree() {
  static const FixtureTree tree;
  return tree;
}

const FixtureTree* tree_named(std::string_view name) {
  if (name == "sample") return &sample_tree();
  if (name == "chain") return &chain_tree();
  if (name == "bare") return &bare_tree();
  return nullptr;
}

std::string render_value(const Value& v) {
  switch (v.kind()) {
    case Kind::Float:
    case Kind::Instant:
    case Kind::Duration:
    case Kind::Quantity:
      return std::string(kind_name(v.kind())) + "(" + display_text(v) + ")";
    default:
      return literal_text(v);
  }
}

std::string render(const FixtureTree& tree, const QueryResult& r) {
  std::string out(1, r.nodes_shaped ? '{' : '[');
  auto sep = [&out, first = true]() mutable {
    if (!first) out += ", ";
    first = false;
  };
  if (r.nodes_shaped) {
    for (NodeId n : r.nodes) {
      sep();
      auto name = tree.name(n);
      out += name ? std::string(*name) : "#" + std::to_string(n);
    }
  } else {
    for (const Value& v : r.values) {
      sep();
      out += render_value(v);
    }
  }
  out += r.nodes_shaped ? '}' : ']';
  return out;
}

std::expected<Query, QueryError> parse_over(const FixtureTree& tree, std::string_view text) {
  auto tokens = tokenize(text);
  if (!tokens) return std::unexpected(tokens.error());
  FragmentTable fragments;
  return parse_program(*tokens, fragments, &tree);
}

// The outcome of one query, and the round trip's complaint when printing loses something.
struct Outcome {
  std::string rendered;
  std::string round_trip_failure;
};

Outcome run_case(const FixtureTree& tree, std::string_view text) {
  auto query = parse_over(tree, text);
  if (!query) return {"! " + query.error().display(), {}};
  Outcome out;
  std::string printed = unparse_query(*query);
  auto again = parse_over(tree, printed);
  if (!again) {
    out.round_trip_failure = "printed as " + printed + ", which fails: " + again.error().display();
  } else if (!(*again == *query)) {
    out.round_trip_failure = "printed as " + printed + ", which parses to another tree";
  } else if (std::string reprinted = unparse_query(*again); reprinted != printed) {
    out.round_trip_failure = "printed as " + printed + ", then as " + reprinted;
  }
  auto result = evaluate(tree, *query);
  out.rendered = result ? render(tree, *result) : "! " + result.error().message;
  return out;
}

fs::path corpus_dir() {
  if (const char* src = std::getenv("KIV_SOURCE_DIR")) {
    return fs::path(src) / "brask" / "tests" / "eval_cases";
  }
  return "eval_cases";
}

std::vector<fs::path> case_files() {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(corpus_dir(), ec)) {
    if (entry.path().extension() == ".cases") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(EvalCorpus, EveryCaseGivesItsOutcome) {
  auto files = case_files();
  ASSERT_FALSE(files.empty()) << "no .cases files in " << corpus_dir();
  size_t cases = 0;
  for (const fs::path& file : files) {
    std::ifstream in(file);
    ASSERT_TRUE(in) << file;
    const FixtureTree* tree = &sample_tree();
    std::string line;
    std::string query;
    int query_line = 0;
    for (int number = 1; std::getline(in, line); ++number) {
      std::string where = file.filename().string() + ":" + std::to_string(number);
      if (line.empty() || line[0] == '#') continue;
      if (line.starts_with("@tree ")) {
        tree = tree_named(line.substr(6));
        ASSERT_NE(tree, nullptr) << where << ": unknown tree";
        continue;
      }
      if (!line.starts_with("=> ")) {
        ASSERT_TRUE(query.empty())
            << where << ": the query of line " << query_line << " has no outcome";
        query = line;
        query_line = number;
        continue;
      }
      ASSERT_FALSE(query.empty()) << where << ": an outcome without a query";
      Outcome got = run_case(*tree, query);
      EXPECT_EQ(got.rendered, line.substr(3)) << where << ": " << query;
      EXPECT_EQ(got.round_trip_failure, "") << where << ": " << query;
      query.clear();
      ++cases;
    }
    EXPECT_TRUE(query.empty()) << file << ": the last query has no outcome";
  }
  EXPECT_GT(cases, 0u);
}

}  // namespace
}  // namespace brask
