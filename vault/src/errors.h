#pragma once
// VaultError: the error of every vault-store operation, with its exact display text.

#include <string>
#include <vector>

#include "base/src/error.h"
#include "base/src/io.h"

namespace vault {

struct VaultError {
  // In declaration order of their display texts.
  enum class Kind {
    NotFound,
    AmbiguousPrefix,
    Conflict,
    Malformed,
    Integrity,
    Substrate,
    Index,
    Io
  };

  Kind kind;
  std::string text;                     // the detail; the prefix for AmbiguousPrefix
  std::vector<std::string> candidates;  // AmbiguousPrefix only: matching hashes in order
  base::IoError io;                     // Io only

  static VaultError not_found(std::string text) {
    return {Kind::NotFound, std::move(text), {}, {}};
  }
  static VaultError ambiguous_prefix(std::string prefix, std::vector<std::string> candidates) {
    return {Kind::AmbiguousPrefix, std::move(prefix), std::move(candidates), {}};
  }
  static VaultError conflict() { return {Kind::Conflict, {}, {}, {}}; }
  static VaultError malformed(std::string text) {
    return {Kind::Malformed, std::move(text), {}, {}};
  }
  static VaultError integrity(std::string text) {
    return {Kind::Integrity, std::move(text), {}, {}};
  }
  static VaultError substrate(std::string text) {
    return {Kind::Substrate, std::move(text), {}, {}};
  }
  static VaultError index(std::string text) { return {Kind::Index, std::move(text), {}, {}}; }
  static VaultError io_error(base::IoError io) { return {Kind::Io, {}, {}, std::move(io)}; }

  // "not found: {}", "ambiguous prefix {}: matches {} {}", "head moved concurrently (conflict)",
  // "malformed: {}", "integrity error: {}", "substrate error: {}", "index error: {}", or the
  // operating system's text alone for Io.
  [[nodiscard]] std::string display() const;

  // True for NotFound, and for an Io failure whose operating-system error is "not found".
  [[nodiscard]] bool is_not_found() const {
    return kind == Kind::NotFound || (kind == Kind::Io && io.is_not_found());
  }
};
static_assert(base::ErrorValue<VaultError>);

}  // namespace vault
