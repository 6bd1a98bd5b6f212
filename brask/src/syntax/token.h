#pragma once
// Tokens of the query language. A token is one of 48 kinds; most carry no payload. Numbers,
// texts, dots, stars and signs all arrive as Name tokens and are classified by the parser.
// Tokens carry no source position: messages name a token by its diagnostic form.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brask {

// Declaration order matters: it is the order of the diagnostic names below.
enum class TokenKind : uint8_t {
  Slash,               // /
  SlashSlash,          // //
  Backslash,           // \ (one backslash)
  BackslashBackslash,  // two backslashes
  Gt,                  // >
  FollowingSiblings,   // >>, >>?, >>!  (mark: '?', '!' or ' ')
  Lt,                  // <
  PrecedingSiblings,   // <<, <<?, <<!  (mark as above)
  Question,            // ?
  QuestionEq,          // ?=
  Bang,                // !
  Caret,               // ^
  Dollar,              // $
  ColonColon,          // ::
  ColonColonColon,     // :::
  SemiSemiSemi,        // ::::, ;;;, ::; before a name start
  Pipe,                // |
  PipePipe,            // ||
  LBracket,            // [
  RBracket,            // ]
  LParen,              // (
  RParen,              // )
  Comma,               // ,
  Eq,                  // =
  Ne,                  // !=
  Le,                  // <=
  Ge,                  // >=
  Match,               // =~
  NotMatch,            // !~
  Contains,            // *=
  ArrowOut,            // ->, :-
  ArrowIn,             // <-
  DashDash,            // --
  At,                  // @
  Percent,             // %
  Amp,                 // &
  AmpAmp,              // &&
  Colon,               // :
  Semi,                // ;
  Correlate,           // <=>
  Resolve,             // -->, ~>, :--
  ReverseResolve,      // <--, <~
  Quant,               // {n}, {m,n}, {m,}
  Regex,               // ~(...), /.../flags after a match operator
  Subst,               // s/pat/repl/mods after a pipe
  Name,                // bare run of name characters, '...', or "..." without holes
  Interp,              // "..." with at least one ${...} hole
  Shell,               // `...`
};

inline constexpr int kTokenKindCount = 48;

// One part of an interpolated or backquoted text: literal text (never empty) or the raw
// source of a ${...} hole (never blank).
struct TextPart {
  bool is_hole = false;
  std::string text;

  friend bool operator==(const TextPart&, const TextPart&) = default;
};

// What the few kinds with more than a text carry. Held behind a pointer so that the common
// tokens (punctuation and names, nearly all of a long query) stay small: a query is held as
// one token per few bytes of text while it is parsed.
struct TokenPayload {
  // Quant.
  uint64_t min = 0;
  std::optional<uint64_t> max;
  // Subst.
  std::string replacement;
  std::string mods;
  // Interp and Shell.
  std::vector<TextPart> parts;

  friend bool operator==(const TokenPayload&, const TokenPayload&) = default;
};

struct Token {
  TokenKind kind = TokenKind::Name;
  // FollowingSiblings / PrecedingSiblings: '?', '!' or ' '.
  char mark = ' ';
  // Name only.
  bool quoted = false;
  bool glued = false;
  // Name: the name's text; Regex: the pattern; Subst: the pattern.
  std::string text;

  Token() = default;
  Token(const Token& other);
  Token& operator=(const Token& other);
  Token(Token&&) noexcept = default;
  Token& operator=(Token&&) noexcept = default;
  ~Token() = default;

  // The payload of a Quant, Subst, Interp or Shell token; an empty one for the other kinds.
  [[nodiscard]] uint64_t min() const { return payload_ ? payload_->min : 0; }
  [[nodiscard]] const std::optional<uint64_t>& max() const { return view().max; }
  [[nodiscard]] const std::string& replacement() const { return view().replacement; }
  [[nodiscard]] const std::string& mods() const { return view().mods; }
  [[nodiscard]] const std::vector<TextPart>& parts() const { return view().parts; }
  // The payload to fill in, made on first use.
  [[nodiscard]] TokenPayload& payload();

  // Tokens without a payload compare as if they held an empty one.
  friend bool operator==(const Token& a, const Token& b);

 private:
  [[nodiscard]] const TokenPayload& view() const;

  std::unique_ptr<TokenPayload> payload_;
};

// The kind's name as the diagnostic form spells it ("RParen", "Name", ...).
[[nodiscard]] const char* token_kind_name(TokenKind kind);

// The diagnostic form used in messages: `RParen`, `FollowingSiblings('?')`,
// `Quant { min: 2, max: Some(5) }`, `Regex("a+b")`,
// `Subst { pattern: "a", replacement: "b", mods: "g" }`,
// `Name { text: "x", quoted: false, glued: true }`, `Interp([Text("a "), Hole("::n")])`.
[[nodiscard]] std::string token_debug_form(const Token& token);

// Convenience constructors, mostly for the parser and tests.
[[nodiscard]] Token make_token(TokenKind kind);
[[nodiscard]] Token make_name(std::string text, bool quoted = false, bool glued = false);

}  // namespace brask
