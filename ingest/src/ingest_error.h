#pragma once
// IngestError: why creating a vault or importing into one failed as a whole. Problems with single
// files of an import are not errors: they are reported in the import's summary.

#include <string>

#include "base/src/error.h"

namespace ingest {

struct IngestError {
  std::string text;  // shown to the user as it is

  [[nodiscard]] const std::string& display() const { return text; }
};
static_assert(base::ErrorValue<IngestError>);

}  // namespace ingest
