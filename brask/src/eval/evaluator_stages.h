/*
 * Defines the evaluator's pipeline stages outside the class. run_stage dispatches a Stage to the
 * stage overload for its kind, and each overload takes the whole context by value and returns the
 * next one. Most stages that work capsa by capsa go through per_capsa, which builds a Scope with a
 * 1-based ordinal, the whole input context and the outer scope, and appends to a fresh vector, so
 * a stage may drop a capsa or emit several. Push, recall, spread and map rewrite capsae in place
 * and return the input. Function and aggregate stages look up their catalog row once per stage and
 * choose their path from it.
 */
#pragma once
// Evaluator members, pipeline stages: one function per stage kind, over a whole context. Included
// only through evaluator_impl.h.

#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "brask/src/eval/evaluator.h"
#include "brask/src/function/catalog.h"
#include "brask/src/function/stdlib.h"

namespace brask {

// A capsa's value for aggregates and keyed stages: its topic, else its node's name as text, else
// null.
template <class DS>
inline Value Evaluator<DS>::capsa_value(const Capsa& c) {
  if (c.topic) return *c.topic;
  auto n = ds_.name(c.node);
  return n ? Value::of_text(std::string(*n)) : Value();
}

template <class DS>
inline std::vector<Capsa> Evaluator<DS>::run_stage(const Stage& st, std::vector<Capsa> in,
                                                   const Scope* outer, bool in_expression) {
  // Stages recurse through maps and subqueries, so the stack is checked before dispatching on the
  // stage kind.
  need_stack();
  return std::visit(
      [&](const auto& node) { return stage(node, std::move(in), outer, in_expression); }, st.node);
}

// Runs `f(capsa, scope, out)` for every capsa, in order.
template <class DS>
template <class F>
inline std::vector<Capsa> Evaluator<DS>::per_capsa(std::vector<Capsa>& in, const Scope* outer,
                                                   F&& f) {
  std::vector<Capsa> out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    // Ordinals count from 1, and the context is the whole input, which f only reads while the loop
    // runs.
    Scope s = exec_detail::scope_of(in[i], static_cast<int64_t>(i + 1), &in, outer);
    f(in[i], s, out);
  }
  return out;
}

template <class DS>
inline std::vector<Capsa> Evaluator<DS>::stage(const PushStage& p, std::vector<Capsa> in,
                                               const Scope*, bool) {
  for (Capsa& c : in) {
    // A topic is filed as a register and the capsa goes back to standing for its node; without a
    // topic, the node itself is marked.
    if (c.topic) {
      c.registers.push_back(Register{p.name, std::move(*c.topic)});
      c.topic.reset();
    } else {
      c.marks.push_back(MarkEntry{p.name, c.node});
    }
  }
  return in;
}

template <class DS>
inline std::vector<Capsa> Evaluator<DS>::stage(const ExprPushStage& p, std::vector<Capsa> in,
                                               const Scope* outer, bool) {
  return per_capsa(in, outer, [&](Capsa& c, const Scope& s, std::vector<Capsa>& out) {
    Value v = first_value(*p.expr, s);
    Capsa n = c;
    n.registers.push_back(Register{p.name, std::move(v)});
    out.push_back(std::move(n));
  });
}

template <class DS>
inline std::vector<Capsa> Evaluator<DS>::stage(const SubcontextStage& p, std::vector<Capsa> in,
                                               const Scope* outer, bool) {
  return per_capsa(in, outer, [&](Capsa& c, const Scope& s, std::vector<Capsa>& out) {
    // The subquery runs from the capsa's node with the capsa's scope one level out; a node-shaped
    // subquery files its node count.
    Value v = subquery_value(*p.query, c.node, &s);
    Capsa n = c;
    n.registers.push_back(Register{p.name, std::move(v)});
    out.push_back(std::move(n));
  });
}

template <class DS>
inline std::vector<Capsa> Evaluator<DS>::stage(const ExprStage& p, std::vector<Capsa> in,
                                               const Scope* outer, bool) {
  return per_capsa(in, outer, [&](Capsa& c, const Scope& s, std::vector<Capsa>& out) {
    Value v = first_value(*p.expr, s);
    Capsa n = c;
    n.topic = std::move(v);
    out.push_back(std::move(n));
  });
}

template <class DS>
inline std::vector<Capsa> Evaluator<DS>::stage(const RecallStage& p, std::vector<Capsa> in,
                                               const Scope*, bool) {
  // The recalled value replaces the topic; the registers stay as they are.
  for (Capsa& c : in) c.topic = exec_detail::recall(p.recall, c.registers);
  return in;
}

template <class DS>
inline std::vector<Capsa> Evaluator<DS>::stage(const FilterStage& p, std::vector<Capsa> in,
                                               const Scope* outer, bool) {
  return per_capsa(in, outer, [&](Capsa& c, const Scope& s, std::vector<Capsa>& out) {
    if (!eval_cond(*p.cond, s)) return;
    Capsa n = c;
    // Captures change only when the condition supplies some; otherwise the captures of an earlier
    // filter stay.
    if (auto caps = captures_of(*p.cond, s)) n.captures = std::move(*caps);
    out.push_back(std::move(n));
  });
}

template <class DS>
inline std::vector<Capsa> Evaluator<DS>::stage(const SelectStage& p, std::vector<Capsa> in,
                                               const Scope*, bool in_expression) {
  in = exec_detail::spread_single_list(std::move(in), in_expression);
  // Positions refer to the context after an expression pipe's single list has been spread.
  auto [b, e] = exec_detail::select_positions(p.predicate, in.size());
  return std::vector<Capsa>(std::make_move_iterator(in.begin() + static_cast<std::ptrdiff_t>(b)),
                            std::make_move_iterator(in.begin() + static_cast<std::ptrdiff_t>(e)));
}

template <class DS>
inline std::vector<Capsa> Evaluator<DS>::stage(const SpreadStage& p, std::vector<Capsa> in,
                                               const Scope*, bool) {
  std::vector<Capsa> out;
  for (Capsa& c : in) {
    // A non-empty list gives one capsa per item, and a non-list, non-null topic passes unchanged.
    // Anything else is dropped unless the spread is outer, which keeps it with a null topic.
    if (c.topic && c.topic->is(Kind::List) && !c.topic->list().empty()) {
      for (const Value& item : c.topic->list()) {
        Capsa n = c;
        n.topic = item;
        out.push_back(std::move(n));
      }
    } else if (c.topic && !c.topic->is_null() && !c.topic->is(Kind::List)) {
      out.push_back(std::move(c));
    } else if (p.outer) {
      c.topic = Value();
      out.push_back(std::move(c));
    }
  }
  return out;
}

template <class DS>
inline std::vector<Capsa> Evaluator<DS>::stage(const NavStage& p, std::vector<Capsa> in,
                                               const Scope* outer, bool) {
  const Branch& branch = branch_of(p);
  std::vector<Capsa> out;
  for (size_t i = 0; i < in.size(); ++i) {
    const Capsa& c = in[i];
    Scope s = exec_detail::scope_of(c, static_cast<int64_t>(i + 1), &in, outer);
    // Each walk starts from the capsa's node, marks and registers. Captures and join slots carry
    // over; the topic and the members do not.
    for (PathState& st : walk_branch(branch, c.node, c.marks, c.registers, s)) {
      Capsa n;
      n.node = st.node;
      n.registers = std::move(st.bindings);
      n.marks = std::move(st.marks);
      n.arrived = std::move(st.arrived);
      n.captures = c.captures;
      n.joined = c.joined;
      if (branch.projection) n.topic = project(*branch.projection, n.node);
      out.push_back(std::move(n));
    }
  }
  // Capsae that reach the same node with the same registers are merged, and the first one is kept.
  return exec_detail::dedup_capsae(std::move(out));
}

template <class DS>
inline std::vector<Capsa> Evaluator<DS>::stage(const MapStage& p, std::vector<Capsa> in,
                                               const Scope* outer, bool in_expression) {
  for (Capsa& c : in) {
    // Capsae without a topic pass untouched. A list topic is mapped item by item into a list. A
    // non-list topic mapped to exactly one value takes that value; otherwise it becomes a list.
    if (!c.topic) continue;
    const auto topics = [](std::vector<Capsa>& ctx) {
      List out;
      for (Capsa& k : ctx) out.push_back(k.topic ? std::move(*k.topic) : Value());
      return out;
    };
    if (c.topic->is(Kind::List)) {
      List all;
      for (const Value& item : c.topic->list()) {
        Capsa one = c;
        one.topic = item;
        std::vector<Capsa> ctx;
        ctx.push_back(std::move(one));
        ctx = run_stage(*p.inner, std::move(ctx), outer, in_expression);
        for (Value& v : topics(ctx)) all.push_back(std::move(v));
      }
      c.topic = Value::of_list(std::move(all));
    } else {
      std::vector<Capsa> ctx(1, c);
      ctx = run_stage(*p.inner, std::move(ctx), outer, in_expression);
      List got = topics(ctx);
      c.topic = got.size() == 1 ? std::move(got[0]) : Value::of_list(std::move(got));
    }
  }
  return in;
}

// A function stage. Its catalog row is found once for the stage, not once per capsa; a name
// without a row leaves each topic as it is.
template <class DS>
inline std::vector<Capsa> Evaluator<DS>::stage(const FuncStage& f, std::vector<Capsa> in,
                                               const Scope* outer, bool) {
  const BuiltinFunction* row = find_function(f.name);
  const bool keyed = row && row->kind == FunctionKind::Keyed;
  // A catalog stage function runs for every capsa, with or without a topic.
  const std::optional<StageFunction> own = row ? row->stage : std::nullopt;
  // Node conversions apply only to capsae without a topic; a capsa that has one falls through to
  // the later paths.
  const NodeText node_text = row ? row->node_text : NodeText::None;
  // An aggregate in a per-capsa place runs over the topic's elements, or over the capsa's value.
  const bool aggregate =
      row && (row->place == FunctionPlace::Both || row->place == FunctionPlace::WholeContext);
  return per_capsa(in, outer, [&](Capsa& c, const Scope& s, std::vector<Capsa>& out) {
    if (keyed) {
      // A keyed function works on the members a group gathered; a capsa without members passes
      // unchanged.
      if (c.members.empty()) {
        out.push_back(c);
        return;
      }
      Capsa n = c;
      n.members = reshape(*row, f.args, std::move(n.members), &s);
      List values;
      for (const Capsa& m : n.members) values.push_back(capsa_value(m));
      n.topic = Value::of_list(std::move(values));
      out.push_back(std::move(n));
      return;
    }
    if (own) {
      Capsa n = c;
      n.members.clear();
      switch (*own) {
        case StageFunction::Shell:
          n.topic = shell(f, c, s);
          break;
        case StageFunction::MakeRecord:
          n.topic = Value::of_record(fields(f.args, s));
          break;
      }
      out.push_back(std::move(n));
      return;
    }
    if (node_text != NodeText::None && !c.topic) {
      Capsa n = c;
      n.members.clear();
      switch (node_text) {
        case NodeText::Json:
          n.topic = Value::of_text(literal_text(node_value(c.node)));
          break;
        case NodeText::Xml: {
          std::string text;
          append_node_xml(text, c.node);
          n.topic = Value::of_text(std::move(text));
          break;
        }
        case NodeText::None:
          break;
      }
      out.push_back(std::move(n));
      return;
    }
    if (aggregate) {
      Value topic = c.topic ? *c.topic : capsa_value(c);
      auto got = call_per_capsa(row, topic, f.args, &regex_);
      Capsa n = c;
      n.members.clear();
      // One result is taken as it is; several become a list.
      n.topic = got.size() == 1 ? std::move(got[0]) : Value::of_list(List(got.begin(), got.end()));
      out.push_back(std::move(n));
      return;
    }
    // A per-capsa call may yield several values, each becoming a capsa, or none, which drops the
    // capsa.
    for (Value& v : call_per_capsa(row, c.topic ? *c.topic : Value(), f.args, &regex_)) {
      Capsa n = c;
      n.members.clear();
      n.topic = std::move(v);
      out.push_back(std::move(n));
    }
  });
}

template <class DS>
inline std::vector<Capsa> Evaluator<DS>::stage(const AggStage& a, std::vector<Capsa> in,
                                               const Scope* outer, bool in_expression) {
  in = exec_detail::spread_single_list(std::move(in), in_expression);
  const BuiltinFunction* row = find_function(a.name);
  // Reshaping and keyed functions keep the capsae; any other row folds all values into one capsa.
  if (row && (row->kind == FunctionKind::Reshaping || row->kind == FunctionKind::Keyed))
    return reshape(*row, a.args, std::move(in), outer);
  std::vector<Value> values;
  values.reserve(in.size());
  for (const Capsa& c : in) values.push_back(capsa_value(c));
  Capsa result;
  // The result sits at the first capsa's node, or at node 0 when the context is empty.
  result.node = in.empty() ? 0 : in.front().node;
  result.topic = call_aggregate(row, values, a.args);
  std::vector<Capsa> out;
  out.push_back(std::move(result));
  return out;
}

}  // namespace brask
