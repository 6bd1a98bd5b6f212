#pragma once
// The syntax tree of a query. The parser builds it, the evaluator walks it, the unparser
// prints it back, and macro expansion exposes it as data. Every node is a plain value: copying
// a node copies it deeply (no sharing, no parent links), and `==` compares whole subtrees
// (literal values by `identical`). The tree is not changed after parsing.
//
// Depth: the parser refuses input nested more than a fixed number of levels, so every walk
// over a parsed tree (copy, comparison, destruction, printing) recurses only that deep. Chains
// of `||`, `&&` and arithmetic are held flat, so their length sets no depth.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "brask/src/value/value.h"

namespace brask {

// An owning pointer that copies its pointee: lets recursive node types stay plain values.
template <class T>
class Box {
 public:
  Box() = default;
  Box(T value) : ptr_(std::make_unique<T>(std::move(value))) {}  // NOLINT: implicit by design
  Box(const Box& other) : ptr_(other.ptr_ ? std::make_unique<T>(*other.ptr_) : nullptr) {}
  Box(Box&&) noexcept = default;
  Box& operator=(const Box& other) {
    if (this != &other) ptr_ = other.ptr_ ? std::make_unique<T>(*other.ptr_) : nullptr;
    return *this;
  }
  Box& operator=(Box&&) noexcept = default;
  ~Box() = default;

  [[nodiscard]] bool has_value() const { return ptr_ != nullptr; }
  T& operator*() const { return *ptr_; }
  T* operator->() const { return ptr_.get(); }
  [[nodiscard]] T* get() const { return ptr_.get(); }

  friend bool operator==(const Box& a, const Box& b) {
    if (!a.ptr_ || !b.ptr_) return a.ptr_ == b.ptr_;
    return *a.ptr_ == *b.ptr_;
  }

 private:
  std::unique_ptr<T> ptr_;
};

struct Query;
struct Expr;
struct Cond;
struct Stage;
struct PathElem;

// ---- paths ----------------------------------------------------------------------------------

enum class Axis : uint8_t {
  Child,              // /
  Descendants,        // //  (mark ? or !)
  Parent,             // \    (one backslash)
  Ancestors,          // two backslashes (mark ? or !)
  NextSibling,        // >
  PreviousSibling,    // <
  FollowingSiblings,  // >>  (mark ? or !)
  PrecedingSiblings,  // <<  (mark ? or !)
  Out,                // ->
  In,                 // <-
  Either,             // --
  Resolve,            // -->
  ReverseResolve,     // <--
};

// The optional mark behind an axis spelling, and a group's reach.
enum class Reach : uint8_t { None, Question, Bang };

enum class MatcherKind : uint8_t { Name, Glob, Regex, Any, Dot };

struct Matcher {
  MatcherKind kind = MatcherKind::Any;
  std::string text;  // the name, glob or pattern; empty for any and dot
  friend bool operator==(const Matcher&, const Matcher&) = default;
};

// One alternative of a trait clause: a trait name, possibly negated.
struct TraitAlt {
  bool negated = false;
  std::string name;
  friend bool operator==(const TraitAlt&, const TraitAlt&) = default;
};
// A clause is satisfied when one of its alternatives is; a filter when all clauses are.
using TraitClause = std::vector<TraitAlt>;

enum class ProjectionKind : uint8_t { Key, Core, Adapter };

struct Projection {
  ProjectionKind kind = ProjectionKind::Key;
  std::optional<std::string> key;  // only a Key projection may lack one
  friend bool operator==(const Projection&, const Projection&) = default;
};

struct IndexPredicate {
  int64_t value = 0;
  friend bool operator==(const IndexPredicate&, const IndexPredicate&) = default;
};
struct RangePredicate {
  std::optional<int64_t> from;
  std::optional<int64_t> to;
  friend bool operator==(const RangePredicate&, const RangePredicate&) = default;
};
struct CondPredicate {
  Box<Cond> cond;
  friend bool operator==(const CondPredicate&, const CondPredicate&) = default;
};
struct Predicate {
  std::variant<IndexPredicate, RangePredicate, CondPredicate> node;
  [[nodiscard]] bool positional() const { return !std::holds_alternative<CondPredicate>(node); }
  friend bool operator==(const Predicate&, const Predicate&) = default;
};

// What a resolution step (-->, <--) adds to a step.
struct Resolution {
  std::string property;             // the key whose values name targets
  std::optional<std::string> hint;  // the name right after the arrow
  friend bool operator==(const Resolution&, const Resolution&) = default;
};

// A path of steps is held as one step per two or three bytes of query text, so the fields of
// the rare resolution axes are behind a pointer.
struct Step {
  Axis axis = Axis::Child;
  Reach mark = Reach::None;  // only for //, two backslashes, >> and <<
  bool leaf = false;
  Matcher matcher;
  Box<Resolution> resolution;       // set on the resolution axes, and only there
  std::vector<TraitClause> traits;  // conjunctive form
  std::vector<Predicate> predicates;
  friend bool operator==(const Step&, const Step&) = default;
};

struct Group {
  std::vector<std::vector<PathElem>> alternatives;
  uint64_t min = 1;
  std::optional<uint64_t> max = 1;
  Reach reach = Reach::None;
  std::vector<Predicate> predicates;  // condition predicates only
  friend bool operator==(const Group&, const Group&) = default;
};

// A push inside a group alternative: files a value (expr-push) or a subquery's value
// (subcontext) as a register.
struct Push {
  std::optional<std::string> name;
  Box<Expr> expr;    // set for an expr-push
  Box<Query> query;  // set for a subcontext
  [[nodiscard]] bool is_subcontext() const { return query.has_value(); }
  friend bool operator==(const Push&, const Push&) = default;
};

struct Mark {
  std::optional<std::string> name;
  friend bool operator==(const Mark&, const Mark&) = default;
};

struct PathElem {
  std::variant<Step, Group, Push, Mark> node;
  friend bool operator==(const PathElem&, const PathElem&) = default;
};

enum class HeadKind : uint8_t {
  Plain,      // the current capsa
  Anchored,   // ^
  Mark,       // (name)
  MarkIndex,  // (N)
  MarkTop,    // (.)
  MarksAll,   // (@)
  MarksName,  // (@name)
};

struct Head {
  HeadKind kind = HeadKind::Plain;
  std::string name;    // Mark, MarksName
  uint64_t index = 0;  // MarkIndex
  friend bool operator==(const Head&, const Head&) = default;
};

struct Branch {
  Head head;
  std::vector<PathElem> steps;
  std::optional<Projection> projection;
  friend bool operator==(const Branch&, const Branch&) = default;
};

// ---- conditions -----------------------------------------------------------------------------

// `a || b || c` and `a && b && c`: a left-associative chain held as its operands in order (at
// least two), so that its length sets no recursion depth anywhere. The chain stands for the
// nested two-operand form ((a || b) || c): its first operand is never a chain of the same kind
// (the parser folds `(a || b) || c` into one chain), so trees compare as the nested form does.
// Use or_chain and and_chain to build one.
struct OrCond {
  std::vector<Cond> operands;
  friend bool operator==(const OrCond&, const OrCond&) = default;
};
struct AndCond {
  std::vector<Cond> operands;
  friend bool operator==(const AndCond&, const AndCond&) = default;
};
struct NotCond {
  Box<Cond> operand;
  friend bool operator==(const NotCond&, const NotCond&) = default;
};
struct CompareCond {
  Box<Expr> left;
  CmpOp op = CmpOp::Eq;
  Box<Expr> right;
  friend bool operator==(const CompareCond&, const CompareCond&) = default;
};
// True when the expression's value is truthy.
struct TruthCond {
  Box<Expr> expr;
  friend bool operator==(const TruthCond&, const TruthCond&) = default;
};

struct Cond {
  std::variant<OrCond, AndCond, NotCond, CompareCond, TruthCond> node;
  friend bool operator==(const Cond&, const Cond&) = default;
};

// `left || right` and `left && right`, extending `left` when it is a chain of the same kind.
[[nodiscard]] Cond or_chain(Cond left, Cond right);
[[nodiscard]] Cond and_chain(Cond left, Cond right);

// ---- expressions ----------------------------------------------------------------------------

struct PathExpr {
  Branch branch;
  friend bool operator==(const PathExpr&, const PathExpr&) = default;
};
struct LiteralExpr {
  Value value;
  friend bool operator==(const LiteralExpr& a, const LiteralExpr& b) {
    return identical(a.value, b.value);
  }
};
// `a + b * c - d`: a left-associative chain of arithmetic held as its operands in order (at
// least two) and the operator before each operand after the first: ops[i] combines the value so
// far with operands[i + 1]. The chain stands for the nested two-operand form (((a + b) * c) - d
// for a + b, then * c, then - d); its first operand is never itself arithmetic, so trees compare
// as the nested form does. Use arith_chain to build one.
struct ArithExpr {
  std::vector<Expr> operands;
  std::vector<ArithOp> ops;
  friend bool operator==(const ArithExpr&, const ArithExpr&) = default;
};
struct NegExpr {
  Box<Expr> operand;
  friend bool operator==(const NegExpr&, const NegExpr&) = default;
};
struct ParensExpr {
  Box<Cond> cond;
  friend bool operator==(const ParensExpr&, const ParensExpr&) = default;
};

// Register references: $.  $.N  $.name  @.  %.  %%.
// Scoped enumerators shadow nothing: see the note on Kind in brask/src/value/value.h.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
enum class RecallKind : uint8_t { Latest, Index, Name, All, Record, RecordAll };
#pragma GCC diagnostic pop
struct Recall {
  RecallKind kind = RecallKind::Latest;
  uint64_t index = 0;  // Index
  std::string name;    // Name
  friend bool operator==(const Recall&, const Recall&) = default;
};
struct RecallExpr {
  Recall recall;
  friend bool operator==(const RecallExpr&, const RecallExpr&) = default;
};

struct TopicExpr {
  friend bool operator==(const TopicExpr&, const TopicExpr&) = default;
};
struct OrdinalExpr {
  friend bool operator==(const OrdinalExpr&, const OrdinalExpr&) = default;
};
struct ParamExpr {
  std::string name;
  friend bool operator==(const ParamExpr&, const ParamExpr&) = default;
};
struct CaptureExpr {
  uint64_t group = 1;
  friend bool operator==(const CaptureExpr&, const CaptureExpr&) = default;
};
// A capsa-scope operand evaluated one level out.
struct OuterExpr {
  Box<Expr> inner;
  friend bool operator==(const OuterExpr&, const OuterExpr&) = default;
};
struct EdgeExpr {
  std::optional<Projection> projection;
  friend bool operator==(const EdgeExpr&, const EdgeExpr&) = default;
};
struct CapsaeExpr {
  std::optional<Projection> projection;
  friend bool operator==(const CapsaeExpr&, const CapsaeExpr&) = default;
};
struct PipedExpr {
  Box<Expr> expr;
  std::vector<Stage> stages;
  friend bool operator==(const PipedExpr&, const PipedExpr&) = default;
};
struct NowExpr {
  friend bool operator==(const NowExpr&, const NowExpr&) = default;
};
struct CondExpr {
  Box<Cond> cond;
  Box<Expr> then;
  Box<Expr> otherwise;
  friend bool operator==(const CondExpr&, const CondExpr&) = default;
};
struct EdgesExpr {
  std::optional<Projection> projection;
  friend bool operator==(const EdgesExpr&, const EdgesExpr&) = default;
};
// A part of an interpolated text: literal text, or an expression when `expr` is set.
struct InterpPart {
  std::string text;
  Box<Expr> expr;
  friend bool operator==(const InterpPart&, const InterpPart&) = default;
};
struct InterpExpr {
  std::vector<InterpPart> parts;
  friend bool operator==(const InterpExpr&, const InterpExpr&) = default;
};
// One arm of a value match: a key expression, or a regular expression when `regex` is set.
struct MatchArm {
  Box<Expr> key;
  std::optional<std::string> regex;
  Box<Expr> result;
  friend bool operator==(const MatchArm&, const MatchArm&) = default;
};
struct MatchExpr {
  Box<Expr> subject;
  std::vector<MatchArm> arms;
  Box<Expr> otherwise;
  friend bool operator==(const MatchExpr&, const MatchExpr&) = default;
};
// $*N or $* followed by steps and a projection: the context of a joined expression.
struct ContextExpr {
  std::optional<uint64_t> index;
  std::vector<PathElem> steps;
  std::optional<Projection> projection;
  friend bool operator==(const ContextExpr&, const ContextExpr&) = default;
};
// An offset range written as a function argument (window(-2..0)); either end may be open.
// It stands only in argument lists.
struct RangeExpr {
  std::optional<int64_t> from;
  std::optional<int64_t> to;
  friend bool operator==(const RangeExpr&, const RangeExpr&) = default;
};

struct Expr {
  std::variant<PathExpr, LiteralExpr, ArithExpr, NegExpr, ParensExpr, RecallExpr, TopicExpr,
               OrdinalExpr, ParamExpr, CaptureExpr, OuterExpr, EdgeExpr, CapsaeExpr, PipedExpr,
               NowExpr, CondExpr, EdgesExpr, InterpExpr, MatchExpr, ContextExpr, RangeExpr>
      node;
  friend bool operator==(const Expr&, const Expr&) = default;
};

// `left op right`, extending `left` when it is a chain already (see ArithExpr).
[[nodiscard]] Expr arith_chain(Expr left, ArithOp op, Expr right);

// ---- stages ---------------------------------------------------------------------------------

// How the printer writes a function stage: as a call `| name(args)`, as a substitution
// `| s/pattern/replacement/flags`, or as a backquoted command. The parser records it, so the
// printer needs no knowledge of function names.
enum class StageSpelling : std::uint8_t { Call, Substitution, Shell };

// `| name(args)`; also the substitution stage (name "s") and the shell stage (name "sh").
struct FuncStage {
  std::string name;
  std::vector<Expr> args;
  StageSpelling spelling = StageSpelling::Call;
  friend bool operator==(const FuncStage&, const FuncStage&) = default;
};
struct PushStage {
  std::optional<std::string> name;
  friend bool operator==(const PushStage&, const PushStage&) = default;
};
struct SubcontextStage {
  std::optional<std::string> name;
  Box<Query> query;
  friend bool operator==(const SubcontextStage&, const SubcontextStage&) = default;
};
struct ExprStage {
  Box<Expr> expr;
  friend bool operator==(const ExprStage&, const ExprStage&) = default;
};
struct ExprPushStage {
  std::optional<std::string> name;
  Box<Expr> expr;
  friend bool operator==(const ExprPushStage&, const ExprPushStage&) = default;
};
// `@| name(args)`: an aggregate over the whole context.
struct AggStage {
  std::string name;
  std::vector<Expr> args;
  friend bool operator==(const AggStage&, const AggStage&) = default;
};
// `@| [n]` or `@| [a..b]`.
struct SelectStage {
  Predicate predicate;
  friend bool operator==(const SelectStage&, const SelectStage&) = default;
};
struct FilterStage {
  Box<Cond> cond;
  friend bool operator==(const FilterStage&, const FilterStage&) = default;
};
struct RecallStage {
  Recall recall;
  friend bool operator==(const RecallStage&, const RecallStage&) = default;
};
struct SpreadStage {
  bool outer = false;
  friend bool operator==(const SpreadStage&, const SpreadStage&) = default;
};
// A navigation stage holds its branch behind a pointer: stages are held by value in pipelines,
// and a branch is twice the size of any other kind of stage. The parser always sets it; read it
// with branch_of.
struct NavStage {
  Box<Branch> branch;
  friend bool operator==(const NavStage&, const NavStage&) = default;
};
// `$| stage`: the inner stage applied to each element of a list topic.
struct MapStage {
  Box<Stage> inner;
  friend bool operator==(const MapStage&, const MapStage&) = default;
};

struct Stage {
  std::variant<FuncStage, PushStage, SubcontextStage, ExprStage, ExprPushStage, AggStage,
               SelectStage, FilterStage, RecallStage, SpreadStage, NavStage, MapStage>
      node;
  friend bool operator==(const Stage&, const Stage&) = default;
};

// ---- the query ------------------------------------------------------------------------------

// One complete expression: a union of branches, the joined expressions written after `<=>`,
// and the pipeline applied after the branches. An expression head (`= expr | ...`) is held as
// one plain branch without steps followed by an `expr` stage at the front of the pipeline.
struct Query {
  std::vector<Query> correlations;
  std::vector<Branch> branches;
  std::vector<Stage> pipeline;
  bool outer = false;
  friend bool operator==(const Query&, const Query&) = default;
};

// The branch of a path operand or a navigation stage; an empty one for a hand-built navigation
// stage that lacks it.
[[nodiscard]] const Branch& branch_of(const PathExpr& path);
[[nodiscard]] const Branch& branch_of(const NavStage& nav);

// ---- kind words -----------------------------------------------------------------------------

// The language's names for node kinds: "query", "branch", "step", "group", "expr-push",
// "subcontext", "mark", "projection", "predicate", the condition kinds "or", "and", "not",
// "compare" (a truthiness condition is named after its expression), the expression kinds
// "path", "literal", "arith", "neg", "parens", "recall", "topic", "ordinal", "param",
// "capture", "outer", "edge", "capsae", "piped", "now", "cond", "edges", "interp", "match",
// "context" (and "range" for a range argument), and the stage kinds "func", "push",
// "subcontext", "expr", "expr-push", "agg", "select", "filter", "recall", "spread", "nav",
// "map".
[[nodiscard]] std::string_view kind_word(const PathElem& elem);
[[nodiscard]] std::string_view kind_word(const Cond& cond);
[[nodiscard]] std::string_view kind_word(const Expr& expr);
[[nodiscard]] std::string_view kind_word(const Stage& stage);

// The axes a quantifier may follow: one hop each.
[[nodiscard]] bool is_single_hop(Axis axis);

// Spellings used by the printer and the exposed form.
[[nodiscard]] std::string_view axis_spelling(Axis axis);             // "/", "//", ..., "-->", "<--"
[[nodiscard]] std::string_view matcher_kind_word(MatcherKind kind);  // "name", "glob", ...
[[nodiscard]] std::string_view projection_kind_word(ProjectionKind kind);  // "key", ...

}  // namespace brask
