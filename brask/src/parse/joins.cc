// The checks on joined expressions (A <=> B <=> C): where join conditions may stand and which
// joined contexts each part may reference. They run after the whole query is parsed.

#include <algorithm>

#include "brask/src/parse/parser_impl.h"
#include "brask/src/syntax/ast_walk.h"

namespace brask {

namespace {

// The queries nested directly in `query`'s parts (its branches, stages and joined expressions).
std::vector<const Query*> nested_queries(const Query& query) {
  struct Collector : AstVisitor {
    std::vector<const Query*> found;
    bool on_query(const Query& nested) override {
      found.push_back(&nested);
      return false;
    }
  } collector;
  const auto parts = [&](const Query& part) {
    for (const Branch& branch : part.branches) walk(branch, collector);
    for (const Stage& stage : part.pipeline) walk(stage, collector);
  };
  parts(query);
  for (const Query& joined : query.correlations) parts(joined);
  return collector.found;
}

// True when some predicate anywhere under `elem` is a join condition.
bool holds_join_condition(const PathElem& elem) {
  struct Finder : AstVisitor {
    bool found = false;
    void on_predicate(const Predicate& p) override {
      if (!found && join_references(p).any()) found = true;
    }
  } finder;
  walk(elem, finder);
  return finder.found;
}

}  // namespace

std::expected<void, QueryError> check_joins(const Query& query) {
  for (const Branch& branch : query.branches) {
    if (join_references(branch).any_context) {
      return fail_parse(
          "the first expression drives the join and cannot reference '$*k'; join conditions "
          "belong on the joined expression: 'A <=> B[::x = $$::x]'");
    }
  }
  const uint64_t joined_count = query.correlations.size();
  if (JoinReferences refs = join_references(query.pipeline); refs.highest > joined_count) {
    return fail_parse("the pipeline references '$*" + std::to_string(refs.highest) +
                      "', but only " + std::to_string(joined_count) + " expression(s) are joined");
  }
  for (uint64_t k = 1; k <= joined_count; ++k) {
    const Query& joined = query.correlations[k - 1];
    for (const Branch& branch : joined.branches) {
      const size_t n = branch.steps.size();
      for (size_t i = 0; i < n; ++i) {
        bool final_step = i + 1 == n && std::holds_alternative<Step>(branch.steps[i].node);
        if (!final_step && holds_join_condition(branch.steps[i])) {
          return fail_parse(
              "join conditions belong in the joined expression's final step's brackets");
        }
      }
      if (JoinReferences refs = join_references(branch); refs.highest >= k) {
        return fail_parse("joined expression #" + std::to_string(k) + " references '$*" +
                          std::to_string(refs.highest) +
                          "'; it may only reference expressions joined before it ('$*1'..'$*" +
                          std::to_string(k - 1) + "') \u2014 the driver is '$$'");
      }
      if (n > 0) {
        if (const auto* last = std::get_if<Step>(&branch.steps.back().node)) {
          bool after_join = false;
          for (const Predicate& p : last->predicates) {
            if (p.positional() && after_join) {
              return fail_parse(
                  "positional selection after a join condition is ambiguous \u2014 select "
                  "before the join condition, or in the pipeline");
            }
            if (join_references(p).any()) after_join = true;
          }
        }
      }
    }
    if (join_references(joined.pipeline).any()) {
      return fail_parse(
          "a joined expression's own pipeline shapes its context before the join and cannot "
          "reference '$*k'; join conditions belong in its final step's brackets");
    }
  }
  // Each nested query is checked against its own joined expressions; the recursion follows the
  // query's nesting, which the parser bounds.
  for (const Query* nested : nested_queries(query)) TRY_VOID(check_joins(*nested));
  return {};
}

}  // namespace brask
