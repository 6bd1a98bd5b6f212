// The exposed form of syntax trees: every syntax node becomes a node of the expansion arbor
// named by its kind word, with its attributes as properties and its children in the order the
// syntax tree holds them. Nodes that have a written form of their own (queries, branches, path
// elements, predicates, conditions, expressions, stages) also carry it as `form`, so a macro can
// read any part of an argument back as text.
//
// Depth: the trees come from the parser, which refuses input nested more than kMaxNesting
// levels, so the recursion here is bounded by that limit. A chain of `||`, `&&` or arithmetic
// is held flat however long it is; it is exposed in its nested two-operand form, built in a
// loop. Each link of that form carries the written form of the chain up to it, which grows
// with the square of the chain's length: those texts are bounded by kMaxChainFormBytes.

#include <variant>

#include "base/src/overloaded.h"
#include "brask/src/macro/reflect.h"
#include "brask/src/syntax/unparse.h"

namespace brask {

using base::Overloaded;

namespace {

// Helpers for text and integer properties; integer converts unsigned counts and indexes to
// int64_t.
Value text(std::string_view s) { return Value::of_text(std::string(s)); }
Value integer(uint64_t n) { return Value::of_int(static_cast<int64_t>(n)); }

// The suffix a reach adds: nothing, `?` or `!`. It is used both for a step's axis and for a
// group's reach property.
std::string_view reach_mark(Reach reach) {
  switch (reach) {
    case Reach::None:
      return "";
    case Reach::Question:
      return "?";
    case Reach::Bang:
      return "!";
  }
  return "";
}

// The word stored as a recall node's `ref` property.
std::string_view recall_word(RecallKind kind) {
  switch (kind) {
    case RecallKind::Latest:
      return "latest";
    case RecallKind::Index:
      return "index";
    case RecallKind::Name:
      return "name";
    case RecallKind::All:
      return "all";
    case RecallKind::Record:
      return "record";
    case RecallKind::RecordAll:
      return "record-all";
  }
  return "latest";
}

// The text a matcher is written with, without the regex delimiters.
std::string matcher_text(const Matcher& m) {
  // Any and Dot are written as fixed symbols; every other kind is written as its stored text.
  switch (m.kind) {
    case MatcherKind::Any:
      return "*";
    case MatcherKind::Dot:
      return ".";
    default:
      return m.text;
  }
}

// Walks one syntax tree and adds its nodes to the arbor, parent before children. The byte counter
// it holds is the arbor's own, so the chain-form budget accumulates over every expose call on that
// arbor, not per tree.
class Exposer {
 public:
  Exposer(ExpansionArbor& arbor, size_t& chain_form_bytes)
      : a_(arbor), chain_form_bytes_(chain_form_bytes) {}

  // Children are added in a fixed order: correlation queries (marked with role "correlation"),
  // then branches, then one pipeline node. The pipeline node is added only when the pipeline has
  // stages.
  NodeId query(NodeId parent, const Query& q, bool correlation = false) {
    NodeId n = a_.add(parent, "query");
    a_.set(n, "form", text(unparse_query(q)));
    if (correlation) a_.set(n, "role", text("correlation"));
    if (q.outer) a_.set(n, "outer", Value::of_bool(true));
    for (const Query& c : q.correlations) query(n, c, true);
    for (const Branch& b : q.branches) branch(n, b);
    if (!q.pipeline.empty()) {
      NodeId p = a_.add(n, "pipeline");
      for (const Stage& s : q.pipeline) stage(p, s);
    }
    return n;
  }

  NodeId expr(NodeId parent, const Expr& e) {
    // The node is named by the expression's kind word, and its form is the whole expression
    // unparsed; the visit below adds kind-specific properties and children.
    NodeId n = a_.add(parent, std::string(kind_word(e)));
    a_.set(n, "form", text(unparse_expr(e)));
    std::visit(Overloaded{
                   [&](const PathExpr& x) { branch(n, branch_of(x)); },
                   [&](const LiteralExpr& x) {
                     // A literal exposes both its value and the name of that value's kind as
                     // `type`.
                     a_.set(n, "value", x.value);
                     a_.set(n, "type", text(kind_name(x.value.kind())));
                   },
                   [&](const ArithExpr& x) {
                     // Arithmetic is flattened in the syntax tree; chain rebuilds the nested
                     // two-operand form. An operand that is itself arithmetic is parenthesized in
                     // the link forms.
                     chain(
                         n, std::string(kind_word(e)), x.operands,
                         [&](size_t link) { return op_text(x.ops[link - 1]); },
                         [&](const Expr& operand) {
                           return std::holds_alternative<ArithExpr>(operand.node);
                         },
                         [&](const Expr& operand) { return unparse_expr(operand); },
                         [&](NodeId under, const Expr& operand) { expr(under, operand); });
                   },
                   [&](const NegExpr& x) { expr(n, *x.operand); },
                   [&](const ParensExpr& x) { cond(n, *x.cond); },
                   [&](const RecallExpr& x) { recall(n, x.recall); },
                   [&](const TopicExpr&) {},
                   [&](const OrdinalExpr&) {},
                   [&](const ParamExpr& x) { a_.set(n, "name", text(x.name)); },
                   [&](const CaptureExpr& x) { a_.set(n, "group", integer(x.group)); },
                   [&](const OuterExpr& x) { expr(n, *x.inner); },
                   [&](const EdgeExpr& x) { projection(n, x.projection); },
                   [&](const CapsaeExpr& x) { projection(n, x.projection); },
                   [&](const PipedExpr& x) {
                     expr(n, *x.expr);
                     for (const Stage& s : x.stages) stage(n, s);
                   },
                   [&](const NowExpr&) {},
                   [&](const CondExpr& x) {
                     cond(n, *x.cond);
                     expr(n, *x.then);
                     expr(n, *x.otherwise);
                   },
                   [&](const EdgesExpr& x) { projection(n, x.projection); },
                   [&](const InterpExpr& x) {
                     // A literal part is exposed as the text literal it stands for.
                     for (const InterpPart& part : x.parts) {
                       // An interpolated part becomes its expression's node; a literal part
                       // becomes a text-literal node, so every part reads the same way.
                       if (part.expr.has_value()) {
                         expr(n, *part.expr);
                       } else {
                         Expr literal{LiteralExpr{Value::of_text(part.text)}};
                         expr(n, literal);
                       }
                     }
                   },
                   [&](const MatchExpr& x) {
                     expr(n, *x.subject);
                     for (const MatchArm& arm : x.arms) {
                       // Each arm becomes a `when` node holding either a regex property or a key
                       // expression, followed by the result expression. The otherwise expression
                       // comes after all arms.
                       NodeId w = a_.add(n, "when");
                       if (arm.regex) {
                         a_.set(w, "regex", text(*arm.regex));
                       } else {
                         expr(w, *arm.key);
                       }
                       expr(w, *arm.result);
                     }
                     expr(n, *x.otherwise);
                   },
                   [&](const ContextExpr& x) {
                     // The index property is present only when the context names one; its path
                     // steps and projection follow as children.
                     if (x.index) a_.set(n, "index", integer(*x.index));
                     elements(n, x.steps);
                     projection(n, x.projection);
                   },
                   [&](const RangeExpr& x) {
                     if (x.from) a_.set(n, "from", Value::of_int(*x.from));
                     if (x.to) a_.set(n, "to", Value::of_int(*x.to));
                   },
               },
               e.node);
    return n;
  }

 private:
  // Each head kind sets at most one property; a plain head sets none.
  void branch(NodeId parent, const Branch& b) {
    NodeId n = a_.add(parent, "branch");
    a_.set(n, "form", text(unparse_branch(b)));
    switch (b.head.kind) {
      case HeadKind::Plain:
        break;
      case HeadKind::Anchored:
        a_.set(n, "anchored", Value::of_bool(true));
        break;
      case HeadKind::Mark:
        a_.set(n, "mark", text(b.head.name));
        break;
      case HeadKind::MarkIndex:
        a_.set(n, "mark-index", integer(b.head.index));
        break;
      case HeadKind::MarkTop:
        a_.set(n, "mark-top", Value::of_bool(true));
        break;
      case HeadKind::MarksAll:
        a_.set(n, "marks-all", Value::of_bool(true));
        break;
      case HeadKind::MarksName:
        a_.set(n, "marks-name", text(b.head.name));
        break;
    }
    elements(n, b.steps);
    projection(n, b.projection);
  }

  void elements(NodeId parent, const std::vector<PathElem>& elems) {
    for (const PathElem& elem : elems) element(parent, elem);
  }

  void element(NodeId parent, const PathElem& elem) {
    NodeId n = a_.add(parent, std::string(kind_word(elem)));
    // An element's form is the unparse of a branch made of that element alone, with a default head
    // and no projection.
    a_.set(n, "form", text(unparse_branch(Branch{Head{}, {elem}, std::nullopt})));
    std::visit(Overloaded{
                   [&](const Step& s) { step(n, s); },
                   [&](const Group& g) {
                     // Each alternative gets an `alt` node with its own form and elements. min is
                     // always set, while max and reach appear only when bounded or present.
                     for (const auto& alternative : g.alternatives) {
                       NodeId alt = a_.add(n, "alt");
                       a_.set(alt, "form",
                              text(unparse_branch(Branch{Head{}, alternative, std::nullopt})));
                       elements(alt, alternative);
                     }
                     a_.set(n, "min", integer(g.min));
                     if (g.max) a_.set(n, "max", integer(*g.max));
                     if (g.reach != Reach::None) a_.set(n, "reach", text(reach_mark(g.reach)));
                     predicates(n, g.predicates);
                   },
                   [&](const Push& p) {
                     if (p.name) a_.set(n, "name", text(*p.name));
                     // A push holds a subcontext query, an expression, or neither, and exposes
                     // whichever it has.
                     if (p.is_subcontext()) {
                       query(n, *p.query);
                     } else if (p.expr.has_value()) {
                       expr(n, *p.expr);
                     }
                   },
                   [&](const Mark& m) {
                     if (m.name) a_.set(n, "name", text(*m.name));
                   },
               },
               elem.node);
  }

  void step(NodeId n, const Step& s) {
    // The axis property joins the axis spelling and its reach mark, so a Question reach appends
    // `?`.
    a_.set(n, "axis", text(std::string(axis_spelling(s.axis)) + std::string(reach_mark(s.mark))));
    // Resolve and ReverseResolve steps expose their property and hint and no matcher; this reads
    // s.resolution for those axes. All other steps expose the matcher instead.
    const bool resolution = s.axis == Axis::Resolve || s.axis == Axis::ReverseResolve;
    if (resolution) {
      a_.set(n, "property", text(s.resolution->property));
      if (s.resolution->hint) a_.set(n, "hint", text(*s.resolution->hint));
    } else {
      a_.set(n, "matcher-kind", text(matcher_kind_word(s.matcher.kind)));
      a_.set(n, "matcher", text(matcher_text(s.matcher)));
    }
    if (s.leaf) a_.set(n, "leaf", Value::of_bool(true));
    for (const TraitClause& clause : s.traits) {
      List alts;
      // Each trait clause becomes one `trait` node whose `alts` list holds its alternatives,
      // negated ones prefixed with `!`.
      for (const TraitAlt& alt : clause) alts.push_back(text((alt.negated ? "!" : "") + alt.name));
      a_.set(a_.add(n, "trait"), "alts", Value::of_list(std::move(alts)));
    }
    predicates(n, s.predicates);
  }

  void predicates(NodeId parent, const std::vector<Predicate>& ps) {
    for (const Predicate& p : ps) predicate(parent, p);
  }

  void predicate(NodeId parent, const Predicate& p) {
    NodeId n = a_.add(parent, "predicate");
    a_.set(n, "form", text(unparse_predicate(p)));
    std::visit(Overloaded{
                   [&](const IndexPredicate& i) {
                     a_.set(n, "kind", text("index"));
                     a_.set(n, "value", Value::of_int(i.value));
                   },
                   [&](const RangePredicate& r) {
                     a_.set(n, "kind", text("range"));
                     if (r.from) a_.set(n, "from", Value::of_int(*r.from));
                     if (r.to) a_.set(n, "to", Value::of_int(*r.to));
                   },
                   [&](const CondPredicate& c) {
                     a_.set(n, "kind", text("expr"));
                     cond(n, *c.cond);
                   },
               },
               p.node);
  }

  void projection(NodeId parent, const std::optional<Projection>& p) {
    // An absent projection adds no node at all.
    if (!p) return;
    NodeId n = a_.add(parent, "projection");
    a_.set(n, "kind", text(projection_kind_word(p->kind)));
    if (p->key) a_.set(n, "key", text(*p->key));
  }

  // A truthiness condition is exposed as its expression.
  void cond(NodeId parent, const Cond& c) {
    // No node of its own: the expression goes straight under the parent, and a truth condition
    // without an expression adds nothing.
    if (const auto* t = std::get_if<TruthCond>(&c.node)) {
      if (t->expr.has_value()) expr(parent, *t->expr);
      return;
    }
    NodeId n = a_.add(parent, std::string(kind_word(c)));
    a_.set(n, "form", text(unparse_cond(c)));
    const std::vector<Cond>* operands = nullptr;
    if (const auto* or_c = std::get_if<OrCond>(&c.node)) operands = &or_c->operands;
    if (const auto* and_c = std::get_if<AndCond>(&c.node)) operands = &and_c->operands;
    if (operands) {
      // The operator is the same for every link in a condition chain, so op_of ignores the link
      // number.
      const std::string_view op = std::holds_alternative<OrCond>(c.node) ? "||" : "&&";
      chain(
          n, std::string(kind_word(c)), *operands, [&](size_t) { return op; },
          [](const Cond& operand) {
            // A nested `||` or `&&` operand is parenthesized inside the link forms.
            return std::holds_alternative<OrCond>(operand.node) ||
                   std::holds_alternative<AndCond>(operand.node);
          },
          [](const Cond& operand) { return unparse_cond(operand); },
          [&](NodeId under, const Cond& operand) { cond(under, operand); });
    } else if (const auto* not_c = std::get_if<NotCond>(&c.node)) {
      cond(n, *not_c->operand);
    } else if (const auto* cmp = std::get_if<CompareCond>(&c.node)) {
      a_.set(n, "op", text(op_text(cmp->op)));
      expr(n, *cmp->left);
      expr(n, *cmp->right);
    }
  }

  // Exposes the chain `operands` under its node `n` (made by the caller, with its form) as
  // the nested two-operand form: link k holds the chain up to operand k, its first child is
  // link k - 1 and its second operand k; link 1 holds operands 0 and 1. Arithmetic links
  // carry their operator as `op` (given by `op_of(k)`). Nodes are made in the order the nested
  // form would make them walking it depth first.
  template <class Node, class OpOf, class Wraps, class Print, class Expose>
  void chain(NodeId n, const std::string& kind, const std::vector<Node>& operands, OpOf op_of,
             Wraps wraps, Print print, Expose expose_operand) {
    // Example with operands a, b, c, d under `+`. forms[1] is "a + b" and forms[2] is "(a + b) +
    // c", while n already has the caller's form of the whole chain. The links are n, then link 2
    // under n, then link 1 under link 2. a and b go under link 1, c under link 2 and d under n.
    const size_t m = operands.size();
    const bool arithmetic = kind == "arith";
    // With fewer than two operands there are no links, so the operands sit directly under n.
    if (m < 2) {
      for (const Node& operand : operands) expose_operand(n, operand);
      return;
    }
    // forms[k] is the written form of link k, for the links inside the outermost one.
    std::vector<std::string> forms(m - 1);
    auto operand_text = [&](size_t i) {
      return wraps(operands[i]) ? "(" + print(operands[i]) + ")" : print(operands[i]);
    };
    std::string prefix = operand_text(0);
    for (size_t k = 1; k + 1 < m; ++k) {
      // The first link is the leftmost pair and is left bare; every longer prefix is parenthesized
      // before the next operator is appended.
      std::string next = k == 1 ? prefix : "(" + prefix + ")";
      next += " ";
      next += op_of(k);
      next += " ";
      next += operand_text(k);
      // The budget is shared with every other chain on this arbor. On overflow it returns before
      // creating any link nodes, and the refusal flag makes run_macro_body fail.
      chain_form_bytes_ += next.size();
      if (chain_form_bytes_ > kMaxChainFormBytes) {
        a_.refuse_exposure();
        return;
      }
      forms[k] = next;
      prefix = std::move(next);
    }
    std::vector<NodeId> links(m);
    links[m - 1] = n;
    // The outermost link's operator is the last one, op_of(m - 1); condition chains carry no `op`.
    if (arithmetic) a_.set(n, "op", text(op_of(m - 1)));
    // Counts down so each link is created under the next one; with m = 2 the loop is skipped and n
    // alone is link 1. The loop stops after k = 1.
    for (size_t k = m - 2; k >= 1; --k) {
      links[k] = a_.add(links[k + 1], kind);
      a_.set(links[k], "form", text(forms[k]));
      if (arithmetic) a_.set(links[k], "op", text(op_of(k)));
    }
    // Link 1 holds the first two operands, so operand 0 goes under it before the loop adds operand
    // 1 beside it.
    expose_operand(links[1], operands[0]);
    for (size_t k = 1; k < m; ++k) expose_operand(links[k], operands[k]);
  }

  void recall(NodeId n, const Recall& r) {
    a_.set(n, "ref", text(recall_word(r.kind)));
    // The index and name properties are set only for the recall kinds that use them.
    if (r.kind == RecallKind::Index) a_.set(n, "index", integer(r.index));
    if (r.kind == RecallKind::Name) a_.set(n, "name", text(r.name));
  }

  void stage(NodeId parent, const Stage& s) {
    // Named by the stage's kind word, with the whole stage unparsed as `form`.
    NodeId n = a_.add(parent, std::string(kind_word(s)));
    a_.set(n, "form", text(unparse_stage(s)));
    // Sets `name` only when the stage carries an optional name.
    auto name = [&](const std::optional<std::string>& nm) {
      if (nm) a_.set(n, "name", text(*nm));
    };
    std::visit(Overloaded{
                   [&](const FuncStage& x) {
                     a_.set(n, "name", text(x.name));
                     for (const Expr& arg : x.args) expr(n, arg);
                   },
                   [&](const PushStage& x) { name(x.name); },
                   [&](const SubcontextStage& x) {
                     name(x.name);
                     if (x.query.has_value()) query(n, *x.query);
                   },
                   [&](const ExprStage& x) { expr(n, *x.expr); },
                   [&](const ExprPushStage& x) {
                     name(x.name);
                     expr(n, *x.expr);
                   },
                   [&](const AggStage& x) {
                     a_.set(n, "name", text(x.name));
                     for (const Expr& arg : x.args) expr(n, arg);
                   },
                   [&](const SelectStage& x) { predicate(n, x.predicate); },
                   [&](const FilterStage& x) { cond(n, *x.cond); },
                   [&](const RecallStage& x) { recall(n, x.recall); },
                   [&](const SpreadStage& x) {
                     if (x.outer) a_.set(n, "outer", Value::of_bool(true));
                   },
                   [&](const NavStage& x) { branch(n, branch_of(x)); },
                   [&](const MapStage& x) { stage(n, *x.inner); },
               },
               s.node);
  }

  // The arbor being built and a reference to its byte counter, which Exposer updates but does not
  // own.
  ExpansionArbor& a_;
  size_t& chain_form_bytes_;
};

}  // namespace

// Each call uses a fresh Exposer, but the chain-form budget carries over through the arbor's
// chain_form_bytes_.
NodeId ExpansionArbor::expose(NodeId parent, const Expr& expr) {
  return Exposer(*this, chain_form_bytes_).expr(parent, expr);
}

NodeId ExpansionArbor::expose(NodeId parent, const Query& query) {
  return Exposer(*this, chain_form_bytes_).query(parent, query);
}

}  // namespace brask
