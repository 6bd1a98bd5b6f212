// Fragment and macro sites. Definitions and splicing are not built yet: a definition is
// refused as not yet supported, and an invocation can only name an unknown fragment.

#include "brask/src/parser_impl.h"

namespace brask {

Parsed<void> Parser::definition() {
  return std::unexpected(
      not_yet_supported("fragment and macro definitions ('def &name: ...;') are not built yet"));
}

std::unexpected<QueryError> Parser::invocation() {
  ++pos_;  // &
  const Token* name = tok();
  if (!name || name->kind != TokenKind::Name || name->quoted) {
    return fail_parse("expected a fragment name after '&'");
  }
  if (!fragments_.find(name->text)) return fail_parse("unknown fragment '&" + name->text + "'");
  return std::unexpected(
      not_yet_supported("splicing fragment '&" + name->text + "' is not built yet"));
}

}  // namespace brask
