// Runs a macro's body at parse time over the expansion arbor of its arguments.

#include "brask/src/eval/exec.h"
#include "brask/src/macro/reflect.h"
#include "brask/src/parse/macro_body.h"
#include "brask/src/syntax/unparse.h"

namespace brask {

// Gives each declared parameter a child of the arbor root, holding the argument's written form as
// `form` and its exposed syntax tree below it. Surplus arguments are all exposed under a single
// rest node. The body is then evaluated over that arbor.
std::expected<MacroBodyResult, QueryError> run_macro_body(const MacroDef& def,
                                                          const std::vector<Expr>& args,
                                                          const Dataset* data) {
  // Only a data-aware macro sees the dataset.
  ExpansionArbor arbor(def.data_aware ? data : nullptr);
  for (size_t i = 0; i < args.size(); ++i) {
    if (i < def.params.size()) {
      NodeId child = arbor.add(arbor.root(), def.params[i]);
      arbor.set(child, "form", Value::of_text(unparse_expr(args[i])));
      arbor.expose(child, args[i]);
    } else {
      // The first surplus argument creates the rest node, and every later one attaches to the
      // root's last child, which is that same node. Surplus arguments dereference def.rest.
      if (i == def.params.size()) arbor.add(arbor.root(), *def.rest);
      arbor.expose(arbor.children(arbor.root()).back(), args[i]);
    }
  }
  // With exactly as many arguments as parameters the rest node still exists, but it is empty.
  if (def.rest && args.size() == def.params.size()) arbor.add(arbor.root(), *def.rest);
  // Checked once after every argument is exposed, because the chain-form budget is shared across
  // all of them.
  if (arbor.exposure_refused()) {
    return std::unexpected(parse_error(
        "macro arguments too large to expose: the written forms of their operator chains "
        "exceed " +
        std::to_string(kMaxChainFormBytes) + " bytes"));
  }
  if (def.has_shell && !(data && data->allows_shell())) {
    return std::unexpected(
        not_yet_supported("the sh(...) stage runs external commands; pass --allow-shell"));
  }
  auto result = evaluate(arbor, def.body);
  // Evaluation failures are reported as parse errors, since the body runs while the query is being
  // parsed.
  if (!result) return std::unexpected(parse_error(result.error().message));
  return MacroBodyResult{result->nodes_shaped, std::move(result->values)};
}

}  // namespace brask
