#pragma once
// A small vault made directly as loaded facts, for the arbor's tests.

#include <map>
#include <string>

#include "kiv/src/arbor.h"

namespace kiv::testing {

// Entry ids: version-7 UUIDs whose last digits tell them apart. The texts live as long as the
// test program, so the loaded facts may view them.
inline std::string_view eid(int n) {
  static std::map<int, std::string> made;
  auto [it, fresh] = made.try_emplace(n);
  if (fresh) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "0190a000-0000-7000-8000-%012d", n);
    it->second = buf;
  }
  return it->second;
}

// Texts are viewed, not copied: pass literals or texts that outlive the vault.
inline TodoBody todo(std::string_view raw, bool done = false,
                     std::optional<std::string_view> action = std::nullopt) {
  TodoBody t;
  t.raw = raw;
  t.description = t.raw;
  t.done = done;
  t.action = action;
  return t;
}

// Builds the loaded facts of a vault; the names it is given are copied into the vault's arena.
// `build` hands the facts over to the arbor, so it is called once.
struct VaultBuilder {
  LoadedVault v;
  std::map<std::string_view, std::string> texts;

  std::string_view keep(std::string_view text) { return v.texts.store(text); }
  VaultBuilder& profile(std::string_view name, bool frozen = false,
                        std::optional<std::string_view> space = {}) {
    ProfileConfig p;
    p.name = keep(name);
    p.jots_frozen = frozen;
    if (space) p.default_space = keep(*space);
    v.profiles[p.name] = p;
    return *this;
  }
  ParsedIndex& jot(int n, std::string_view profile, int64_t number, std::string_view ext = "md") {
    std::string_view e = eid(n);
    v.live.insert(e);
    v.idents[e] = Ident{keep(profile), number, keep(ext)};
    return v.parsed[e];
  }
  ParsedIndex& file(int n, std::string_view space, std::string_view path) {
    std::string_view e = eid(n);
    v.live.insert(e);
    SpacePath where{keep(space), keep(path)};
    v.files[where] = e;
    v.file_paths[e] = where;
    return v.parsed[e];
  }
  std::unique_ptr<Arbor> build() {
    auto t = texts;
    return build_arbor(
        std::move(v),
        [t](std::string_view e) -> std::optional<std::string> {
          auto it = t.find(e);
          if (it == t.end()) return std::nullopt;
          return it->second;
        },
        std::nullopt);
  }
};

}  // namespace kiv::testing
