/*
 * Builds vault directories without locks or syncing. create prepares `cella`. put_blob stores
 * content-addressed deposits under `cella/deposita/<hex hash>`, writing `bytes` first and `meta`
 * second. put_fact and put_state turn their arguments into JSON and store that text the same way.
 * set_head replaces the head file under `cella/pinakes` by writing a temporary file in `cella/tmp`
 * and renaming it over the head. The raw writers skip content rules but still check deposit names
 * and accept only the file names bytes and meta.
 */
#include "ingest/src/vault_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>

#include "base/src/error.h"
#include "blobstore/src/meta.h"
#include "blobstore/src/name.h"
#include "ingest/src/blob_json.h"
#include "ingest/src/errors.h"
#include "vault/src/vault_root.h"

namespace ingest {

namespace {

// Wraps an errno value as an I/O VaultError. Callers copy errno before any later call, such as
// close, that could change it.
std::unexpected<VaultError> io_failure(int code) {
  return std::unexpected(VaultError::io_error(base::IoError::from_errno(code)));
}

// Creates or truncates `path`. A short write resumes from the offset already reached, and EINTR
// retries the same write. The loop ends only when every byte is written or a real error occurs. An
// error from close is reported too, and nothing is synced.
std::expected<void, VaultError> write_file(const std::string& path, std::string_view content) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return io_failure(errno);
  std::size_t done = 0;
  while (done < content.size()) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int code = errno;
      ::close(fd);
      return io_failure(code);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return io_failure(errno);
  return {};
}

// A file that is already gone counts as removed, so a removal can be repeated.
std::expected<void, VaultError> remove_file(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return io_failure(errno);
  return {};
}

// Refuses any name that blobstore::validate_name rejects, carrying its display text in a malformed
// error.
std::expected<void, VaultError> check_name(std::string_view name) {
  if (auto valid = blobstore::validate_name(name); !valid) {
    return std::unexpected(VaultError::malformed(std::string(valid.error().display())));
  }
  return {};
}

// Any stat failure, not only a missing path, reads as absent.
bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

std::expected<VaultWriter, VaultError> VaultWriter::create(std::string root) {
  TRY_VOID(vault::prepare_cella(root + "/cella"));
  return VaultWriter(std::move(root));
}

// No check on `name` here: put_blob passes a hash's hex text, and the raw writers run check_name
// first.
std::string VaultWriter::deposit_dir(std::string_view name) const {
  return root_ + "/cella/deposita/" + std::string(name);
}

std::expected<BlobHash, VaultError> VaultWriter::put_blob(std::string_view bytes) {
  BlobHash hash = blobstore::blake3_of(bytes);
  const std::string dir = deposit_dir(blobstore::hash_to_hex(hash));
  // A deposit is complete once its meta exists: bytes are written first, meta last.
  if (::mkdir(dir.c_str(), 0777) != 0) {
    if (errno != EEXIST) return io_failure(errno);
    if (exists(dir + "/meta")) return hash;
  }
  TRY_VOID(write_file(dir + "/bytes", bytes));
  TRY_VOID(write_file(dir + "/meta", blobstore::format_meta(bytes)));
  return hash;
}

std::expected<BlobHash, VaultError> VaultWriter::put_fact(std::string_view kind,
                                                          std::string_view entry,
                                                          std::string_view body_json) {
  // The stored bytes are the text fact_blob_json produces, so the returned hash is the hash of
  // that text.
  return put_blob(fact_blob_json(kind, entry, body_json));
}

std::expected<BlobHash, VaultError> VaultWriter::put_state(const std::optional<BlobHash>& previous,
                                                           const std::vector<BlobHash>& added_facts,
                                                           std::int64_t created_at_ns) {
  return put_blob(state_blob_json(previous, added_facts, created_at_ns));
}

std::optional<BlobHash> VaultWriter::head() const {
  // A missing file and an unparseable one both give nullopt.
  auto content = base::read_file(root_ + "/cella/pinakes/head");
  if (!content) return std::nullopt;
  auto hash = blobstore::parse_hash(*content);
  if (!hash) return std::nullopt;
  return *hash;
}

std::expected<void, VaultError> VaultWriter::set_head(const BlobHash& state) {
  return write_head_raw(blobstore::hash_to_hex(state));
}

std::expected<void, VaultError> VaultWriter::write_head_raw(
    const std::optional<std::string>& content) {
  const std::string head = root_ + "/cella/pinakes/head";
  if (!content) return remove_file(head);
  // The process id plus a counter shared by every writer in the process gives each temporary its
  // own name, for example `head.1234.0` and then `head.1234.1`.
  static std::atomic<unsigned> counter{0};
  const std::string tmp =
      root_ + "/cella/tmp/head." + std::to_string(::getpid()) + "." + std::to_string(counter++);
  TRY_VOID(write_file(tmp, *content));
  // rename replaces the head in one step, so a reader sees the old content or the new, never a
  // partial file. On failure the temporary is removed, ignoring that removal's result, and the
  // rename's errno is reported.
  if (::rename(tmp.c_str(), head.c_str()) != 0) {
    int code = errno;
    (void)remove_file(tmp);
    return io_failure(code);
  }
  return {};
}

std::expected<void, VaultError> VaultWriter::write_deposit_file(
    std::string_view name, std::string_view file, const std::optional<std::string>& content) {
  TRY_VOID(check_name(name));
  // Any other file name is refused before the disk is touched.
  if (file != "bytes" && file != "meta") {
    return std::unexpected(not_a_deposit_file());
  }
  const std::string dir = deposit_dir(name);
  const std::string path = dir + "/" + std::string(file);
  // Removal leaves the deposit directory in place, even when it becomes empty.
  if (!content) return remove_file(path);
  // The directory is made on demand, so a file can go into a deposit that does not exist yet. Meta
  // is not recomputed.
  if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) return io_failure(errno);
  return write_file(path, *content);
}

std::expected<void, VaultError> VaultWriter::remove_deposit(std::string_view name) {
  TRY_VOID(check_name(name));
  std::error_code ec;
  // A deposit that does not exist gives no error code, so removing it again succeeds.
  std::filesystem::remove_all(deposit_dir(name), ec);
  if (ec) return io_failure(ec.value());
  return {};
}

}  // namespace ingest
