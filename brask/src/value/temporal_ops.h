#pragma once
// Temporal operations on whole query values: conversions of other kinds to instants and
// durations, the coercion of texts next to temporal operands, and operator arithmetic. Every
// function is total: a conversion that fails yields no value.

#include <optional>
#include <string_view>

#include "brask/src/value/temporal.h"
#include "brask/src/value/value.h"

namespace brask {

// An instant as is; an int as seconds since the epoch; a finite float as seconds rounded down
// plus the fraction as nanos; a text through parse_instant_text; no value otherwise.
[[nodiscard]] std::optional<Instant> as_instant(const Value& value);
// A duration as is; an int as seconds; a finite float as seconds and nanos; a text through
// parse_duration_text; no value otherwise.
[[nodiscard]] std::optional<Duration> as_duration(const Value& value);

// parse_instant_text, then parse_duration_text; the first success wins.
[[nodiscard]] std::optional<Value> text_to_temporal(std::string_view text);

// The temporal rules of arithmetic: a value (possibly null) when an instant or a duration is
// involved and the rules decide, no value when they leave the pair to the other rules.
[[nodiscard]] std::optional<Value> temporal_arith(ArithOp op, const Value& a, const Value& b);

}  // namespace brask
