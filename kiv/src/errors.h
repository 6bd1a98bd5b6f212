#pragma once
// The package's error values and every text a user of kiv reads from them, kept together in
// errors.cc: the texts are part of the interface (the host raises them unchanged, callers and
// tests compare them byte for byte).
//
// AppError is the error of configuration, vault opening, state resolution, fact loading and the
// protocol check; its display text is the kind's fixed prefix followed by the detail. A call of
// q fails with a CallFailure: that text together with the step it comes from, which picks the
// exception class the host raises.

#include <cstddef>
#include <string>
#include <string_view>

#include "base/src/error.h"
#include "base/src/io.h"
#include "vault/src/errors.h"

namespace brask {
enum class TomlRefusal;
}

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

  // "not found: {}", "deleted: {}", "constraint violation: {}", "frozen: {}", "stale index: {}",
  // "conflict: concurrent writer, retries exhausted", "unsupported: {}", "usage: {}",
  // "substrate: {}" or "io: {}", with the detail in place of {}.
  [[nodiscard]] std::string display() const;

  static AppError io(const base::IoError& e) { return {AppErrorKind::Io, e.text}; }
};
static_assert(base::ErrorValue<AppError>);

// Which step a failure comes from; the host picks the exception class by it. The message is
// the same whatever the class.
enum class FailureClass {
  Config,  // reading the configuration
  Vault,   // opening the vault, resolving `at`, loading, the protocol check
  Query,   // lexing, parsing, the shell refusal, evaluation
  Now,     // a `now` text that is not an instant
};

struct CallFailure {
  FailureClass cls;
  std::string message;  // the exact text of the ValueError the host raises

  [[nodiscard]] const std::string& display() const { return message; }
};
static_assert(base::ErrorValue<CallFailure>);

// ---- the configuration file ----

// A path holding a NUL byte: "io: embedded null byte".
[[nodiscard]] AppError config_path_has_nul();
// A file that is not UTF-8: "io: stream did not contain valid UTF-8".
[[nodiscard]] AppError config_not_utf8();
// The rest fail as "substrate: config.toml: {detail}", with these details:
// "the file is larger than {max_bytes} bytes"
[[nodiscard]] AppError config_too_large(std::size_t max_bytes);
// "the vault path contains a NUL byte"
[[nodiscard]] AppError config_vault_path_has_nul();
// "a space path contains a NUL byte"
[[nodiscard]] AppError config_space_path_has_nul();
// "values nest more than {depth} levels deep", "a malformed number", "lines too long and too
// full of values to read"
[[nodiscard]] AppError config_refused(brask::TomlRefusal refusal, std::size_t depth);
// "{summary}", or with where it failed: "line {line}: {summary} in \"{excerpt}\"". The summary
// and excerpt come already cut and escaped.
[[nodiscard]] AppError config_syntax(std::string_view summary);
[[nodiscard]] AppError config_syntax_at(std::size_t line, std::string_view summary,
                                        std::string_view excerpt);

// ---- the vault ----

// "not found: no kiv vault at {dir} (run `kiv init` first)"
[[nodiscard]] AppError no_vault_at(std::string_view dir);
// "not found: not a kiv vault (no kiv/vault fact; run `kiv init`)"
[[nodiscard]] AppError not_a_kiv_vault();
// "unsupported: vault protocol {protocol} (this build speaks 1.0-draft.5 — also spelled 0.5 —
// and 0.4)"
[[nodiscard]] AppError unsupported_protocol(std::string_view protocol);
// A vault-store error as the package's error: not found keeps its detail, a concurrent-writer
// conflict is Conflict, anything else is Substrate with the store's whole display text.
[[nodiscard]] AppError from_vault_error(const vault::VaultError& error);

// ---- the steps of a call ----

// A `now` text that is not an instant: "bad now instant {text}".
[[nodiscard]] CallFailure bad_now_instant(std::string_view text);
// A query that cannot be run: "brask: {message}".
[[nodiscard]] CallFailure query_failure(std::string_view message);

// ---- the host's own texts ----

// kiv.Error of a handle used after close().
extern const char kHandleClosed[];
// RuntimeError of a call that re-enters its own handle from the same thread.
extern const char kHandleBusy[];
// ValueError of init_vault and import_folder for a `created_at` that is not an instant:
// "bad created_at instant {text}".
[[nodiscard]] std::string bad_created_at(std::string_view text);

// The TypeErrors of arguments, worded as the interpreter words its own.
// "argument '{param}': '{type}' object is not an instance of 'str'"
[[nodiscard]] std::string not_text_argument(std::string_view param, std::string_view type);
// "q() takes 1 positional arguments but {given} were given" ("was" for one)
[[nodiscard]] std::string q_too_many_positional(std::size_t given);
// "q() got an unexpected keyword argument '{name}'"
[[nodiscard]] std::string q_unexpected_keyword(std::string_view name);
// "q() got multiple values for argument '{name}'"
[[nodiscard]] std::string q_repeated_argument(std::string_view name);
extern const char kKeywordsMustBeStrings[];
extern const char kQMissingExpr[];
extern const char kProgressNotCallable[];
extern const char kInitVaultNeedsVault[];
extern const char kImportNeedsFolderAndVault[];
extern const char kImportProgressNotCallable[];

}  // namespace kiv
