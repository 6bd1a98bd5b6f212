#pragma once
// The built-in functions that the evaluator runs itself, over capsae rather than values: their
// catalog rows carry no value-level implementation. Each name has its case in the evaluator
// (a function stage in evaluator_stages.h: sh, record, rec and the keyed aggregates; `reshape`
// in evaluator_aggregates.h: the reshaping and keyed aggregates). A test checks that every
// catalog row without an implementation is here.

#include <string_view>

namespace brask {

inline constexpr std::string_view kEvaluatorFunctions[] = {
    // function stages
    "sh",
    "record",
    "rec",
    // reshape()
    "first",
    "last",
    "reverse",
    "sort",
    "unique",
    "ungroup",
    "window",
    "shift",
    "group",
    "sort_by",
    "unique_by",
    "top",
    "bottom",
    "min_by",
    "max_by",
};

}  // namespace brask
