/*
 * Provides the unit and quantity entry points: interning returns its text unchanged, every lookup
 * and parse yields nothing, and formatting yields an empty string.
 */
#include "brask/src/quantity.h"

namespace brask {

std::string_view intern_unit_text(std::string_view text) { return text; }
std::optional<UnitResolution> resolve_symbol(std::string_view) { return std::nullopt; }
std::optional<UnitResolution> resolve_unit(std::string_view) { return std::nullopt; }
std::optional<Quantity> parse_quantity_text(std::string_view) { return std::nullopt; }
std::string format_quantity(const Quantity&) { return {}; }

}  // namespace brask
