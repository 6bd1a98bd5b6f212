#include "vault/src/errors.h"

namespace vault {

std::string VaultError::display() const {
  switch (kind) {
    case Kind::NotFound:
      return "not found: " + text;
    case Kind::AmbiguousPrefix: {
      std::string out = "ambiguous prefix " + text + ": matches";
      for (const auto& c : candidates) out += " " + c;
      return out;
    }
    case Kind::Conflict:
      return "head moved concurrently (conflict)";
    case Kind::Malformed:
      return "malformed: " + text;
    case Kind::Integrity:
      return "integrity error: " + text;
    case Kind::Substrate:
      return "substrate error: " + text;
    case Kind::Index:
      return "index error: " + text;
    case Kind::Io:
      return io.text;
  }
  return text;
}

}  // namespace vault
