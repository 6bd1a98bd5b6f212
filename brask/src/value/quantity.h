#pragma once
// Quantities: numbers with a physical unit (3 kg, 2.5 km/h, 64 MiB). A fixed table of unit
// symbols with SI prefixes, unit expressions reduced to a factor and a canonical base-unit
// text, and the reading of a quantity from text. Nothing here reports an error: a failure
// yields no value.
//
// Canonical base-unit texts are interned in one process-wide table (locked, thread-safe), so
// a base unit is a `std::string_view` that stays valid for the life of the process and that
// repeated resolutions do not allocate again. Two base units are equal when their texts are.
//
// The operations on whole query values (comparability, the quantity built-ins) live in
// quantity_functions.h.

#include <optional>
#include <string>
#include <string_view>

namespace brask {

struct Quantity {
  std::string_view base_unit;  // interned canonical base-unit text, e.g. "kg*m/s^2"
  double written_magnitude = 0;
  std::optional<std::string> written_unit;  // the unit as written; absent after + and -
  double base_magnitude = 0;                // written_magnitude times the unit's factor
};

struct UnitResolution {
  double factor = 1;
  std::string_view base_unit;  // interned
};

// Returns the interned copy of `text` (one copy per distinct text for the process).
[[nodiscard]] std::string_view intern_unit_text(std::string_view text);

// A single symbol: an exact table entry (`kg`, `min`, `Pa`), else a prefix and a prefixable
// unit (`km`, `mmol`, `dam`, `GB`; never `kkg`, `mB`).
[[nodiscard]] std::optional<UnitResolution> resolve_symbol(std::string_view symbol);
// A unit expression: terms joined by `*` or `/`, each a symbol with an optional `^` exponent
// (`^-2` allowed) or the digit 1. An expression whose base unit is exactly `s` yields no value
// (time is a duration, not a quantity).
[[nodiscard]] std::optional<UnitResolution> resolve_unit(std::string_view expression);
// A number, optional blanks, and a unit expression: `3 kg`, `-2.5 km/h`, `64MiB`. Pure time
// units and dimensionless units (base `1`) are refused.
[[nodiscard]] std::optional<Quantity> parse_quantity_text(std::string_view text);

// The magnitude and unit that display_text shows: the written ones when the quantity keeps a
// written unit, else the base magnitude and base unit.
[[nodiscard]] std::string format_quantity(const Quantity& quantity);

}  // namespace brask
