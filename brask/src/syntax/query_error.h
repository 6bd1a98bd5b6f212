#pragma once
// The query front end's error value: a kind and a message. The display text puts the kind's
// prefix in front of the message; the module boundary adds "brask: " in front of that.

#include <string>
#include <string_view>
#include <utility>

#include "base/src/error.h"

namespace brask {

enum class QueryErrorKind { Lex, Parse, NotYetSupported };

struct QueryError {
  QueryErrorKind kind = QueryErrorKind::Parse;
  std::string message;

  // "lex error: {}", "parse error: {}" or "not yet supported: {}".
  [[nodiscard]] std::string display() const {
    std::string_view prefix = kind == QueryErrorKind::Lex     ? "lex error: "
                              : kind == QueryErrorKind::Parse ? "parse error: "
                                                              : "not yet supported: ";
    return std::string(prefix) + message;
  }

  friend bool operator==(const QueryError&, const QueryError&) = default;
};
static_assert(base::ErrorValue<QueryError>);

[[nodiscard]] inline QueryError lex_error(std::string message) {
  return {QueryErrorKind::Lex, std::move(message)};
}
[[nodiscard]] inline QueryError parse_error(std::string message) {
  return {QueryErrorKind::Parse, std::move(message)};
}
[[nodiscard]] inline QueryError not_yet_supported(std::string message) {
  return {QueryErrorKind::NotYetSupported, std::move(message)};
}

}  // namespace brask
