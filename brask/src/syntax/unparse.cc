#include "brask/src/syntax/unparse.h"

#include <algorithm>

#include "base/src/overloaded.h"
#include "base/src/utf8.h"
#include "brask/src/syntax/lexer.h"

namespace brask {

using base::Overloaded;

namespace {

std::string expr_text(const Box<Expr>& e);
std::string cond_text(const Box<Cond>& c);
std::string push_expr_text(const Box<Expr>& e);

void append_escaped(std::string& out, std::string_view text, std::string_view specials) {
  for (char c : text) {
    if (specials.find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
}

// A text in quotes: single quotes when it holds none, else double quotes with '"', '$' and
// '\' escaped.
std::string quoted(const std::string& text) {
  if (text.find('\'') == std::string::npos) return "'" + text + "'";
  std::string out = "\"";
  append_escaped(out, text, "\"$\\");
  out.push_back('"');
  return out;
}

bool bare_name(const std::string& name) {
  if (name.empty() || name[0] == '.' || name.back() == '-' || name.back() == '.') return false;
  if (name.find("--") != std::string::npos) return false;
  size_t pos = 0;
  while (pos < name.size()) {
    char32_t c = base::decode_utf8(name, pos);
    if (!(is_alnum_char(c) || c == '+' || c == '-' || c == '.' || c == '_')) return false;
  }
  return true;
}

std::string reach_text(Reach reach) {
  return reach == Reach::Question ? "?" : reach == Reach::Bang ? "!" : "";
}

std::string projection_text(const Projection& p) {
  std::string out = p.kind == ProjectionKind::Key    ? "::"
                    : p.kind == ProjectionKind::Core ? ":::"
                                                     : "::::";
  if (p.key) {
    const std::string& key = *p.key;
    out += (key == "or" || key == "and" || key == "not") ? quoted(key) : unparse_name(key);
  }
  return out;
}

std::string optional_projection(const std::optional<Projection>& p) {
  return p ? projection_text(*p) : std::string();
}

std::string recall_text(const Recall& r, std::string_view sigil = "$") {
  switch (r.kind) {
    case RecallKind::Latest:
      return std::string(sigil) + ".";
    case RecallKind::Index:
      return std::string(sigil) + "." + std::to_string(r.index);
    case RecallKind::Name:
      return std::string(sigil) + "." + r.name;
    case RecallKind::All:
      return "@.";
    case RecallKind::Record:
      return "%.";
    case RecallKind::RecordAll:
      return "%%.";
  }
  return "$.";
}

std::string optional_name(const std::optional<std::string>& name) {
  return name ? *name : std::string();
}

// The '.name(' that opens a push. A name ending in '.' glued to '(' would lex as a shorter name
// followed by an unnamed push, so a blank keeps them apart.
std::string push_opening(const std::optional<std::string>& name) {
  std::string out = "." + optional_name(name);
  return out + (out.ends_with('.') && out.size() > 1 ? " (" : "(");
}

std::string literal_value_text(const Value& value) {
  if (value.is_null()) return "null";
  if (value.is(Kind::Text)) return quoted(value.text());
  std::string text = display_text(value);
  if (value.is(Kind::Float)) {
    // A float that displays like an integer keeps a fraction, so it reads back as a float.
    bool integral = !text.empty();
    for (size_t i = 0; i < text.size(); ++i) {
      char c = text[i];
      if (!((c >= '0' && c <= '9') || (i == 0 && c == '-'))) integral = false;
    }
    if (integral) text += ".0";
  }
  return text;
}

std::string steps_text(const std::vector<PathElem>& steps, bool group_may_lead = true);

std::string traits_text(const std::vector<TraitClause>& clauses) {
  std::string out = "<";
  for (size_t i = 0; i < clauses.size(); ++i) {
    if (i > 0) out += " && ";
    const TraitClause& clause = clauses[i];
    bool wrap = clause.size() > 1 && clauses.size() > 1;
    if (wrap) out += "(";
    for (size_t j = 0; j < clause.size(); ++j) {
      if (j > 0) out += " || ";
      if (clause[j].negated) out += "!";
      out += unparse_name(clause[j].name);
    }
    if (wrap) out += ")";
  }
  return out + ">";
}

std::string step_text(const Step& s) {
  std::string out;
  if (s.axis == Axis::Resolve || s.axis == Axis::ReverseResolve) {
    // `<--` right before a digit lexes as `<-` and a negative number; `<~` is the same token.
    // A hand-built step may lack its resolution; it prints with an empty property.
    const Resolution res = s.resolution.has_value() ? *s.resolution : Resolution{};
    const std::optional<std::string>& hint = res.hint;
    bool digit_hint = hint && !hint->empty() && (*hint)[0] >= '0' && (*hint)[0] <= '9';
    out += "::" + unparse_name(res.property);
    out += s.axis == Axis::ReverseResolve && digit_hint ? std::string("<~")
                                                        : std::string(axis_spelling(s.axis));
    if (hint) out += *hint;
  } else {
    out += axis_spelling(s.axis);
    out += reach_text(s.mark);
    // The mark of `//` and `\\` is a token of its own, and `!~` lexes as the not-match
    // operator: keep a regex matcher apart from a `!` mark.
    if (s.mark == Reach::Bang && s.matcher.kind == MatcherKind::Regex &&
        (s.axis == Axis::Descendants || s.axis == Axis::Ancestors))
      out += " ";
    // `<~` and `<-` are arrows of their own: keep a matcher that starts with '~' or '-' apart.
    // `<-` right before a digit lexes as `<` and a negative number, so an incoming hop keeps a
    // matcher that starts with a digit apart too.
    if (s.mark == Reach::None && (s.axis == Axis::PreviousSibling || s.axis == Axis::In)) {
      bool regex = s.matcher.kind == MatcherKind::Regex;
      bool named = s.matcher.kind == MatcherKind::Name || s.matcher.kind == MatcherKind::Glob;
      bool dash = named && s.matcher.text.starts_with('-');
      bool digit = named && s.axis == Axis::In && !s.matcher.text.empty() &&
                   s.matcher.text[0] >= '0' && s.matcher.text[0] <= '9';
      if ((regex && s.axis == Axis::PreviousSibling) || dash || digit) out += " ";
    }
    switch (s.matcher.kind) {
      case MatcherKind::Any:
        out += "*";
        break;
      case MatcherKind::Dot:
        out += ".";
        break;
      case MatcherKind::Regex:
        out += "~(" + s.matcher.text + ")";
        break;
      case MatcherKind::Glob:
        out += s.matcher.text;
        break;
      case MatcherKind::Name:
        out += unparse_name(s.matcher.text);
        break;
    }
  }
  if (!s.traits.empty()) out += traits_text(s.traits);
  for (const Predicate& p : s.predicates) out += unparse_predicate(p);
  if (s.leaf) out += "$";
  return out;
}

std::string count_text(uint64_t min, const std::optional<uint64_t>& max) {
  if (!max) {
    if (min == 0) return "*";
    if (min == 1) return "+";
    return "{" + std::to_string(min) + ",}";
  }
  if (min == *max) return min == 1 ? "" : "{" + std::to_string(min) + "}";
  return "{" + std::to_string(min) + "," + std::to_string(*max) + "}";
}

std::string elem_text(const PathElem& elem) {
  return std::visit(Overloaded{
                        [](const Step& s) { return step_text(s); },
                        [](const Group& g) {
                          std::string out = "(";
                          for (size_t i = 0; i < g.alternatives.size(); ++i) {
                            if (i > 0) out += "|";
                            out += steps_text(g.alternatives[i]);
                          }
                          out += ")" + count_text(g.min, g.max);
                          for (const Predicate& p : g.predicates) out += unparse_predicate(p);
                          return out + reach_text(g.reach);
                        },
                        [](const Push& p) {
                          // The leading space keeps the push apart from a name before it.
                          std::string out = " " + push_opening(p.name);
                          out += p.query.has_value() ? unparse_query(*p.query)
                                                     : push_expr_text(p.expr);
                          return out + ")";
                        },
                        [](const Mark& m) { return " ." + optional_name(m.name) + " "; },
                    },
                    elem.node);
}

// The quantifier of a quantified step, always as a '{...}' token.
std::string quant_token_text(uint64_t min, const std::optional<uint64_t>& max) {
  if (!max) return "{" + std::to_string(min) + ",}";
  if (min == *max) return "{" + std::to_string(min) + "}";
  return "{" + std::to_string(min) + "," + std::to_string(*max) + "}";
}

// A group that a quantified step makes: one alternative holding one single-hop step without
// predicates or leaf mark. Such a group also reads back from the step form `/a{2}`.
const Step* quantified_step(const PathElem& elem) {
  const auto* g = std::get_if<Group>(&elem.node);
  if (!g || g->alternatives.size() != 1 || g->alternatives[0].size() != 1) return nullptr;
  const auto* s = std::get_if<Step>(&g->alternatives[0][0].node);
  if (!s || !s->predicates.empty() || s->leaf) return nullptr;
  return is_single_hop(s->axis) ? s : nullptr;
}

std::string steps_text(const std::vector<PathElem>& steps, bool group_may_lead) {
  std::string out;
  for (size_t i = 0; i < steps.size(); ++i) {
    const PathElem& elem = steps[i];
    std::string text;
    const Step* quantified = i == 0 && !group_may_lead ? quantified_step(elem) : nullptr;
    if (quantified) {
      // A '(' opening a stage or an operand reads as a parenthesised expression, so a leading
      // quantified step keeps its step form there.
      const Group& g = std::get<Group>(elem.node);
      text = step_text(*quantified) + quant_token_text(g.min, g.max);
      for (const Predicate& p : g.predicates) text += unparse_predicate(p);
      text += reach_text(g.reach);
    } else {
      text = elem_text(elem);
    }
    // A trait selector's '>' followed by a '>' hop would read as '>>'; a glob or hint that ends
    // in '-' would make an arrow or '--' with a hop after it, and one that ends in '.' a push
    // with a group after it.
    bool apart = (out.ends_with('>') && text.starts_with('>')) ||
                 (out.ends_with('-') && (text.starts_with('-') || text.starts_with('>'))) ||
                 (out.ends_with('.') && text.starts_with('('));
    if (apart) out += " ";
    out += text;
  }
  return out;
}

// In an expression, a path that ends in a bare previous-sibling hop (`/a<b`) is printed in
// parentheses: otherwise `&& c > 1` after it could read as the trait selector `<b && c>`.
bool ends_in_open_angle(const std::vector<PathElem>& steps,
                        const std::optional<Projection>& projection) {
  if (projection || steps.empty()) return false;
  const auto* s = std::get_if<Step>(&steps.back().node);
  return s && s->axis == Axis::PreviousSibling && s->matcher.kind != MatcherKind::Regex &&
         s->traits.empty() && s->predicates.empty() && !s->leaf;
}

std::string head_text(const Head& head) {
  switch (head.kind) {
    case HeadKind::Plain:
      return "";
    case HeadKind::Anchored:
      return "^";
    case HeadKind::Mark:
      return "(" + head.name + ")";
    case HeadKind::MarkIndex:
      return "(" + std::to_string(head.index) + ")";
    case HeadKind::MarkTop:
      return "(.)";
    case HeadKind::MarksAll:
      return "(@)";
    case HeadKind::MarksName:
      return "(@" + head.name + ")";
  }
  return "";
}

// A branch in a stage or an operand, where a '(' right at the start would open an expression.
std::string operand_branch_text(const Branch& b) {
  return head_text(b.head) + steps_text(b.steps, b.head.kind != HeadKind::Plain) +
         optional_projection(b.projection);
}

// An operand one or more capsa levels out, as `$$` and the inner operand; a path that ends in
// a bare previous-sibling hop is reported, so that the whole operand is put in parentheses
// rather than the path after the dollars.
std::string outer_operand_text(const Expr& e, bool& open_angle) {
  if (const auto* path = std::get_if<PathExpr>(&e.node)) {
    const Branch& b = branch_of(*path);
    open_angle = ends_in_open_angle(b.steps, b.projection);
    return operand_branch_text(b);
  }
  const auto* outer = std::get_if<OuterExpr>(&e.node);
  if (!outer) return unparse_expr(e);
  std::string inner =
      outer->inner.has_value() ? outer_operand_text(*outer->inner, open_angle) : "null";
  return inner.starts_with('$') ? "$" + inner : "$$" + inner;
}

// The expression of a push. A push reads a query there when one stands right before ')', so a
// path alone is written so that it reads only as an expression: a plain path after '$', any
// other in parentheses (a projection alone never reads as a query).
std::string push_expr_text(const Box<Expr>& e) {
  const auto* path = e.has_value() ? std::get_if<PathExpr>(&e->node) : nullptr;
  if (!path || (branch_of(*path).head.kind == HeadKind::Plain && branch_of(*path).steps.empty())) {
    return expr_text(e);
  }
  std::string text = operand_branch_text(branch_of(*path));
  return branch_of(*path).head.kind == HeadKind::Plain ? "$" + text : "(" + text + ")";
}

bool ends_in_leaf(const Branch& b) {
  if (b.projection || b.steps.empty()) return false;
  const auto* s = std::get_if<Step>(&b.steps.back().node);
  return s && s->leaf;
}

// A branch ending in a leaf step, printed so that a pipe may follow: its steps in
// parentheses, after the head.
std::string leaf_branch_text(const Branch& b) {
  return head_text(b.head) + "(" + steps_text(b.steps) + ")";
}

bool is_expression_head(const Query& q) {
  if (q.branches.size() != 1 || q.pipeline.empty()) return false;
  const Branch& b = q.branches[0];
  return b.head.kind == HeadKind::Plain && b.steps.empty() && !b.projection &&
         std::holds_alternative<ExprStage>(q.pipeline[0].node);
}

// Whether the stage prints with a plain pipe first (not '@|' or '$|').
bool starts_with_pipe(const Stage& stage) {
  return !std::holds_alternative<AggStage>(stage.node) &&
         !std::holds_alternative<SelectStage>(stage.node) &&
         !std::holds_alternative<MapStage>(stage.node);
}

// A union (or an expression head) and its own stages; `stage_follows` tells whether a stage is
// printed right after the union.
std::string union_text(const Query& q, bool stage_follows, size_t& first_stage) {
  first_stage = 0;
  if (is_expression_head(q)) {
    first_stage = 1;
    return "= " + expr_text(std::get<ExprStage>(q.pipeline[0].node).expr);
  }
  std::string out;
  for (size_t i = 0; i < q.branches.size(); ++i) {
    if (i > 0) out += " || ";
    const Branch& b = q.branches[i];
    // A '$' right before a pipe would read as the map pipe '$|'.
    out += i + 1 == q.branches.size() && stage_follows && ends_in_leaf(b) ? leaf_branch_text(b)
                                                                          : unparse_branch(b);
  }
  return out;
}

std::string args_text(const std::vector<Expr>& args) {
  std::string out;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out += ", ";
    out += unparse_expr(args[i]);
  }
  return out;
}

bool is_literal_text(const Expr& e) {
  const auto* lit = std::get_if<LiteralExpr>(&e.node);
  return lit && lit->value.is(Kind::Text);
}

std::string shell_text(const Expr& command) {
  std::string out = "`";
  if (const auto* lit = std::get_if<LiteralExpr>(&command.node)) {
    append_escaped(out, lit->value.text(), "$\\`");
  } else {
    for (const InterpPart& part : std::get<InterpExpr>(command.node).parts) {
      if (part.expr.has_value()) {
        out += "${" + expr_text(part.expr) + "}";
      } else {
        append_escaped(out, part.text, "$\\`");
      }
    }
  }
  return out + "`";
}

std::string subst_text(const FuncStage& f) {
  std::string out = "| s";
  for (const Expr& arg : f.args) {
    out += "/";
    for (char c : std::get<LiteralExpr>(arg.node).value.text()) {
      if (c == '/') out += "\\";
      out.push_back(c);
    }
  }
  return out;
}

// Whether an expression's text would read as another stage after '| ': a path, a register, a
// filter, or a name followed by '(', which reads as a function stage (`now() - 1h`).
bool needs_stage_parens(const std::string& text) {
  if (text.empty()) return true;
  static constexpr std::string_view kStarts = ":;$('\"@/\\<>^[%.&`~";
  if (kStarts.find(text[0]) != std::string_view::npos) return true;
  if (text.starts_with("->") || text.starts_with("--") || text.starts_with("<-")) return true;
  size_t name_end = 0;
  for (size_t pos = 0; pos < text.size() && is_name_char(base::decode_utf8(text, pos));) {
    name_end = pos;
  }
  return name_end > 0 && name_end < text.size() && text[name_end] == '(';
}

// A condition in brackets; a bare integer there would select by position, so it is wrapped.
std::string bracketed(const Box<Cond>& cond) {
  if (cond.has_value()) {
    if (const auto* t = std::get_if<TruthCond>(&cond->node); t && t->expr.has_value()) {
      if (const auto* lit = std::get_if<LiteralExpr>(&t->expr->node);
          lit && lit->value.is(Kind::Int)) {
        return "[(" + unparse_cond(*cond) + ")]";
      }
    }
  }
  return "[" + cond_text(cond) + "]";
}

// Hand-built trees may leave a child empty; it prints as `null` so that printing stays total.
std::string expr_text(const Box<Expr>& e) { return e.has_value() ? unparse_expr(*e) : "null"; }
std::string cond_text(const Box<Cond>& c) { return c.has_value() ? unparse_cond(*c) : "null"; }

}  // namespace

std::string unparse_name(const std::string& name) { return bare_name(name) ? name : quoted(name); }

std::string unparse_predicate(const Predicate& predicate) {
  return std::visit(Overloaded{
                        [](const IndexPredicate& p) { return "[" + std::to_string(p.value) + "]"; },
                        [](const RangePredicate& p) {
                          return "[" + (p.from ? std::to_string(*p.from) : std::string()) + ".." +
                                 (p.to ? std::to_string(*p.to) : std::string()) + "]";
                        },
                        [](const CondPredicate& p) { return bracketed(p.cond); },
                    },
                    predicate.node);
}

std::string unparse_branch(const Branch& branch) {
  return head_text(branch.head) + steps_text(branch.steps) + optional_projection(branch.projection);
}

std::string unparse_query(const Query& query) {
  std::string out;
  size_t first = 0;
  std::vector<const Stage*> driver_stages;
  size_t driver_first = is_expression_head(query) ? 1 : 0;
  for (size_t i = driver_first; i < query.pipeline.size(); ++i) {
    driver_stages.push_back(&query.pipeline[i]);
  }
  bool driver_followed =
      query.correlations.empty() && !driver_stages.empty() && starts_with_pipe(*driver_stages[0]);
  out += union_text(query, driver_followed, first);
  for (size_t k = 0; k < query.correlations.size(); ++k) {
    const Query& joined = query.correlations[k];
    out += joined.outer ? " <=>? " : " <=> ";
    bool last = k + 1 == query.correlations.size();
    size_t joined_first = is_expression_head(joined) ? 1 : 0;
    const Stage* next = joined_first < joined.pipeline.size() ? &joined.pipeline[joined_first]
                        : last && !driver_stages.empty()      ? driver_stages[0]
                                                              : nullptr;
    bool followed = next && starts_with_pipe(*next);
    out += union_text(joined, followed, joined_first);
    for (size_t i = joined_first; i < joined.pipeline.size(); ++i) {
      out += " " + unparse_stage(joined.pipeline[i]);
    }
  }
  for (const Stage* stage : driver_stages) out += " " + unparse_stage(*stage);
  return out;
}

namespace {

// A left-associative chain of `n` operands printed in its nested two-operand form, each link
// wrapped as the operand of the next: ((x0 op x1) op x2) op x3. Built in one pass, so a long
// chain prints in linear time without recursing. A hand-built chain short of operands prints
// the missing ones as null.
template <class OperandText, class OpText>
std::string chain_text(size_t n, OperandText operand, OpText op) {
  if (n == 0) return "";
  std::string out(n > 2 ? n - 2 : 0, '(');
  out += operand(0);
  for (size_t i = 1; i < n; ++i) {
    if (i >= 2) out += ')';
    out += ' ';
    out += op(i);
    out += ' ';
    out += operand(i);
  }
  return out;
}

}  // namespace

std::string unparse_cond(const Cond& cond) {
  auto wrapped = [](const Cond& c) {
    bool wrap = std::holds_alternative<OrCond>(c.node) || std::holds_alternative<AndCond>(c.node);
    return wrap ? "(" + unparse_cond(c) + ")" : unparse_cond(c);
  };
  auto operand = [&](const Box<Cond>& c) {
    return c.has_value() ? wrapped(*c) : std::string("null");
  };
  auto links = [&](const std::vector<Cond>& operands, std::string_view op) {
    return chain_text(
        std::max<size_t>(operands.size(), 2),
        [&](size_t i) { return i < operands.size() ? wrapped(operands[i]) : std::string("null"); },
        [&](size_t) { return op; });
  };
  return std::visit(Overloaded{
                        [&](const OrCond& c) { return links(c.operands, "||"); },
                        [&](const AndCond& c) { return links(c.operands, "&&"); },
                        [&](const NotCond& c) { return "!" + operand(c.operand); },
                        [](const CompareCond& c) {
                          return expr_text(c.left) + " " + std::string(op_text(c.op)) + " " +
                                 expr_text(c.right);
                        },
                        [](const TruthCond& c) { return expr_text(c.expr); },
                    },
                    cond.node);
}

std::string unparse_expr(const Expr& expr) {
  auto arith_operand = [](const Box<Expr>& e) {
    if (!e.has_value()) return std::string("null");
    return std::holds_alternative<ArithExpr>(e->node) ? "(" + unparse_expr(*e) + ")"
                                                      : unparse_expr(*e);
  };
  return std::visit(
      Overloaded{
          [](const PathExpr& e) {
            const Branch& b = branch_of(e);
            std::string text = operand_branch_text(b);
            return ends_in_open_angle(b.steps, b.projection) ? "(" + text + ")" : text;
          },
          [](const LiteralExpr& e) { return literal_value_text(e.value); },
          [&](const ArithExpr& e) {
            return chain_text(
                std::max<size_t>(e.operands.size(), 2),
                [&](size_t i) {
                  if (i >= e.operands.size()) return std::string("null");
                  const Expr& x = e.operands[i];
                  return std::holds_alternative<ArithExpr>(x.node) ? "(" + unparse_expr(x) + ")"
                                                                   : unparse_expr(x);
                },
                [&](size_t i) {
                  return op_text(i - 1 < e.ops.size() ? e.ops[i - 1] : ArithOp::Add);
                });
          },
          [&](const NegExpr& e) { return "- " + arith_operand(e.operand); },
          [](const ParensExpr& e) { return "(" + cond_text(e.cond) + ")"; },
          [](const RecallExpr& e) { return recall_text(e.recall); },
          [](const TopicExpr&) { return std::string("$_"); },
          [](const OrdinalExpr&) { return std::string("$ord"); },
          [](const ParamExpr& e) { return "$" + e.name; },
          [](const CaptureExpr& e) { return "$" + std::to_string(e.group); },
          [&](const OuterExpr&) {
            bool open_angle = false;
            std::string text = outer_operand_text(expr, open_angle);
            return open_angle ? "(" + text + ")" : text;
          },
          [](const EdgeExpr& e) { return "$-" + optional_projection(e.projection); },
          [](const CapsaeExpr& e) { return "@*" + optional_projection(e.projection); },
          [](const PipedExpr& e) {
            std::string head = expr_text(e.expr);
            if (head.ends_with('$')) head = "(" + head + ")";
            std::string out = "(" + head;
            for (const Stage& s : e.stages) out += " " + unparse_stage(s);
            return out + ")";
          },
          [](const NowExpr&) { return std::string("now()"); },
          [](const CondExpr& e) {
            return "(" + cond_text(e.cond) + " ? " + expr_text(e.then) + " : " +
                   expr_text(e.otherwise) + ")";
          },
          [](const EdgesExpr& e) { return "@-" + optional_projection(e.projection); },
          [](const InterpExpr& e) {
            std::string out = "\"";
            for (const InterpPart& part : e.parts) {
              if (part.expr.has_value()) {
                out += "${" + expr_text(part.expr) + "}";
              } else {
                append_escaped(out, part.text, "\"$\\");
              }
            }
            return out + "\"";
          },
          [](const MatchExpr& e) {
            std::string out = "(" + expr_text(e.subject) + " ?=";
            for (const MatchArm& arm : e.arms) {
              out += " ";
              out += arm.regex ? "~(" + *arm.regex + ")" : expr_text(arm.key);
              out += " ? " + expr_text(arm.result) + " :";
            }
            return out + " " + expr_text(e.otherwise) + ")";
          },
          [](const ContextExpr& e) {
            std::string out = "$*";
            if (e.index) out += std::to_string(*e.index);
            out += steps_text(e.steps) + optional_projection(e.projection);
            return ends_in_open_angle(e.steps, e.projection) ? "(" + out + ")" : out;
          },
          [](const RangeExpr& e) {
            return (e.from ? std::to_string(*e.from) : std::string()) + ".." +
                   (e.to ? std::to_string(*e.to) : std::string());
          },
      },
      expr.node);
}

std::string unparse_stage(const Stage& stage) {
  return std::visit(
      Overloaded{
          [](const FuncStage& f) {
            if (f.spelling == StageSpelling::Substitution && f.args.size() == 3 &&
                is_literal_text(f.args[0]) && is_literal_text(f.args[1]) &&
                is_literal_text(f.args[2])) {
              return subst_text(f);
            }
            if (f.spelling == StageSpelling::Shell && f.args.size() == 1 &&
                (is_literal_text(f.args[0]) ||
                 std::holds_alternative<InterpExpr>(f.args[0].node))) {
              return "| " + shell_text(f.args[0]);
            }
            return "| " + f.name + "(" + args_text(f.args) + ")";
          },
          [](const PushStage& s) { return "| ." + optional_name(s.name); },
          [](const SubcontextStage& s) {
            std::string inner = s.query.has_value() ? unparse_query(*s.query) : "";
            return "| " + push_opening(s.name) + inner + ")";
          },
          [](const ExprStage& s) {
            std::string text = expr_text(s.expr);
            return needs_stage_parens(text) ? "| (" + text + ")" : "| " + text;
          },
          [](const ExprPushStage& s) {
            return "| " + push_opening(s.name) + push_expr_text(s.expr) + ")";
          },
          [](const AggStage& s) { return "@| " + s.name + "(" + args_text(s.args) + ")"; },
          [](const SelectStage& s) { return "@| " + unparse_predicate(s.predicate); },
          [](const FilterStage& s) { return "| " + bracketed(s.cond); },
          [](const RecallStage& s) { return "| " + recall_text(s.recall); },
          [](const SpreadStage& s) { return std::string(s.outer ? "| ...?" : "| ..."); },
          [](const NavStage& s) { return "| " + operand_branch_text(branch_of(s)); },
          [](const MapStage& s) {
            std::string inner = s.inner.has_value() ? unparse_stage(*s.inner) : "| null";
            if (inner.starts_with("@| ")) {
              inner.erase(0, 3);
            } else if (inner.starts_with("| ")) {
              inner.erase(0, 2);
            }
            return "$| " + inner;
          },
      },
      stage.node);
}

}  // namespace brask
