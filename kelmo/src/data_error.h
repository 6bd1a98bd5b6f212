#pragma once
// A compiled-in table that fails validation.

#include <string>

namespace kelmo {

struct DataError {
  std::string message;  // e.g. "base table: truncated body"
};

}  // namespace kelmo
