#include "ingest/src/init_vault.h"

#include <filesystem>

#include "base/src/error.h"
#include "base/src/json_write.h"
#include "ingest/src/new_entry_id.h"

namespace ingest {

std::expected<void, IngestError> init_vault(const std::string& root, std::int64_t created_at_ns,
                                            const WriteOptions& options) {
  const std::string cella = root + "/cella";
  std::error_code ec;
  std::filesystem::create_directories(cella, ec);
  if (ec) return std::unexpected(cannot_create(cella, ec.value()));
  auto writer = TRY(StateWriter::begin(root, options));
  // A vault is its head; a `cella/` without one is an init that was stopped before its first
  // state and is finished here. The head is read under the lock, so of two concurrent inits
  // only one writes.
  if (writer.base_head()) {
    return std::unexpected(vault_already_exists(root));
  }
  std::string body;
  base::JsonWriter w(body);
  w.begin_object();
  w.key("protocol");
  w.string(kVaultProtocol);
  w.end_object();
  TRY_VOID(writer.add_fact("kiv/vault", new_entry_id(created_at_ns / 1'000'000), body));
  TRY_VOID(writer.commit(created_at_ns));
  return {};
}

}  // namespace ingest
