// The configuration reader over any text: the TOML guard, toml11 and the keys it applies. Every
// failure must be the configuration error on one line, quoting no more than a short excerpt,
// and the cost of any input up to the file size limit must stay bounded.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/src/utf8.h"
#include "kiv/src/config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The file reader hands on only UTF-8 text of at most kMaxConfigBytes.
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (size > kiv::kMaxConfigBytes || !base::is_valid_utf8(text)) return 0;
  auto config = kiv::parse_config("/fuzz/config.toml", text);
  if (config) {
    if (config->vault.find('\0') != std::string::npos) std::abort();
    return 0;
  }
  const std::string message = config.error().display();
  if (!message.starts_with("substrate: config.toml: ") || message.find('\n') != std::string::npos ||
      message.size() > 300) {
    std::abort();
  }
  return 0;
}
