#pragma once
// The fragment table: the named fragments and macros that a program defines before its query
// and invokes with `&name`. The parser is given a starting table (empty for a query passed to
// the host) and adds one entry per definition; definitions are visible to the rest of the
// program after them.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "brask/src/ast.h"
#include "brask/src/token.h"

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
  bool positional = false;        // Predicates shape: holds an index or range predicate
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

class FragmentTable {
 public:
  [[nodiscard]] const FragmentEntry* find(std::string_view name) const {
    for (const FragmentEntry& entry : entries_) {
      if (entry.name == name) return &entry;
    }
    return nullptr;
  }
  // False when the name is already defined.
  [[nodiscard]] bool add(FragmentEntry entry) {
    if (find(entry.name)) return false;
    entries_.push_back(std::move(entry));
    return true;
  }
  [[nodiscard]] const std::vector<FragmentEntry>& entries() const { return entries_; }

 private:
  std::vector<FragmentEntry> entries_;
};

}  // namespace brask
