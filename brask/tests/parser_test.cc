// Parser corpus: valid queries (each also round-tripped through the unparser), exact error
// messages grouped by construct, a few tree shapes, nesting limits and random input.

#include "brask/src/parse/parser.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "brask/src/function/functions.h"
#include "brask/src/syntax/ast_walk.h"
#include "brask/src/syntax/lexer.h"
#include "brask/src/syntax/unparse.h"

namespace brask {
namespace {

// Reduces a parse to "OK" or the full error display text, so error tables compare whole messages,
// prefix included.
std::string outcome(std::string_view text) {
  auto parsed = parse_query_text(text);
  if (!parsed) return parsed.error().display();
  return "OK";
}

// On failure this records the error and returns an empty Query, so the calling test keeps running.
// gtest builds the streamed message only when the check fails, so error() is reached only then.
Query must_parse(std::string_view text) {
  auto parsed = parse_query_text(text);
  EXPECT_TRUE(parsed.has_value()) << text << " -> " << parsed.error().display();
  return parsed ? std::move(*parsed) : Query{};
}

// Every valid query of the corpus: parses, prints, reparses to an equal tree, and prints the
// same text again.
const char* const kValid[] = {
    // paths, heads and axes
    "/a",
    "//a",
    "/a/b::title",
    "^/a",
    "^",
    "(x)/a",
    "(3)/a",
    "(.)",
    "(@)",
    "(@x)/a",
    "(x)::t",
    "/a/'my name'/b",
    "/a/*/b",
    "/a/.",
    "/a/n*s",
    "/a/~(^x+$)",
    "//?a",
    "\\\\!a",
    "\\a",
    ">>?x",
    "<<x",
    ">x",
    "<x",
    "/a->b<-c--d",
    "/a::ref-->notes",
    "/a::ref<--",
    "/a::ref~>",
    "/a/'.hidden'/'a*b'/a.b",
    "/a::'or'",
    "/a::title-x",
    "/a/@id",
    "/a/\"it's\"",
    "/a::''",
    // traits
    "/a<t>",
    "/a<t && !u || v>",
    "/a<b><c>",
    "/<t>",
    "/a<!(b && c)>",
    "/a<(a || b) && c>",
    "/a<'x y'>",
    // quantifiers and groups
    "/a{2,3}[::x = 1]?",
    "(/a|/b)+[::x = 1]?",
    "(/a|/b)*",
    "(/a|/b){2,}",
    "(/a/b|/c){1,4}!",
    "/a{2}",
    "->a{0,}",
    "(/a)",
    "(/a/b$) | count()",
    // marks and pushes
    "/a .x /b",
    "/a .x(/b)",
    "(/a .x(/b))",
    "(/a .x(::n + 1))",
    "(/a .(::n))",
    "/a . /b",
    "(/a .x((/b .y(::m))))",
    // predicates
    "/a[1][-2][2..5][-2..][..3][..]",
    "/a[::n = 1e3]",
    "/a[::n = e3]",
    "/a[::s = done]",
    "/a[::x = '3'][::x = 3.0]",
    "/a[a || b && c]",
    "/a[not ::x = 1]",
    "/a[!(::a || ::b)]",
    "/a[(::a || ::b) && ::c]",
    "/a[::a or ::b and not ::c]",
    "/a[::x =~ /ab\\/c/ix]",
    "/a[::x =~ ~(a(b)[)]c)]",
    "/a[::x !~ ~(a)][::y *= 'b']",
    "/a[2 - 3 - 4 = 2 + 3 * 4]",
    "/a[::n div 2 idiv 3 mod 4 > - ::m]",
    "/a[(x ?= 1 ? 'a' : 'b') = 'a']",
    "/a[(x ?= ~(^a) ? 1 : 2)]",
    "/a[(x ?= 1 ? 2 : 3 ? 4 : 5)]",
    "/a[(::x > 1 ? 'big' : 'small') = 'big']",
    "/a[upper(::title) = 'X']",
    "/a[::d > now() - 12h]",
    "/a[$_][$ord][$ordinal][$-][$-::w][$.][$.2][$.x][$1][$p]",
    "/a[$$.x][$$$.x][$$_][$$ord][$$1][$$::p][$$/b]",
    "/a[@-][@-::x][@.][@*][@*::x]",
    "/a[$/b][$::x][$:::k][$::::k][$//c]",
    "/a[^/b][^::x][::x]",
    "/a[:::size > 3]",
    "/a[::::kind = 'x']",
    "/a[\"t ${::x} u\" = 'v']",
    "/a[\"${::x}${$.y}\"]",
    "/a[(::x | upper() | lower()) = 'a']",
    "/a[(::tags $| upper()) = 'A']",
    "/a[(::tags @| count()) > 2]",
    "/a[(::tags @| [1]) = 'x']",
    "/a[\"it's\" = 1]",
    "/a[::x = -5][::y = - ::z]",
    "/a[::x = 9223372036854775807][::y = -9223372036854775808]",
    "/a[::n = 99999999999999999999]",
    "/a[::x = true][::y = null][::z = false]",
    "/a[$p = 1]",
    "/a[/b[/c[::x = 1]]]",
    "/a[(1)]",
    "/a[(::x)]",
    "/a[- (1 + 2) * 3]",
    "/a[::x = 2024-05-06T10:30:00+02:00]",
    "/a[::x = .5]",
    "/a[::x = -0.0]",
    "/a[(x)/b]",
    "/a[round(::x, 2) = 2.35]",
    // pipelines
    "/a | /b",
    "/a | upper() | . | /b",
    "/a | [::x = 1]",
    "/a @| [1]",
    "/a @| [2..3]",
    "/a @| count()",
    "/a @| sort(ru-RU)",
    "/a @| sort()",
    "/a @| sort('zh-Hant')",
    "/a @| top(3, ::age)",
    "/a @| bottom(0, ::age, ::name)",
    "/a @| min_by(::age)",
    "/a @| window(-2..0)",
    "/a @| window(3, ::group)",
    "/a @| window(..0)",
    "/a @| shift(1, ::g)",
    "/a @| group(::kind) @| ungroup()",
    "/a | rec(::name, 'total', ::price * ::qty, $.x, $ord, $-, @-, $$::y)",
    "/a | .x",
    "/a | .",
    "/a | .x(/b)",
    "/a | .(::n + 1)",
    "/a | .x(::n)",
    "/a | ...",
    "/a | ...?",
    "/a | $.x",
    "/a | $.",
    "/a | $.3",
    "/a | @.",
    "/a | %.",
    "/a | %%.",
    "/a | s/a\\/b/c/gi",
    "/a | s/x//",
    "/a | `ls -l`",
    "/a | `ls ${::x}`",
    "/a | ``",
    "/a | ::title",
    "/a | (x)/b",
    "/a | ^/b",
    "/a | (::x)",
    "/a | $_",
    "/a | 'lit'",
    "/a | 3",
    "/a | ::x | (/b)",
    "/a $| upper()",
    "/a | words() $| upper()",
    "/a | split(';')",
    "/a | decode('json')",
    "/a | decode(::fmt)",
    "/a | sh('ls')",
    "/a | sh(::cmd)",
    "/a | count()",
    "/a $| .x",
    "/a | (@-)",
    "/a | (@*)",
    "/a | (- 1)",
    "/a | -1",
    "/a | [(1)]",
    "/a | @-",
    "/a | ::x | rec(::x)",
    // expression heads and joins
    "= 1 + 2",
    "= 1 + 2 | upper()",
    "= now() | year()",
    "= 'x' | split()",
    "/a <=> /b[::x = $$::x]",
    "/a <=>? /b[::x = $$::x] | rec(::n)",
    "/a <=> /b[::x = $$::x] <=> /c[::y = $*1::y]",
    "/a | rec(::n, $*1::m) <=> /b[::x = $$::x]",
    "/a <=> /b[1][::x = $$::x]",
    "/a <=> /b | upper() <=> /c",
    "/n | upper() <=> /t | .x | /m",
    "/i <=> = 8 | upper()",
    "/a <=>? = 8 <=> /c",
    "/n <=> /t::x | /m",
    "/n | /m <=> = /t",
    "/a || /b || /c | upper()",
    "/a::x || /b::y",
    // an incoming hop to a name that starts with a digit ("<-0" would lex as '<' and "-0")
    "/a <- 0",
    "/a | <- 5x",
    // a reverse resolution whose hint starts with a digit ("<--7" would lex as '<-' and "-7")
    "/a::k<~7066",
    // a glob or hint that ends in '-' or '.' stays apart from the hop or group after it
    "/a*- >b",
    "/a::p<--- ->y",
    "/a::p<--x. (/b)",
    // a path alone in a push reads as an expression only with '$' or in parentheses
    "/a | .x($->b)",
    "/a | .x($::k-->b)",
    "/a | .x(((.)/b))",
    "/a | .x((^/a<b))",
    "(/a .x($/n{2}))",
    // an outer path that ends in a bare previous-sibling hop is parenthesised whole
    "/a | ($$$//*<b)",
    "/a[($$/b<c) && 'x' > 1]",
    // a quantified step that opens a stage, an operand or an expression head: its step form reads
    // back, where '(' would open a parenthesised expression
    "/t | /n{0,} .",
    "/t | /n{1}",
    "/a | ->x<k>{2,3}[::y > 1]?",
    "/a[/n{2}::x = 1]",
    "/a[$$/n{1,}]",
    "/a | [<- 0{2}]",
    "= /n{2} + 1",
    "/a | /n{2}/m{0,}",
    // now() in a stage reads as a function stage unless it is parenthesised
    "/a | (now())",
    "/a | (now() - 12h)",
    "/a $| (now())",
    // a push whose name ends in '.' keeps a blank before '(' ('.x.(' lexes as '.x' and '.(')
    "/a | .. (.)",
    "/a | .x. (/b)",
    "(/a .x. (/b))",
};

// The printer must reach a fixed point after one round: parse, print, reparse to an equal tree,
// then print that tree and get the same text. ASSERT stops at the first text that fails to parse
// or reparse, because later steps would dereference an empty result.
TEST(Parser, ValidCorpusRoundTrips) {
  for (const char* text : kValid) {
    auto first = parse_query_text(text);
    ASSERT_TRUE(first.has_value()) << text << " -> " << first.error().display();
    std::string printed = unparse_query(*first);
    auto second = parse_query_text(printed);
    ASSERT_TRUE(second.has_value())
        << text << " printed as " << printed << " -> " << second.error().display();
    EXPECT_TRUE(*first == *second) << text << " printed as " << printed;
    // The second print must equal the first, so printing a reparsed tree changes nothing more.
    EXPECT_EQ(unparse_query(*second), printed) << text;
  }
}

// Pins the exact text the unparser writes. Bare words in expressions become quoted literals,
// chains get explicit left-grouped parentheses, and {1,} and {0,} on a group print as '+' and '*'.
// A quantified single step is wrapped as a group, and 1e3 prints as 1000.0. A function operand
// prints as a pipe inside parentheses, and sh('...') prints as a backtick stage with '$' escaped.
TEST(Parser, CanonicalText) {
  struct Case {
    const char* query;
    const char* printed;
  } cases[] = {
      {"/a || /b | upper()", "/a || /b | upper()"},
      {"/a{2}", "(/a){2}"},
      {"(/a|/b)", "(/a|/b)"},
      {"(/a|/b){1,}", "(/a|/b)+"},
      {"(/a|/b){0,}", "(/a|/b)*"},
      {"/a[(a + b) * c]", "/a[('a' + 'b') * 'c']"},
      {"/a[a + b * c]", "/a['a' + ('b' * 'c')]"},
      {"/a[a || (b && c)]", "/a['a' || ('b' && 'c')]"},
      {"/a[!(a || b)]", "/a[!('a' || 'b')]"},
      {"/a[a || b || c]", "/a[('a' || 'b') || 'c']"},
      {"/a/'my name'/a.b/'.hidden'/'a*b'", "/a/'my name'/a.b/'.hidden'/'a*b'"},
      {"/a[::x = \"it's\"][::y = 'say \"hi\"']", "/a[::x = \"it's\"][::y = 'say \"hi\"']"},
      {"/a[::x = 3.0][::y = 1e3][::z = 7]", "/a[::x = 3.0][::y = 1000.0][::z = 7]"},
      {"/a[$$$.x]", "/a[$$$.x]"},
      {"/a[upper(::title)]", "/a[(::title | upper())]"},
      {"/a | s/a\\/b/c/gi", "/a | s/a\\/b/c/gi"},
      {"/a | sh('l$s')", "/a | `l\\$s`"},
      {"/a | `x ${::y} \\$z`", "/a | `x ${::y} \\$z`"},
      {"/a | $_", "/a | ($_)"},
      {"/a | (::x)", "/a | (::x)"},
      {"/a $| upper()", "/a $| upper()"},
      {"/a @| window(-2..)", "/a @| window(-2..)"},
      {"= 1 | upper()", "= 1 | upper()"},
      {"/a | upper() <=> /b | lower()", "/a <=> /b | upper() | lower()"},
      {"/a<a || b && c>", "/a<(a || b) && (a || c)>"},
      {"/a<!(a || b)>", "/a<!a && !b>"},
      {"/a .x /b", "/a .x /b"},
      {"(/a .x(/b))", "(/a .x(/b))"},
      {"//?a\\\\!b>>?c<<d", "//?a\\\\!b>>?c<<d"},
      {"/a[::n = -0.0]", "/a[::n = -0.0]"},
      {"/a< ~(x)/b< -c/d<- -e", "/a< ~(x)/b< -c/d<- -e"},
      {"/t|/n{0,}.", "/t | /n{0,} . "},
      {"/t | /n{1}[::x]", "/t | /n{1}[::x]"},
      {"/a[/n{1,}/m{1,}]", "/a[/n{1,}(/m)+]"},
      {"/a | ^/n{2}", "/a | ^(/n){2}"},
      {"/a|(now())", "/a | (now())"},
      {"((/*).. (.))", "((/*) .. ('.'))"},
  };
  // The case list also shows traits printed in conjunctive normal form: 'a || b && c' becomes '(a
  // || b) && (a || c)' and '!(a || b)' becomes '!a && !b'. Stages written before a join move after
  // the last joined expression, and a push whose name ends in '.' keeps a space before '('.
  for (const Case& c : cases) {
    Query q = must_parse(c.query);
    EXPECT_EQ(unparse_query(q), c.printed) << c.query;
  }
}

// Builds trees the printer must group. A leaf step ('$') is followed by a '|' stage, so the
// printer wraps that branch's steps in parentheses. In a union only the last branch is wrapped,
// after its '(m)' head, while an aggregate '@|' stage leaves the leaf unwrapped.
TEST(Parser, LeafBeforePipePrintsInParentheses) {
  Query q = must_parse("/a/b$");
  q.pipeline.push_back(Stage{FuncStage{"count", {}, StageSpelling::Call}});
  EXPECT_EQ(unparse_query(q), "(/a/b$) | count()");
  Query u = must_parse("/x || (m)/a/b$");
  u.pipeline.push_back(Stage{FuncStage{"upper", {}, StageSpelling::Call}});
  EXPECT_EQ(unparse_query(u), "/x || (m)(/a/b$) | upper()");
  Query agg = must_parse("/a/b$");
  agg.pipeline.push_back(Stage{AggStage{"count", {}}});
  EXPECT_EQ(unparse_query(agg), "/a/b$ @| count()");
  // What the unparser writes reads back, as a group.
  EXPECT_EQ(outcome("/x || (m)(/a/b$) | upper()"), "OK");
}

// Default-constructed nodes must still print, with each missing child written as null. An OrCond
// with no operands prints 'null || null', an empty filter '[null]', an empty map stage 'null', and
// an ArithExpr without children 'null + null'.
TEST(Parser, PrintingHandBuiltTreesIsTotal) {
  // Empty children print as null rather than failing.
  Query q;
  q.branches.emplace_back();
  Step step;
  step.matcher = {MatcherKind::Name, "a"};
  step.predicates.push_back(Predicate{CondPredicate{Cond{OrCond{}}}});
  q.branches[0].steps.push_back(PathElem{step});
  q.pipeline.push_back(Stage{FilterStage{}});
  q.pipeline.push_back(Stage{MapStage{}});
  q.pipeline.push_back(Stage{ExprStage{Expr{ArithExpr{}}}});
  EXPECT_EQ(unparse_query(q), "/a[null || null] | [null] $| null | null + null");
  // contains_shell_stage walks the same empty nodes and finds no shell stage.
  EXPECT_FALSE(contains_shell_stage(q));
}

// Inspects parsed trees directly. It checks branch, correlation and pipeline counts, group bounds
// and reach, and the node kinds of marks and pushes. It also checks how literals are classified,
// which query owns a pipeline after a join, how operators group, and that copies are deep.
TEST(Parser, TreeShapes) {
  Query one = must_parse("/a");
  EXPECT_EQ(one.branches.size(), 1u);
  EXPECT_TRUE(one.correlations.empty());
  EXPECT_TRUE(one.pipeline.empty());

  Query un = must_parse("/a || /b | upper()");
  EXPECT_EQ(un.branches.size(), 2u);
  ASSERT_EQ(un.pipeline.size(), 1u);
  // A union with one stage keeps two branches and a single shared pipeline, whose stage kind_word
  // reports as "func".
  EXPECT_EQ(kind_word(un.pipeline[0]), "func");

  // A bare '::' is a Key projection whose key optional is empty.
  Query proj = must_parse("/a::");
  ASSERT_TRUE(proj.branches[0].projection.has_value());
  EXPECT_EQ(proj.branches[0].projection->kind, ProjectionKind::Key);
  EXPECT_FALSE(proj.branches[0].projection->key.has_value());

  // A parenthesised group without a count means exactly one repetition: min 1 and max 1.
  Query grp = must_parse("(/a|/b)");
  const auto& g = std::get<Group>(grp.branches[0].steps[0].node);
  EXPECT_EQ(g.min, 1u);
  EXPECT_EQ(g.max, std::optional<uint64_t>(1));
  EXPECT_EQ(g.alternatives.size(), 2u);

  // A quantifier on a single step is stored as a one-step group, so both spellings give equal
  // trees, predicates included.
  EXPECT_TRUE(must_parse("/a{2,3}[::x = 1]") == must_parse("(/a){2,3}[::x = 1]"));
  EXPECT_TRUE(must_parse("/a{2}") == must_parse("(/a){2}"));

  // '+' sets min 1 with no max. The '?' after the group's predicate is stored as the group's
  // reach, not as another predicate.
  Query plus = must_parse("(/a|/b)+[::x = 1]?");
  const auto& pg = std::get<Group>(plus.branches[0].steps[0].node);
  EXPECT_EQ(pg.min, 1u);
  EXPECT_FALSE(pg.max.has_value());
  EXPECT_EQ(pg.predicates.size(), 1u);
  EXPECT_EQ(pg.reach, Reach::Question);
  // A '*' apart from the ')' is not a count.
  EXPECT_EQ(outcome("(/a|/b) *"),
            "parse error: unexpected trailing input at token Name { text: \"*\", quoted: false, "
            "glued: false }");

  // Outside a group, '.x(/b)' is a mark step followed by a separate group, three steps in all.
  // Inside a group the same text is one subcontext push, and with an expression body it is an
  // expr-push.
  Query marks = must_parse("/a .x(/b)");
  ASSERT_EQ(marks.branches[0].steps.size(), 3u);
  EXPECT_EQ(kind_word(marks.branches[0].steps[1]), "mark");
  EXPECT_EQ(kind_word(marks.branches[0].steps[2]), "group");
  Query sub = must_parse("(/a .x(/b))");
  const auto& alt = std::get<Group>(sub.branches[0].steps[0].node).alternatives[0];
  EXPECT_EQ(kind_word(alt[1]), "subcontext");
  Query push = must_parse("(/a .x(::n))");
  const auto& alt2 = std::get<Group>(push.branches[0].steps[0].node).alternatives[0];
  EXPECT_EQ(kind_word(alt2[1]), "expr-push");

  // Literal classification.
  auto literal_of = [](const char* text) {
    Query q = must_parse(std::string("/a[::n = ") + text + "]");
    const auto& pred = std::get<Step>(q.branches[0].steps[0].node).predicates[0];
    const Cond& c = *std::get<CondPredicate>(pred.node).cond;
    return std::get<LiteralExpr>(std::get<CompareCond>(c.node).right->node).value;
  };
  // Digits alone give Int, and '+5' is also Int. A decimal point, an exponent or a value too big
  // for 64 bits gives Float. 1e999 overflows a double and stays Text, as do unit-suffixed words
  // like 12h and plain words. A '~(...)' operand keeps its pattern as Text.
  EXPECT_EQ(literal_of("3").kind(), Kind::Int);
  EXPECT_EQ(literal_of("'3'").kind(), Kind::Text);
  EXPECT_EQ(literal_of("3.0").kind(), Kind::Float);
  EXPECT_EQ(literal_of("1e3").float_value(), 1000.0);
  EXPECT_EQ(literal_of("e3").text(), "e3");
  EXPECT_EQ(literal_of("99999999999999999999").kind(), Kind::Float);
  EXPECT_EQ(literal_of("done").text(), "done");
  EXPECT_EQ(literal_of("12h").text(), "12h");
  EXPECT_EQ(literal_of("1e999").kind(), Kind::Text);
  EXPECT_EQ(literal_of("+5").int_value(), 5);
  EXPECT_EQ(literal_of("true").bool_value(), true);
  EXPECT_TRUE(literal_of("null").is_null());
  EXPECT_EQ(literal_of("~(a+)").text(), "a+");

  // Joins: the pipeline after the last joined expression belongs to the driver.
  Query j = must_parse("/a <=>? /b[::x = $$::x] | count()");
  ASSERT_EQ(j.correlations.size(), 1u);
  EXPECT_TRUE(j.correlations[0].outer);
  EXPECT_TRUE(j.correlations[0].pipeline.empty());
  EXPECT_EQ(j.pipeline.size(), 1u);

  // Operators group as written.
  Query cond = must_parse("/a[a || b && c]");
  const auto& cp = std::get<Step>(cond.branches[0].steps[0].node).predicates[0];
  EXPECT_EQ(kind_word(*std::get<CondPredicate>(cp.node).cond), "or");

  // Deep copies compare equal and are independent.
  Query copy = un;
  EXPECT_TRUE(copy == un);
  copy.branches.pop_back();
  EXPECT_FALSE(copy == un);
}

struct ErrorCase {
  const char* query;
  const char* message;
};

// Messages are compared whole, including the prefix ('parse error:', 'lex error:' or 'not yet
// supported:') that shows which stage refused the text.
void expect_errors(const std::vector<ErrorCase>& cases) {
  for (const ErrorCase& c : cases) EXPECT_EQ(outcome(c.query), c.message) << c.query;
}

// Errors from the outer frame of a query: empty input, leftover tokens, a missing leading
// operator, an expression head in a union, and fragments defined twice or never. Lexer errors and
// unsupported operators reach the caller with their own prefix, not rewrapped.
TEST(ParserErrors, Frame) {
  expect_errors({
      {"", "parse error: empty query"},
      {"  \n ", "parse error: empty query"},
      {"/a )", "parse error: unexpected trailing input at token RParen"},
      {"/a b",
       "parse error: unexpected trailing input at token Name { text: \"b\", quoted: false, "
       "glued: false }"},
      {"a",
       "parse error: expected a navigation operator before 'a' (queries are root-anchored; "
       "start with '/', or open with an expression head: '= expr')"},
      {"/a || = 1", "parse error: expected a navigation operator ('/', '//', '\\', \u2026)"},
      {"::x", "parse error: expected a navigation operator ('/', '//', '\\', \u2026)"},
      {"= 1 || /a",
       "parse error: an expression head stands alone; it cannot join a union \u2014 pipe from it "
       "instead: '= expr | \u2026'"},
      {"/a | .(= 1)", "parse error: expected a value or path in a predicate, found Eq"},
      {"#", "not yet supported: operator '#' is not implemented yet"},
      {"/a[~x]", "lex error: '~' must introduce a regex '~(...)' or a resolution '-->'"},
      {"/a | upper() || /b", "parse error: unexpected trailing input at token PipePipe"},
      {"def &x: /a ; def &x: /b ; &x", "parse error: fragment '&x' is already defined"},
      {"&x", "parse error: unknown fragment '&x'"},
      {"/a[&x]", "parse error: unknown fragment '&x'"},
      {"/a | &p", "parse error: unknown fragment '&p'"},
  });
}

// Step errors: a quantifier attaches only to a single-hop operator or a group, and the
// max-below-min check that the lexer skipped happens here. A group accepts no positional
// predicate, and '.' with digits is refused as a mark name. Both metadata projections need a key
// that is glued to them.
TEST(ParserErrors, Steps) {
  expect_errors({
      {"/", "parse error: a navigation operator must be followed by a name"},
      {"/a/[1]", "parse error: a navigation operator must be followed by a name"},
      {"/(p|div)",
       "parse error: the operator before '(' distributes over name alternatives; write the "
       "strict form '(/p|/div)'"},
      {"//a{2}",
       "parse error: a quantifier attaches to a single-hop operator or a parenthesized group"},
      {"/a::r-->{2}",
       "parse error: a quantifier attaches to a single-hop operator or a parenthesized group"},
      {"/a{3,2}", "parse error: quantifier {3,2} has max below min"},
      {"(/a){3,2}", "parse error: quantifier {3,2} has max below min"},
      {"(/a /b", "parse error: expected '|' or ')' in a path-pattern group"},
      {"(/a|x)",
       "parse error: expected a navigation operator before 'x' (queries are root-anchored; "
       "start with '/', or open with an expression head: '= expr')"},
      {"(/a|/b)[1]",
       "parse error: a group takes expression predicates only (positional selection has no "
       "order across repetition tiers)"},
      {"/a{2}[1..2]",
       "parse error: a group takes expression predicates only (positional selection has no "
       "order across repetition tiers)"},
      {"(/a|/b)?[::x = 1]", "parse error: unexpected trailing input at token LBracket"},
      {"/a .12",
       "parse error: positions number themselves \u2014 a mark takes a word name ('.name') or "
       "none at all ('.'); recall a position with '(N)'"},
      {"(/a .x(::n 1))", "parse error: expected ')' to close a pattern push"},
      {"/a:::", "parse error: core metadata `:::` needs a key"},
      {"/a::::", "parse error: adapter metadata `::::` needs a key"},
      {"/a::: k", "parse error: core metadata `:::` needs a key"},
      {"/a:: title",
       "parse error: unexpected trailing input at token Name { text: \"title\", quoted: false, "
       "glued: false }"},
      {"/a::or",
       "parse error: unexpected trailing input at token Name { text: \"or\", quoted: "
       "false, glued: true }"},
  });
  // Only the prefix of a bad regex message is fixed; the rest comes from the regex compiler's own
  // diagnostic.
  EXPECT_TRUE(outcome("/~(a{2,1})").starts_with("parse error: bad regex '~(a{2,1})': "));
  EXPECT_TRUE(outcome("/~(\\C)").starts_with("parse error: bad regex '~(\\C)': "));
}

// Positional indexes must fit a signed 64-bit integer, so the values just past both ends are
// refused. '<--' is refused inside brackets at any nesting depth.
TEST(ParserErrors, Predicates) {
  expect_errors({
      {"/a[]", "parse error: expected a value or path in a predicate, found RBracket"},
      {"/a[::x = -]", "parse error: expected a value or path in a predicate, found RBracket"},
      {"/a[::a = 1 = 2]", "parse error: expected ']' to close a predicate"},
      {"/a[::n = 2 -3]", "parse error: expected ']' to close a predicate"},
      {"/a[::x", "parse error: expected ']' to close a predicate"},
      {"/a[::x = ", "parse error: expected a value or path in a predicate, found end of input"},
      {"/a[99999999999999999999]",
       "parse error: positional index [99999999999999999999] is out of range"},
      {"/a[-9223372036854775809]",
       "parse error: positional index [-9223372036854775809] is out of range"},
      {"/a[::ref<--]",
       "parse error: reverse resolution '<--' is not allowed inside a predicate (it would scan "
       "the whole arbor per node); rewrite as a descending path or an incoming edge '<-'"},
      {"/a[/b[::ref<--x]]",
       "parse error: reverse resolution '<--' is not allowed inside a predicate (it would scan "
       "the whole arbor per node); rewrite as a descending path or an incoming edge '<-'"},
  });
  // The same reverse resolution is accepted outside any predicate.
  EXPECT_EQ(outcome("/a::ref<--"), "OK");
}

// Operand errors cover capture references (1-based, digits only), context indexes after '$*', and
// what may follow '$$', '$' and '@'. They also cover value matches and conditionals, call operands
// and their topic rule, and interpolation holes. An error inside a hole gains an "in '${...}':"
// prefix at each nesting level, as the last row shows.
TEST(ParserErrors, Operands) {
  expect_errors({
      {"/a[^]",
       "parse error: '^' in operand position starts a root-anchored path;                      "
       "    follow it with steps or a projection"},
      {"/a[$0]", "parse error: capture references are 1-based ('$1')"},
      {"/a[$1x]", "parse error: bad capture reference '$1x'"},
      {"/a[$99999999999999999999]", "parse error: bad capture reference '$99999999999999999999'"},
      {"/a[$*0]", "parse error: bad context index '$*0'"},
      {"/a[$*x]", "parse error: bad context index '$*x'"},
      {"/a[$$*]",
       "parse error: the context-history accessor '$$*' is reserved (unbuilt);                  "
       "    '$$' steps a capsa-scope operand out one level                      ($$.name, $$_, "
       "$$ord, $$::prop)"},
      {"/a[$$-]",
       "parse error: '$$' takes a capsa-scope operand ($$.name, $$_, $$ord, $$1, "
       "$$::prop)"},
      {"/a[$$p]",
       "parse error: '$$' takes a capsa-scope operand ($$.name, $$_, $$ord, $$1, "
       "$$::prop)"},
      {"/a[$]", "parse error: expected '*N', '.name', '_', '-', or 'ord' after '$' in an operand"},
      {"/a[$-:::x]", "parse error: an edge carries plain properties only ($-::prop)"},
      {"/a[@-::::x]", "parse error: an edge carries plain properties only (@-::prop)"},
      {"/a[@x]",
       "parse error: expected '-' (arrived edges), '.' (register), or '*' (the context) after "
       "'@' in an operand"},
      {"/a[%.]", "parse error: expected a value or path in a predicate, found Percent"},
      {"/a[\\b]", "parse error: expected a value or path in a predicate, found Backslash"},
      {"/a[(::x]", "parse error: expected ')' to close a group"},
      {"/a[(x ?= 1 ? 2)]", "parse error: expected ':' after a value-match arm"},
      {"/a[(x ?= 5)]",
       "parse error: a value match needs at least one arm:                      '(x ?= k ? r "
       ": else)'"},
      {"/a[(x ?= ~(^a) ? 1)]",
       "parse error: a value match needs a final else after the                              "
       "regex arm: '(x ?= ~(pat) ? r : else)'"},
      {"/a[(x ?= ::a = 1 ? 2 : 3)]",
       "parse error: the value match compares a VALUE: '(x ?= k ? r : else)'                   "
       "   \u2014 a boolean condition belongs to the plain conditional"},
      {"/a[(::x ? 1 2)]", "parse error: expected ':' between the conditional's branches"},
      {"/a[now(1)]", "parse error: now() takes no arguments (it is the invocation instant)"},
      {"/a[f()]",
       "parse error: a call operand needs a first argument to ride as the topic ('f(x)' is "
       "'(x | f)'); only now() is nullary"},
      {"/a[upper(1..2)]",
       "parse error: 'upper(...)' as an operand cannot ride a range as its topic"},
      {"/a[shift(::x)]", "not yet supported: pipeline function 'shift' ('shift' uses '@|')"},
      {"/a[frob(::x)]", "not yet supported: pipeline function 'frob'"},
      {"/a[upper(::x, 1", "parse error: expected ')' to close function arguments"},
      {"/a[sort(::x, 'xx!')]",
       "parse error: sort: 'xx!' is not a Unicode locale identifier                          "
       "(try ru-RU, de-DE, zh-Hant, ...)"},
      {"/a[\"${}\"]", "lex error: empty interpolation '${}'"},
      {"/a[\"${::x ::y}\"]",
       "parse error: in '${::x ::y}': an interpolation hole holds one value expression"},
      {"/a[\"${#}\"]", "not yet supported: in '${#}': operator '#' is not implemented yet"},
      {"/a[\"${(}\"]",
       "parse error: in '${(}': expected a value or path in a predicate, found end of input"},
      {"/a[\"${\"${$0}\"}\"]",
       "parse error: in '${\"${$0}\"}': in '${$0}': capture references are 1-based ('$1')"},
  });
}

// Every route to a live topic gets the same scalar-mode message before a hop. The routes are a
// function or projection stage, an expression head, a pipe inside an expression, and stages after
// a join, which continue the driver's pipeline.
TEST(ParserErrors, Pipelines) {
  const std::string scalar =
      "parse error: cannot navigate in scalar mode \u2014 the topic is live and a hop would drop "
      "it; file it first with '| .' (or '| .name') and navigation resumes. (Parenthesize the "
      "path for a value expression.)";
  expect_errors({
      {"/a | [1]",
       "parse error: positional selection is whole-context; write '@| [n]' / '@| [a..b]' (a "
       "plain '| [cond]' filters per capsa)"},
      {"/a @| [::x = 1]",
       "parse error: a condition filters per capsa; write '| [cond]' ('@| [n]' selects "
       "positionally)"},
      {"/a | upper() | /b", scalar.c_str()},
      {"/a::x | /b", scalar.c_str()},
      {"/a || /b::x | ::y", scalar.c_str()},
      {"= 1 | /b", scalar.c_str()},
      {"/a[(::x | /b)]", scalar.c_str()},
      // the stages after the last joined expression continue the driver's pipeline
      {"/n | upper() <=> /t | /m", scalar.c_str()},
      {"/n::x <=> /t | /m", scalar.c_str()},
      {"/n <=> /t::x | /m <=> /u", scalar.c_str()},
      {"/n <=> = 1 | /m <=> /u", scalar.c_str()},
      {"/a @| /b",
       "parse error: navigation is per-thread; write '| /path' ('@|' aggregates the whole "
       "context \u2014 hops don't take it)"},
      {"/a @| upper()", "not yet supported: aggregate function 'upper'"},
      {"/a @| ungroup(1)", "parse error: 'ungroup' takes no arguments"},
      {"/a @ x", "parse error: expected '|' after '@' for aggregation"},
      {"/a $| /b",
       "parse error: navigation doesn't ride the map pipe; '$|' transforms the elements of a "
       "list topic \u2014 write '| /path' as its own stage"},
      {"/a | .12",
       "parse error: positions number themselves \u2014 a mark takes a word name ('| .name') or "
       "none at all ('| .'); recall a position with '(N)'"},
      {"/a | now()",
       "parse error: now() is a call operand (the invocation instant); it takes no topic \u2014 "
       "use it in expression position: [::date > now() - 12h]"},
      {"/a | shift(1)", "not yet supported: pipeline function 'shift' ('shift' uses '@|')"},
      {"/a | window(3)", "not yet supported: pipeline function 'window' ('window' uses '@|')"},
      {"/a | ungroup()", "not yet supported: pipeline function 'ungroup' ('ungroup' uses '@|')"},
      {"/a | frob()", "not yet supported: pipeline function 'frob'"},
      {"/a | @x", "parse error: expected '.' after '@'"},
      {"/a[(::x | .y)]",
       "parse error: a pipe inside an expression transforms a value; pushes belong to real "
       "capsae (use a stage)"},
      {"/a[(::x | .(1))]",
       "parse error: a pipe inside an expression transforms a value; pushes belong to real "
       "capsae (use a stage)"},
      {"/a | .x(/b", "parse error: expected ')' to close a subcontext"},
      {"/a | .x(1 2)", "parse error: expected ')' to close a subcontext"},
  });
  // The substitution pattern is checked while parsing; only the prefix of its error is fixed here.
  EXPECT_TRUE(outcome("/a | s/(/x/").starts_with("parse error: bad substitution pattern: "));
  // Filing the topic with '| .' makes navigation legal again after a function stage.
  EXPECT_EQ(outcome("/a | upper() | . | /b"), "OK");
}

// Per-function argument checks. sort takes at most one locale. top and bottom take a non-negative
// count first. top and sort_by take value-expression keys. shift takes an integer and window a
// non-empty range or a count, each with an optional partition key. count takes no range, rec needs
// a field, and record refuses a name with no value. group and rec refuse a derived field name
// twice, and decode has a fixed list of formats.
TEST(ParserErrors, FunctionArguments) {
  expect_errors({
      {"/a @| sort('xx-!!')",
       "parse error: sort: 'xx-!!' is not a Unicode locale identifier                          "
       "(try ru-RU, de-DE, zh-Hant, ...)"},
      {"/a @| sort(::x)",
       "parse error: sort takes at most one argument: a locale identifier,                     "
       " e.g. sort(ru-RU); keyed sorting is sort_by"},
      {"/a @| sort('ru', 'de')",
       "parse error: sort takes at most one argument: a locale identifier,                     "
       " e.g. sort(ru-RU); keyed sorting is sort_by"},
      {"/a @| top(::x)",
       "parse error: top takes a non-negative integer count first: top(3, ::key)"},
      {"/a @| bottom(-1)",
       "parse error: bottom takes a non-negative integer count first: bottom(3, ::key)"},
      {"/a @| top(3, 'x')", "parse error: top needs value-expression keys, e.g. top(::age)"},
      {"/a @| sort_by('x')",
       "parse error: sort_by needs value-expression keys, e.g. sort_by(::age)"},
      {"/a @| shift('x')",
       "parse error: shift takes an integer distance, then an optional partition key: "
       "shift(1), shift(1, ::group)"},
      {"/a @| shift(1, 2)",
       "parse error: shift takes an integer distance, then an optional partition key: "
       "shift(1), shift(1, ::group)"},
      {"/a @| window(0)",
       "parse error: window takes an offset range or a count, then an optional partition key: "
       "window(-2..0), window(3, ::group)"},
      {"/a @| window(2..1)", "parse error: window(2..1) is empty: the range needs start <= end"},
      {"/a @| window(3, 'x')",
       "parse error: window takes an offset range or a count, then an optional partition key: "
       "window(-2..0), window(3, ::group)"},
      {"/a @| count(1..2)", "parse error: 'count' takes no range argument ('window(a..b)' does)"},
      {"/a | rec()", "parse error: rec needs at least one field, e.g. rec(::name)"},
      {"/a | rec(::x + 1)",
       "parse error: a rec field needs a name: precede a computed value with a literal, e.g. "
       "rec(\"total\", ::price * ::qty)"},
      {"/a | record(::x, 'y')", "parse error: record has a trailing field name with no value"},
      {"/a @| group(::x, 'x', 1)",
       "parse error: group names the field 'x' twice \u2014 name one explicitly: "
       "group(\"other-x\", ...)"},
      {"/a | rec($-, 'edge', 1)",
       "parse error: rec names the field 'edge' twice \u2014 name one explicitly: "
       "rec(\"other-edge\", ...)"},
      {"/a | decode('yml')",
       "parse error: decode: 'yml' is not a decodable format (base64, base64url, base32, "
       "crockford32, hex, json, yaml, toml, xml)"},
  });
}

// The driver may not reference '$*k'. Joined expression #n may reference only '$*1' to '$*(n-1)',
// so the first joined expression gets the empty range '$*1'..'$*0'. The final pipeline may
// reference up to the join count, but a joined expression's own pipeline may not. Join conditions
// must sit in the final step's brackets, before any positional selection.
TEST(ParserErrors, Joins) {
  expect_errors({
      {"/a[::x = $*1::x] <=> /b",
       "parse error: the first expression drives the join and cannot reference '$*k'; join "
       "conditions belong on the joined expression: 'A <=> B[::x = $$::x]'"},
      {"/a <=> /b[::x = $*1::x]",
       "parse error: joined expression #1 references '$*1'; it may only reference expressions "
       "joined before it ('$*1'..'$*0') \u2014 the driver is '$$'"},
      {"/a <=> /b <=> /c[::x = $*3::x]",
       "parse error: joined expression #2 references '$*3'; it may only reference expressions "
       "joined before it ('$*1'..'$*1') \u2014 the driver is '$$'"},
      {"/a <=> /b | rec($*2::x)",
       "parse error: the pipeline references '$*2', but only 1 expression(s) are joined"},
      {"/a | rec($*1::x)",
       "parse error: the pipeline references '$*1', but only 0 expression(s) are joined"},
      {"/a <=> /b[::x = $$::x]/c",
       "parse error: join conditions belong in the joined expression's final step's brackets"},
      {"/a <=> (/b|/c)[::x = $$::x]",
       "parse error: join conditions belong in the joined expression's final step's brackets"},
      {"/a <=> /b[::x = $$::x][1]",
       "parse error: positional selection after a join condition is ambiguous \u2014 select "
       "before the join condition, or in the pipeline"},
      {"/a <=> /b | rec($$::x) <=> /c",
       "parse error: a joined expression's own pipeline shapes its context before the join and "
       "cannot reference '$*k'; join conditions belong in its final step's brackets"},
      // a subquery is checked against its own joined expressions
      {"/a | .p(/b | rec($*1::x))",
       "parse error: the pipeline references '$*1', but only 0 expression(s) are joined"},
      {"/a <=> /b | .p(/c <=> /d | rec($*2::x))",
       "parse error: the pipeline references '$*2', but only 1 expression(s) are joined"},
      {"/a | .p(/c <=> /d[::x = $*1::x])",
       "parse error: joined expression #1 references '$*1'; it may only reference expressions "
       "joined before it ('$*1'..'$*0') \u2014 the driver is '$$'"},
  });
  // A nested query's pipeline may reference the joins of that nested query.
  EXPECT_EQ(outcome("/a | .p(/c <=> /d[::x = $$::x] | rec($*1::x))"), "OK");
  // The '$*1' inside the driver belongs to the nested query's own join, so it does not count as
  // the driver referencing a join.
  EXPECT_EQ(outcome("/x(/a .p(/c <=> /d | rec($*1::x))) <=> /b"), "OK");
}

// The one definition of a join condition, which the parser's checks and the evaluator share.
TEST(Parser, JoinReferencesOfAPredicate) {
  struct Case {
    const char* joined;  // the third joined expression; its final step's first predicate counts
    bool any_context;
    uint64_t highest;
    bool outer;
  };
  // '$*' with no number sets any_context but leaves highest at 0, and '$$' sets outer. Every
  // reference in a predicate counts, however the conditions combine. References inside a nested
  // query with its own joins are not counted, and a positional predicate references nothing.
  for (const Case& c : std::vector<Case>{
           {"/a[::x = 1]", false, 0, false},
           {"/a[::x = $$::x]", false, 0, true},
           {"/a[::x = $*2::y]", true, 2, false},
           {"/a[$*::x = 1]", true, 0, false},
           {"/a[::x = $*1::y || $*2::y && $$::y]", true, 2, true},
           // a nested query has joins of its own
           {"/a[/b(/c .p(/d[::z = $$::z] | first))]", false, 0, false},
           {"/a[1]", false, 0, false},
       }) {
    // Three joins come before the case, so it is joined expression #3, and '$*2' is within its
    // legal range.
    Query q = must_parse(std::string("/d <=> /e <=> /f <=> ") + c.joined);
    ASSERT_EQ(q.correlations.size(), 3u) << c.joined;
    const auto& step = std::get<Step>(q.correlations.back().branches.at(0).steps.back().node);
    JoinReferences refs = join_references(step.predicates.at(0));
    EXPECT_EQ(refs.any_context, c.any_context) << c.joined;
    EXPECT_EQ(refs.highest, c.highest) << c.joined;
    EXPECT_EQ(refs.outer, c.outer) << c.joined;
    // In every row any() equals any_context || outer, whatever highest is.
    EXPECT_EQ(refs.any(), c.any_context || c.outer) << c.joined;
  }
}

TEST(ParserErrors, TraitSelectors) {
  // 512 conjoined names are accepted, 513 are not; an alternative of conjunctions multiplies.
  auto conj = [](int n) {
    std::string q = "/a<t0";
    for (int i = 1; i < n; ++i) q += " && t" + std::to_string(i);
    return q + ">";
  };
  // A conjunction of n names normalises to n one-name clauses, so 512 names reach the clause limit
  // exactly and 513 exceed it.
  EXPECT_EQ(outcome(conj(512)), "OK");
  const std::string too_complex =
      "parse error: trait filter too complex: its normal form exceeds 512 clauses";
  EXPECT_EQ(outcome(conj(513)), too_complex);
  // Distributing '||' over ten two-name conjunctions picks one name from each pair, giving 2^10 =
  // 1024 clauses, above 512.
  std::string product = "/a<(a0 && b0)";
  for (int i = 1; i < 10; ++i) {
    product += " || (a" + std::to_string(i) + " && b" + std::to_string(i) + ")";
  }
  EXPECT_EQ(outcome(product + ">"), too_complex);  // 2^10 clauses
  // A second trait bracket on the same step is accepted beside a two-name conjunction.
  EXPECT_EQ(outcome("/a<t0 && t1><t2>"), "OK");
  // A flat run of alternatives is one clause, however long; copied into each of 512 clauses
  // it would hold more names than the normal form may.
  std::string alternatives;
  // 't' plus 40,000 alternatives give one clause of 40,001 names, which is under the name cap
  // because there is only one clause.
  for (int i = 0; i < 40'000; ++i) alternatives += " || x" + std::to_string(i);
  Query flat = must_parse("/a<t" + alternatives + ">");
  ASSERT_EQ(std::get<Step>(flat.branches[0].steps[0].node).traits.size(), 1u);
  EXPECT_EQ(std::get<Step>(flat.branches[0].steps[0].node).traits[0].size(), 40'001u);
  // Nine nested pairs give 2^9 = 512 clauses of 9 names each. The 2,000 trailing alternatives are
  // added to every clause, making 512 × 2,009 = 1,028,608 names. That passes the 1,000,000-name
  // cap while the clause count stays legal.
  product = "(a0 && b0)";
  for (int i = 1; i < 9; ++i)
    product = "(" + product + " || (a" + std::to_string(i) + " && b" + std::to_string(i) + "))";
  std::string some;
  for (int i = 0; i < 2'000; ++i) some += " || x" + std::to_string(i);
  EXPECT_EQ(outcome("/a<" + product + some + ">"),
            "parse error: trait filter too complex: its normal form exceeds 1000000 trait names");
  // Without a closing '>', '<' is the previous-sibling axis.
  Query q = must_parse("/a<b");
  ASSERT_EQ(q.branches[0].steps.size(), 2u);
  EXPECT_EQ(std::get<Step>(q.branches[0].steps[1].node).axis, Axis::PreviousSibling);
}

// Every form of nesting stops at 64 levels with the same error: parentheses, nested predicates,
// unary minus, '!', '$' prefixes, unclosed groups and interpolation holes. Each probe goes 10,000
// levels deep, far past the limit.
TEST(Parser, DeepNestingFailsCleanly) {
  const std::string depth = "parse error: query nested more than 64 levels deep";
  const int n = 10000;
  EXPECT_EQ(outcome("/a[" + std::string(n, '(') + "1" + std::string(n, ')') + "]"), depth);
  std::string brackets = "/a";
  for (int i = 0; i < n; ++i) brackets += "[/a";
  EXPECT_EQ(outcome(brackets), depth);
  std::string negs = "/a[";
  for (int i = 0; i < n; ++i) negs += "- ";
  EXPECT_EQ(outcome(negs + "1]"), depth);
  EXPECT_EQ(outcome("/a[" + std::string(n, '!') + "x]"), depth);
  EXPECT_EQ(outcome("/a[" + std::string(n, '$') + "_]"), depth);
  std::string groups = "/a" + std::string(n, '(');
  EXPECT_EQ(outcome(groups), depth);
  std::string holes = "::x";
  for (int i = 0; i < 100; ++i) holes = "\"${" + holes + "}\"";
  // Each level of hole adds an "in '${...}':" prefix, so only containment of the depth message is
  // checked.
  EXPECT_TRUE(outcome("/a[" + holes + "]").find("query nested more than 64 levels deep") !=
              std::string::npos);
  std::string pushes = "/a";
  for (int i = 0; i < 30; ++i) pushes += "(/a .x(";
  // Thirty unclosed pushes can never parse, and the message they produce is left unfixed.
  EXPECT_NE(outcome(pushes), "OK");
  // Moderate nesting is fine.
  EXPECT_EQ(outcome("/a[" + std::string(20, '(') + "1" + std::string(20, ')') + "]"), "OK");
}

// Chains of `||`, `&&` and arithmetic are read in a loop and held flat: their length is not
// nesting. The tree stands for the nested two-operand form, which is what prints.
TEST(Parser, FlatChainsAreNotNesting) {
  const int n = 10'000;
  std::string ors = "/a[::x", ands = "/a[::x", sums = "= 1", products = "= 1";
  for (int i = 0; i < n; ++i) {
    ors += " || ::x";
    ands += " and ::x";
    // Alternating '+' and '-' mixes operators of one precedence in the same flat chain.
    sums += i % 2 ? " + 1" : " - 1";
    products += " * 1";
  }
  for (const std::string& q : {ors + "]", ands + "]", sums, products}) {
    EXPECT_EQ(outcome(q), "OK") << q.substr(0, 20);
  }
  Query q = must_parse(ors + "]");
  const auto& pred =
      std::get<CondPredicate>(std::get<Step>(q.branches[0].steps[0].node).predicates[0].node);
  // The first operand plus 10,000 appended ones give n + 1 operands in a single OrCond, not a
  // nested tree.
  EXPECT_EQ(std::get<OrCond>(pred.cond->node).operands.size(), size_t{n} + 1);
  // A parenthesised chain on the left is the same chain; on the right it is an operand.
  const std::pair<const char*, const char*> same[] = {
      {"= (1 + 2) + 3", "= 1 + 2 + 3"},
      {"= (1 + 2) * 3 - 4", "= ((1 + 2) * 3) - 4"},
      {"/a[(::p || ::q) || ::r]", "/a[::p || ::q || ::r]"},
      {"/a[((::p && ::q) && ::r) && ::s]", "/a[::p && ::q && ::r && ::s]"},
  };
  // A parenthesised chain on the left joins the same flat chain, so both texts give equal trees.
  for (const auto& [a, b] : same) EXPECT_EQ(must_parse(a), must_parse(b)) << a;
  // A parenthesised chain on the right stays a separate operand, so the trees differ.
  EXPECT_NE(must_parse("= 1 + (2 + 3)"), must_parse("= 1 + 2 + 3"));
  const std::pair<const char*, const char*> printed[] = {
      {"= 1 - 2 - 3 * 4 * 5 + 6", "= ((1 - 2) - ((3 * 4) * 5)) + 6"},
      {"= 1 + 2", "= 1 + 2"},
      {"/a[::p || ::q || ::r && ::s || ::t]", "/a[((::p || ::q) || (::r && ::s)) || ::t]"},
      {"/a[!(::p || ::q) || ::r]", "/a[!(::p || ::q) || ::r]"},
  };
  // Printing restores the two-operand form grouped left to right, with every inner operation in
  // parentheses except the outermost one.
  for (const auto& [text, expected] : printed) {
    EXPECT_EQ(unparse_query(must_parse(text)), expected) << text;
  }
}

TEST(Parser, NestedPushesParseInLinearTime) {
  // Each push tries a query and then an expression; a failure deep inside must not make the
  // parse exponential.
  std::string q = "/r";
  // Each level has two readings. If a failure inside were retried for both at every level, twelve
  // levels would cost on the order of 2^12 attempts. '::n 1' fails as a query and as an
  // expression, so every reading fails.
  for (int i = 0; i < 12; ++i) q += "(/a .x(";
  q += "::n 1";
  EXPECT_NE(outcome(q), "OK");
}

// Concatenates 1 to 20 grammar fragments, about one in ten replaced by a random byte. Any text
// that parses must print and reparse to an equal tree. At least one round must parse, so the check
// is not vacuous.
TEST(Parser, RandomInputNeverCrashes) {
  std::mt19937 rng(4242);
  const char* const pieces[] = {
      "/",  "//",  "\\",  "a",   "(",     ")",    "[",   "]",    "|",   "@",    "$",
      ".",  "::",  ":::", "x",   " ",     "'q'",  "{2}", "<",    ">",   "=",    "1",
      "..", "&&",  "||",  "!",   "-",     "*",    "`",   "\"${", "}",   "?",    ":",
      "~(", "<=>", ",",   "now", "upper", "sort", "@|",  "$|",   "-->", "<--",  "->",
      "+",  "\"",  "%",   "&",   "def",   "rec",  ".x",  "$*1",  "$$",  "2..3",
  };
  int valid = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    size_t length = 1 + rng() % 20;
    for (size_t i = 0; i < length; ++i) {
      if (rng() % 10 == 0) {
        text.push_back(static_cast<char>(rng() % 256));
      } else {
        text += pieces[rng() % std::size(pieces)];
      }
    }
    auto parsed = parse_query_text(text);
    if (!parsed) continue;
    ++valid;
    // Whatever parses prints, and the print parses again.
    std::string printed = unparse_query(*parsed);
    auto again = parse_query_text(printed);
    ASSERT_TRUE(again.has_value()) << text << " printed as " << printed;
    EXPECT_TRUE(*again == *parsed) << text << " printed as " << printed;
  }
  EXPECT_GT(valid, 0);
}

// Random queries built from the grammar, so that most of them parse; each one that parses
// must print and reparse to an equal tree.
bool ends_in_leaf(const Query& q) {
  // True when the last branch ends in a Step marked leaf with no projection after it. A trailing
  // group or mark does not count, and neither does an empty branch.
  const Branch& b = q.branches.back();
  if (b.projection || b.steps.empty()) return false;
  const auto* s = std::get_if<Step>(&b.steps.back().node);
  return s && s->leaf;
}

// Flags the trees whose printed form adds a group around a leaf path. That happens when the main
// query has a pipeline after its leaf, or when any joined expression ends in a leaf. Those trees
// reparse with an extra group, so GeneratedQueriesRoundTrip skips only their equality check.
bool leaf_before_pipe(const Query& q) {
  if (ends_in_leaf(q) && !q.pipeline.empty()) return true;
  for (const Query& j : q.correlations) {
    if (ends_in_leaf(j)) return true;
  }
  return false;
}

// Writes random query text by recursive descent over part of the grammar. The depth d bounds
// recursion: groups open only below depth 3, conditions become expressions past depth 4, and
// expressions become operands past depth 5. All choices come from one seeded mt19937, so a seed
// always yields the same sequence of queries.
class QueryGenerator {
 public:
  explicit QueryGenerator(uint32_t seed) : rng_(seed) {}

  std::string query(int d = 0) {
    // An expression head takes no '||' branches, since the parser refuses a union after one. Only
    // the top level may add a join, whose condition refers to the driver through '$$'.
    std::string out = pick(4) == 0 ? "= " + expr(d + 1) : branch(d);
    // The first character tells the two forms apart because branch() never starts with '='. Its
    // heads and elements begin with '^', '(', an axis, a space or ':'.
    if (out[0] != '=') {
      while (pick(4) == 0) out += " || " + branch(d);
    }
    while (pick(3) == 0) out += " " + stage(d);
    if (d == 0 && pick(6) == 0) {
      out += pick(2) ? " <=> " : " <=>? ";
      out += "/j" + word() + "[::k = $$::k]";
    }
    return out;
  }

 private:
  // Returns a value in 0..n-1; n must be nonzero.
  uint32_t pick(uint32_t n) { return rng_() % n; }
  // Picks one entry of a fixed array, with N deduced from the array's length.
  template <size_t N>
  const char* one(const char* const (&items)[N]) {
    return items[pick(N)];
  }
  std::string word() {
    // The words include quoted forms, a dash, dots and a non-ASCII letter, so the printer's
    // quoting is exercised on every kind.
    static const char* const kWords[] = {"a", "b",           "title",    "x-y",  "n1",
                                         "é", "'two words'", "\"it's\"", "'.h'", "k.v"};
    return one(kWords);
  }
  std::string projection() {
    static const char* const kProj[] = {"::", "::x", "::'or'", ":::size", "::::kind", "::t-1"};
    return one(kProj);
  }
  std::string branch(int d) {
    // Three of the nine heads are empty, so about a third of branches start with a bare axis.
    static const char* const kHeads[] = {"", "", "", "^", "(m)", "(2)", "(.)", "(@)", "(@m)"};
    std::string out = one(kHeads);
    int steps = 1 + pick(3);
    for (int i = 0; i < steps; ++i) out += element(d, false);
    if (pick(3) == 0) out += projection();
    return out;
  }
  std::string element(int d, bool in_group) {
    // k chooses the element kind from ten outcomes. 0 opens a group, but only below depth 3. 1 is
    // a mark, 2 is a push, but only in a group below depth 3, and 3 is a resolution hop. Every
    // other outcome, including a 0 or 2 that is refused, is an ordinary step.
    uint32_t k = pick(10);
    if (k == 0 && d < 3) {
      std::string out = "(" + element(d + 1, true);
      while (pick(2) == 0) out += "|" + element(d + 1, true);
      static const char* const kCounts[] = {"", "*", "+", "{2}", "{1,3}", "{2,}"};
      out += std::string(")") + one(kCounts);
      if (pick(3) == 0) out += "[" + cond(d + 1) + "]";
      static const char* const kReach[] = {"", "?", "!"};
      return out + one(kReach);
    }
    if (k == 1) return pick(2) ? " .mk " : " . ";
    // Pushes are written only inside a group, the one place the parser reads '.p(...)' as a push
    // rather than as a mark followed by a group.
    if (k == 2 && in_group && d < 3) {
      return pick(2) ? " .p(/q" + word() + ")" : " .p(::n + " + std::to_string(pick(9)) + ")";
    }
    if (k == 3) return "::ref-->" + std::string(pick(2) ? "hint" : "");
    // '/' and '//' appear twice each, so they are drawn twice as often as the other axes.
    static const char* const kAxes[] = {"/",  "//", "//?", "\\!", "\\", ">",  ">>?",
                                        "<<", "->", "<-",  "--",  "/",  "//", "<"};
    static const char* const kMatchers[] = {"*", ".", "n*s", "~(^a+)", "~(a|b)"};
    std::string out = one(kAxes);
    out += pick(3) == 0 ? one(kMatchers) : word();
    if (pick(5) == 0) out += pick(2) ? "<t>" : "<t || !u && v>";
    int preds = pick(3);
    for (int i = 0; i < preds; ++i) out += predicate(d);
    // A trailing '$' makes the step a leaf. When a pipe follows, the printer then adds a group,
    // which leaf_before_pipe accounts for.
    if (pick(8) == 0) out += "$";
    return out;
  }
  std::string predicate(int d) {
    static const char* const kPositional[] = {"[1]", "[-2]", "[2..3]", "[..4]", "[-1..]"};
    if (pick(4) == 0) return one(kPositional);
    return "[" + cond(d + 1) + "]";
  }
  std::string cond(int d) {
    // Past depth 4 a condition is just an expression, which ends the recursion. Otherwise four of
    // the seven choices recurse and three make a comparison.
    if (d > 4) return expr(d);
    switch (pick(7)) {
      case 0:
        return cond(d + 1) + (pick(2) ? " || " : " or ") + cond(d + 1);
      case 1:
        return cond(d + 1) + (pick(2) ? " && " : " and ") + cond(d + 1);
      case 2:
        return (pick(2) ? "!" : "not ") + cond(d + 1);
      case 3:
        return "(" + cond(d + 1) + ")";
      default: {
        static const char* const kOps[] = {" = ",  " != ", " < ",  " <= ", " > ",
                                           " >= ", " *= ", " =~ ", " !~ "};
        std::string op = one(kOps);
        // Match operators get a regex on the right, either '~(...)' or a slash regex with an
        // escaped slash and a flag.
        if (op == " =~ " || op == " !~ ") return expr(d) + op + (pick(2) ? "~(a.c)" : "/a\\/c/i");
        return expr(d) + op + expr(d);
      }
    }
  }
  std::string expr(int d) {
    // Past depth 5 only operands are made. Otherwise six of the eight choices are a plain operand
    // and two recurse.
    if (d > 5) return operand(d);
    switch (pick(8)) {
      case 0: {
        static const char* const kOps[] = {" + ", " - ", " * ", " div ", " idiv ", " mod "};
        return expr(d + 1) + one(kOps) + expr(d + 1);
      }
      case 1:
        return "- " + operand(d + 1);
      default:
        return operand(d);
    }
  }
  std::string operand(int d) {
    static const char* const kSimple[] = {
        "::x",     "1",    "-3",     "2.5",   "'t'",          "done",     "true", "null", "$_",
        "$ord",    "$-",   "$-::w",  "$.",    "$.2",          "$.x",      "$1",   "$p",   "$$.x",
        "$$$_",    "@-",   "@.",     "@*::x", "now()",        "1e3",      "12h",  "/a/b", "^/r::x",
        ":::name", "$::y", "//c::t", "(m)/z", "\"q ${::x}\"", "\"it's\"", "~(re)"};
    // At the depth cap only fixed operands are used, and none of them recurse.
    if (d > 5) return one(kSimple);
    switch (pick(12)) {
      case 0:
        return "(" + cond(d + 1) + " ? " + expr(d + 1) + " : " + expr(d + 1) + ")";
      case 1:
        // The value match always has a value arm, then a regex arm, then an else, since the parser
        // demands an else after a regex arm.
        return "(" + expr(d + 1) + " ?= " + expr(d + 1) + " ? " + expr(d + 1) +
               " : ~(^a) ? 1 : " + expr(d + 1) + ")";
      case 2:
        return "(" + expr(d + 1) + " " + inner_stage(d + 1) + ")";
      case 3:
        return "upper(" + expr(d + 1) + ")";
      case 4:
        return "/s" + element(d + 1, false);
      case 5:
        return "\"a ${" + expr(d + 1) + "} b\"";
      default:
        return one(kSimple);
    }
  }
  // Only stages the parser accepts inside a parenthesised expression; pushes and navigation are
  // refused there.
  std::string inner_stage(int d) {
    switch (pick(5)) {
      case 0:
        return "@| count()";
      case 1:
        return "$| upper()";
      case 2:
        return "@| [2]";
      case 3:
        return "| [" + cond(d + 1) + "]";
      default:
        return "| round(2)";
    }
  }
  // Sixteen outcomes. The default, one in sixteen, is a navigation stage. After a stage that
  // leaves a live topic it fails to parse, and the test then skips the query.
  std::string stage(int d) {
    switch (pick(16)) {
      case 0:
        return "| upper()";
      case 1:
        return "| [" + cond(d + 1) + "]";
      case 2:
        return "@| [2..3]";
      case 3:
        return "@| count()";
      case 4:
        return "| .x";
      case 5:
        return "| .(/c" + word() + ")";
      case 6:
        return "| .n(::n + 1)";
      case 7:
        return "| ...?";
      case 8:
        return "| $.x";
      case 9:
        return "| %%.";
      case 10:
        return "| s/a\\/b/c/g";
      case 11:
        return "| `ls ${::x} \\$HOME`";
      case 12:
        return "| rec(::x, 'n', 1)";
      case 13:
        return "$| lower()";
      case 14:
        return "| " + expr(d + 1);
      default:
        return "| /nav" + word();
    }
  }

  std::mt19937 rng_;
};

// A fixed seed makes the corpus the same on every run. More than 10,000 of the 20,000 queries must
// parse, which keeps the generator close to the grammar.
TEST(Parser, GeneratedQueriesRoundTrip) {
  QueryGenerator gen(7);
  int parsed_count = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text = gen.query();
    auto parsed = parse_query_text(text);
    if (!parsed) continue;
    ++parsed_count;
    std::string printed = unparse_query(*parsed);
    auto again = parse_query_text(printed);
    ASSERT_TRUE(again.has_value())
        << text << "\n printed as " << printed << "\n -> " << again.error().display();
    // A leaf step right before a pipe is printed inside a group (see LeafBeforePipe...).
    if (!leaf_before_pipe(*parsed)) {
      EXPECT_TRUE(*again == *parsed) << text << "\n printed as " << printed;
    }
    // Even where the trees differ, the second print must equal the first.
    EXPECT_EQ(unparse_query(*again), printed);
  }
  EXPECT_GT(parsed_count, 10000);
}

// contains_shell_stage looks through stages, predicates, call operands, interpolation holes, join
// pipelines and pushes, and finds both backtick stages and sh(...) calls. refuse_shell_stages
// turns a found stage into the '--allow-shell' error and otherwise holds a value.
TEST(Parser, ShellStagesAreFoundAtAnyDepth) {
  EXPECT_FALSE(contains_shell_stage(must_parse("/a | upper()")));
  EXPECT_TRUE(contains_shell_stage(must_parse("/a | `ls`")));
  EXPECT_TRUE(contains_shell_stage(must_parse("/a | sh('ls')")));
  EXPECT_TRUE(contains_shell_stage(must_parse("/a[(::x | sh('ls')) = 1]")));
  EXPECT_TRUE(contains_shell_stage(must_parse("/a[sh(::x) = 1]")));
  EXPECT_TRUE(contains_shell_stage(must_parse("/a <=> /b[::x = $$::x] | .y(/c | `ls`)")));
  EXPECT_TRUE(contains_shell_stage(must_parse("(/a .x(/b | `ls`))")));
  EXPECT_TRUE(contains_shell_stage(must_parse("/a $| sh(::y)")));
  EXPECT_TRUE(contains_shell_stage(must_parse("/a[\"${(::x | `ls`)}\"]")));
  EXPECT_TRUE(refuse_shell_stages(must_parse("/a | upper()")).has_value());
  EXPECT_EQ(refuse_shell_stages(must_parse("/a[sh(::x)]")).error().display(),
            "not yet supported: the sh(...) stage runs external commands; pass --allow-shell");
  // prepare_query: lexing, parsing and the refusal in that order, each error as it is.
  EXPECT_TRUE(prepare_query("/a | upper()", nullptr).has_value());
  // Each error from prepare_query equals the one produced by the matching step run on its own.
  EXPECT_EQ(prepare_query("/a[sh(::x)]", nullptr).error().display(),
            refuse_shell_stages(must_parse("/a[sh(::x)]")).error().display());
  EXPECT_EQ(prepare_query("/a[", nullptr).error().display(),
            parse_query_text("/a[").error().display());
}

}  // namespace
}  // namespace brask
