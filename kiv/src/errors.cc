/*
 * Builds the package's error values and the texts users read from them. AppError gets a display
 * prefix per kind. Configuration failures, apart from two, go through config_error as Substrate
 * errors prefixed "config.toml: ". The file also makes vault-opening errors, maps vault-store
 * errors, tags call failures with the step that failed, and holds the host's fixed argument texts.
 * Each function only formats its arguments, so any change of wording changes what callers see.
 */
#include "kiv/src/errors.h"

#include "brask/src/function/decode/toml_guard.h"

namespace kiv {
namespace {

// For example, config_too_large(4096) displays as "substrate: config.toml: the file is larger than
// 4096 bytes".
AppError config_error(std::string_view detail) {
  return AppError{AppErrorKind::Substrate, "config.toml: " + std::string(detail)};
}

}  // namespace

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
      // The detail is ignored here; from_vault_error leaves it empty for a conflict.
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
  // Reached only for a value outside the enumerators, which then shows the bare detail.
  return detail;
}

// ---- the configuration file ----

AppError config_path_has_nul() { return AppError{AppErrorKind::Io, "embedded null byte"}; }

// Built directly as Io rather than through config_error, so it carries no "config.toml: " prefix
// and displays "io: stream did not contain valid UTF-8".
AppError config_not_utf8() {
  return AppError{AppErrorKind::Io, "stream did not contain valid UTF-8"};
}

AppError config_too_large(std::size_t max_bytes) {
  return config_error("the file is larger than " + std::to_string(max_bytes) + " bytes");
}

AppError config_vault_path_has_nul() { return config_error("the vault path contains a NUL byte"); }

AppError config_space_path_has_nul() { return config_error("a space path contains a NUL byte"); }

// `depth` appears only in the TooDeep text.
AppError config_refused(brask::TomlRefusal refusal, std::size_t depth) {
  switch (refusal) {
    case brask::TomlRefusal::TooDeep:
      return config_error("values nest more than " + std::to_string(depth) + " levels deep");
    case brask::TomlRefusal::MalformedNumber:
      return config_error("a malformed number");
    case brask::TomlRefusal::TooCostly:
      return config_error("lines too long and too full of values to read");
  }
  // A refusal value not listed above gives just "config.toml: " with nothing after it.
  return config_error("");
}

AppError config_syntax(std::string_view summary) { return config_error(summary); }

AppError config_syntax_at(std::size_t line, std::string_view summary, std::string_view excerpt) {
  return config_error("line " + std::to_string(line) + ": " + std::string(summary) + " in \"" +
                      std::string(excerpt) + "\"");
}

// ---- the vault ----

AppError no_vault_at(std::string_view dir) {
  return AppError{AppErrorKind::NotFound,
                  "no kiv vault at " + std::string(dir) + " (run `kiv init` first)"};
}

AppError not_a_kiv_vault() {
  return AppError{AppErrorKind::NotFound, "not a kiv vault (no kiv/vault fact; run `kiv init`)"};
}

AppError unsupported_protocol(std::string_view protocol) {
  return AppError{AppErrorKind::Unsupported,
                  "vault protocol " + std::string(protocol) +
                      " (this build speaks 1.0-draft.5 \u2014 also spelled 0.5 \u2014 and 0.4)"};
}

// Only NotFound and Conflict map to kinds of their own. Every other store error becomes Substrate
// with the store's full display text, so its wording follows "substrate: ".
AppError from_vault_error(const vault::VaultError& error) {
  switch (error.kind) {
    case vault::VaultError::Kind::NotFound:
      return {AppErrorKind::NotFound, error.text};
    case vault::VaultError::Kind::Conflict:
      return {AppErrorKind::Conflict, {}};
    default:
      return {AppErrorKind::Substrate, error.display()};
  }
}

// ---- the steps of a call ----

CallFailure bad_now_instant(std::string_view text) {
  return CallFailure{FailureClass::Now, "bad now instant " + std::string(text)};
}

CallFailure query_failure(std::string_view message) {
  // The "brask: " prefix is added here, so `message` should not already carry it.
  return CallFailure{FailureClass::Query, "brask: " + std::string(message)};
}

// ---- the host's own texts ----

const char kHandleClosed[] = "the vault handle is closed";
const char kHandleBusy[] = "this vault handle is already running a call on this thread";

std::string bad_created_at(std::string_view text) {
  return "bad created_at instant " + std::string(text);
}

std::string not_text_argument(std::string_view param, std::string_view type) {
  return "argument '" + std::string(param) + "': '" + std::string(type) +
         "' object is not an instance of 'str'";
}

std::string q_too_many_positional(std::size_t given) {
  // For example, given 2 yields "q() takes 1 positional arguments but 2 were given"; "was" is used
  // only when given is 1.
  return "q() takes 1 positional arguments but " + std::to_string(given) +
         (given == 1 ? " was" : " were") + " given";
}

std::string q_unexpected_keyword(std::string_view name) {
  return "q() got an unexpected keyword argument '" + std::string(name) + "'";
}

std::string q_repeated_argument(std::string_view name) {
  return "q() got multiple values for argument '" + std::string(name) + "'";
}

const char kKeywordsMustBeStrings[] = "keywords must be strings";
const char kQMissingExpr[] = "q() missing 1 required positional argument: 'expr'";
const char kProgressNotCallable[] = "argument 'progress': not callable";
const char kInitVaultNeedsVault[] = "init_vault() needs a vault directory";
const char kImportNeedsFolderAndVault[] = "import_folder() needs a folder and a vault directory";
const char kImportProgressNotCallable[] = "import_folder(): progress must be callable";

}  // namespace kiv
