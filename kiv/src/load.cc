#include "kiv/src/load.h"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <tuple>
#include <vector>

#include "base/src/error.h"
#include "base/src/interrupt.h"

namespace kiv {
namespace {

// Pages of the index the load keeps cached: enough for the inner pages of the tables it scans.
constexpr int kLoadCachePages = 64;

// The fact kinds the load reads.
enum class Kind : uint8_t {
  Ident,
  Birth,
  Parsed,
  Overlay,
  Obsidian,
  Profile,
  Counter,
  Attachment,
  Mime,
  Space,
  Template,
  SavedQuery,
  Extraction,
  BlobRef,
  Vault,
  Count,
};

constexpr std::array<std::string_view, static_cast<size_t>(Kind::Count)> kKindNames = {
    "kiv/id",       "kiv/jot",         "jot/index",      "kiv/applied",   "obsidian/index",
    "kiv/profile",  "kiv/counter",     "kiv/attachment", "core/mime",     "kiv/space",
    "kiv/template", "kiv/saved-query", "kiv/extraction", "core/blob-ref", "kiv/vault",
};

Kind kind_of(std::string_view kind) {
  for (size_t i = 0; i < kKindNames.size(); ++i)
    if (kKindNames[i] == kind) return static_cast<Kind>(i);
  return Kind::Count;
}

// Every fact of these kinds is read; of the others only the latest per entry.
bool takes_every(Kind k) { return k == Kind::Extraction || k == Kind::BlobRef; }

// The size of an entry id text.
constexpr size_t kEntryTextSize = 36;

// Entry id texts, each stored once in the vault's arena; an entry's slot is its position in
// the table (the kinds already met for it are kept by slot).
class EntryTexts {
 public:
  explicit EntryTexts(TextArena& texts) : texts_(texts) {}
  // The stored text and the slot of an entry id text, made on first sight.
  std::pair<std::string_view, uint32_t> slot(std::string_view entry) {
    auto it = slots_.find(entry);
    if (it == slots_.end()) it = slots_.try_emplace(texts_.store(entry)).first;
    return {it->first, static_cast<uint32_t>(it - slots_.begin())};
  }
  [[nodiscard]] size_t size() const { return slots_.size(); }

 private:
  struct Nothing {};
  TextArena& texts_;
  EntryTable<Nothing> slots_;
};

// Decodes the bodies of the wanted log rows into the vault's tables, in log order.
class FactDecoder {
 public:
  explicit FactDecoder(LoadedVault& v) : v_(v) {}
  // The vault takes over the arena on every path, before the tables that view it go: a load that
  // fails drops the vault's tables after this decoder.
  ~FactDecoder() { v_.texts.absorb(std::move(texts_)); }
  FactDecoder(const FactDecoder&) = delete;
  FactDecoder& operator=(const FactDecoder&) = delete;

  // Fails when the body does not parse as a JSON object; an undecodable object is skipped.
  std::expected<void, vault::VaultError> apply(Kind kind, std::string_view entry,
                                               std::string_view text, int64_t state_ns) {
    auto body = TRY(vault::parse_fact_body(parser_, text));
    // The lists of the decoded bodies are carved from the decoder's arena too.
    ListArenaScope lists(texts_);
    switch (kind) {
      case Kind::Ident:
        keep_latest(v_.idents, entry, body);
        break;
      case Kind::Birth:
        keep_latest(v_.births, entry, body);
        break;
      case Kind::Parsed:
        keep_latest(v_.parsed, entry, body);
        break;
      case Kind::Overlay:
        keep_latest(v_.overlays, entry, body);
        break;
      case Kind::Obsidian:
        keep_latest(v_.obsidian, entry, body);
        break;
      case Kind::Counter:
        keep_latest(v_.counters, entry, body);
        break;
      case Kind::Attachment:
        keep_latest(v_.attachments, entry, body);
        break;
      case Kind::Mime:
        if (auto b = decode_body<MimeBody>(body, texts_))
          v_.mime_types.try_emplace(entry, b->mime_type);
        break;
      case Kind::Template:
        if (v_.live.contains(entry)) keep_latest(v_.templates, entry, body);
        break;
      case Kind::SavedQuery:
        if (v_.live.contains(entry)) keep_latest(v_.saved_queries, entry, body);
        break;
      case Kind::Profile:
        if (auto b = decode_body<ProfileConfig>(body, texts_))
          profiles_.emplace_back(entry, std::move(*b));
        break;
      case Kind::Space:
        if (auto b = decode_body<SpaceBody>(body, texts_))
          spaces_.emplace_back(entry, std::move(*b));
        break;
      case Kind::Vault:
        if (auto b = decode_body<VaultBody>(body, texts_))
          vaults_.emplace_back(entry, std::move(*b));
        break;
      case Kind::Extraction:
        // Gathered newest first; reversed into application order by finish.
        if (auto b = decode_body<ExtractionBody>(body, texts_))
          v_.extractions.push_back(Extraction{entry, std::move(*b), state_ns});
        break;
      case Kind::BlobRef: {
        // Every content change counts for the entry's modification instant; the body itself is
        // not needed beyond being an object.
        auto [it, fresh] = v_.modified.try_emplace(entry, state_ns);
        if (!fresh && state_ns > it->second) it->second = state_ns;
        break;
      }
      case Kind::Count:
        break;
    }
    return {};
  }

  // Stores what is kept in entry order, once every row is applied, and hands the texts of the
  // decoded bodies to the vault.
  void finish() {
    v_.texts.absorb(std::move(texts_));
    const auto by_entry = [](const auto& a, const auto& b) { return a.first < b.first; };
    // Of two live profiles (spaces) with one name, the one with the greater entry id wins.
    std::sort(profiles_.begin(), profiles_.end(), by_entry);
    for (auto& [owner, body] : profiles_)
      if (v_.live.contains(owner)) v_.profiles.insert_or_assign(body.name, std::move(body));
    std::sort(spaces_.begin(), spaces_.end(), by_entry);
    for (auto& [owner, body] : spaces_)
      if (v_.live.contains(owner)) v_.spaces.insert_or_assign(body.name, std::move(body));
    // The first vault body in entry order names the protocol.
    std::sort(vaults_.begin(), vaults_.end(), by_entry);
    if (!vaults_.empty()) v_.protocol = vaults_.front().second.protocol;
    // Among extractions of one attachment the builder keeps the last one read of the greatest
    // instant, so they are stored in application order.
    std::reverse(v_.extractions.begin(), v_.extractions.end());
  }

 private:
  // Stores the decodable body of the latest fact of an entry under it.
  template <class Map>
  void keep_latest(Map& map, std::string_view entry, const simdjson::dom::element& body) {
    if (auto decoded = decode_body<typename Map::mapped_type>(body, texts_))
      map.try_emplace(entry, std::move(*decoded));
  }

  LoadedVault& v_;
  // The texts of the decoded bodies, apart from the vault's own arena, which the stepping thread
  // stores entry ids in.
  TextArena texts_;
  simdjson::dom::parser parser_;
  std::vector<std::pair<std::string_view, ProfileConfig>> profiles_;
  std::vector<std::pair<std::string_view, SpaceBody>> spaces_;
  std::vector<std::pair<std::string_view, VaultBody>> vaults_;
};

// Decodes the wanted rows of the log on a second thread while the calling thread steps through
// the log: the stepping and the decoding take about as long each. The rows are applied in the
// order they are handed over. Their bodies are copied into a few batches that go round between
// the two threads, so the bytes in flight stay bounded.
//
// Until a first batch is full no thread is started, so a small vault is decoded on the calling
// thread; so is everything when no thread can be started.
class DecodePipeline {
 public:
  explicit DecodePipeline(LoadedVault& v) : decoder_(v) {}
  ~DecodePipeline() {
    // Unwinding: what is still queued is not decoded.
    failed_.store(true, std::memory_order_relaxed);
    stop();
  }
  DecodePipeline(const DecodePipeline&) = delete;
  DecodePipeline& operator=(const DecodePipeline&) = delete;

  // Hands over one row; `entry` must stay valid as long as the vault does, `body` is copied.
  void add(Kind kind, std::string_view entry, std::string_view body, int64_t state_ns) {
    Batch& b = *filling_;
    b.rows.push_back(Row{kind, entry, b.bodies.size(), body.size(), state_ns});
    b.bodies.append(body);
    if (b.bodies.size() >= kBatchBytes || b.rows.size() >= kBatchRows) hand_over();
  }

  // True once a row failed: the caller may stop handing rows over.
  [[nodiscard]] bool failed() const { return failed_.load(std::memory_order_relaxed); }

  // Decodes what is left and waits for the thread. Returns the failure of the first row in
  // hand-over order that failed; rethrows what the thread threw.
  std::expected<void, vault::VaultError> finish() {
    if (!started_) {
      decode(*filling_);
    } else if (!filling_->rows.empty()) {
      hand_over();
    }
    stop();
    if (thrown_) std::rethrow_exception(thrown_);
    if (error_) return std::unexpected(std::move(*error_));
    decoder_.finish();
    return {};
  }

 private:
  static constexpr size_t kBatchBytes = size_t{64} << 10;
  static constexpr size_t kBatchRows = 1024;
  static constexpr size_t kBatches = 4;

  struct Row {
    Kind kind;
    std::string_view entry;
    size_t at, size;
    int64_t state_ns;
  };
  struct Batch {
    std::string bodies;
    std::vector<Row> rows;
  };

  void hand_over() {
    Batch* full = filling_;
    if (!started_) start();
    if (!thread_.joinable()) {
      decode(*full);
      return;
    }
    std::unique_lock lock(mutex_);
    ready_.push_back(full);
    changed_.notify_all();
    changed_.wait(lock, [&] { return !free_.empty(); });
    filling_ = free_.back();
    free_.pop_back();
  }

  void start() {
    started_ = true;
    for (auto& b : batches_) {
      if (&b != filling_) free_.push_back(&b);
    }
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      // Without a second thread every batch is decoded as it fills.
      free_.clear();
    }
  }

  void stop() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return stopping_ || !ready_.empty(); });
      if (ready_.empty()) return;
      Batch* b = ready_.front();
      ready_.pop_front();
      lock.unlock();
      try {
        decode(*b);
      } catch (...) {
        thrown_ = std::current_exception();
        failed_.store(true, std::memory_order_relaxed);
      }
      lock.lock();
      free_.push_back(b);
      changed_.notify_all();
    }
  }

  // Applies the rows of one batch, unless a row failed before, and empties it.
  void decode(Batch& b) {
    for (const Row& row : b.rows) {
      if (failed()) break;
      auto applied = decoder_.apply(
          row.kind, row.entry, std::string_view(b.bodies).substr(row.at, row.size), row.state_ns);
      if (!applied) {
        error_ = std::move(applied.error());
        failed_.store(true, std::memory_order_relaxed);
      }
    }
    b.bodies.clear();
    b.rows.clear();
  }

  FactDecoder decoder_;
  std::array<Batch, kBatches> batches_;
  Batch* filling_ = &batches_[0];
  bool started_ = false;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Batch*> ready_;
  std::vector<Batch*> free_;
  bool stopping_ = false;
  // Set by the decoding side; read by the other only after the thread has ended.
  std::optional<vault::VaultError> error_;
  std::exception_ptr thrown_;
  std::atomic<bool> failed_{false};
};

std::expected<LoadedVault, vault::VaultError> load_in_read(vault::VaultReader& reader) {
  LoadedVault v;
  EntryTexts entries(v.texts);

  // Paths come in no particular order. Of an entry's several files the one of the greatest path
  // is kept (the last in path order). A file's space and path view one stored text, "space/path",
  // which is the path without its leading "space/".
  const auto joined = [](const SpacePath& where) {
    return std::string_view(where.space.data(), where.space.size() + 1 + where.path.size());
  };
  TRY_VOID(reader.scan_paths([&](std::string_view path, std::string_view entry_text) {
    std::string_view entry = entries.slot(entry_text).first;
    v.live.insert(entry);
    if (!path.starts_with("space/")) return;
    size_t slash = path.find('/', 6);
    if (slash == std::string_view::npos) return;
    std::string_view rest = v.texts.store(path.substr(6));
    slash -= 6;
    SpacePath where{rest.substr(0, slash), rest.substr(slash + 1)};
    v.files.emplace_hint(v.files.end(), where, entry);
    auto [it, fresh] = v.file_paths.try_emplace(entry, where);
    if (!fresh && joined(it->second) < rest) it->second = where;
  }));
  v.idents.reserve(v.live.size());
  v.births.reserve(v.live.size());
  v.parsed.reserve(v.live.size());
  v.modified.reserve(v.live.size());

  // The log is read once, newest first: the first fact of an entry and kind met is its latest.
  // Entries are told apart by their id text: a valid id has exactly one (canonical) text, so
  // the text need not be parsed here as well as in the reader.
  // Each entry met gets a slot number once; a slot's bits tell the kinds already met for it.
  // The rows wanted are decoded by the pipeline; from here until it finishes, only the pipeline
  // touches the vault's tables other than `live`, and only this thread stores into its arena.
  static_assert(static_cast<size_t>(Kind::Count) <= 16);
  std::vector<uint16_t> kinds_met;
  kinds_met.reserve(entries.size() + v.live.size() / 4);
  Kind current = Kind::Count;
  // The stored text of the entry of the row being visited.
  std::string_view entry = {};
  DecodePipeline pipeline(v);
  auto scanned = reader.scan_log_newest_first(
      [&](std::string_view kind, std::string_view entry_text) {
        base::poll_interrupt();
        current = kind_of(kind);
        if (current == Kind::Count) return false;
        // A bad entry id is wanted, so that the reader reports it.
        if (entry_text.size() != kEntryTextSize) return true;
        uint32_t slot;
        std::tie(entry, slot) = entries.slot(entry_text);
        if (takes_every(current)) return true;
        if (slot >= kinds_met.size()) kinds_met.resize(slot + 1, 0);
        uint16_t& met = kinds_met[slot];
        const auto bit = static_cast<uint16_t>(1u << static_cast<unsigned>(current));
        if (met & bit) return false;
        met |= bit;
        return true;
      },
      [&](const vault::RawFactView& f) -> std::expected<void, vault::VaultError> {
        // A row that failed in the pipeline ends the scan; its failure is reported below.
        if (pipeline.failed()) return std::unexpected(vault::VaultError::index({}));
        pipeline.add(current, entry, f.body, f.state_ns);
        return {};
      });
  // Every row handed to the pipeline comes before the row that ended the scan, so the
  // pipeline's failure is the first.
  if (!scanned) {
    TRY_VOID(pipeline.finish());
    return std::unexpected(std::move(scanned.error()));
  }
  // Content rows are read for their failures only: nothing the arbor answers shows them. They
  // are read while the pipeline finishes, and their failures come after the log's.
  auto checked = reader.check_entries_with_content();
  TRY_VOID(pipeline.finish());
  TRY_VOID(checked);
  return v;
}

}  // namespace

std::expected<LoadedVault, vault::VaultError> load_vault(vault::VaultReader& reader) {
  // All reads of one load see one state of the index.
  // An interrupted load unwinds through here: the transaction ends then too, so the connection
  // keeps no snapshot (and no lock) into the next load.
  // The load reads each table once, in order: it visits each page once, and a small page cache
  // serves it as well as the default one of about two megabytes. Afterwards the default is
  // restored and the pages the load left are given back before the arbor is built.
  TRY_VOID(reader.set_cache_pages(kLoadCachePages));
  struct Restore {
    vault::VaultReader& reader;
    ~Restore() {
      // Setting SQLite's default cannot fail in practice; a failure leaves only a small cache.
      (void)reader.set_cache_pages(std::nullopt);
      reader.release_memory();
    }
  } restore{reader};
  auto read = TRY(reader.begin_read());
  auto loaded = load_in_read(reader);
  auto ended = read.end();
  if (loaded && !ended) return std::unexpected(std::move(ended.error()));
  return loaded;
}

}  // namespace kiv
