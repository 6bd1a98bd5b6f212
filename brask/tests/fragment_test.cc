// Fragments and macros: definitions and invocations that splice to a known query, the exact
// refusals of every placement rule, and macro expansion.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "brask/src/parse/parser.h"
#include "brask/src/syntax/lexer.h"
#include "brask/src/syntax/unparse.h"
#include "brask/tests/tree_fixture.h"

namespace brask {
namespace {

// Parses a program with no dataset and prints it back in canonical form. On failure it returns the
// error's display text instead, so one string comparison checks a success and a refusal alike.
std::string printed(std::string_view text) {
  // No fragment table or dataset is passed here, so each call starts with no definitions. A
  // data-aware macro cannot expand through this path (see the last refusal in Macros.Refusals).
  auto parsed = parse_query_text(text);
  // An error becomes the returned text itself. A test expecting a query then fails with the
  // message shown, rather than crashing on an empty result.
  if (!parsed) return parsed.error().display();
  // Both sides of most comparisons go through this printer. The hand-written expected text
  // therefore needs the same tree, not the same spacing: "/a(/b|/c)*" and "/a(/b | /c)*" compare
  // equal if they parse alike.
  return unparse_query(*parsed);
}

// Each program with definitions parses to the same tree as the query written out by hand.
TEST(Fragments, SpliceToTheWrittenOutQuery) {
  // Each pair is a program that defines and invokes fragments, and the query it must equal once
  // spliced. The expected column records the splicing rules. An argument is wrapped in parentheses
  // ("(3)"). A union spliced before more navigation becomes a group ("(/a | /b)/c"). A
  // multi-predicate fragment used as a condition is joined with "and". A pipeline fragment's
  // stages are appended after the pipe.
  const std::pair<const char*, const char*> cases[] = {
      {"def &q: /a/b ; &q", "/a/b"},
      {"def &q: /a/b ; &q/c", "/a/b/c"},
      {"def &q: /b/c ; /a&q/d", "/a/b/c/d"},
      {"def &q: /b::t ; /a&q", "/a/b::t"},
      {"def &q: /a || /b ; &q", "/a || /b"},
      {"def &q: /a || /b ; &q/c", "(/a | /b)/c"},
      {"def &q: /b ; /a&q{2}", "/a(/b){2}"},
      {"def &q: /a | upper() ; &q", "/a | upper()"},
      {"def &q: ^/a ; &q", "^/a"},
      {"def &f($n): /a[::x = $n] ; &f(3)", "/a[::x = (3)]"},
      {"def &f($n, $m): /a[::x = $n][::y = $m] ; &f(1, 'z')", "/a[::x = (1)][::y = ('z')]"},
      {"def &p: [::x > 1] ; /a&p", "/a[::x > 1]"},
      {"def &p: [::x > 1][::y] ; /a&p/b", "/a[::x > 1][::y]/b"},
      {"def &p: [::x > 1] ; (/a | /b)&p", "(/a | /b)[::x > 1]"},
      {"def &p: [::x > 1] ; /a[&p]", "/a[((::x > 1))]"},
      {"def &p: [::x > 1][::y] ; /a[&p]", "/a[((::x > 1) and (::y))]"},
      {"def &p: [::x > 1] ; /a | &p", "/a | [::x > 1]"},
      {"def &p: [::x][::y] ; /a | &p", "/a | [::x] | [::y]"},
      {"def &s: | upper() | lower() ; /a::t | &s", "/a::t | upper() | lower()"},
      {"def &s: @| count() ; /a @| &s", "/a @| count()"},
      {"def &s: | upper() ; /a | (::t | &s)", "/a | (::t | upper())"},
      {"def &b: /b ; /a[&b]", "/a[/b]"},
      {"def &a: /a ; def &b: &a/b ; &b/c", "/a/b/c"},
      {"def &f($x): /a[::k = $x] ; &f(1) || &f(2)", "/a[::k = (1)] || /a[::k = (2)]"},
      {"def &f: /a ; &f()(/b | /c)", "/a(/b | /c)"},
      {"def &c: /x <=> /y ; &c", "/x <=> /y"},
      {"def &c: /x <=> /y ; &c <=> /z", "/x <=> /y <=> /z"},
      {"def &p: /a | upper() ; /b <=> &p", "/b <=> /a | upper()"},
      // a `*` or `+` glued to the invocation repeats the spliced navigation
      {"def &q: /b ; /a&q*", "/a(/b)*"},
      {"def &q: /b ; &q+/c", "(/b)+/c"},
      {"def &q: /b || /c ; /a&q*", "/a(/b|/c)*"},
      {"def &f($x): /b[::k = $x] ; /a&f(1)+", "/a(/b[::k = (1)])+"},
      {"def &q: /b ; (/a&q+ | /c)", "(/a(/b)+ | /c)"},
      // a fragment whose name ends in the character is invoked by its full name
      {"def &q+: /b ; /a&q+", "/a/b"},
  };
  // The program is the streamed message, so a failure names the case that broke.
  for (const auto& [program, expected] : cases) {
    // Comparing printed forms rather than the expected literal lets the expected query be written
    // in any spacing the parser accepts.
    EXPECT_EQ(printed(program), printed(expected)) << program;
  }
}

// Parameters are replaced by the argument of each invocation, independently.
TEST(Fragments, EachInvocationGetsItsOwnCopy) {
  // The same fragment is invoked three times, twice with the same argument, so equality and
  // inequality of the branches can both be checked.
  auto q = parse_query_text("def &f($v): /a[::k = $v] ; &f(1) || &f(2) || &f(1)");
  // Stops the test here with the parse error's text, since the branch checks below would read an
  // empty result.
  ASSERT_TRUE(q.has_value()) << q.error().display();
  // Each invocation of a single-branch fragment inside a union adds exactly one branch. Three
  // invocations give three branches, not a nested union.
  ASSERT_EQ(q->branches.size(), 3u);
  // Arguments 1 and 2 give different branches, so the parameter is substituted per invocation. The
  // body is not left holding a shared, unreplaced "$v".
  EXPECT_NE(q->branches[0], q->branches[1]);
  // The two "&f(1)" invocations give equal branches. The second copy is not changed by the "&f(2)"
  // substitution made between them.
  EXPECT_EQ(q->branches[0], q->branches[2]);
}

// Each malformed definition must be refused with exactly this message. Changing a parse error's
// wording means changing the matching entry here.
TEST(Fragments, DefinitionErrors) {
  // "$_" and "$ord" are refused as parameter names because they collide with capsa-scope operands.
  // "&f" in its own body is reported as unknown, so a fragment cannot refer to itself.
  const std::pair<const char*, const char*> cases[] = {
      {"def &x: /a ; def &x: /b ; &x", "parse error: fragment '&x' is already defined"},
      {"def & : /a ; /a", "parse error: expected a fragment name after 'def &'"},
      {"def &f($_): /a ; /a",
       "parse error: parameter name '$_' collides with a capsa-scope operand"},
      {"def &f($ord): /a ; /a",
       "parse error: parameter name '$ord' collides with a capsa-scope operand"},
      {"def &f(x): /a ; /a", "parse error: expected '$' before a parameter name"},
      {"def &f($): /a ; /a", "parse error: expected a parameter name after '$'"},
      {"def &f($a /a ; /a", "parse error: expected ')' to close the parameter list"},
      {"def &f /a ; /a", "parse error: expected ':' between the fragment name and its body"},
      {"def &f: ; /a", "parse error: fragment '&f' has an empty body"},
      {"def &f:", "parse error: fragment '&f' has an empty body"},
      {"def &f: .x(::a) ; /a",
       "parse error: fragment '&f' body looks like a pipeline stage; a pipeline fragment starts "
       "with its pipe: 'def &f: | .push(...) ;'"},
      {"def &f: upper() ; /a",
       "parse error: in fragment '&f' body: expected a navigation operator before 'upper' "
       "(queries are root-anchored; start with '/', or open with an expression head: '= expr') "
       "(a pipeline fragment's body starts with its pipe: 'def &f: | ...')"},
      {"def &f: /a /a", "parse error: expected ';' to end the definition"},
      {"def &f: /a &f ; /a",
       "parse error: in fragment '&f' body: unknown fragment '&f' (a pipeline fragment's body "
       "starts with its pipe: 'def &f: | ...')"},
  };
  // The error's display text is compared whole, so the "parse error: " prefix is part of every
  // expected string.
  for (const auto& [program, expected] : cases) EXPECT_EQ(printed(program), expected) << program;
}

// Invocations of well-formed definitions that are refused at the place of use. The groups follow
// the splice position: branch head, inside a walk, trailing refinements, after a pipe, and operand
// position.
TEST(Fragments, InvocationErrors) {
  // When a fragment has zero parameters, "(" after its name still opens an argument list.
  // "&f(/b|/c)" is thus counted as one argument, not read as a following group. Several messages
  // show the same rule for both a fragment and a macro.
  const std::pair<const char*, const char*> cases[] = {
      {"&x", "parse error: unknown fragment '&x'"},
      {"def &f($a): /a ; &f", "parse error: fragment '&f' takes 1 argument(s), got 0"},
      {"def &f($a): /a ; &f(1, 2)", "parse error: fragment '&f' takes 1 argument(s), got 2"},
      {"def &f($a): /a ; &f(1 2)", "parse error: expected ')' to close fragment arguments"},
      // '(' after the name opens the arguments whatever the parameter count
      {"def &f: /a ; &f(1, 2)", "parse error: fragment '&f' takes 0 argument(s), got 2"},
      {"def &f: /a ; &f(/b|/c)", "parse error: fragment '&f' takes 0 argument(s), got 1"},
      {"def &f: /a ; /x&f([::k = (1, 2)], 3)",
       "parse error: fragment '&f' takes 0 argument(s), got 2"},
      {"def &f($a): /a ; &f(1, (2, 3)", "parse error: fragment '&f' takes 1 argument(s), got 2"},
      {"macro &m: ^ | '/a' ; &m(/b)", "parse error: macro '&m' takes 0 argument(s), got 1"},
      // a fragment carrying a pipeline or a correlation stands alone
      {"def &p: /a | upper() ; &p || /b",
       "parse error: a fragment carrying a pipeline or a correlation must stand alone, not in a "
       "union"},
      {"def &p: /a | upper() ; /b || &p",
       "parse error: a fragment carrying a pipeline or a correlation must stand alone, not in a "
       "union"},
      {"def &c: /x <=> /y ; &c || /b",
       "parse error: a fragment carrying a pipeline or a correlation must stand alone, not in a "
       "union"},
      {"def &c: /x <=> /y ; /b || &c",
       "parse error: a fragment carrying a pipeline or a correlation must stand alone, not in a "
       "union"},
      {"def &p: /a | upper() ; def &q: &p ; /b || &q",
       "parse error: a fragment carrying a pipeline or a correlation must stand alone, not in a "
       "union"},
      {"macro &m: ^ | '/a | upper()' ; &m || /b",
       "parse error: a fragment carrying a pipeline or a correlation must stand alone, not in a "
       "union"},
      {"def &c: /x <=> /y ; /a <=> &c",
       "parse error: a joined expression cannot itself carry a correlation \u2014 chains are "
       "flat; splice a chain-carrying fragment at driver position"},
      {"macro &m: ^ | '/x <=> /y' ; /a <=> &m",
       "parse error: a joined expression cannot itself carry a correlation \u2014 chains are "
       "flat; splice a chain-carrying fragment at driver position"},
      {"def &f: /a ; &f!",
       "parse error: '!' marks data-aware macros; '&f' is pure \u2014 invoke it without the '!'"},
      // branch head
      {"def &p: | upper() ; &p",
       "parse error: '&p' is a pipeline fragment; invoke it after a pipe"},
      {"def &p: [::x] ; &p",
       "parse error: '&p' is a predicate fragment; it refines the step before it ('/div&p') or "
       "reads as a condition ('[&p]')"},
      // inside a walk
      {"def &q: /b | upper() ; /a&q",
       "parse error: fragment '&q' carries a pipeline; a pipe leaves navigation \u2014 invoke it "
       "at branch head or as a pipeline stage, not inside a walk"},
      {"def &q: /b <=> /c ; /a&q",
       "parse error: fragment '&q' carries a correlation; a chain splices at driver position "
       "only"},
      {"def &q: ^/b ; /a&q",
       "parse error: fragment '&q' re-anchors; mid-path splicing continues the walk \u2014 "
       "invoke it at branch head"},
      {"def &q: /b::t ; /a&q/c",
       "parse error: fragment '&q' ends in a projection; navigation cannot continue past it "
       "\u2014 invoke it where the branch ends"},
      {"def &q: /b::t ; /a&q[::x]",
       "parse error: fragment '&q' ends in a projection; refinement cannot follow it \u2014 "
       "refine through the pipe instead"},
      {"def &q: /b::t || /c::t ; /a&q",
       "parse error: fragment '&q' is a projected union; it splices whole at branch head, not "
       "inside a walk"},
      {"def &q: /b::t ; (/a&q | /c)",
       "parse error: fragment '&q' ends in a projection; a group alternative walks on \u2014 "
       "invoke it where the branch ends"},
      {"def &p: [::x] ; (&p | /c)",
       "parse error: the predicate fragment '&p' refines the step before it; nothing precedes "
       "it here \u2014 walk first ('/div&p')"},
      {"def &p: [::x] ; /a&p{2}",
       "parse error: the predicate fragment '&p' refines what precedes it; a quantifier cannot "
       "ride it"},
      {"def &p: [::x] ; /a .m&p",
       "parse error: the predicate fragment '&p' refines a hop or a group; a mark or a push "
       "takes no predicates"},
      {"def &p: [1] ; (/a | /b)&p",
       "parse error: a group takes expression predicates only (positional selection has no "
       "order across alternatives)"},
      // trailing refinements
      {"def &q: /a | upper() ; &q[::x]",
       "parse error: a fragment carrying a pipeline, a correlation, or an anchor does not take "
       "trailing predicates; refine it with a pipeline filter: '&name | [cond]'"},
      {"def &q: ^/a ; &q::x",
       "parse error: a fragment carrying a pipeline, a correlation, or an anchor does not take "
       "a trailing projection; project it through the pipe: '&name | ::key'"},
      {"def &q: /a ; &q<e>",
       "parse error: a fragment does not take a trailing trait selector; put the trait inside "
       "a definition: 'def &errs: /entry<error> ;'"},
      {"def &q: ^/a ; &q+",
       "parse error: fragment '&q' carries a pipeline, a correlation, or an anchor; a "
       "quantifier cannot ride it \u2014 quantify plain navigation"},
      {"def &p: [::x] ; /a&p*",
       "parse error: the predicate fragment '&p' refines what precedes it; a quantifier cannot "
       "ride it"},
      {"def &s: | upper() ; /a | &s*",
       "parse error: a quantifier doesn't ride the pipe; quantify '&s' at path position"},
      {"def &q: /b ; /a[&q+]",
       "parse error: a quantifier doesn't ride '&q' in operand position; put the quantified "
       "group inside the definition"},
      {"def &q: ^/a ; &q{2}",
       "parse error: fragment '&q' carries a pipeline, a correlation, or an anchor; a "
       "quantifier cannot ride it \u2014 quantify plain navigation"},
      // after a pipe
      {"def &q: /b ; /a | &q", "parse error: '&q' is a query fragment; invoke it at path position"},
      {"def &s: @| count() ; /a | &s",
       "parse error: fragment '&s' begins with '@|' but was invoked with '|'"},
      {"def &s: | upper() ; /a @| &s",
       "parse error: fragment '&s' begins with '|' but was invoked with '@|'"},
      {"def &p: [1] ; /a | &p",
       "parse error: the predicate fragment '&p' holds a positional predicate; select "
       "positionally with '@| [n]'"},
      {"def &p: [::x] ; /a @| &p",
       "parse error: '@|' aggregates the whole context; the predicate fragment '&p' filters "
       "per capsa \u2014 invoke it with '|'"},
      {"def &s: | upper() ; /a | &s{2}",
       "parse error: a quantifier doesn't ride the pipe; quantify '&s' at path position"},
      {"def &s: | .m ; /a | (::t | &s)",
       "parse error: a fragment spliced inside an expression pipe may not push or navigate "
       "(pushes belong to real capsae; use it as a pipeline stage instead)"},
      // operand position and predicates
      {"def &q: ^/b ; /a[&q]",
       "parse error: fragment '&q' is a projected or anchored union; in operand position a "
       "union body must be plain navigation from the current node"},
      {"def &q: /b <=> /c ; /a[&q]",
       "parse error: fragment '&q' carries a correlation; a chain splices at driver position "
       "only"},
      {"def &q: /b | .m ; /a[&q]",
       "parse error: fragment '&q' carries a pipeline that pushes or navigates; an operand "
       "pipe transforms a value (pushes belong to real capsae)"},
      {"def &p: [2] ; /a[&p]",
       "parse error: the predicate fragment '&p' holds a positional predicate; a condition "
       "operand needs an expression"},
      {"def &q: /b ; /a[&q{2}]",
       "parse error: a quantifier doesn't ride '&q' in operand position; put the quantified "
       "group inside the definition"},
      {"def &q: /b::r<-- ; /a[&q]",
       "parse error: fragment '&q' walks reverse resolution '<--', which is not allowed inside "
       "a predicate (it would scan the whole arbor per node); rewrite as a descending path or "
       "an incoming edge '<-'"},
  };
  // Each refusal is checked by its exact display text.
  for (const auto& [program, expected] : cases) EXPECT_EQ(printed(program), expected) << program;
}

// Fragments that multiply their size at every level stop at a bound instead of exhausting
// memory; a long chain of fragments, each invoking the one before, is fine.
TEST(Fragments, ExpansionIsBounded) {
  // Builds 41 definitions where each "&fN" invokes "&f(N-1)" twice. Fully expanded, "&f40" would
  // be 2^40 copies of "/a", which must be cut off at the token bound.
  std::string program = "def &f0: /a ;";
  // Forty doubling levels is far past the bound: 2^17 copies of the two-token "/a" alone would
  // exceed 100000 tokens.
  for (int i = 1; i <= 40; ++i) {
    program += " def &f" + std::to_string(i) + ": &f" + std::to_string(i - 1) + "&f" +
               std::to_string(i - 1) + " ;";
  }
  // Only the last fragment is invoked, so the whole doubling chain must be expanded to reach the
  // bound.
  program += " &f40";
  // Matched by substring rather than equality, so any context the parser adds around the message
  // does not matter.
  EXPECT_NE(printed(program).find("query too large: fragment expansion exceeds 100000 tokens"),
            std::string::npos);
  // A 71-definition chain where each invokes the previous once. Its depth of 70 is above the
  // 64-level nesting limit seen in Macros tests, yet it must print as "/a". This holds because
  // each body is already flattened when its definition is read.
  std::string chain = "def &g0: /a ;";
  // Each "&gN" body holds a single invocation, so the expansion never grows beyond the two tokens
  // of "/a".
  for (int i = 1; i <= 70; ++i) {
    chain += " def &g" + std::to_string(i) + ": &g" + std::to_string(i - 1) + " ;";
  }
  // Each definition is spliced out when it is read, so chains do not nest.
  EXPECT_EQ(printed(chain + " &g70"), printed("/a"));
}

// The bound counts what the invocations add, not the program they are spliced into: a program
// longer than the bound may still invoke fragments, and many small invocations reach it only
// together.
TEST(Fragments, ExpansionBoundCountsWhatSplicesAdd) {
  // The exact message expected when splicing pushes the expansion count past the bound, including
  // the "parse error: " prefix.
  const std::string too_large =
      "parse error: query too large: fragment expansion exceeds 100000 tokens";
  // A union written out by hand, far longer than the bound, with one small invocation at its end.
  // The bound must not count the text that was written directly.
  std::string union_of_many = "def &f: /b ; /a";
  // Each " || /a" is counted as three tokens, so 60,000 repetitions give the 180,000 tokens noted.
  for (int i = 0; i < 60'000; ++i) union_of_many += " || /a";  // 180,000 tokens
  // A successful parse prints starting with "/a |", whereas a refusal would start with "pars". The
  // first four characters tell the two apart without comparing a very long string.
  EXPECT_EQ(printed(union_of_many + " || &f").substr(0, 4), "/a |");
  // Many invocations of a two-token fragment, so the bound is reached only by the sum of what the
  // splices add.
  std::string invocations = "def &f: /b ; /a";
  // 50,000 invocations × 2 tokens = 100,000 added tokens, exactly the bound.
  for (int i = 0; i < 50'000; ++i) invocations += " || &f";  // adds 2 tokens each
  // At exactly 100,000 added tokens the program is still accepted, so the bound is only crossed
  // when it is exceeded.
  EXPECT_NE(printed(invocations), too_large);
  // One more invocation adds 2 tokens, reaching 100,002 added tokens, which exceeds the bound and
  // must be refused with the exact message.
  EXPECT_EQ(printed(invocations + " || &f"), too_large);
  // Predicate fragments parse a fresh copy of their body at each invocation: nested in their
  // own arguments they would multiply the work at every level.
  std::string nested = "::x";
  // Wraps the argument twelve times: "::x", then "/b&p(::x)", then "/b&p(/b&p(::x))", and so on.
  // Each level passes the whole previous text as the argument of "&p".
  for (int i = 0; i < 12; ++i) nested = "/b&p(" + nested + ")";
  // The body uses "$x" four times, so each level copies its argument four times: 4^12 = 16,777,216
  // copies of the innermost text, well past the bound. "substr(2)" drops the leading "/b", so the
  // program reads "/a&p(/b&p(...))".
  EXPECT_EQ(printed("def &p($x): [$x = $x && $x = $x] ; /a" + nested.substr(2)), too_large);
}

// Like printed, but hands a dataset to the parser so data-aware macros can expand. The dataset may
// be null.
std::string printed_over(const Dataset* data, std::string_view text) {
  // Lexing errors are returned as display text too, so a bad token and a parse refusal are
  // compared the same way.
  auto tokens = tokenize(text);
  if (!tokens) return tokens.error().display();
  // A fresh table per call keeps definitions from one case from being visible in the next.
  FragmentTable table;
  // The dataset is passed through to the parser, which is what data-aware macros read as "/data".
  auto parsed = parse_program(*tokens, table, data);
  if (!parsed) return parsed.error().display();
  return unparse_query(*parsed);
}

// A macro body is a query over an arbor built from its arguments. Its string results become the
// query text that replaces the invocation. The expected column shows that text printed in
// canonical form.
TEST(Macros, ExpandFromTheirArguments) {
  // The sample tree is the dataset these cases read. Its tags give the "alpha" and "beta" labels
  // in the expected outputs.
  const FixtureTree& data = sample_tree();
  // The cases read the arguments' syntax tree by kind words and attributes. They also cover a rest
  // parameter, expansion at each splice position, quantifiers glued to an invocation, and
  // expansions that are bare predicates. In operand position a glued "*" or "+" is read as
  // arithmetic: "&id(2)* 3" becomes "2 * 3".
  const std::pair<const char*, const char*> cases[] = {
      // the `form` of a parameter is the argument's canonical text
      {"macro &same($x): ^/x::form ; /a[::v = &same(1 + 2)]", "/a[::v = 1 + 2]"},
      // the exposed syntax tree: kind words as names, attributes as properties
      {"macro &t($x): ^/x/literal | \"/${::type}\" ; /a&t(5)", "/a/int"},
      {"macro &n($p): ^/p/path/branch/step[2] | \"/${::matcher}\" ; /a&n(/q/r)", "/a/r"},
      {"macro &op($e): ^/e/arith | \"/${::op}\" ; /a&op(1 * 2)", "/a/*"},
      {"macro &k($p): ^/p/path/branch/step/predicate/compare/path/branch/projection | "
       "\"/${::key}\" ; /a&k(/b[::size > 2])",
       "/a/size"},
      {"macro &i($p): ^/p/path/branch/step/predicate[::kind = 'index'] | \"/c[${::value}]\" ; "
       "/a&i(/b[3])",
       "/a/c[3]"},
      // a rest parameter collects the remaining arguments, each with its own form
      {"macro &u($first, @more): ^/more/*::form @| join(' || ') ; &u(0, /b, /c)", "/b || /c"},
      // expansions in every place
      {"macro &s: ^ | '| upper()' ; /a::t | &s", "/a::t | upper()"},
      {"macro &c: ^ | '@| count()' ; /a @| &c", "/a @| count()"},
      {"macro &w: ^ | '/b/c' ; /a&w/d", "/a/b/c/d"},
      // a data-aware macro reads the vault mounted under /data
      {"macro &tags!: /data/tags/*::label @| join(' || ') ; &tags!", "/alpha || /beta"},
      {"macro &first!: /data/tags/*[1]::label ; /x&first!", "/x/alpha"},
      // a macro expanding to a fragment invocation
      {"def &q: /z ; macro &m: ^ | '&q' ; &m/y", "/z/y"},
      // quantified expansions
      {"macro &w: ^ | '/b' ; /a&w*", "/a(/b)*"},
      {"macro &w: ^ | '/b || /c' ; &w+/d", "(/b|/c)+/d"},
      {"macro &w: ^ | '/b || /c' ; &w/d", "(/b|/c)/d"},
      {"macro &w: ^ | '/b || /c' ; &w", "/b || /c"},
      {"macro &w($n): ^ | '/b' ; /a&w(1){2}", "/a(/b){2}"},
      // in operand position a glued '*' or '+' is arithmetic
      {"macro &id($x): ^/x::form ; /a[::n = &id(2)* 3]", "/a[::n = 2 * 3]"},
      {"macro &id($x): ^/x::form ; /a[::n = &id(2)+ 3]", "/a[::n = 2 + 3]"},
      {"macro &first!: /data/tags/*[1]::label ; /x&first!+", "/x(/alpha)+"},
      // expansions of bare predicates refine the hop or group before them
      {"macro &p($k): ^/k/literal | \"[::${::value} > 1]\" ; /a&p('size')/b", "/a[::size > 1]/b"},
      {"macro &p: ^ | '[::x][::y]' ; (/a | /b)&p", "(/a | /b)[::x][::y]"},
      {"macro &req($c): ^/c//projection::key | \"[::${$_}]\" @| join('') ; /a&req((::x > ::y))",
       "/a[::x][::y]"},
      {"macro &last!: /data/tags/*[-1] | \"[${:::index}]\" ; /a&last!", "/a[2]"},
  };
  // Only the program needs the dataset; the expected side holds no macros and goes through the
  // plain printer.
  for (const auto& [program, expected] : cases) {
    // Both sides are printed canonically, so the expected text can be written in any spacing that
    // parses to the same tree.
    EXPECT_EQ(printed_over(&data, program), printed(expected)) << program;
  }
}

// Refusals for macro definitions, invocations and their expansions, each checked by its exact
// message.
TEST(Macros, Refusals) {
  // The dataset is supplied so that data-aware macros reach their expansion and its checks, rather
  // than failing for lack of input.
  const FixtureTree& data = sample_tree();
  // Expansion errors quote the expanded text, as in "('/a )')". Nesting errors carry an "in
  // expansion of" prefix naming the macro. A macro may expand to another macro or to itself, and
  // stops at 64 levels. The last entry shows the "sh(...)" stage refused unless shell use is
  // allowed.
  const std::pair<const char*, const char*> cases[] = {
      {"macro & : ^ ; /a", "parse error: expected a macro name after 'macro &'"},
      {"macro &m(x): ^ ; /a", "parse error: expected '$name' or a trailing '@rest' parameter"},
      {"macro &m($): ^ ; /a", "parse error: expected a parameter name after its sigil"},
      {"macro &m($ord): ^ ; /a",
       "parse error: parameter name 'ord' collides with a capsa-scope operand"},
      {"macro &m!($data): ^ ; /a",
       "parse error: a data-aware macro mounts the dataset as '/data'; pick another parameter "
       "name"},
      {"macro &m(@r, $a): ^ ; /a", "parse error: expected ')' to close the parameter list"},
      {"macro &m ^ ; /a", "parse error: expected ':' between the macro name and its body"},
      {"macro &m: | upper() ; /a",
       "parse error: a macro body is a query over its expansion arbor; anchor a non-navigating "
       "body at the root: 'macro &m: ^ | ...;'"},
      {"def &m: /a ; macro &m: ^ ; /a", "parse error: fragment '&m' is already defined"},
      {"macro &m($a, @r): ^ ; &m", "parse error: macro '&m' takes 1+ argument(s), got 0"},
      {"macro &m($a): ^ ; &m(1, 2)", "parse error: macro '&m' takes 1 argument(s), got 2"},
      {"macro &m: ^ | '/a' ; &m!",
       "parse error: '!' marks data-aware macros; '&m' is pure \u2014 invoke it without the '!'"},
      {"macro &m!: ^ | '/a' ; &m",
       "parse error: macro '&m' is data-aware (its expansion reads the dataset); invoke it as "
       "'&m!(...)'"},
      {"macro &m($x): ^/x ; &m(1)",
       "parse error: macro '&m' must produce query text; its body returned nodes (project or "
       "interpolate)"},
      {"macro &m!: /data/tags/*::label ; &m!",
       "parse error: macro '&m' expanded to 2 branch-shaped values; space-joined they would "
       "read as one path \u2014 join them into a union (@| join(' || ')) or emit a single "
       "group"},
      {"macro &m: ^ | ' ' ; &m", "parse error: macro '&m' expanded to nothing"},
      {"macro &m: ^ | '/a )' ; &m",
       "parse error: macro '&m' expanded to text with trailing content ('/a )')"},
      {"macro &m: ^ | '| upper()' ; &m",
       "parse error: macro '&m' expanded to a pipeline fragment ('| upper()'); invoke it after "
       "a pipe"},
      {"macro &m: ^ | '| upper()' ; /a&m",
       "parse error: macro '&m' expanded to a pipeline fragment ('| upper()'); at path "
       "position it must expand to navigation steps"},
      {"macro &m: ^ | '/b' ; /a | &m",
       "parse error: macro '&m' expanded to a query fragment ('/b'); invoke it at path "
       "position"},
      {"macro &m: ^ | '@| count()' ; /a | &m",
       "parse error: macro '&m' expanded to a '@|' pipeline ('@| count()') but was invoked "
       "with '|'"},
      {"macro &m: ^ | '/a[' ; &m",
       "parse error: in expansion of '&m' ('/a['): expected a value or path in a predicate, found "
       "end of "
       "input"},
      {"macro &m: ^ | '&m' ; &m",
       "parse error: in expansion of '&m' ('&m'): query nested more than 64 levels deep"},
      {"macro &m: ^ | '/a&m' ; &m",
       "parse error: in expansion of '&m' ('/a&m'): query nested more than 64 levels deep"},
      {"macro &m: ^ | '^/b' ; /a&m*",
       "parse error: fragment '&m' carries a pipeline, a correlation, or an anchor; a "
       "quantifier cannot ride it \u2014 quantify plain navigation"},
      {"macro &m: ^ | '/b::t' ; /a&m+",
       "parse error: fragment '&m' ends in a projection; a group alternative walks on \u2014 "
       "invoke it where the branch ends"},
      {"macro &m: ^ | '/b )' ; /a&m+",
       "parse error: macro '&m' expanded to text with trailing content ('/b )')"},
      {"macro &m: ^ | '| upper()' ; /a&m+",
       "parse error: macro '&m' expanded to a pipeline fragment ('| upper()'); at path "
       "position it must expand to navigation steps"},
      {"macro &m: ^ | '/b' ; /a | &m+",
       "parse error: a quantifier doesn't ride the pipe; quantify '&m' at path position"},
      {"macro &m: ^ | '/b' ; /a[&m{2}]",
       "parse error: a quantifier doesn't ride '&m' in operand position; put the quantified "
       "group inside the definition"},
      {"macro &p: ^ | '[::x]' ; (&p | /c)",
       "parse error: the predicate fragment '&p' refines the step before it; nothing precedes "
       "it here \u2014 walk first ('/div&p')"},
      {"macro &p: ^ | '[::x]' ; /a&p{2}",
       "parse error: the predicate fragment '&p' refines what precedes it; a quantifier cannot "
       "ride it"},
      {"macro &p: ^ | '[::x]' ; /a .m&p",
       "parse error: the predicate fragment '&p' refines a hop or a group; a mark or a push "
       "takes no predicates"},
      {"macro &p: ^ | '[1]' ; (/a | /b)&p",
       "parse error: a group takes expression predicates only (positional selection has no "
       "order across alternatives)"},
      {"macro &p: ^ | '[::x] /b' ; /a&p",
       "parse error: macro '&p' expanded to text with trailing content ('[::x] /b')"},
      {"macro &p: ^ | '[::x' ; /a&p",
       "parse error: in expansion of '&p' ('[::x'): expected ']' to close a predicate"},
      {"macro &m: ^ | sh('echo /a') ; &m",
       "not yet supported: the sh(...) stage runs external commands; pass --allow-shell"},
  };
  // Every case here goes through the dataset-aware printer.
  for (const auto& [program, expected] : cases) {
    // The program is streamed so a failing case can be found among the many entries.
    EXPECT_EQ(printed_over(&data, program), expected) << program;
  }
  // Without a dataset, a data-aware macro cannot expand at all. Its error names it with the '!',
  // as "'&m!'".
  EXPECT_EQ(printed("macro &m!: /data ; &m!"),
            "parse error: macro '&m!' is data-aware: its expansion reads the dataset, so it "
            "needs an input (it cannot expand from query text alone)");
}

// Truncated and malformed programs end with an error, never a crash.
TEST(Fragments, MalformedProgramsFailCleanly) {
  // Programs cut off at each point of the definition and invocation grammar, plus a few malformed
  // ones. Each must yield an error value.
  const char* const programs[] = {
      "def",
      "def &",
      "def &a",
      "def &a(",
      "def &a($",
      "def &a($x",
      "def &a($x)",
      "def &a: /b",
      "def &a($x): $x ; &a(/b)",
      "def &a: /b ; &a(",
      "def &a: /b ; &a(1",
      "def &a: /b ; /c&",
      "def &a: [::x] ; /c[&a",
      "def &a: | upper() ; /b | &a(",
      "def &a: /b ; &a!(",
      "macro",
      "macro &",
      "macro &m!",
      "macro &m: ^ | '' ; &m(",
      "macro &m(@r): ^ ; &m(1,",
      "def &a: /b ; @| &a",
      "def &a: [1] ; &a&a",
      "def &p: [::x] ; $| &p",
      "macro &m: ^ | '&' ; &m",
      "macro &m: ^ | 'def &x: /a ;' ; &m",
  };
  // Only the failure is checked, not the message. What matters here is that every cut-off point
  // returns an error instead of crashing.
  for (const char* program : programs) {
    // Parsed without a dataset, so "&m!" and similar inputs fail either on syntax or for lack of
    // data; either counts as a failure here.
    auto parsed = parse_query_text(program);
    // The program is the streamed message, so a case that parses unexpectedly is named.
    EXPECT_FALSE(parsed.has_value()) << program;
  }
}

// Mutually expanding macros stop at the nesting limit.
TEST(Macros, MutualExpansionIsBounded) {
  // "&a" expands to "/x&b" and "&b" to "&a", so each expansion starts the other again and the
  // cycle never ends by itself.
  std::string out = printed("macro &a: ^ | '/x&b' ; macro &b: ^ | '&a' ; &a");
  // Matched by substring because the message is wrapped in "in expansion of" prefixes that depend
  // on which macro was expanding at the limit. The full output is streamed on failure.
  EXPECT_NE(out.find("query nested more than 64 levels deep"), std::string::npos) << out;
}

}  // namespace
}  // namespace brask
