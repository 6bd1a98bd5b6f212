#pragma once
// The visitor helper for std::visit: one callable made of several lambdas, one per alternative.
//
//   std::visit(base::Overloaded{[](const A& a) { ... }, [](const B& b) { ... }}, variant);

namespace base {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

}  // namespace base
