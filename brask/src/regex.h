#pragma once
// The one place where regular expressions are compiled and run. Patterns are compiled with
// UTF and Unicode properties (UCP), JIT-compiled where the platform allows, and every match
// runs under match, depth and heap limits, so no pattern or subject can hang the host: a match
// that hits a limit counts as no match. Subjects that are not valid UTF-8 are searched too
// (ill-formed parts never match).

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace brask {

// A span of the subject, in bytes. A capture group that did not take part is `unset`.
struct MatchSpan {
  size_t begin = 0;
  size_t end = 0;
  bool unset = false;
};

// A successful match: group 0 is the whole match, then groups 1..n in group order.
struct RegexMatch {
  std::vector<MatchSpan> groups;
};

class Regex {
 public:
  // Compiles `pattern`. The error is the engine's message, e.g. "missing closing parenthesis".
  // `jit` false skips the JIT compilation (same results, less memory, slower matching).
  [[nodiscard]] static std::expected<Regex, std::string> compile(std::string_view pattern,
                                                                 bool jit = true);

  // True when the pattern matches anywhere in `subject`.
  [[nodiscard]] bool search(std::string_view subject) const;
  // The first match starting at or after byte `start`, or no value. A caller that steps past
  // an empty match should step by a whole character, so matches never begin inside one.
  [[nodiscard]] std::optional<RegexMatch> find(std::string_view subject, size_t start = 0) const;
  // Number of capture groups (not counting group 0).
  [[nodiscard]] size_t group_count() const;
  // The number of the named group, or no value.
  [[nodiscard]] std::optional<size_t> group_number(std::string_view name) const;
  // The pattern as given to compile.
  [[nodiscard]] const std::string& pattern() const;

  struct Code;

 private:
  Regex() = default;
  // Shared and immutable: copying a Regex costs one reference-count increment.
  std::shared_ptr<const Code> code_;
};

// Compiled patterns for the duration of one query call: each distinct pattern text is
// compiled once, failures included. Returned pointers stay valid as long as the cache, so a
// caller may hold one while evaluating other expressions. Patterns beyond the first few hundred
// are kept without JIT code, which keeps a query with many distinct patterns small. Not
// thread-safe; one cache per call.
class RegexCache {
 public:
  // The compiled pattern, or nullptr when it does not compile.
  [[nodiscard]] const Regex* get(std::string_view pattern);

 private:
  std::unordered_map<std::string, std::optional<Regex>> entries_;
};

}  // namespace brask
