// The exposed form of syntax trees: each parsed query is laid out in the expansion arbor and
// printed as an outline (kind word, attributes other than `form`, children indented), which
// must match the expected outline exactly.

#include "brask/src/macro/reflect.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "brask/src/parse/parser.h"
#include "brask/src/syntax/unparse.h"

namespace brask {
namespace {

// Prints one node per line, indented two spaces per depth, then its children in depth-first
// preorder. `form` is skipped because it repeats source text. Each `value` attribute gets its kind
// appended, so an int 2 and a text "2" print differently.
void outline(const ExpansionArbor& arbor, NodeId node, int indent, std::string& out) {
  out += std::string(static_cast<size_t>(indent) * 2, ' ');
  // `name` is dereferenced without a check, so every visited node must have a name.
  out += *arbor.name(node);
  for (const auto& [key, value] : arbor.attributes(node)) {
    if (key == "form") continue;
    out += " " + key + "=" + display_text(value);
    if (key == "value") out += ":" + std::string(kind_name(value.kind()));
  }
  out += "\n";
  for (NodeId child : arbor.children(node)) outline(arbor, child, indent + 1, out);
}

// A parse error returns its message as the outline, so a failing case shows why it failed. The
// outline starts at the exposed query node, not at the arbor's root.
std::string exposed(std::string_view text) {
  auto parsed = parse_query_text(text);
  if (!parsed) return parsed.error().display();
  ExpansionArbor arbor(nullptr);
  std::string out;
  outline(arbor, arbor.expose(arbor.root(), *parsed), 0, out);
  return out;
}

// Projections are told apart by colon count: `::due` gives a key, `:::name` gives core and
// `::::size` gives adapter. A trailing `$` sets leaf on the last step. A correlation appears as a
// nested query with role=correlation, placed before the branch it correlates with.
TEST(Reflect, EveryNodeKindWithItsAttributesAndChildren) {
  const std::pair<const char*, const char*> cases[] = {
      // a bare path: one branch, no correlations, no pipeline
      {"/a", "query\n  branch\n    step axis=/ matcher-kind=name matcher=a\n"},
      // heads, axes with their marks, matchers, leaf, traits, projections
      {"^//?*<todo && (open || !done)>$::due",
       "query\n  branch anchored=true\n    step axis=//? matcher-kind=any matcher=*"
       " leaf=true\n      trait alts=todo\n      trait alts=open, !done\n"
       "    projection kind=key key=due\n"},
      {"(m)/a>>!.:::name",
       "query\n  branch mark=m\n    step axis=/ matcher-kind=name matcher=a\n"
       "    step axis=>>! matcher-kind=dot matcher=.\n"
       "    projection kind=core key=name\n"},
      {"(2)/~(^a)::::size",
       "query\n  branch mark-index=2\n    step axis=/ matcher-kind=regex matcher=^a\n"
       "    projection kind=adapter key=size\n"},
      {"(.)/a* || (@)/b || (@x)::ref-->notes::",
       "query\n  branch mark-top=true\n    step axis=/ matcher-kind=glob matcher=a*\n"
       "  branch marks-all=true\n    step axis=/ matcher-kind=name matcher=b\n"
       "  branch marks-name=x\n    step axis=--> property=ref hint=notes\n"
       "    projection kind=key\n"},
      // groups, quantified steps, marks and pushes
      {"/a(/b|/c .m)+!/d{2,}",
       "query\n  branch\n    step axis=/ matcher-kind=name matcher=a\n"
       "    group min=1 reach=!\n      alt\n        step axis=/ matcher-kind=name matcher=b\n"
       "      alt\n        step axis=/ matcher-kind=name matcher=c\n        mark name=m\n"
       "    group min=2\n      alt\n        step axis=/ matcher-kind=name matcher=d\n"},
      {"(/a .n(::x) .(/b))",
       "query\n  branch\n    group min=1 max=1\n      alt\n"
       "        step axis=/ matcher-kind=name matcher=a\n        expr-push name=n\n"
       "          path\n            branch\n              projection kind=key key=x\n"
       "        subcontext\n          query\n            branch\n"
       "              step axis=/ matcher-kind=name matcher=b\n"},
      // predicates and conditions; a truthiness condition is its expression
      {"/a[2][1..-1][::x >= 3 || !(::y and ::z)]",
       "query\n  branch\n    step axis=/ matcher-kind=name matcher=a\n"
       "      predicate kind=index value=2:int\n      predicate kind=range from=1 to=-1\n"
       "      predicate kind=expr\n        or\n          compare op=>=\n            path\n"
       "              branch\n                projection kind=key key=x\n"
       "            literal value=3:int type=int\n          not\n            and\n"
       "              path\n                branch\n                  projection kind=key "
       "key=y\n              path\n                branch\n"
       "                  projection kind=key key=z\n"},
      // correlations, outer, the pipeline
      {"/a <=>? /b | upper() @| count()",
       "query\n  query role=correlation outer=true\n    branch\n"
       "      step axis=/ matcher-kind=name matcher=b\n  branch\n"
       "    step axis=/ matcher-kind=name matcher=a\n  pipeline\n    func name=upper\n"
       "    agg name=count\n"},
  };
  // The query text labels each failure.
  for (const auto& [query, expected] : cases) EXPECT_EQ(exposed(query), expected) << query;
}

// Each case starts with "= " to form an expression query. Only the outline from the first
// depth-two "expr" line onward is compared.
TEST(Reflect, ExpressionKinds) {
  const std::pair<const char*, const char*> cases[] = {
      {"= 1 + -$x * 2.5",
       "    expr\n      arith op=+\n        literal value=1:int type=int\n"
       "        arith op=*\n          neg\n            param name=x\n"
       "          literal value=2.5:float type=float\n"},
      {"= ($_ = 'a')",
       "    expr\n      parens\n        compare op==\n          topic\n"
       "          literal value=a:text type=text\n"},
      {"= $.2", "    expr\n      recall ref=index index=2\n"},
      {"= $.n", "    expr\n      recall ref=name name=n\n"},
      {"= @.", "    expr\n      recall ref=all\n"},
      {"= $ord", "    expr\n      ordinal\n"},
      {"= $3", "    expr\n      capture group=3\n"},
      {"= $$_", "    expr\n      outer\n        topic\n"},
      {"= $-::w", "    expr\n      edge\n        projection kind=key key=w\n"},
      {"= @*", "    expr\n      capsae\n"},
      {"= @-", "    expr\n      edges\n"},
      {"= now()", "    expr\n      now\n"},
      {"= ($_ | upper())", "    expr\n      piped\n        topic\n        func name=upper\n"},
      {"= ($_ ? 1 : 2)",
       "    expr\n      cond\n        topic\n        literal value=1:int type=int\n"
       "        literal value=2:int type=int\n"},
      {"= \"n=${$_}!\"",
       "    expr\n      interp\n        literal value=n=:text type=text\n        topic\n"
       "        literal value=!:text type=text\n"},
      {"= ($_ ?= 1 ? 'one' : ~(^t) ? 'tee' : 'other')",
       "    expr\n      match\n        topic\n        when\n"
       "          literal value=1:int type=int\n          literal value=one:text type=text\n"
       "        when regex=^t\n          literal value=tee:text type=text\n"
       "        literal value=other:text type=text\n"},
      {"/a <=> /b | ($*1/c::d)",
       "    expr\n      context index=1\n        step axis=/ matcher-kind=name matcher=c\n"
       "        projection kind=key key=d\n"},
  };
  for (const auto& [query, expected] : cases) {
    std::string out = exposed(query);
    size_t at = out.find("    expr\n");
    // If no "expr" line is found, the whole outline is compared, so the failure shows the full
    // output or the parse error.
    EXPECT_EQ(at == std::string::npos ? out : out.substr(at), expected) << query;
  }
}

// A chain of `||`, `&&` or arithmetic is held flat but exposed in its nested two-operand form,
// each link with the written form of the chain up to it.
TEST(Reflect, ChainsAreExposedTwoOperandsAtATime) {
  // `&&` binds tighter than `||`, `*` tighter than `-`, and equal operators nest to the left. So
  // "1 - 2 * 3 - 4" becomes (1 - (2 * 3)) - 4.
  const std::pair<const char*, const char*> cases[] = {
      {"= 1 - 2 * 3 - 4",
       "    expr\n      arith op=-\n        arith op=-\n          literal value=1:int type=int\n"
       "          arith op=*\n            literal value=2:int type=int\n"
       "            literal value=3:int type=int\n        literal value=4:int type=int\n"},
      {"= ($_ || $ord && $_ || $ord)",
       "    expr\n      parens\n        or\n          or\n            topic\n            and\n"
       "              ordinal\n              topic\n          ordinal\n"},
  };
  for (const auto& [query, expected] : cases) {
    std::string out = exposed(query);
    size_t at = out.find("    expr\n");
    EXPECT_EQ(at == std::string::npos ? out : out.substr(at), expected) << query;
  }
  // Collects the `form` of every node of one kind through an explicit stack. The last child pushed
  // is popped first, so right operands are visited before left ones.
  auto forms = [](std::string_view text, std::string_view kind) {
    auto parsed = parse_query_text(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    ExpansionArbor arbor(nullptr);
    NodeId node = arbor.expose(arbor.root(), *parsed);
    std::vector<std::string> out;
    std::vector<NodeId> todo{node};
    while (!todo.empty()) {
      NodeId n = todo.back();
      todo.pop_back();
      if (arbor.name(n) == kind) {
        for (const auto& [key, value] : arbor.attributes(n)) {
          if (key == "form") out.push_back(display_text(value));
        }
      }
      for (NodeId child : arbor.children(n)) todo.push_back(child);
    }
    return out;
  };
  // The root "(1 - 2) - (3 * 4)" is popped first, then its children [1 - 2, 3 * 4] are pushed. "3
  // * 4" comes off the stack before "1 - 2".
  EXPECT_EQ(forms("= 1 - 2 - 3 * 4", "arith"),
            (std::vector<std::string>{"(1 - 2) - (3 * 4)", "3 * 4", "1 - 2"}));
  // Nested links are written in parentheses inside the larger link's form.
  EXPECT_EQ(forms("/a[::p || ::q || ::r]", "or"),
            (std::vector<std::string>{"(::p || ::q) || ::r", "::p || ::q"}));
  // A long chain is exposed in full; its links' written forms grow with the square of its
  // length and are bounded.
  std::string sum = "= 1";
  // 2,000 additions give one arith node per `+`. Each link's form is about four characters longer
  // than the one before it, so the total text grows with the square of the chain length.
  for (int i = 0; i < 2'000; ++i) sum += " + 1";
  EXPECT_EQ(forms(sum, "arith").size(), 2'000u);
  // At 20,000 terms the forms would reach hundreds of millions of characters, and the arbor must
  // refuse the exposure.
  for (int i = 0; i < 18'000; ++i) sum += " + 1";
  auto parsed = parse_query_text(sum);
  ASSERT_TRUE(parsed.has_value());
  ExpansionArbor arbor(nullptr);
  // The returned node is ignored; only the refusal flag matters here.
  arbor.expose(arbor.root(), *parsed);
  EXPECT_TRUE(arbor.exposure_refused());
}

// Each stage kind maps to its own node: `.m` is push, `/c` is nav, `.n(/b)` is a named subcontext,
// `.k(::y)` is expr-push, `@| [2]` is select, `| [::z]` is filter, `...?` is spread with
// outer=true, `$| f()` is map, and `@| f()` is agg with its argument below it.
TEST(Reflect, StageKinds) {
  const std::pair<const char*, const char*> cases[] = {
      {"/a | .m | /c | .n(/b) | (::x + 1) | .k(::y) @| [2] | [::z] | $.m | ...? $| upper() "
       "@| window(-2..0)",
       "  pipeline\n    push name=m\n    nav\n      branch\n"
       "        step axis=/ matcher-kind=name matcher=c\n    subcontext name=n\n      query\n      "
       "  branch\n"
       "          step axis=/ matcher-kind=name matcher=b\n    expr\n      arith op=+\n"
       "        path\n          branch\n            projection kind=key key=x\n"
       "        literal value=1:int type=int\n    expr-push name=k\n"
       "      path\n        branch\n          projection kind=key key=y\n    select\n"
       "      predicate kind=index value=2:int\n    filter\n      path\n        branch\n"
       "          projection kind=key key=z\n    recall ref=name name=m\n"
       "    spread outer=true\n    map\n      func name=upper\n"
       "    agg name=window\n      range from=-2 to=0\n"},
  };
  // Only the part from the pipeline line onward is compared; a missing pipeline falls back to the
  // whole outline.
  for (const auto& [query, expected] : cases) {
    std::string out = exposed(query);
    size_t at = out.find("  pipeline\n");
    EXPECT_EQ(at == std::string::npos ? out : out.substr(at), expected) << query;
  }
}

// Every node with a written form of its own carries it, and it reads back as that part.
TEST(Reflect, NodesCarryTheirWrittenForm) {
  // The query form must equal `unparse_query`. A step's form includes its predicate, a predicate's
  // form includes its brackets but the expression inside it does not, a group's form keeps its
  // quantifier, and a stage's form keeps its leading `| `.
  auto parsed = parse_query_text("/a[::x > 1](/b|/c){2} | upper()");
  ASSERT_TRUE(parsed.has_value());
  ExpansionArbor arbor(nullptr);
  NodeId q = arbor.expose(arbor.root(), *parsed);
  // Returns "(none)" when a node lacks a form, so a missing attribute shows up as a readable
  // mismatch.
  auto form = [&](NodeId n) {
    for (const auto& [key, value] : arbor.attributes(n)) {
      if (key == "form") return display_text(value);
    }
    return std::string("(none)");
  };
  EXPECT_EQ(form(q), unparse_query(*parsed));
  NodeId branch = arbor.children(q)[0];
  EXPECT_EQ(form(branch), "/a[::x > 1](/b|/c){2}");
  NodeId step = arbor.children(branch)[0];
  EXPECT_EQ(form(step), "/a[::x > 1]");
  EXPECT_EQ(form(arbor.children(step)[0]), "[::x > 1]");
  EXPECT_EQ(form(arbor.children(arbor.children(step)[0])[0]), "::x > 1");
  EXPECT_EQ(form(arbor.children(branch)[1]), "(/b|/c){2}");
  // The query's second child is the pipeline, whose first child is the `upper()` stage.
  EXPECT_EQ(form(arbor.children(arbor.children(q)[1])[0]), "| upper()");
}

}  // namespace
}  // namespace brask
