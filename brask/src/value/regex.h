#pragma once
// The one place where regular expressions are compiled and run. Patterns are compiled with
// UTF and Unicode properties (UCP), JIT-compiled where the platform allows, and every match
// runs under match, depth and heap limits, so no pattern or subject can hang the host. A search
// that hits a limit is undecided: it is reported as such, never as "no match", and each caller
// treats it as neither a match nor a non-match. Subjects that are not valid UTF-8 are searched
// too (ill-formed parts never match). `\C` (one code unit, which could split a character) is
// refused at compile time, so every match and capture is whole characters.
//
// The limits of one match apply afresh at every start position in the subject, so they do not
// bound a search: a pattern that backtracks a little less than the limit at each position of a
// long subject runs for minutes. A search given a RegexBudget is therefore metered: every item
// of the pattern the matcher tries costs one step, and so does every character it moves over
// between two items, whether forward or back. All searches of one query share one budget, and
// the search that would go past it stops with RegexBudgetSpent.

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

// A search that gave up at one of the limits: whether the pattern matches is not known.
struct RegexUndecided {};

// The steps all metered searches of one query may take together: about ten seconds of matching
// at worst, and ten times what searching a vault's every text once takes.
inline constexpr uint64_t kMaxRegexSteps = 1'000'000'000;

// Thrown by a metered search when its budget is spent. Like an interruption it derives from
// nothing, so that no handler of std::exception takes it for a failure of the search; the
// evaluator ends the query with its message.
struct RegexBudgetSpent {
  uint64_t limit = 0;
};

// The steps left to the searches of one query. Not thread-safe: one budget per call.
class RegexBudget {
 public:
  explicit RegexBudget(uint64_t steps = kMaxRegexSteps) : limit_(steps), left_(steps) {}
  [[nodiscard]] uint64_t limit() const { return limit_; }
  [[nodiscard]] uint64_t left() const { return left_; }
  // Takes `steps`; false, and nothing left, when fewer remain.
  bool take(uint64_t steps) {
    if (steps > left_) {
      left_ = 0;
      return false;
    }
    left_ -= steps;
    return true;
  }

 private:
  uint64_t limit_;
  uint64_t left_;
};

class Regex {
 public:
  // Compiles `pattern`. The error is the engine's message, e.g. "missing closing parenthesis",
  // or "regular expression is too large" past about 8,000 items (the callouts that meter a
  // search take room in the compiled code). `jit` false skips the JIT compilation (same
  // results, less memory, slower matching).
  [[nodiscard]] static std::expected<Regex, std::string> compile(std::string_view pattern,
                                                                 bool jit = true);

  // Whether the pattern matches anywhere in `subject`. With a budget the search is metered and
  // throws RegexBudgetSpent when the budget runs out.
  [[nodiscard]] std::expected<bool, RegexUndecided> search(std::string_view subject,
                                                           RegexBudget* budget = nullptr) const;
  // The first match starting at or after byte `start`, or no value. With `not_empty_at_start`
  // an empty match at `start` itself does not count (a non-empty one there, or any match
  // further on, does): a caller that has just taken an empty match at `start` resumes this way,
  // so it neither loops nor skips a longer match at the same place. Metered as `search`.
  [[nodiscard]] std::expected<std::optional<RegexMatch>, RegexUndecided> find(
      std::string_view subject, size_t start = 0, bool not_empty_at_start = false,
      RegexBudget* budget = nullptr) const;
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

// Compiled patterns for the duration of one query call, and the call's budget of regex steps:
// each distinct pattern text is compiled once, failures included. Returned pointers stay valid as
// long as the cache, so a caller may hold one while evaluating other expressions. Patterns beyond
// the first few hundred are kept without JIT code, which keeps a query with many distinct patterns
// small. Not thread-safe; one cache per call.
class RegexCache {
 public:
  // The compiled pattern, or nullptr when it does not compile.
  [[nodiscard]] const Regex* get(std::string_view pattern);
  // The budget every search of the call is metered against.
  [[nodiscard]] RegexBudget* budget() { return &budget_; }

 private:
  std::unordered_map<std::string, std::optional<Regex>> entries_;
  RegexBudget budget_;
};

}  // namespace brask
