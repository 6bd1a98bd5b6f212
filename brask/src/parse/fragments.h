#pragma once
// The fragment table: the named fragments and macros that a program defines before its query
// and invokes with `&name`. The parser is given a starting table (empty for a query passed to
// the host) and adds one entry per definition; definitions are visible to the rest of the
// program after them.

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "brask/src/syntax/ast.h"
#include "brask/src/syntax/token.h"

namespace brask {

// What a fragment's body is: a query (a union or full query), one or more bracketed
// predicates, or a list of pipeline stages.
enum class FragmentShape { Query, Predicates, Pipeline };

struct FragmentDef {
  std::vector<std::string> params;  // without the '$'
  FragmentShape shape = FragmentShape::Query;
  Query query;                        // Query shape
  std::vector<Predicate> predicates;  // Predicates shape
  std::vector<Stage> stages;          // Pipeline shape
  std::string pipe;                   // Pipeline shape: "|" or "@|", the pipe the body opens with
  // The body as written (with `$name` parameters), spliced into the token list at every
  // invocation with the arguments put in place of the parameters.
  std::vector<Token> body;
  // What the body carries, for the placement checks at invocation sites.
  bool has_pipeline = false;
  bool has_correlation = false;
  bool has_anchor = false;
  bool ends_in_projection = false;
  bool projected_union = false;
  bool reverse_resolution = false;
  bool positional = false;           // Predicates shape: holds an index or range predicate
  bool pushes_or_navigates = false;  // Pipeline shape, or the query's own pipeline
};

struct MacroDef {
  bool data_aware = false;
  std::vector<std::string> params;  // the '$' parameters, in order
  std::optional<std::string> rest;  // a trailing '@rest' parameter
  Query body;
  bool has_shell = false;
};

struct FragmentEntry {
  std::string name;
  std::variant<FragmentDef, MacroDef> def;
};

// Entries in definition order, found by name in constant time (a program may define any number
// of them). Entries never move, so a found entry stays valid while others are added.
class FragmentTable {
 public:
  [[nodiscard]] const FragmentEntry* find(std::string_view name) const {
    auto it = by_name_.find(name);
    return it == by_name_.end() ? nullptr : &entries_[it->second];
  }
  // False when the name is already defined.
  [[nodiscard]] bool add(FragmentEntry entry) {
    if (find(entry.name)) return false;
    by_name_.emplace(entry.name, entries_.size());
    entries_.push_back(std::move(entry));
    return true;
  }
  [[nodiscard]] const std::deque<FragmentEntry>& entries() const { return entries_; }

 private:
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
  };
  std::deque<FragmentEntry> entries_;
  std::unordered_map<std::string, size_t, NameHash, std::equal_to<>> by_name_;
};

}  // namespace brask
