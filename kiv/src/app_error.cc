/*
 * Turns an application error into its display text: a fixed prefix chosen by the kind, followed by
 * the detail. Conflict ignores the detail.
 */
#include "kiv/src/app_error.h"

namespace kiv {

std::string AppError::display() const {
  switch (kind) {
    case AppErrorKind::NotFound:
      return "not found: " + detail;
    case AppErrorKind::Deleted:
      return "deleted: " + detail;
    case AppErrorKind::ConstraintViolation:
      return "constraint violation: " + detail;
    case AppErrorKind::Frozen:
      return "frozen: " + detail;
    case AppErrorKind::StaleIndex:
      return "stale index: " + detail;
    case AppErrorKind::Conflict:
      // Conflict's text is fixed, so any detail set on it is never shown.
      return "conflict: concurrent writer, retries exhausted";
    case AppErrorKind::Unsupported:
      return "unsupported: " + detail;
    case AppErrorKind::Usage:
      return "usage: " + detail;
    case AppErrorKind::Substrate:
      return "substrate: " + detail;
    case AppErrorKind::Io:
      return "io: " + detail;
  }
  // Reached only for a kind value outside the listed enumerators; the bare detail is shown then.
  return detail;
}

}  // namespace kiv
