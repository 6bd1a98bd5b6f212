#pragma once
// Evaluator members, context aggregates: the reshaping and keyed functions over a whole context.
// Included only through evaluator_impl.h.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/src/fault.h"
#include "base/src/interrupt.h"
#include "brask/src/eval/evaluator.h"
#include "brask/src/function/functions.h"
#include "brask/src/function/stdlib.h"
#include "kelmo/src/collator.h"

namespace brask {

template <class DS>
inline std::vector<SortKey> Evaluator<DS>::key_list(std::span<const Expr> keys, const Scope& s) {
  std::vector<SortKey> out;
  out.reserve(keys.size());
  for (const Expr& k : keys) out.push_back(sort_key(first_value(k, s)));
  return out;
}

// A reshaping or keyed aggregate. Unlike a value aggregate, which folds the topics of a context
// into one new capsa, it returns capsae of its input (picked, reordered, or gathered as the
// members of a group) with their nodes, registers and marks intact: a context of nodes stays
// one, later steps navigate on from the same nodes, and ungroup gets the members back. The keyed
// ones evaluate their key expressions once per capsa, in that capsa's own scope (its position
// is `#`), before anything is compared. A capsa with a null key is left out by top, bottom,
// min_by, max_by and group, and kept by sort_by and unique_by. As a function stage over the
// capsae of a group, a keyed aggregate reshapes each group's members (see the FuncStage stage).
template <class DS>
inline std::vector<Capsa> Evaluator<DS>::reshape(const BuiltinFunction& row,
                                                 std::span<const Expr> args, std::vector<Capsa> in,
                                                 const Scope* outer) {
  const std::optional<Reshaper> reshaper = row.reshaper;
  // The catalog's test holds every reshaping and keyed row to a reshaper.
  if (!reshaper) base::fault("no reshaping case for the aggregate " + std::string(row.name));
  switch (*reshaper) {
    case Reshaper::First:
    case Reshaper::Last: {
      if (in.empty()) return in;
      std::vector<Capsa> out;
      out.push_back(std::move(*reshaper == Reshaper::First ? in.front() : in.back()));
      return out;
    }
    case Reshaper::Reverse:
      std::reverse(in.begin(), in.end());
      return in;
    case Reshaper::Sort: {
      const Value* locale = literal_arg(args, 0);
      std::vector<size_t> order(in.size());
      for (size_t i = 0; i < order.size(); ++i) order[i] = i;
      if (locale && locale->is(Kind::Text)) {
        kelmo::Collator collator = kelmo::collator_for_sort(locale->text());
        std::vector<std::string> texts;
        texts.reserve(in.size());
        for (const Capsa& c : in) texts.push_back(c.topic ? display_text(*c.topic) : std::string());
        order = kelmo::collated_order(collator, texts);
      } else {
        std::vector<SortKey> keys;
        for (const Capsa& c : in) keys.push_back(sort_key(c.topic ? *c.topic : Value()));
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
          base::poll_interrupt();
          return keys[a].compare(keys[b]) < 0;
        });
      }
      return exec_detail::permute(std::move(in), order);
    }
    case Reshaper::Unique: {
      std::unordered_set<std::string> seen;
      std::vector<Capsa> out;
      for (Capsa& c : in)
        if (seen.insert(c.topic ? display_text(*c.topic) : std::string()).second)
          out.push_back(std::move(c));
      return out;
    }
    case Reshaper::Ungroup: {
      std::vector<Capsa> out;
      for (Capsa& c : in) {
        if (c.members.empty()) {
          out.push_back(std::move(c));
        } else {
          for (Capsa& m : c.members) out.push_back(std::move(m));
        }
      }
      return out;
    }
    case Reshaper::Window:
    case Reshaper::Shift:
      return partitioned(*reshaper, args, std::move(in), outer);
    case Reshaper::Group:
      return group(args, std::move(in), outer);
    case Reshaper::SortBy:
    case Reshaper::UniqueBy:
    case Reshaper::Top:
    case Reshaper::Bottom:
    case Reshaper::MinBy:
    case Reshaper::MaxBy:
      return by_keys(*reshaper, args, std::move(in), outer);
  }
  return in;
}

// sort_by, unique_by, top, bottom, min_by and max_by: their keys evaluated in each capsa's scope.
template <class DS>
inline std::vector<Capsa> Evaluator<DS>::by_keys(Reshaper reshaper, std::span<const Expr> args,
                                                 std::vector<Capsa> in, const Scope* outer) {
  const bool counted = reshaper == Reshaper::Top || reshaper == Reshaper::Bottom;
  std::span<const Expr> keys = args;
  if (counted && !keys.empty()) keys = keys.subspan(1);
  std::vector<std::vector<SortKey>> k(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    Scope s = exec_detail::scope_of(in[i], static_cast<int64_t>(i + 1), &in, outer);
    k[i] = key_list(keys, s);
  }
  std::vector<size_t> order;
  for (size_t i = 0; i < in.size(); ++i) order.push_back(i);
  const auto cmp = [&](size_t a, size_t b) {
    base::poll_interrupt();
    return compare_key_lists(k[a], k[b]);
  };
  if (reshaper == Reshaper::SortBy) {
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return cmp(a, b) < 0; });
    return exec_detail::permute(std::move(in), order);
  }
  if (reshaper == Reshaper::UniqueBy) {
    std::vector<size_t> kept;
    for (size_t i : order)
      if (std::none_of(kept.begin(), kept.end(), [&](size_t j) { return cmp(i, j) == 0; }))
        kept.push_back(i);
    return exec_detail::permute(std::move(in), kept);
  }
  std::erase_if(order, [&](size_t i) { return exec_detail::has_null(k[i]); });
  if (counted) {
    const Value* nv = literal_arg(args, 0);
    int64_t n = nv && nv->is(Kind::Int) ? std::max<int64_t>(nv->int_value(), 0) : 0;
    bool descending = reshaper == Reshaper::Top;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      return descending ? cmp(a, b) > 0 : cmp(a, b) < 0;
    });
    if (order.size() > static_cast<size_t>(n)) order.resize(static_cast<size_t>(n));
    return exec_detail::permute(std::move(in), order);
  }
  // min_by and max_by
  if (order.empty()) return {};
  size_t best = order.front();
  for (size_t i : order) {
    int c = cmp(i, best);
    if (reshaper == Reshaper::MinBy ? c < 0 : c > 0) best = i;
  }
  std::erase_if(order, [&](size_t i) { return cmp(i, best) != 0; });
  return exec_detail::permute(std::move(in), order);
}

// group(fields): one capsa per distinct key list, in order of first appearance.
template <class DS>
inline std::vector<Capsa> Evaluator<DS>::group(std::span<const Expr> args, std::vector<Capsa> in,
                                               const Scope* outer) {
  std::vector<NamedField> fields_list = exec_detail::field_list(args);
  struct Bucket {
    std::vector<SortKey> keys;
    std::vector<Value> values;
    std::vector<Capsa> members;
  };
  std::vector<Bucket> buckets;
  for (size_t i = 0; i < in.size(); ++i) {
    Scope s = exec_detail::scope_of(in[i], static_cast<int64_t>(i + 1), &in, outer);
    std::vector<Value> values;
    std::vector<SortKey> keys;
    for (const NamedField& f : fields_list) {
      values.push_back(first_value(*f.expr, s));
      keys.push_back(sort_key(values.back()));
    }
    if (exec_detail::has_null(keys)) continue;
    auto it = std::find_if(buckets.begin(), buckets.end(),
                           [&](const Bucket& b) { return compare_key_lists(b.keys, keys) == 0; });
    if (it == buckets.end()) {
      buckets.push_back(Bucket{std::move(keys), std::move(values), {}});
      it = buckets.end() - 1;
    }
    it->members.push_back(std::move(in[i]));
  }
  std::vector<Capsa> out;
  for (Bucket& b : buckets) {
    Capsa g;
    g.node = b.members.front().node;
    for (size_t f = 0; f < fields_list.size(); ++f)
      g.registers.push_back(Register{fields_list[f].name, b.values[f]});
    List topic;
    for (const Capsa& m : b.members) topic.push_back(capsa_value(m));
    g.topic = Value::of_list(std::move(topic));
    g.members = std::move(b.members);
    out.push_back(std::move(g));
  }
  return out;
}

template <class DS>
inline Record Evaluator<DS>::fields(std::span<const Expr> args, const Scope& s) {
  Record rec;
  for (const NamedField& f : exec_detail::field_list(args))
    rec.push_back(RecordEntry{f.name, first_value(*f.expr, s)});
  return rec;
}

template <class DS>
inline std::vector<Capsa> Evaluator<DS>::partitioned(Reshaper reshaper, std::span<const Expr> args,
                                                     std::vector<Capsa> in, const Scope* outer) {
  // Partition of each capsa: equal partition values share one; null stands alone.
  const Expr* part_expr = args.size() >= 2 ? &args[1] : nullptr;
  std::vector<std::vector<size_t>> parts;
  if (!part_expr) {
    parts.emplace_back();
    for (size_t i = 0; i < in.size(); ++i) parts.back().push_back(i);
  } else {
    std::vector<SortKey> part_keys;
    std::vector<size_t> key_of_part;
    for (size_t i = 0; i < in.size(); ++i) {
      Scope s = exec_detail::scope_of(in[i], static_cast<int64_t>(i + 1), &in, outer);
      SortKey k = sort_key(first_value(*part_expr, s));
      size_t p = parts.size();
      if (k.cls != SortClass::Null)
        for (size_t j = 0; j < part_keys.size(); ++j)
          if (part_keys[j].cls != SortClass::Null && part_keys[j].compare(k) == 0) {
            p = j;
            break;
          }
      if (p == parts.size()) {
        parts.emplace_back();
        part_keys.push_back(std::move(k));
      }
      parts[p].push_back(i);
    }
  }
  std::vector<Value> values;
  for (const Capsa& c : in) values.push_back(capsa_value(c));
  std::vector<Value> topics(in.size());
  if (reshaper == Reshaper::Shift) {
    const Value* nv = literal_arg(args, 0);
    int64_t n = nv && nv->is(Kind::Int) ? nv->int_value() : 1;
    for (const auto& p : parts)
      for (size_t pos = 0; pos < p.size(); ++pos) {
        __int128 from = static_cast<__int128>(pos) - n;
        topics[p[pos]] = from >= 0 && from < static_cast<__int128>(p.size())
                             ? values[p[static_cast<size_t>(from)]]
                             : Value();
      }
  } else {
    // Offsets come from the query and may be anywhere in the 64-bit range: positions plus
    // offsets are computed in 128 bits, then clipped to the partition.
    std::optional<__int128> a, b;
    if (const auto* r = args.empty() ? nullptr : std::get_if<RangeExpr>(&args[0].node)) {
      a = r->from;
      b = r->to;
    } else if (const Value* nv = literal_arg(args, 0); nv && nv->is(Kind::Int)) {
      a = 1 - static_cast<__int128>(nv->int_value());
      b = 0;
    }
    for (const auto& p : parts) {
      const auto len = static_cast<__int128>(p.size());
      for (__int128 pos = 0; pos < len; ++pos) {
        const __int128 lo = a ? std::max<__int128>(pos + *a, 0) : 0;
        const __int128 hi = b ? std::min<__int128>(pos + *b, len - 1) : len - 1;
        if (hi >= lo) count_window_items(static_cast<uint64_t>(hi - lo + 1));
        List window;
        for (__int128 q = lo; q <= hi; ++q) window.push_back(values[p[static_cast<size_t>(q)]]);
        topics[p[static_cast<size_t>(pos)]] = Value::of_list(std::move(window));
      }
    }
  }
  for (size_t i = 0; i < in.size(); ++i) in[i].topic = std::move(topics[i]);
  return in;
}

}  // namespace brask
