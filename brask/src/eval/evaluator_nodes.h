#pragma once
// Evaluator members, node conversions (json and xml of a capsa without topic) and the shell stage.
// Included only through evaluator_impl.h.

#include <optional>
#include <string>
#include <vector>

#include "brask/src/eval/evaluator.h"
#include "brask/src/eval/shell.h"
#include "brask/src/function/stdlib.h"

namespace brask {

// A node as a value: its own value without children, a list when its children are named
// 0, 1, 2, ... in order, a record of its children otherwise. Walked with an explicit stack.
template <class DS>
inline Value Evaluator<DS>::node_value(NodeId root) {
  struct Frame {
    NodeId node;
    std::vector<Value> done;
    size_t next = 0;
  };
  std::vector<Frame> stack;
  stack.push_back(Frame{root, {}, 0});
  Value result;
  while (!stack.empty()) {
    Frame& f = stack.back();
    auto kids = ds_.children(f.node);
    if (f.next < kids.size()) {
      NodeId child = kids[f.next++];
      stack.push_back(Frame{child, {}, 0});
      continue;
    }
    Value v;
    if (kids.empty()) {
      auto c = ds_.content(f.node);
      v = c ? std::move(*c) : Value();
    } else {
      bool numbered = true;
      for (size_t i = 0; i < kids.size() && numbered; ++i) {
        auto n = ds_.name(kids[i]);
        numbered = n && *n == std::to_string(i);
      }
      if (numbered) {
        v = Value::of_list(List(f.done.begin(), f.done.end()));
      } else {
        Record rec;
        for (size_t i = 0; i < kids.size(); ++i) {
          auto n = ds_.name(kids[i]);
          rec.push_back(RecordEntry{n ? std::string(*n) : std::string(), std::move(f.done[i])});
        }
        v = Value::of_record(std::move(rec));
      }
    }
    stack.pop_back();
    if (stack.empty())
      result = std::move(v);
    else
      stack.back().done.push_back(std::move(v));
  }
  return result;
}

template <class DS>
inline void Evaluator<DS>::append_node_xml(std::string& out, NodeId root) {
  // Explicit stack: (node, closing tag to write after its children, next child).
  struct Frame {
    NodeId node;
    std::string close;
    size_t next = 0;
  };
  std::vector<Frame> stack;
  const auto open = [&](NodeId n) {
    auto name = ds_.name(n);
    auto kids = ds_.children(n);
    if (!name) {
      stack.push_back(Frame{n, {}, 0});
      return;
    }
    std::string tag(xml_element_name(*name));
    if (kids.empty()) {
      auto c = ds_.content(n);
      out +=
          "<" + tag + ">" + (c ? xml_escape(display_text(*c)) : std::string()) + "</" + tag + ">";
      return;
    }
    out += "<" + tag + ">";
    stack.push_back(Frame{n, "</" + tag + ">", 0});
  };
  open(root);
  while (!stack.empty()) {
    Frame& f = stack.back();
    auto kids = ds_.children(f.node);
    if (f.next < kids.size()) {
      open(kids[f.next++]);
      continue;
    }
    out += f.close;
    stack.pop_back();
  }
}

template <class DS>
inline Value Evaluator<DS>::shell(const FuncStage& f, const Capsa& c, const Scope& s) {
  if (f.args.empty()) return Value();
  std::string command = display_text(first_value(f.args[0], s));
  std::optional<std::string> input;
  if (c.topic) input = display_text(*c.topic);
  auto out = run_shell(command, input);
  if (!out) {
    failure_ = EvalError{out.error()};
    return Value();
  }
  return *out ? Value::of_text(std::move(**out)) : Value();
}

}  // namespace brask
