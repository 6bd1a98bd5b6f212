/*
 * Supports the Token type with deep copying of its heap payload, equality and a readable debug
 * form for each kind. A token keeps its extra fields (quantifier bounds, substitution replacement
 * and modifiers, text parts) in a payload that is only allocated once payload() is called, and
 * view() lets readers treat a missing payload as an empty one. make_token and make_name build the
 * tokens the lexer emits.
 */
#include "brask/src/syntax/token.h"

#include <cstdio>

#include "base/src/utf8.h"

namespace brask {

namespace {

// token_kind_name indexes this by the enum's integer value, so the entries must stay in the order
// of TokenKind's enumerators.
constexpr const char* kKindNames[kTokenKindCount] = {
    "Slash",
    "SlashSlash",
    "Backslash",
    "BackslashBackslash",
    "Gt",
    "FollowingSiblings",
    "Lt",
    "PrecedingSiblings",
    "Question",
    "QuestionEq",
    "Bang",
    "Caret",
    "Dollar",
    "ColonColon",
    "ColonColonColon",
    "SemiSemiSemi",
    "Pipe",
    "PipePipe",
    "LBracket",
    "RBracket",
    "LParen",
    "RParen",
    "Comma",
    "Eq",
    "Ne",
    "Le",
    "Ge",
    "Match",
    "NotMatch",
    "Contains",
    "ArrowOut",
    "ArrowIn",
    "DashDash",
    "At",
    "Percent",
    "Amp",
    "AmpAmp",
    "Colon",
    "Semi",
    "Correlate",
    "Resolve",
    "ReverseResolve",
    "Quant",
    "Regex",
    "Subst",
    "Name",
    "Interp",
    "Shell",
};

// A text in double quotes with '"' and '\' escaped and control characters written as
// \n, \t, \r or \u{hex}.
void append_debug_text(std::string& out, std::string_view text) {
  out.push_back('"');
  size_t pos = 0;
  while (pos < text.size()) {
    char32_t c = base::decode_utf8(text, pos);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
          char buffer[16];
          std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(c));
          out += buffer;
        } else {
          base::append_utf8(out, c);
        }
    }
  }
  out.push_back('"');
}

// Writes the parts as a bracketed list such as [Text("a"), Hole("x")].
void append_parts(std::string& out, const std::vector<TextPart>& parts) {
  out.push_back('[');
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += ", ";
    out += parts[i].is_hole ? "Hole(" : "Text(";
    append_debug_text(out, parts[i].text);
    out.push_back(')');
  }
  out.push_back(']');
}

}  // namespace

// Deep-copies the payload, so a copy never shares it with the original.
Token::Token(const Token& other)
    : kind(other.kind),
      mark(other.mark),
      quoted(other.quoted),
      glued(other.glued),
      text(other.text),
      payload_(other.payload_ ? std::make_unique<TokenPayload>(*other.payload_) : nullptr) {}

Token& Token::operator=(const Token& other) {
  // Builds the full copy first and then assigns from that temporary; assigning a token to itself
  // does nothing.
  if (this != &other) *this = Token(other);
  return *this;
}

// Creates an empty payload on first use; writers call this, while readers use view() so that
// reading never allocates.
TokenPayload& Token::payload() {
  if (!payload_) payload_ = std::make_unique<TokenPayload>();
  return *payload_;
}

const TokenPayload& Token::view() const {
  // One shared empty payload serves every token that has none.
  static const TokenPayload kEmpty;
  return payload_ ? *payload_ : kEmpty;
}

bool operator==(const Token& a, const Token& b) {
  // Payloads are compared through view(), so a token with no payload equals one whose payload
  // exists but is still empty.
  return a.kind == b.kind && a.mark == b.mark && a.quoted == b.quoted && a.glued == b.glued &&
         a.text == b.text && a.view() == b.view();
}

const char* token_kind_name(TokenKind kind) { return kKindNames[static_cast<int>(kind)]; }

std::string token_debug_form(const Token& token) {
  std::string out = token_kind_name(token.kind);
  switch (token.kind) {
    case TokenKind::FollowingSiblings:
    case TokenKind::PrecedingSiblings:
      out += "('";
      out.push_back(token.mark);
      out += "')";
      break;
    case TokenKind::Quant:
      // max prints as Some(n) or None, so {2,} shows as Quant { min: 2, max: None }.
      out += " { min: " + std::to_string(token.min()) + ", max: ";
      out += token.max() ? "Some(" + std::to_string(*token.max()) + ")" : std::string("None");
      out += " }";
      break;
    case TokenKind::Regex:
      out.push_back('(');
      append_debug_text(out, token.text);
      out.push_back(')');
      break;
    case TokenKind::Subst:
      out += " { pattern: ";
      append_debug_text(out, token.text);
      out += ", replacement: ";
      append_debug_text(out, token.replacement());
      out += ", mods: ";
      append_debug_text(out, token.mods());
      out += " }";
      break;
    case TokenKind::Name:
      out += " { text: ";
      append_debug_text(out, token.text);
      out += token.quoted ? ", quoted: true" : ", quoted: false";
      out += token.glued ? ", glued: true }" : ", glued: false }";
      break;
    case TokenKind::Interp:
    case TokenKind::Shell:
      out.push_back('(');
      append_parts(out, token.parts());
      out.push_back(')');
      break;
    default:
      break;
  }
  return out;
}

Token make_token(TokenKind kind) {
  Token token;
  token.kind = kind;
  return token;
}

Token make_name(std::string text, bool quoted, bool glued) {
  Token token;
  token.kind = TokenKind::Name;
  token.text = std::move(text);
  token.quoted = quoted;
  token.glued = glued;
  return token;
}

}  // namespace brask
