#pragma once
// The one shape of an expected failure, and how it travels up.
//
// Every operation that can fail returns std::expected<T, E> where E is its library's error
// value: a plain, copyable struct with a `kind` (an enum class naming what went wrong, where a
// library tells several failures apart) and `display()`, the exact text users see. Display
// texts are part of the interface: the host raises them unchanged and tests compare them byte
// for byte, so each library keeps its texts in one table beside its error types.
//
// A broken internal invariant is never an error value: it is a base::Fault (fault.h).

#include <concepts>
#include <string_view>

namespace base {

template <class E>
concept ErrorValue = std::copyable<E> && requires(const E& e) {
  { e.display() } -> std::convertible_to<std::string_view>;
};

}  // namespace base

// TRY(expr): `expr` is a std::expected. On failure the enclosing function returns its error
// (the function's own error type must be constructible from it); otherwise TRY yields the
// value, moved. TRY_VOID(expr) does the same where the value is not wanted, above all for
// std::expected<void, E>. TRY_WITH(expr, convert) is TRY for a callee whose error is of another
// library: on failure the enclosing function returns convert(error). TRY and TRY_WITH are
// statement expressions (a GCC and Clang extension), so they may stand inside an initialiser;
// they do not nest (their one local would shadow the other).
#define TRY(expr)                                                             \
  ({                                                                          \
    auto try_result_ = (expr);                                                \
    if (!try_result_) return std::unexpected(std::move(try_result_).error()); \
    std::move(*try_result_);                                                  \
  })
#define TRY_WITH(expr, convert)                                                        \
  ({                                                                                   \
    auto try_result_ = (expr);                                                         \
    if (!try_result_) return std::unexpected(convert(std::move(try_result_).error())); \
    std::move(*try_result_);                                                           \
  })
#define TRY_VOID(expr)                                                        \
  do {                                                                        \
    auto try_result_ = (expr);                                                \
    if (!try_result_) return std::unexpected(std::move(try_result_).error()); \
  } while (false)
