#include "brask/src/value/regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <new>

#include "base/src/stack.h"

namespace brask {

namespace {

// Bounds on one match. The match limit caps backtracking steps (catastrophic patterns give up
// after a fraction of a second), the depth limit caps nested backtracking frames, and the heap
// limit (in KiB) caps the memory the interpreter may take for them.
constexpr uint32_t kMatchLimit = 5'000'000;
constexpr uint32_t kDepthLimit = 100'000;
constexpr uint32_t kHeapLimitKiB = 64 * 1024;

// Distinct patterns of one cache that get JIT code; later ones run in the interpreter.
constexpr size_t kJitPatterns = 256;

// The compiler and the JIT compiler recurse once per nested group, taking up to this much
// stack each time. PCRE2's own limit on nesting (250 groups) needs more stack than a small
// thread has, so the limit given to the compiler is also what the calling thread can afford:
// on such a thread a deeper pattern fails to compile ("parentheses are too deeply nested").
constexpr size_t kStackPerGroup = 1024;
constexpr uint32_t kMaxGroupNesting = 250;

uint32_t affordable_nesting() {
  const size_t left = base::StackGuard().remaining();
  if (left <= base::StackGuard::kReserve) return 1;
  return static_cast<uint32_t>(std::clamp<size_t>(
      (left - base::StackGuard::kReserve) / kStackPerGroup, 1, kMaxGroupNesting));
}

// True when the calling thread has stack enough to JIT-compile `pattern`. Every parenthesis is
// counted as a nesting level, which is never fewer than the pattern has.
bool jit_fits(std::string_view pattern) {
  const size_t groups = static_cast<size_t>(std::count(pattern.begin(), pattern.end(), '('));
  return base::StackGuard().room(base::StackGuard::kReserve + groups * kStackPerGroup);
}

struct CompileContext {
  pcre2_compile_context* ctx;
  CompileContext() : ctx(pcre2_compile_context_create(nullptr)) {
    if (ctx == nullptr) throw std::bad_alloc();
    pcre2_set_parens_nest_limit(ctx, affordable_nesting());
  }
  ~CompileContext() { pcre2_compile_context_free(ctx); }
  CompileContext(const CompileContext&) = delete;
  CompileContext& operator=(const CompileContext&) = delete;
};

struct MatchContext {
  pcre2_match_context* ctx;
  MatchContext() : ctx(pcre2_match_context_create(nullptr)) {
    if (ctx == nullptr) throw std::bad_alloc();
    pcre2_set_match_limit(ctx, kMatchLimit);
    pcre2_set_depth_limit(ctx, kDepthLimit);
    pcre2_set_heap_limit(ctx, kHeapLimitKiB);
  }
  ~MatchContext() { pcre2_match_context_free(ctx); }
};

// Shared read-only by every unmetered match; PCRE2 only reads a match context during a match.
pcre2_match_context* match_context() {
  static const MatchContext context;
  return context.ctx;
}

// What a metered match charges to its budget. Every pattern is compiled with a callout before
// each item, so the callout runs once per item tried; it charges that step and the characters
// the matcher moved over since the previous one, and ends the match once the budget is spent.
struct Meter {
  RegexBudget* budget;
  size_t last;
  bool spent = false;
};

int meter_step(pcre2_callout_block* block, void* data) {
  auto* meter = static_cast<Meter*>(data);
  const size_t at = block->current_position;
  const size_t moved = at > meter->last ? at - meter->last : meter->last - at;
  meter->last = at;
  if (meter->budget->take(1 + moved)) return 0;
  meter->spent = true;
  return PCRE2_ERROR_CALLOUT;
}

// The context of metered matches: the same limits, and the meter's callout. One per thread,
// since each match points it at its own meter.
pcre2_match_context* metered_context(Meter& meter) {
  thread_local const MatchContext context;
  pcre2_set_callout(context.ctx, meter_step, &meter);
  return context.ctx;
}

struct MatchData {
  pcre2_match_data* md;
  explicit MatchData(const pcre2_code* code)
      : md(pcre2_match_data_create_from_pattern(code, nullptr)) {
    if (md == nullptr) throw std::bad_alloc();
  }
  ~MatchData() { pcre2_match_data_free(md); }
  MatchData(const MatchData&) = delete;
  MatchData& operator=(const MatchData&) = delete;
};

// Runs one match: a positive count on success, PCRE2_ERROR_NOMATCH when there is none, and
// undecided when the match gave up at a limit. A JIT stack overflow is retried with the
// interpreter, which has its own limits; running out of memory is not a limit of the pattern
// and unwinds as such. With a budget the match is metered, and a search costs at least a step
// even when the engine rules it out without trying the pattern.
std::expected<int, RegexUndecided> run_match(const pcre2_code* code, std::string_view subject,
                                             size_t start, uint32_t options, MatchData& data,
                                             RegexBudget* budget) {
  auto ptr = reinterpret_cast<PCRE2_SPTR>(subject.data());
  Meter meter{budget, start};
  pcre2_match_context* context = match_context();
  if (budget != nullptr) {
    if (!budget->take(1)) throw RegexBudgetSpent{budget->limit()};
    context = metered_context(meter);
  }
  int rc = pcre2_match(code, ptr, subject.size(), start, options, data.md, context);
  if (rc == PCRE2_ERROR_JIT_STACKLIMIT && !meter.spent) {
    rc = pcre2_match(code, ptr, subject.size(), start, options | PCRE2_NO_JIT, data.md, context);
  }
  if (meter.spent) throw RegexBudgetSpent{budget->limit()};
  if (rc > 0 || rc == PCRE2_ERROR_NOMATCH) return rc;
  if (rc == PCRE2_ERROR_NOMEMORY) throw std::bad_alloc();
  return std::unexpected(RegexUndecided{});
}

}  // namespace

struct Regex::Code {
  pcre2_code* code;
  std::string pattern;
  Code(pcre2_code* c, std::string_view p) : code(c), pattern(p) {}
  ~Code() { pcre2_code_free(code); }
  Code(const Code&) = delete;
  Code& operator=(const Code&) = delete;
};

std::expected<Regex, std::string> Regex::compile(std::string_view pattern, bool jit) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  const CompileContext context;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                   PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF |
                                       PCRE2_NEVER_BACKSLASH_C | PCRE2_AUTO_CALLOUT,
                                   &error, &offset, context.ctx);
  if (code == nullptr) {
    if (error == PCRE2_ERROR_HEAP_FAILED) throw std::bad_alloc();
    PCRE2_UCHAR buffer[256];
    int n = pcre2_get_error_message(error, buffer, sizeof buffer);
    if (n < 0) return std::unexpected(std::string("invalid regular expression"));
    return std::unexpected(std::string(reinterpret_cast<const char*>(buffer), size_t(n)));
  }
  auto owner = std::make_shared<const Code>(code, pattern);
  // JIT is an optimisation: where it is unavailable, or the thread's stack is too small to
  // compile the pattern, the interpreter (which keeps its backtracking on the heap) runs it.
  if (jit && jit_fits(pattern)) (void)pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  Regex regex;
  regex.code_ = std::move(owner);
  return regex;
}

const std::string& Regex::pattern() const { return code_->pattern; }

std::expected<bool, RegexUndecided> Regex::search(std::string_view subject,
                                                  RegexBudget* budget) const {
  MatchData data(code_->code);
  auto rc = run_match(code_->code, subject, 0, 0, data, budget);
  if (!rc) return std::unexpected(rc.error());
  return *rc > 0;
}

std::expected<std::optional<RegexMatch>, RegexUndecided> Regex::find(std::string_view subject,
                                                                     size_t start,
                                                                     bool not_empty_at_start,
                                                                     RegexBudget* budget) const {
  if (start > subject.size()) return std::nullopt;
  MatchData data(code_->code);
  auto result = run_match(code_->code, subject, start,
                          not_empty_at_start ? PCRE2_NOTEMPTY_ATSTART : 0, data, budget);
  if (!result) return std::unexpected(result.error());
  const int rc = *result;
  if (rc <= 0) return std::nullopt;
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.md);
  RegexMatch match;
  size_t groups = group_count() + 1;
  match.groups.resize(groups);
  for (size_t i = 0; i < groups; ++i) {
    // Groups beyond the highest one that was set are reported as unset by PCRE2 too.
    PCRE2_SIZE b = ovector[2 * i], e = ovector[2 * i + 1];
    if (i >= size_t(rc) || b == PCRE2_UNSET) {
      match.groups[i] = MatchSpan{0, 0, true};
    } else {
      match.groups[i] = MatchSpan{b, e, false};
    }
  }
  return match;
}

size_t Regex::group_count() const {
  uint32_t count = 0;
  pcre2_pattern_info(code_->code, PCRE2_INFO_CAPTURECOUNT, &count);
  return count;
}

std::optional<size_t> Regex::group_number(std::string_view name) const {
  std::string terminated(name);
  int n = pcre2_substring_number_from_name(code_->code,
                                           reinterpret_cast<PCRE2_SPTR>(terminated.c_str()));
  if (n < 0) return std::nullopt;
  return size_t(n);
}

const Regex* RegexCache::get(std::string_view pattern) {
  std::string key(pattern);
  auto it = entries_.find(key);
  if (it == entries_.end()) {
    auto compiled = Regex::compile(pattern, entries_.size() < kJitPatterns);
    std::optional<Regex> entry;
    if (compiled) entry = std::move(*compiled);
    it = entries_.emplace(std::move(key), std::move(entry)).first;
  }
  return it->second ? &*it->second : nullptr;
}

}  // namespace brask
