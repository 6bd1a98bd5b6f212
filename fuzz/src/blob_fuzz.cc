// State and fact blobs: the same bytes are read as a state blob and as a fact blob (one parser
// reused across inputs, as the index catch-up does). Any crash or sanitizer report is a finding;
// malformed blobs must come back as errors.

#include <simdjson.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vault/src/fact.h"
#include "vault/src/state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)vault::parse_state(bytes);
  (void)vault::parse_fact(bytes);
  static simdjson::dom::parser parser;
  (void)vault::parse_fact(parser, bytes);
  return 0;
}
