#include "brask/src/function/catalog.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace brask {
namespace {

TEST(Catalog, NamesAreUniqueAndFound) {
  std::set<std::string_view> seen;
  for (const BuiltinFunction& f : function_catalog()) {
    EXPECT_TRUE(seen.insert(f.name).second) << f.name << " has two rows";
    EXPECT_EQ(find_function(f.name), &f) << f.name;
  }
  EXPECT_EQ(find_function("Upper"), nullptr);
  EXPECT_EQ(find_function("now"), nullptr);
}

// A row that nothing runs would return its input unchanged: every row has the implementation
// of its kind, a value-level function or what the evaluator runs, and nothing of another kind.
TEST(Catalog, EveryFunctionIsRunBySomething) {
  for (const BuiltinFunction& f : function_catalog()) {
    switch (f.kind) {
      case FunctionKind::PerCapsa:
        EXPECT_NE(f.per_capsa, nullptr) << f.name << " has no implementation";
        break;
      case FunctionKind::ValueAggregate:
        EXPECT_NE(f.aggregate, nullptr) << f.name << " has no implementation";
        break;
      case FunctionKind::Reshaping:
      case FunctionKind::Keyed:
        EXPECT_TRUE(f.reshaper.has_value()) << f.name << " has no reshaper";
        break;
      case FunctionKind::EvaluatorRun:
        EXPECT_TRUE(f.stage.has_value()) << f.name << " has no stage function";
        break;
    }
    EXPECT_EQ(f.per_capsa != nullptr, f.kind == FunctionKind::PerCapsa) << f.name;
    EXPECT_EQ(f.stage.has_value(), f.kind == FunctionKind::EvaluatorRun) << f.name;
    EXPECT_EQ(f.reshaper.has_value(),
              f.kind == FunctionKind::Reshaping || f.kind == FunctionKind::Keyed)
        << f.name;
    if (f.node_text != NodeText::None) {
      EXPECT_EQ(f.kind, FunctionKind::PerCapsa) << f.name;
    }
  }
}

// A function that stands only per capsa computes per capsa; an aggregate reads a context.
TEST(Catalog, KindFitsPlace) {
  for (const BuiltinFunction& f : function_catalog()) {
    const bool per_capsa_kind =
        f.kind == FunctionKind::PerCapsa || f.kind == FunctionKind::EvaluatorRun;
    const bool only_per_capsa =
        f.place == FunctionPlace::PerCapsa || f.place == FunctionPlace::Syntax;
    EXPECT_EQ(per_capsa_kind, only_per_capsa) << f.name;
    if (f.keeps_nodes) {
      EXPECT_EQ(f.kind, FunctionKind::Keyed) << f.name;
    }
  }
}

}  // namespace
}  // namespace brask
