#pragma once
// The value-level aggregates, one per catalog row: each computes one value from the values of
// a context (or of a topic's elements, in a per-capsa place). The catalog dispatches to them.

#include <span>

#include "brask/src/syntax/ast.h"
#include "brask/src/value/value.h"

namespace brask {

Value aggregate_count(std::span<const Value> values, std::span<const Expr> args);
Value aggregate_sum(std::span<const Value> values, std::span<const Expr> args);
Value aggregate_product(std::span<const Value> values, std::span<const Expr> args);
Value aggregate_mean(std::span<const Value> values, std::span<const Expr> args);
Value aggregate_median(std::span<const Value> values, std::span<const Expr> args);
Value aggregate_variance(std::span<const Value> values, std::span<const Expr> args);
Value aggregate_stddev(std::span<const Value> values, std::span<const Expr> args);
Value aggregate_min(std::span<const Value> values, std::span<const Expr> args);
Value aggregate_max(std::span<const Value> values, std::span<const Expr> args);
Value aggregate_join(std::span<const Value> values, std::span<const Expr> args);
// First, last, reverse, sort and unique over plain values: the one value they yield, or a list
// of what they yield when that is not exactly one value.
Value aggregate_first(std::span<const Value> values, std::span<const Expr> args);
Value aggregate_last(std::span<const Value> values, std::span<const Expr> args);
Value aggregate_reverse(std::span<const Value> values, std::span<const Expr> args);
Value aggregate_sort(std::span<const Value> values, std::span<const Expr> args);
Value aggregate_unique(std::span<const Value> values, std::span<const Expr> args);

}  // namespace brask
