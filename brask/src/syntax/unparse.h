#pragma once
// The unparser: prints a syntax tree back as Brask text in one canonical form. Printing is
// total (every tree prints) and the text of a parsed tree parses back to an equal tree.

#include <string>

#include "brask/src/syntax/ast.h"

namespace brask {

[[nodiscard]] std::string unparse_query(const Query& query);
[[nodiscard]] std::string unparse_expr(const Expr& expr);
[[nodiscard]] std::string unparse_cond(const Cond& cond);
[[nodiscard]] std::string unparse_stage(const Stage& stage);

// Supporting pieces, also used where a single node must be shown.
[[nodiscard]] std::string unparse_branch(const Branch& branch);
[[nodiscard]] std::string unparse_predicate(const Predicate& predicate);
// A name as a step matcher, key or trait prints it: bare when it lexes back as the same name,
// otherwise quoted.
[[nodiscard]] std::string unparse_name(const std::string& name);

}  // namespace brask
