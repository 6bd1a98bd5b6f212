#pragma once
// The built-in functions that the evaluator runs itself, over capsae rather than values: their
// catalog rows carry no value-level implementation. Two tables name them: the function stages
// (a case of the FuncStage stage in evaluator_stages.h) and the reshaping and keyed aggregates
// (a case of `reshape` in evaluator_aggregates.h). Both dispatch by the enumerations below, so a
// row without its case fails to compile; `kEvaluatorFunctions` derives from the tables, and a
// test checks it against every catalog row without an implementation.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace brask {

// The function stages the evaluator runs itself.
enum class StageFunction {
  Shell,       // sh: the topic through an external command
  MakeRecord,  // record, rec: a record of fields evaluated in the capsa's scope
};

struct StageFunctionRow {
  std::string_view name;
  StageFunction function;
};

inline constexpr StageFunctionRow kStageFunctions[] = {
    {"sh", StageFunction::Shell},
    {"record", StageFunction::MakeRecord},
    {"rec", StageFunction::MakeRecord},
};

// The aggregates that return capsae of their context rather than a new value.
enum class Reshaper {
  First,
  Last,
  Reverse,
  Sort,
  Unique,
  Ungroup,
  Window,
  Shift,
  Group,
  SortBy,
  UniqueBy,
  Top,
  Bottom,
  MinBy,
  MaxBy,
};

struct ReshaperRow {
  std::string_view name;
  Reshaper reshaper;
};

inline constexpr ReshaperRow kReshapers[] = {
    {"first", Reshaper::First},        {"last", Reshaper::Last},
    {"reverse", Reshaper::Reverse},    {"sort", Reshaper::Sort},
    {"unique", Reshaper::Unique},      {"ungroup", Reshaper::Ungroup},
    {"window", Reshaper::Window},      {"shift", Reshaper::Shift},
    {"group", Reshaper::Group},        {"sort_by", Reshaper::SortBy},
    {"unique_by", Reshaper::UniqueBy}, {"top", Reshaper::Top},
    {"bottom", Reshaper::Bottom},      {"min_by", Reshaper::MinBy},
    {"max_by", Reshaper::MaxBy},
};

[[nodiscard]] constexpr std::optional<StageFunction> find_stage_function(std::string_view name) {
  for (const StageFunctionRow& row : kStageFunctions)
    if (row.name == name) return row.function;
  return std::nullopt;
}

[[nodiscard]] constexpr std::optional<Reshaper> find_reshaper(std::string_view name) {
  for (const ReshaperRow& row : kReshapers)
    if (row.name == name) return row.reshaper;
  return std::nullopt;
}

// Every name the evaluator runs: the stage functions, then the reshapers.
inline constexpr auto kEvaluatorFunctions = [] {
  std::array<std::string_view, std::size(kStageFunctions) + std::size(kReshapers)> names{};
  std::size_t i = 0;
  for (const StageFunctionRow& row : kStageFunctions) names[i++] = row.name;
  for (const ReshaperRow& row : kReshapers) names[i++] = row.name;
  return names;
}();

}  // namespace brask
