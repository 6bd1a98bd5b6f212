#pragma once
// A small vault made directly as loaded facts, for the arbor's tests.

#include <map>
#include <string>

#include "kiv/src/arbor.h"

namespace kiv::testing {

// Entry ids: version-7 UUIDs whose last digits tell them apart.
inline std::string eid(int n) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "0190a000-0000-7000-8000-%012d", n);
  return buf;
}

inline TodoBody todo(std::string raw, bool done = false,
                     std::optional<std::string> action = std::nullopt) {
  TodoBody t;
  t.raw = std::move(raw);
  t.description = t.raw;
  t.done = done;
  t.action = std::move(action);
  return t;
}

struct VaultBuilder {
  LoadedVault v;
  std::map<std::string, std::string> texts;

  VaultBuilder& profile(const std::string& name, bool frozen = false,
                        std::optional<std::string> space = {}) {
    ProfileConfig p;
    p.name = name;
    p.jots_frozen = frozen;
    p.default_space = std::move(space);
    v.profiles[name] = p;
    return *this;
  }
  ParsedIndex& jot(int n, const std::string& profile, int64_t number,
                   const std::string& ext = "md") {
    std::string e = eid(n);
    v.live.insert(e);
    v.idents[e] = Ident{profile, number, ext};
    return v.parsed[e];
  }
  ParsedIndex& file(int n, const std::string& space, const std::string& path) {
    std::string e = eid(n);
    v.live.insert(e);
    v.files[SpacePath{space, path}] = e;
    v.file_paths[e] = SpacePath{space, path};
    return v.parsed[e];
  }
  std::unique_ptr<Arbor> build() {
    auto t = texts;
    return build_arbor(
        v,
        [t](const std::string& e) -> std::optional<std::string> {
          auto it = t.find(e);
          if (it == t.end()) return std::nullopt;
          return it->second;
        },
        std::nullopt);
  }
};

}  // namespace kiv::testing
