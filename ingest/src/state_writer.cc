#include "ingest/src/state_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "base/src/error.h"
#include "base/src/io.h"
#include "blobstore/src/apotheca.h"
#include "blobstore/src/blob_store.h"
#include "blobstore/src/meta.h"
#include "ingest/src/blob_json.h"
#include "vault/src/index.h"
#include "vault/src/index_check.h"
#include "vault/src/sqlite.h"
#include "vault/src/state.h"
#include "vault/src/vault_root.h"

namespace ingest {

namespace {

// Closes a descriptor on every path.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

std::expected<void, IngestError> write_file(const std::string& path, std::string_view content,
                                            bool fsync_it) {
  Fd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (file.fd < 0) return std::unexpected(cannot_write(path, errno));
  std::size_t done = 0;
  while (done < content.size()) {
    ssize_t n = ::write(file.fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(cannot_write(path, errno));
    }
    done += static_cast<std::size_t>(n);
  }
  if (fsync_it && ::fsync(file.fd) != 0) return std::unexpected(cannot_flush(path, errno));
  int fd = file.fd;
  file.fd = -1;
  if (::close(fd) != 0) return std::unexpected(cannot_write(path, errno));
  return {};
}

std::expected<void, IngestError> sync_path(const std::string& path, bool whole_filesystem) {
  Fd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.fd < 0) return std::unexpected(cannot_open(path, errno));
  int rc = whole_filesystem ? ::syncfs(dir.fd) : ::fsync(dir.fd);
  if (rc != 0) return std::unexpected(cannot_flush(path, errno));
  return {};
}

// The head pinax as it stands: none when missing; an error when unreadable or not a hash.
std::expected<std::optional<BlobHash>, IngestError> read_head_pinax(const std::string& root) {
  auto content = base::read_file(root + "/cella/pinakes/head");
  if (!content) {
    if (content.error().is_not_found()) return std::nullopt;
    return std::unexpected(cannot_read_head(content.error()));
  }
  auto hash = blobstore::parse_hash(*content);
  if (!hash) return std::unexpected(head_damaged());
  return *hash;
}

}  // namespace

std::expected<StateWriter, IngestError> StateWriter::begin(const std::string& root,
                                                           const WriteOptions& options) {
  if (auto ok = vault::check_vault_root(root); !ok) {
    return std::unexpected(no_kiv_vault_at(root));
  }
  if (auto ok = vault::prepare_cella(root + "/cella"); !ok) {
    return std::unexpected(cannot_prepare_cella(root, ok.error()));
  }
  auto lock = TRY(VaultLock::acquire(root, options.lock_wait, options.still_waiting));
  StateWriter writer(root, std::move(lock), options.durable);
  auto head = TRY(read_head_pinax(root));
  if (head) {
    vault::BlobStore store(root + "/cella", true);
    auto state = vault::load_state(store, *head);
    if (!state) {
      return std::unexpected(head_state_unreadable(state.error()));
    }
    writer.base_head_ = *head;
    writer.base_created_at_ns_ = state->created_at_ns;
  }
  return writer;
}

std::expected<BlobHash, IngestError> StateWriter::put_blob(std::string_view bytes) {
  BlobHash hash = blobstore::blake3_of(bytes);
  const std::string name = blobstore::hash_to_hex(hash);
  const std::string dir = root_ + "/cella/deposita/" + name;
  if (::mkdir(dir.c_str(), 0777) != 0) {
    if (errno != EEXIST) return std::unexpected(cannot_create(dir, errno));
    // Already stored, unless an earlier writer was stopped half-way or the deposit was damaged:
    // then it is written again below.
    vault::BlobStore store(root_ + "/cella", true);
    if (store.get(hash)) return hash;
    if (::unlink((dir + "/meta").c_str()) != 0 && errno != ENOENT) {
      return std::unexpected(cannot_replace(dir + "/meta", errno));
    }
  }
  // The deposit becomes visible to readers when its meta appears, after its bytes are complete.
  TRY_VOID(write_file(dir + "/bytes", bytes, false));
  TRY_VOID(write_file(dir + "/meta", blobstore::format_meta(bytes), false));
  return hash;
}

std::expected<void, IngestError> StateWriter::add_fact(std::string_view kind,
                                                       std::string_view entry,
                                                       std::string_view body_json) {
  std::string bytes = fact_blob_json(kind, entry, body_json);
  auto hash = TRY(put_blob(bytes));
  facts_.push_back(hash);
  fact_bytes_.push_back(std::move(bytes));
  return {};
}

std::expected<std::optional<BlobHash>, IngestError> StateWriter::commit(
    std::int64_t created_at_ns) {
  if (facts_.empty()) return std::nullopt;
  if (base_created_at_ns_ && created_at_ns <= *base_created_at_ns_ &&
      *base_created_at_ns_ < INT64_MAX) {
    created_at_ns = *base_created_at_ns_ + 1;
  }
  const std::string state_bytes = state_blob_json(base_head_, facts_, created_at_ns);
  auto state_hash = TRY(put_blob(state_bytes));

  const std::string cella = root_ + "/cella";
  if (durable_) {
    TRY_VOID(sync_path(cella, true));
  }
  // Only writers that take the lock are kept out; one that does not may have moved the head.
  auto current = TRY(read_head_pinax(root_));
  if (current != base_head_) {
    return std::unexpected(head_moved());
  }
  static std::atomic<unsigned> counter{0};
  const std::string tmp =
      cella + "/tmp/head." + std::to_string(::getpid()) + "." + std::to_string(counter++);
  if (auto ok = write_file(tmp, blobstore::hash_to_hex(state_hash), durable_); !ok) {
    ::unlink(tmp.c_str());
    return std::unexpected(ok.error());
  }
  if (::rename(tmp.c_str(), (cella + "/pinakes/head").c_str()) != 0) {
    int code = errno;
    ::unlink(tmp.c_str());
    return std::unexpected(cannot_move_head(root_, code));
  }
  if (durable_) {
    TRY_VOID(sync_path(cella + "/pinakes", false));
  }

  // The index is derived data: bring an existing, current index.db up to the new head from the
  // facts in memory. Any failure here leaves the catch-up to the next reader, and so does an
  // index.db that holds anything but the index schema (a trigger there would run on this
  // write): the next reader rebuilds it.
  const std::string index_path = (root_.starts_with('/') ? "" : "./") + root_ + "/index.db";
  struct stat st {};
  if (::stat(index_path.c_str(), &st) == 0) {
    if (auto db = vault::Connection::open(index_path)) {
      if (db->set_busy_timeout(5000) && vault::index_schema_is_ours(*db).value_or(false) &&
          db->user_version().value_or(0) == 2) {
        vault::StateRecord record{base_head_, facts_, created_at_ns};
        vault::SyncStats stats;
        (void)vault::apply_written_state(*db, state_hash, record, fact_bytes_, stats);
      }
    }
  }
  base_head_ = state_hash;
  base_created_at_ns_ = created_at_ns;
  facts_.clear();
  fact_bytes_.clear();
  return state_hash;
}

}  // namespace ingest
