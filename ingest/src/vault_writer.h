#pragma once
// Writing vaults for tests, benchmarks and the vault-writer tool: deposits with their `meta`,
// fact and state blobs, and the head pinax. It can also write deliberately damaged objects. Every
// object is written so that the vault's read rules accept it, unless damage is asked for. It
// takes no lock and does not flush: what must write a vault safely uses the StateWriter.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "blobstore/src/blob_hash.h"
#include "vault/src/errors.h"

namespace ingest {

using blobstore::BlobHash;
using vault::VaultError;

class VaultWriter {
 public:
  // Creates `<root>/cella` with its four sub-directories, keeping whatever exists.
  [[nodiscard]] static std::expected<VaultWriter, VaultError> create(std::string root);

  const std::string& root() const { return root_; }

  // Stores `bytes` as the deposit named by their BLAKE3 hash (kept when already stored).
  [[nodiscard]] std::expected<BlobHash, VaultError> put_blob(std::string_view bytes);
  [[nodiscard]] std::expected<BlobHash, VaultError> put_fact(std::string_view kind,
                                                             std::string_view entry,
                                                             std::string_view body_json);
  [[nodiscard]] std::expected<BlobHash, VaultError> put_state(
      const std::optional<BlobHash>& previous, const std::vector<BlobHash>& added_facts,
      std::int64_t created_at_ns);

  // The hash the head pinax names, none when there is no head; a head that is not a hash text
  // is none as well.
  [[nodiscard]] std::optional<BlobHash> head() const;
  // Points the head pinax at `state`, replacing it atomically.
  [[nodiscard]] std::expected<void, VaultError> set_head(const BlobHash& state);

  // Damage. Each writes exactly what it is given, bypassing every rule.
  // Replaces the head pinax with `content`, or removes it when none.
  [[nodiscard]] std::expected<void, VaultError> write_head_raw(
      const std::optional<std::string>& content);
  // Replaces (or, when none, removes) the `bytes` and `meta` files of deposit `name`.
  [[nodiscard]] std::expected<void, VaultError> write_deposit_file(
      std::string_view name, std::string_view file, const std::optional<std::string>& content);
  // Removes deposit `name` entirely.
  [[nodiscard]] std::expected<void, VaultError> remove_deposit(std::string_view name);

 private:
  explicit VaultWriter(std::string root) : root_(std::move(root)) {}
  std::string deposit_dir(std::string_view name) const;

  std::string root_;
};

}  // namespace ingest
