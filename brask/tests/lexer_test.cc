/*
 * Lexes query text and compares the tokens with expected strings in tables. The tables cover
 * operators, names, quoted and interpolated forms, regexes, substitutions, quantifiers, error
 * messages and debug forms. lex runs tokenize, then short_form turns the token vector into one
 * compact string, or the error becomes "ERROR " plus its display text. run_cases compares each row
 * and reports the query on mismatch. A last test feeds seeded random byte strings to tokenize: it
 * must return either a result or an error, and a result never holds more tokens than the input has
 * bytes.
 */
#include "brask/src/syntax/lexer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace brask {
namespace {

// Compact form for the tables: the diagnostic form, except that a name is `Name("x")`, with
// a trailing `q` when quoted and `g` when glued.
std::string short_form(const std::vector<Token>& tokens) {
  std::string out;
  for (const Token& token : tokens) {
    // A single space goes between tokens only, so an empty token list gives "" and matches the
    // empty-query rows.
    if (!out.empty()) out.push_back(' ');
    if (token.kind == TokenKind::Name) {
      // The name is rebuilt from its text alone, so its debug form carries make_name's default
      // flags. The token's own quoted and glued flags are added afterwards as the letters q and g.
      std::string form = token_debug_form(make_name(token.text));
      // "Name { text: "x", quoted: false, glued: false }" -> Name("x")
      size_t start = form.find("text: ") + 6;
      size_t end = form.rfind(", quoted:");
      out += "Name(" + form.substr(start, end - start) + ")";
      if (token.quoted) out.push_back('q');
      if (token.glued) out.push_back('g');
    } else {
      out += token_debug_form(token);
    }
  }
  return out;
}

// Success and failure both come back as one string, so error rows and token rows share the same
// table type.
std::string lex(std::string_view text) {
  auto tokens = tokenize(text);
  if (!tokens) return "ERROR " + tokens.error().display();
  return short_form(*tokens);
}

// One table row: the query text and either its compact token string or the full "ERROR ..." text.
struct LexCase {
  const char* query;
  const char* tokens;
};

void run_cases(const std::vector<LexCase>& cases) {
  for (const LexCase& c : cases) EXPECT_EQ(lex(c.query), c.tokens) << "query: " << c.query;
}

// Operators lex by longest match. For example '>=>' is Ge then Gt, and '<=>' is Correlate. '::;'
// directly followed by a name fuses into SemiSemiSemi with a glued name. With a space or at the
// end of input it splits into ColonColon and Semi.
TEST(Lexer, Operators) {
  run_cases({
      {"", ""},
      {" \t\n\u3000", ""},
      {"/ // \\ \\\\", "Slash SlashSlash Backslash BackslashBackslash"},
      {"> >> >>? >>! >= >=>",
       "Gt FollowingSiblings(' ') FollowingSiblings('?') "
       "FollowingSiblings('!') Ge Ge Gt"},
      {">> ?", "FollowingSiblings(' ') Question"},
      {"< << <<? <<! <= <=> <~",
       "Lt PrecedingSiblings(' ') PrecedingSiblings('?') "
       "PrecedingSiblings('!') Le Correlate ReverseResolve"},
      {"? ?= ! != !~ ^ $ % & && | || , ( ) [ ]",
       "Question QuestionEq Bang Ne NotMatch Caret Dollar Percent Amp AmpAmp Pipe PipePipe "
       "Comma LParen RParen LBracket RBracket"},
      {"= == =~ *=", "Eq Eq Eq Match Contains"},
      {"-> <- -- --> ~>", "ArrowOut ArrowIn DashDash Resolve Resolve"},
      {": :: ::: :::: ;;; ; ;;",
       "Colon ColonColon ColonColonColon SemiSemiSemi SemiSemiSemi "
       "Semi Semi Semi"},
      {"::;x", "SemiSemiSemi Name(\"x\")g"},
      {"::;'x'", "SemiSemiSemi Name(\"x\")qg"},
      {"::; x", "ColonColon Semi Name(\"x\")"},
      {"::;", "ColonColon Semi"},
  });
}

// A dash between name characters stays inside the name ('a-b'). After '<' or ':' the character
// that follows decides: a digit makes a negative-number name ('<-5' gives Lt and "-5"), while a
// letter or the end of input makes an arrow ('<-x' gives ArrowIn).
TEST(Lexer, ArrowsBesideNamesAndDigits) {
  run_cases({
      {"a-b", "Name(\"a-b\")"},
      {"a->b", "Name(\"a\") ArrowOut Name(\"b\")g"},
      {"a-->b", "Name(\"a\") Resolve Name(\"b\")g"},
      {"a--b", "Name(\"a\") DashDash Name(\"b\")g"},
      {"<-5", "Lt Name(\"-5\")g"},
      {"<--5", "ArrowIn Name(\"-5\")g"},
      {"<--x", "ReverseResolve Name(\"x\")g"},
      {"<-x", "ArrowIn Name(\"x\")g"},
      {"<-", "ArrowIn"},
      {"<--", "ReverseResolve"},
      {":-x", "ArrowOut Name(\"x\")g"},
      {":-5", "Colon Name(\"-5\")g"},
      {":--x", "Resolve Name(\"x\")g"},
      {":--5", "Colon DashDash Name(\"5\")g"},
      {":-", "ArrowOut"},
      {"-3 -x +", "Name(\"-3\") Name(\"-x\") Name(\"+\")"},
      {"::ref-->notes", "ColonColon Name(\"ref\")g Resolve Name(\"notes\")g"},
  });
}

// A name that touches the previous token carries the glued flag. Digits, dots, stars and full
// date-time stamps with offsets stay in one name. '*=' and a '.' followed by '(' split off, and a
// bare time such as '10:30' splits at the colon.
TEST(Lexer, Names) {
  run_cases({
      {"a b", "Name(\"a\") Name(\"b\")"},
      {"a/b", "Name(\"a\") Slash Name(\"b\")g"},
      {"3 2.5 12h . .name * _",
       "Name(\"3\") Name(\"2.5\") Name(\"12h\") Name(\".\") "
       "Name(\".name\") Name(\"*\") Name(\"_\")"},
      {"a*=b", "Name(\"a\") Contains Name(\"b\")g"},
      {"a*b", "Name(\"a*b\")"},
      {"x.(", "Name(\"x\") Name(\".\")g LParen"},
      {".(", "Name(\".\") LParen"},
      {"x.y", "Name(\"x.y\")"},
      {"2024-05-06T10:30:00Z", "Name(\"2024-05-06T10:30:00Z\")"},
      {"2024-05-06T10:30:00+02:00", "Name(\"2024-05-06T10:30:00+02:00\")"},
      {"2024-05-06T10:x", "Name(\"2024-05-06T10\") Colon Name(\"x\")g"},
      {"10:30", "Name(\"10\") Colon Name(\"30\")g"},
      {"héllo ١٢ Ⅻ", "Name(\"héllo\") Name(\"١٢\") Name(\"Ⅻ\")"},
      {"sort", "Name(\"sort\")"},
      {"'a b' ''", "Name(\"a b\")q Name(\"\")q"},
      {"x'y'", "Name(\"x\") Name(\"y\")qg"},
      {"/@id", "Slash Name(\"@id\")g"},
      {"//@a-b->c", "SlashSlash Name(\"@a-b\")g ArrowOut Name(\"c\")g"},
      {"x @ y", "Name(\"x\") At Name(\"y\")"},
      {"/@ y", "Slash At Name(\"y\")"},
  });
}

// Double quotes give a quoted name unless they hold a '${...}' hole, which makes an Interp token
// of Text and Hole parts. A hole's text is kept raw, including quotes and braces. A backslash
// before '$' suppresses the hole, and a backslash before a quote escapes it. Other backslash pairs
// stay as written, and backticks always give a Shell token.
TEST(Lexer, QuotedForms) {
  run_cases({
      {"\"abc\"", "Name(\"abc\")q"},
      {"\"\"", "Name(\"\")q"},
      {"\"a${::x}b\"", "Interp([Text(\"a\"), Hole(\"::x\"), Text(\"b\")])"},
      {"\"${::x}\"", "Interp([Hole(\"::x\")])"},
      {"\"${ {a} }\"", "Interp([Hole(\" {a} \")])"},
      {"\"${'}'}\"", "Interp([Hole(\"'}'\")])"},
      {"\"a\\qb\"", "Name(\"a\\\\qb\")q"},
      {"\"a\\\"b\"", "Name(\"a\\\"b\")q"},
      {"\"\\${x}\"", "Name(\"${x}\")q"},
      {"`ls`", "Shell([Text(\"ls\")])"},
      {"``", "Shell([])"},
      {"`a ${x}`", "Shell([Text(\"a \"), Hole(\"x\")])"},
      {"\"tab\there\"", "Name(\"tab\\there\")q"},
  });
}

// A slash opens a regex only right after a match operator; elsewhere '/ab/' is navigation.
// Trailing flags become an inline prefix, so '/ab\/c/ix' gives '(?ix)ab/c'. 's/' starts a
// substitution only after a pipe, and the mods may be empty.
TEST(Lexer, RegexesAndSubstitutions) {
  run_cases({
      {"x =~ /ab\\/c/ix", "Name(\"x\") Match Regex(\"(?ix)ab/c\")"},
      {"x !~ //", "Name(\"x\") NotMatch Regex(\"\")"},
      {"x =~/a\\d/", "Name(\"x\") Match Regex(\"a\\\\d\")"},
      {"/ab/", "Slash Name(\"ab\")g Slash"},
      {"~(a(b)[)]c)", "Regex(\"a(b)[)]c\")"},
      {"~(a\\)b)", "Regex(\"a\\\\)b\")"},
      {"| s/a\\/b/c/gi", "Pipe Subst { pattern: \"a/b\", replacement: \"c\", mods: \"gi\" }"},
      {"|s/a/b/", "Pipe Subst { pattern: \"a\", replacement: \"b\", mods: \"\" }"},
      {"| sort", "Pipe Name(\"sort\")"},
      {"s/a/", "Name(\"s\") Slash Name(\"a\")g Slash"},
  });
}

// Bounds are unsigned 64-bit, so the largest value lexes intact. '{3,2}' also lexes here;
// rejecting a max below the min is the parser's job (see ParserErrors.Steps).
TEST(Lexer, Quantifiers) {
  run_cases({
      {"{2}", "Quant { min: 2, max: Some(2) }"},
      {"{ 2 , }", "Quant { min: 2, max: None }"},
      {"{2,5}", "Quant { min: 2, max: Some(5) }"},
      {"{3,2}", "Quant { min: 3, max: Some(2) }"},
      {"{18446744073709551615}",
       "Quant { min: 18446744073709551615, max: Some(18446744073709551615) }"},
  });
}

TEST(Lexer, Errors) {
  const std::string malformed =
      "ERROR lex error: malformed quantifier '{\u2026}': write {n}, {m,n}, or {m,}";
  // Unterminated forms name only their opening delimiter plus an ellipsis, and a backtick string
  // reports a double quote. Every quantifier problem shares one message, including
  // 18446744073709551616, one past the unsigned 64-bit maximum, so an overflow is refused rather
  // than wrapped.
  run_cases({
      {"'abc", "ERROR lex error: unterminated quoted name ('\u2026)"},
      {"\"abc", "ERROR lex error: unterminated quoted name (\"\u2026)"},
      {"`abc", "ERROR lex error: unterminated quoted name (\"\u2026)"},
      {"\"a\\\"", "ERROR lex error: unterminated quoted name (\"\u2026)"},
      {"\"${}\"", "ERROR lex error: empty interpolation '${}'"},
      {"\"${ \t }\"", "ERROR lex error: empty interpolation '${}'"},
      {"\"${x\"", "ERROR lex error: unterminated interpolation '${\u2026' (missing '}')"},
      {"\"${'x}\"", "ERROR lex error: unterminated interpolation '${\u2026' (missing '}')"},
      {"~(ab", "ERROR lex error: unterminated regex '~(\u2026'"},
      {"~(ab\\", "ERROR lex error: unterminated regex '~(\u2026'"},
      {"x =~ /ab", "ERROR lex error: unterminated regex '/\u2026'"},
      {"| s/a/b", "ERROR lex error: unterminated substitution 's/pat/repl/'"},
      {"~", "ERROR lex error: '~' must introduce a regex '~(...)' or a resolution '-->'"},
      {"~x", "ERROR lex error: '~' must introduce a regex '~(...)' or a resolution '-->'"},
      {"{,3}", malformed.c_str()},
      {"{}", malformed.c_str()},
      {"{2", malformed.c_str()},
      {"{-2}", malformed.c_str()},
      {"{2,x}", malformed.c_str()},
      {"{18446744073709551616}", malformed.c_str()},
      {"a => b",
       "ERROR not yet supported: the pattern-search operator '=>' is not implemented yet"},
      {"#", "ERROR not yet supported: operator '#' is not implemented yet"},
      {"a }", "ERROR not yet supported: operator '}' is not implemented yet"},
      {"€", "ERROR not yet supported: operator '€' is not implemented yet"},
  });
}

TEST(Lexer, DiagnosticForms) {
  Token quant = make_token(TokenKind::Quant);
  quant.payload().min = 2;
  EXPECT_EQ(token_debug_form(quant), "Quant { min: 2, max: None }");
  EXPECT_EQ(token_debug_form(make_name("x", false, true)),
            "Name { text: \"x\", quoted: false, glued: true }");
  EXPECT_EQ(token_debug_form(make_name("a\"\\\n\x01", true, false)),
            "Name { text: \"a\\\"\\\\\\n\\u{1}\", quoted: true, glued: false }");
  Token interp = make_token(TokenKind::Interp);
  interp.payload().parts = {{false, "a "}, {true, "::n"}};
  EXPECT_EQ(token_debug_form(interp), "Interp([Text(\"a \"), Hole(\"::n\")])");
  EXPECT_EQ(token_debug_form(make_token(TokenKind::RParen)), "RParen");
}

// Token equality covers the quoted and glued flags as well as the text, which is why short_form
// prints those flags.
TEST(Lexer, TokenEqualityIncludesNameFlags) {
  EXPECT_EQ(make_name("x"), make_name("x"));
  EXPECT_NE(make_name("x", false, true), make_name("x"));
  EXPECT_NE(make_name("x", true), make_name("x"));
}

// Each round builds 0 to 23 bytes. About one byte in four is random over 0..255 and the rest come
// from an alphabet of operator characters, quotes and UTF-8 fragments, including an invalid lone
// byte. Only successful results are checked for the token-count bound.
TEST(Lexer, RandomBytesNeverCrash) {
  std::mt19937 rng(12345);
  const std::string alphabet = "/\\<>-:;|&?!=~*@$%^()[]{},.'\"`sa1 _+#\n\xc3\xa9\xff";
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    size_t length = rng() % 24;
    for (size_t i = 0; i < length; ++i) {
      text.push_back(rng() % 4 == 0 ? static_cast<char>(rng() % 256)
                                    : alphabet[rng() % alphabet.size()]);
    }
    auto tokens = tokenize(text);
    if (tokens) {
      EXPECT_LE(tokens->size(), text.size());
    }
  }
}

}  // namespace
}  // namespace brask
