#pragma once
// The one place where parsing needs the evaluator: a macro's body runs at parse time over the
// syntax trees of its arguments. The parser checks the invocation and parses the arguments;
// the macro stage (macro/expand.cc) builds the expansion arbor and evaluates the body. The
// parser sees only this declaration, so it never includes the evaluator.

#include <expected>
#include <vector>

#include "brask/src/parse/fragments.h"
#include "brask/src/syntax/ast.h"
#include "brask/src/syntax/query_error.h"
#include "brask/src/value/value.h"

namespace brask {

class Dataset;

// What a macro's body yielded: node-shaped results are refused by the caller, values become the
// expansion's text.
struct MacroBodyResult {
  bool nodes_shaped = false;
  std::vector<Value> values;
};

// Runs `def`'s body over an expansion arbor whose root has one child per parameter holding the
// argument's form and exposed syntax tree (arguments beyond the parameters go under the rest
// parameter). `data` is the query's data source, if any: a data-aware macro sees it mounted as
// `/data`, and it decides whether a shell stage may run. Fails with "not yet supported" when
// the body holds a shell stage that `data` does not allow, and with a parse error carrying the
// evaluator's message when the body fails.
[[nodiscard]] std::expected<MacroBodyResult, QueryError> run_macro_body(
    const MacroDef& def, const std::vector<Expr>& args, const Dataset* data);

}  // namespace brask
