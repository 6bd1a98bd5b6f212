#pragma once
// The main package's error: configuration, vault opening, state resolution, fact loading and the
// protocol check all fail with one of these. Its display text is the kind's fixed prefix followed
// by the detail.

#include <string>

#include "base/src/error.h"
#include "base/src/io.h"

namespace kiv {

enum class AppErrorKind {
  NotFound,
  Deleted,
  ConstraintViolation,
  Frozen,
  StaleIndex,
  Conflict,
  Unsupported,
  Usage,
  Substrate,
  Io,
};

struct AppError {
  AppErrorKind kind;
  // The detail text; for Io the I/O error's own text; unused for Conflict.
  std::string detail;

  [[nodiscard]] std::string display() const;

  static AppError io(const base::IoError& e) { return {AppErrorKind::Io, e.text}; }
};
static_assert(base::ErrorValue<AppError>);

}  // namespace kiv
