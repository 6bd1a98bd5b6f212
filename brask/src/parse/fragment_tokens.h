#pragma once
// Token-level helpers shared by fragment and macro invocation (parser_fragment*.cc): splicing
// works on token lists, so a union body is turned into a group and a quantifier is found here
// before anything is parsed.

#include <optional>
#include <string>
#include <vector>

#include "brask/src/parse/fragments.h"
#include "brask/src/syntax/token.h"

namespace brask {

// True when the tokens hold `||` outside any parentheses or brackets.
[[nodiscard]] bool has_top_level_union(const std::vector<Token>& body);
// The tokens wrapped in parentheses, with every top-level `||` turned into the group's `|`, so
// that a union's branches become the alternatives of one group.
[[nodiscard]] std::vector<Token> as_group(const std::vector<Token>& body);

// The fragment table entry that an invocation's name token names. `&q*` lexes as the one name
// "q*": when that name is not defined itself but the name without its trailing `*` or `+` is,
// the trailing character is a quantifier glued to the invocation.
struct InvokedName {
  const FragmentEntry* entry = nullptr;
  std::string name;
  std::optional<Token> quant;  // a glued `*` or `+` split off the name
};
[[nodiscard]] InvokedName invoked_name(const FragmentTable& table, const Token& name);

// Whether a token is a quantifier that may follow an invocation: a Quant token, or an unquoted
// `*` or `+` glued to what precedes it.
[[nodiscard]] bool is_invocation_quantifier(const Token& token);

}  // namespace brask
