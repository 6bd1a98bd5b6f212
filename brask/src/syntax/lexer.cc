/*
 * Turns a query text into tokens in one forward pass over its decoded code points. tokenize builds
 * a Lexer, whose constructor decodes the whole text up front. run skips white space and hands
 * every other character to scan_one, which picks a token from at most three characters of
 * lookahead and the kind of the last token emitted. Each scanner advances pos_ past what it
 * consumed and appends to tokens_; names also take glued_, which run sets when no white space came
 * before them. The first scanner that returns an error ends the pass.
 */
#include "brask/src/syntax/lexer.h"

#include <unicode/uchar.h>

#include <string>

#include "base/src/utf8.h"

namespace brask {

bool is_white_space(char32_t c) {
  // Below 0x80 only space and 0x09 through 0x0D (tab, line feed, vertical tab, form feed, carriage
  // return) count; other code points go by ICU's White_Space property.
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

bool is_alphabetic_char(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool is_alnum_char(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) return true;
  // A code point that is not alphabetic still counts when its general category is decimal digit,
  // letter number or other number, so Roman numerals and superscript digits are accepted.
  int8_t type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_name_char(char32_t c) {
  return is_alnum_char(c) || c == '*' || c == '+' || c == '-' || c == '.' || c == '_';
}

namespace {

constexpr char32_t kEnd = 0;  // lookahead past the end; never a rule's character

bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }

// The code point as UTF-8, for messages.
std::string utf8_of(char32_t c) {
  std::string out;
  base::append_utf8(out, c);
  return out;
}

class Lexer {
 public:
  explicit Lexer(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size()) chars_.push_back(base::decode_utf8(text, pos));
  }

  std::expected<std::vector<Token>, QueryError> run() {
    bool after_space = true;  // the first token is never glued
    while (pos_ < chars_.size()) {
      char32_t c = chars_[pos_];
      if (is_white_space(c)) {
        after_space = true;
        ++pos_;
        continue;
      }
      // glued_ is true when this token touches the previous one with no white space between, e.g.
      // b in a/b but not in a / b.
      glued_ = !after_space;
      after_space = false;
      // Each scanner consumes at least one code point, which is what keeps this loop advancing.
      if (auto error = scan_one(c)) return std::unexpected(std::move(*error));
    }
    return std::move(tokens_);
  }

 private:
  // Past the end this yields kEnd, which equals none of the characters the scanners compare
  // against, so lookahead needs no bounds check of its own.
  char32_t at(size_t i) const { return i < chars_.size() ? chars_[i] : kEnd; }
  char32_t peek(size_t ahead) const { return at(pos_ + ahead); }
  // True when the text still has a character that far ahead of pos_.
  bool has(size_t ahead) const { return pos_ + ahead < chars_.size(); }

  // The only look-back: a '/' after =~ or !~ opens a regex, an '@' after a slash-like token opens
  // an attribute name, and 's/' after '|' opens a substitution.
  bool last_is(TokenKind kind) const { return !tokens_.empty() && tokens_.back().kind == kind; }

  // Consumes length code points; emit does not set glued, only emit_name passes glued_ on.
  void emit(TokenKind kind, size_t length) {
    tokens_.push_back(make_token(kind));
    pos_ += length;
  }

  void emit_name(std::string text, bool quoted) {
    tokens_.push_back(make_name(std::move(text), quoted, glued_));
  }

  // A character that may start a name: ASCII letters and digits, Unicode alphabetic or
  // numeric characters, '+', '.' and '_'.
  static bool starts_name(char32_t c) {
    return is_alnum_char(c) || c == '+' || c == '.' || c == '_';
  }

  // Multi-character operators are tried longest first, so '-->' wins over '--' and '->'; the comma
  // form returns nullopt after emit, which itself returns nothing.
  std::optional<QueryError> scan_one(char32_t c) {
    switch (c) {
      case '!':
        if (peek(1) == '~') return emit(TokenKind::NotMatch, 2), std::nullopt;
        if (peek(1) == '=') return emit(TokenKind::Ne, 2), std::nullopt;
        return emit(TokenKind::Bang, 1), std::nullopt;
      case '=':
        if (peek(1) == '~') return emit(TokenKind::Match, 2), std::nullopt;
        if (peek(1) == '>') {
          // '=>' is rejected outright rather than read as '=' followed by '>'.
          return not_yet_supported("the pattern-search operator '=>' is not implemented yet");
        }
        return emit(TokenKind::Eq, 1), std::nullopt;
      case '<':
        scan_less();
        return std::nullopt;
      case '>':
        if (peek(1) == '=') return emit(TokenKind::Ge, 2), std::nullopt;
        if (peek(1) == '>') return emit_sibling_set(TokenKind::FollowingSiblings), std::nullopt;
        return emit(TokenKind::Gt, 1), std::nullopt;
      case '-':
        if (peek(1) == '-' && peek(2) == '>') return emit(TokenKind::Resolve, 3), std::nullopt;
        if (peek(1) == '-') return emit(TokenKind::DashDash, 2), std::nullopt;
        if (peek(1) == '>') return emit(TokenKind::ArrowOut, 2), std::nullopt;
        // A '-' that starts neither '--' nor '->' begins a name, as in -5 or -x.
        scan_name();
        return std::nullopt;
      case ':':
        scan_colon();
        return std::nullopt;
      case ';':
        if (peek(1) == ';' && peek(2) == ';') return emit(TokenKind::SemiSemiSemi, 3), std::nullopt;
        return emit(TokenKind::Semi, 1), std::nullopt;
      case '|':
        if (peek(1) == '|') return emit(TokenKind::PipePipe, 2), std::nullopt;
        return emit(TokenKind::Pipe, 1), std::nullopt;
      case '&':
        if (peek(1) == '&') return emit(TokenKind::AmpAmp, 2), std::nullopt;
        return emit(TokenKind::Amp, 1), std::nullopt;
      case '?':
        if (peek(1) == '=') return emit(TokenKind::QuestionEq, 2), std::nullopt;
        return emit(TokenKind::Question, 1), std::nullopt;
      case '*':
        if (peek(1) == '=') return emit(TokenKind::Contains, 2), std::nullopt;
        // A '*' that is not '*=' begins a name.
        scan_name();
        return std::nullopt;
      case '\\':
        if (peek(1) == '\\') return emit(TokenKind::BackslashBackslash, 2), std::nullopt;
        return emit(TokenKind::Backslash, 1), std::nullopt;
      case '/':
        // Only the kind of the last token is checked, so white space between =~ and the '/' is
        // allowed.
        if (last_is(TokenKind::Match) || last_is(TokenKind::NotMatch)) return scan_slash_regex();
        if (peek(1) == '/') return emit(TokenKind::SlashSlash, 2), std::nullopt;
        return emit(TokenKind::Slash, 1), std::nullopt;
      case '~':
        if (peek(1) == '(') return scan_paren_regex();
        // '~>' is a second spelling of Resolve, the same kind '-->' and ':--' give.
        if (peek(1) == '>') return emit(TokenKind::Resolve, 2), std::nullopt;
        return lex_error("'~' must introduce a regex '~(...)' or a resolution '-->'");
      case '@':
        // '@' right after a slash-like step token and before a name character becomes one Name
        // token such as @id; anywhere else it is the At operator.
        if ((last_is(TokenKind::Slash) || last_is(TokenKind::SlashSlash) ||
             last_is(TokenKind::Backslash) || last_is(TokenKind::BackslashBackslash)) &&
            has(1) && is_name_char(peek(1))) {
          scan_attribute_name();
          return std::nullopt;
        }
        return emit(TokenKind::At, 1), std::nullopt;
      case '$':
        return emit(TokenKind::Dollar, 1), std::nullopt;
      case '%':
        return emit(TokenKind::Percent, 1), std::nullopt;
      case '^':
        return emit(TokenKind::Caret, 1), std::nullopt;
      case '(':
        return emit(TokenKind::LParen, 1), std::nullopt;
      case ')':
        return emit(TokenKind::RParen, 1), std::nullopt;
      case '[':
        return emit(TokenKind::LBracket, 1), std::nullopt;
      case ']':
        return emit(TokenKind::RBracket, 1), std::nullopt;
      case ',':
        return emit(TokenKind::Comma, 1), std::nullopt;
      case '{':
        return scan_quantifier();
      case '\'':
        return scan_single_quoted();
      case '"':
      case '`':
        return scan_double_quoted(c);
      case 's':
        // Outside this case 's/' lexes as the name s followed by a Slash.
        if (last_is(TokenKind::Pipe) && peek(1) == '/') return scan_substitution();
        scan_name();
        return std::nullopt;
      default:
        if (starts_name(c)) {
          scan_name();
          return std::nullopt;
        }
        // Any character that is neither an operator nor a name start, including every non-ASCII
        // character that is not alphabetic or numeric, is reported as unsupported rather than as a
        // lex error.
        return not_yet_supported("operator '" + utf8_of(c) + "' is not implemented yet");
    }
  }

  // A digit after '<-' or '<--' leaves the minus to the number: '<-5' is Lt then the name -5, and
  // '<--3' is ArrowIn for '<-' then the name -3. Without a digit '<--' is ReverseResolve and '<-'
  // is ArrowIn.
  void scan_less() {
    char32_t c1 = peek(1);
    // '<=>' is checked before '<=' so Correlate is not split into Le and Gt.
    if (c1 == '=' && peek(2) == '>') return emit(TokenKind::Correlate, 3);
    if (c1 == '=') return emit(TokenKind::Le, 2);
    if (c1 == '<') return emit_sibling_set(TokenKind::PrecedingSiblings);
    if (c1 == '~') return emit(TokenKind::ReverseResolve, 2);
    if (c1 == '-') {
      char32_t c2 = peek(2);
      if (c2 == '-') {
        if (has(3) && is_ascii_digit(peek(3))) return emit(TokenKind::ArrowIn, 2);
        return emit(TokenKind::ReverseResolve, 3);
      }
      if (has(2) && is_ascii_digit(c2)) return emit(TokenKind::Lt, 1);
      return emit(TokenKind::ArrowIn, 2);
    }
    emit(TokenKind::Lt, 1);
  }

  // Called at '>>' or '<<'. An immediately following '?' or '!' becomes the token's mark,
  // otherwise the mark is a space: '>>?' consumes three code points with mark '?', '>>' alone two
  // with mark ' '.
  void emit_sibling_set(TokenKind kind) {
    char32_t c2 = peek(2);
    Token token = make_token(kind);
    token.mark = (c2 == '?' || c2 == '!') ? static_cast<char>(c2) : ' ';
    pos_ += token.mark == ' ' ? 2 : 3;
    tokens_.push_back(std::move(token));
  }

  // '::::' gives SemiSemiSemi, the same kind as ';;;'. A digit after ':-' or ':--' makes the ':' a
  // plain Colon and leaves the dashes to be lexed again: ':-5' is Colon then the name -5, ':--5'
  // is Colon, DashDash, then 5. Otherwise ':--' is Resolve and ':-' is ArrowOut.
  void scan_colon() {
    char32_t c1 = peek(1);
    char32_t c2 = peek(2);
    if (c1 == ':') {
      if (c2 == ':' && peek(3) == ':') return emit(TokenKind::SemiSemiSemi, 4);
      // '::;' is SemiSemiSemi only before a name start or a quote; otherwise it lexes as
      // ColonColon and then Semi.
      if (c2 == ';' && has(3)) {
        char32_t c3 = peek(3);
        if (is_alnum_char(c3) || c3 == '"' || c3 == '\'' || c3 == '_') {
          return emit(TokenKind::SemiSemiSemi, 3);
        }
      }
      if (c2 == ':') return emit(TokenKind::ColonColonColon, 3);
      return emit(TokenKind::ColonColon, 2);
    }
    if (c1 == '-') {
      if (c2 == '-') {
        if (has(3) && is_ascii_digit(peek(3))) return emit(TokenKind::Colon, 1);
        return emit(TokenKind::Resolve, 3);
      }
      if (has(2) && is_ascii_digit(c2)) return emit(TokenKind::Colon, 1);
      return emit(TokenKind::ArrowOut, 2);
    }
    emit(TokenKind::Colon, 1);
  }

  // True when `name` (the bytes read so far) is the start of an ISO 8601 date-time that may
  // take a ':' next: YYYY-MM-DDT followed only by digits and + - . : Z.
  static bool iso_prefix_takes_colon(const std::string& name) {
    // The checks are on bytes, so any non-ASCII byte in the name fails them.
    if (name.size() < 11) return false;
    auto digit = [&](size_t i) { return name[i] >= '0' && name[i] <= '9'; };
    if (!(digit(0) && digit(1) && digit(2) && digit(3) && name[4] == '-' && digit(5) && digit(6) &&
          name[7] == '-' && digit(8) && digit(9) && name[10] == 'T')) {
      return false;
    }
    for (size_t i = 11; i < name.size(); ++i) {
      char b = name[i];
      if (!((b >= '0' && b <= '9') || b == '+' || b == '-' || b == '.' || b == ':' || b == 'Z')) {
        return false;
      }
    }
    return true;
  }

  // A ':' joins the name only inside a date-time and only before a digit, so YYYY-MM-DDThh:mm
  // stays one name while a:b gives a, Colon, b. The first character is always taken, since
  // scan_one enters only on characters no stop rule rejects at the start.
  void scan_name() {
    std::string text;
    while (has(0)) {
      char32_t c = peek(0);
      if (c == ':') {
        if (iso_prefix_takes_colon(text) && has(1) && is_ascii_digit(peek(1))) {
          text.push_back(':');
          ++pos_;
          continue;
        }
        break;
      }
      if (!is_name_char(c)) break;
      // Stops before an operator starting inside the run: a*=b gives a, Contains, b, and in a->b
      // or a-->b the arrow is left to scan_one.
      if (c == '*' && peek(1) == '=') break;
      if (c == '-' && (peek(1) == '-' || peek(1) == '>')) break;
      // '.(' ends the name only after some text: x.( gives x, the name '.', and LParen.
      if (c == '.' && peek(1) == '(' && !text.empty()) break;
      base::append_utf8(text, c);
      ++pos_;
    }
    emit_name(std::move(text), false);
  }

  // Called with pos_ on the '@', which stays as the name's first character. Unlike scan_name it
  // never stops at '*=' or '.(' and never takes ':'. If the characters after '@' are '--' or '->',
  // the name is just '@'.
  void scan_attribute_name() {
    std::string text = "@";
    ++pos_;
    while (has(0)) {
      char32_t c = peek(0);
      if (!is_name_char(c)) break;
      if (c == '-' && (peek(1) == '-' || peek(1) == '>')) break;
      base::append_utf8(text, c);
      ++pos_;
    }
    emit_name(std::move(text), false);
  }

  // No escapes: everything up to the next single quote is the name, so two single quotes give an
  // empty quoted name and a single quote cannot appear inside.
  std::optional<QueryError> scan_single_quoted() {
    std::string text;
    size_t i = pos_ + 1;
    while (i < chars_.size() && chars_[i] != '\'') base::append_utf8(text, chars_[i++]);
    if (i >= chars_.size()) return lex_error("unterminated quoted name ('\u2026)");
    pos_ = i + 1;
    emit_name(std::move(text), true);
    return std::nullopt;
  }

  // Double quotes and backquotes: escapes, ${...} holes, literal text.
  std::optional<QueryError> scan_double_quoted(char32_t close) {
    // pending gathers literal text and is flushed as a text part before each hole and at the end,
    // so no empty text part is stored and holes may be adjacent: "a${x}b" gives Text a, Hole x,
    // Text b.
    std::vector<TextPart> parts;
    std::string pending;
    size_t i = pos_ + 1;
    auto unterminated = [] { return lex_error("unterminated quoted name (\"\u2026)"); };
    while (true) {
      if (i >= chars_.size()) return unterminated();
      char32_t c = chars_[i];
      if (c == close) {
        ++i;
        break;
      }
      // A backslash escapes only '"', '$', '\' and backquote, whichever quote closes the text;
      // before any other character it stays, so \n is kept as two characters.
      if (c == '\\') {
        char32_t n = at(i + 1);
        if (i + 1 < chars_.size() && (n == '"' || n == '$' || n == '\\' || n == '`')) {
          base::append_utf8(pending, n);
          i += 2;
        } else {
          pending.push_back('\\');
          ++i;
        }
        continue;
      }
      // A '$' not followed by '{' is plain text. The hole's text excludes '${' and the closing
      // '}', and nested braces are counted by depth, so ${f{a}} holds f{a}.
      if (c == '$' && at(i + 1) == '{' && i + 1 < chars_.size()) {
        if (!pending.empty()) parts.push_back({false, std::move(pending)});
        pending.clear();
        i += 2;
        std::string hole;
        int depth = 0;
        while (true) {
          if (i >= chars_.size()) {
            return lex_error("unterminated interpolation '${\u2026' (missing '}')");
          }
          char32_t h = chars_[i];
          if (h == '\'') {
            // A quoted stretch inside a hole is copied verbatim; braces in it do not count.
            base::append_utf8(hole, h);
            ++i;
            while (i < chars_.size() && chars_[i] != '\'') base::append_utf8(hole, chars_[i++]);
            if (i >= chars_.size()) {
              return lex_error("unterminated interpolation '${\u2026' (missing '}')");
            }
            hole.push_back('\'');
            ++i;
            continue;
          }
          if (h == '{') ++depth;
          if (h == '}') {
            if (depth == 0) {
              ++i;
              break;
            }
            --depth;
          }
          base::append_utf8(hole, h);
          ++i;
        }
        // A hole of only white space, such as ${ }, is an error.
        if (is_blank(hole)) return lex_error("empty interpolation '${}'");
        parts.push_back({true, std::move(hole)});
        continue;
      }
      base::append_utf8(pending, c);
      ++i;
    }
    if (!pending.empty()) parts.push_back({false, std::move(pending)});
    pos_ = i;
    // Backquotes always give a Shell token with its parts, even none; double quotes give a quoted
    // Name when there is no hole and an Interp token otherwise.
    if (close == '`') {
      Token token = make_token(TokenKind::Shell);
      token.payload().parts = std::move(parts);
      tokens_.push_back(std::move(token));
    } else if (parts.empty()) {
      emit_name("", true);
    } else if (parts.size() == 1 && !parts[0].is_hole) {
      emit_name(std::move(parts[0].text), true);
    } else {
      Token token = make_token(TokenKind::Interp);
      token.payload().parts = std::move(parts);
      tokens_.push_back(std::move(token));
    }
    return std::nullopt;
  }

  // True for an empty text as well.
  static bool is_blank(const std::string& text) {
    size_t pos = 0;
    while (pos < text.size()) {
      if (!is_white_space(base::decode_utf8(text, pos))) return false;
    }
    return true;
  }

  // Reads after '~(' up to the ')' that balances it; that ')' is dropped and inner parentheses
  // kept, so ~(a(b)c) gives a(b)c. A backslash and the character after it are copied as a pair and
  // never count, and inside a [...] class parentheses do not count either. No flags are read.
  std::optional<QueryError> scan_paren_regex() {
    std::string pattern;
    size_t i = pos_ + 2;
    int depth = 1;
    bool in_class = false;
    while (true) {
      if (i >= chars_.size()) return lex_error("unterminated regex '~(\u2026'");
      char32_t c = chars_[i];
      if (c == '\\') {
        if (i + 1 >= chars_.size()) return lex_error("unterminated regex '~(\u2026'");
        pattern.push_back('\\');
        base::append_utf8(pattern, chars_[i + 1]);
        i += 2;
        continue;
      }
      if (in_class) {
        if (c == ']') in_class = false;
      } else if (c == '[') {
        in_class = true;
      } else if (c == '(') {
        ++depth;
      } else if (c == ')') {
        if (--depth == 0) {
          ++i;
          break;
        }
      }
      base::append_utf8(pattern, c);
      ++i;
    }
    pos_ = i;
    Token token = make_token(TokenKind::Regex);
    token.text = std::move(pattern);
    tokens_.push_back(std::move(token));
    return std::nullopt;
  }

  // Reads after the opening '/' to the next '/' not preceded by a backslash. Only backslash-slash
  // is rewritten, to '/'; other escapes pass through to the regex unchanged. A trailing run of i,
  // m, s and x moves in front as an inline group: /ab\/c/im gives (?im)ab/c.
  std::optional<QueryError> scan_slash_regex() {
    std::string body;
    size_t i = pos_ + 1;
    while (true) {
      if (i >= chars_.size()) return lex_error("unterminated regex '/\u2026'");
      char32_t c = chars_[i];
      if (c == '/') {
        ++i;
        break;
      }
      if (c == '\\' && at(i + 1) == '/' && i + 1 < chars_.size()) {
        body.push_back('/');
        i += 2;
        continue;
      }
      base::append_utf8(body, c);
      ++i;
    }
    std::string flags;
    while (i < chars_.size() &&
           (chars_[i] == 'i' || chars_[i] == 'm' || chars_[i] == 's' || chars_[i] == 'x')) {
      flags.push_back(static_cast<char>(chars_[i++]));
    }
    pos_ = i;
    Token token = make_token(TokenKind::Regex);
    token.text = flags.empty() ? std::move(body) : "(?" + flags + ")" + body;
    tokens_.push_back(std::move(token));
    return std::nullopt;
  }

  // pos_ is on the 's', so reading starts after 's/'. The pattern and the replacement each end at
  // '/', with backslash-slash read as '/', then any ASCII letters that follow become the
  // modifiers: s/a\/b/c/g gives pattern a/b, replacement c and mods g. The letters are not checked
  // here.
  std::optional<QueryError> scan_substitution() {
    std::string pieces[2];
    size_t i = pos_ + 2;
    for (int piece = 0; piece < 2; ++piece) {
      while (true) {
        if (i >= chars_.size()) return lex_error("unterminated substitution 's/pat/repl/'");
        char32_t c = chars_[i];
        if (c == '/') {
          ++i;
          break;
        }
        if (c == '\\' && at(i + 1) == '/' && i + 1 < chars_.size()) {
          pieces[piece].push_back('/');
          i += 2;
          continue;
        }
        base::append_utf8(pieces[piece], c);
        ++i;
      }
    }
    std::string mods;
    while (i < chars_.size() && chars_[i] < 0x80 &&
           ((chars_[i] >= 'a' && chars_[i] <= 'z') || (chars_[i] >= 'A' && chars_[i] <= 'Z'))) {
      mods.push_back(static_cast<char>(chars_[i++]));
    }
    pos_ = i;
    Token token = make_token(TokenKind::Subst);
    token.text = std::move(pieces[0]);
    token.payload().replacement = std::move(pieces[1]);
    token.payload().mods = std::move(mods);
    tokens_.push_back(std::move(token));
    return std::nullopt;
  }

  // Accepts {n}, {m,n} and {m,} with white space around the numbers. {n} sets max to min and {m,}
  // leaves max empty; a missing first number, an overflow or any other character gives the
  // malformed error.
  std::optional<QueryError> scan_quantifier() {
    auto malformed = [] {
      return lex_error("malformed quantifier '{\u2026}': write {n}, {m,n}, or {m,}");
    };
    size_t i = pos_ + 1;
    auto skip_space = [&] {
      while (i < chars_.size() && is_white_space(chars_[i])) ++i;
    };
    // A run of ASCII digits as an unsigned integer; no value when absent or overflowing.
    auto number = [&]() -> std::optional<std::optional<uint64_t>> {
      // The outer optional is empty on overflow and the inner one when there are no digits, so
      // {m,} is told apart from a second number that overflows.
      if (i >= chars_.size() || !is_ascii_digit(chars_[i])) return std::optional<uint64_t>();
      uint64_t n = 0;
      while (i < chars_.size() && is_ascii_digit(chars_[i])) {
        uint64_t d = chars_[i] - '0';
        // n*10+d fits only if n <= (UINT64_MAX-d)/10. With n = 1844674407370955161 the digit 5
        // gives exactly UINT64_MAX, while for a 6 the bound is 1844674407370955160 and the test
        // fails.
        if (n > (UINT64_MAX - d) / 10) return std::nullopt;
        n = n * 10 + d;
        ++i;
      }
      return std::optional<uint64_t>(n);
    };
    skip_space();
    auto first = number();
    if (!first || !*first) return malformed();
    skip_space();
    Token token = make_token(TokenKind::Quant);
    TokenPayload& quant = token.payload();
    quant.min = **first;
    if (at(i) == '}' && i < chars_.size()) {
      quant.max = quant.min;
    } else if (at(i) == ',' && i < chars_.size()) {
      ++i;
      skip_space();
      auto second = number();
      if (!second) return malformed();
      quant.max = *second;
      skip_space();
      if (!(at(i) == '}' && i < chars_.size())) return malformed();
    } else {
      return malformed();
    }
    // Skips past the closing '}'.
    pos_ = i + 1;
    tokens_.push_back(std::move(token));
    return std::nullopt;
  }

  // Decoded up front so that lookahead counts code points, not bytes.
  std::vector<char32_t> chars_;
  // Index in chars_ of the next code point to scan.
  size_t pos_ = 0;
  // Set by run for each token and read only by emit_name.
  bool glued_ = false;
  // The output, also read back by last_is.
  std::vector<Token> tokens_;
};

}  // namespace

std::expected<std::vector<Token>, QueryError> tokenize(std::string_view text) {
  return Lexer(text).run();
}

}  // namespace brask
