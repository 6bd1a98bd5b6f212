#include "bench/src/synthetic_vault.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <optional>
#include <random>
#include <vector>

#include "ingest/src/blob_json.h"
#include "ingest/src/vault_writer.h"

namespace bench {
namespace {

constexpr std::int64_t kBaseNs = 1'700'000'000'000'000'000;
constexpr std::int64_t kSecond = 1'000'000'000;

constexpr std::array<std::string_view, 5> kProfiles = {"default", "work", "research", "journal",
                                                       "reading"};
constexpr std::array<std::string_view, 3> kSpaces = {"handbook", "code", "wiki"};
constexpr std::array<std::string_view, 24> kSyllables = {
    "ka", "lo", "mi", "ren", "sa", "tor", "vel", "an", "de",  "fi", "gu", "ho",
    "ix", "jo", "ku", "la",  "mo", "nu",  "or",  "pe", "qua", "ri", "su", "te"};

std::string entry_text(std::uint64_t n) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "01900000-0000-7000-8000-%012llx",
                static_cast<unsigned long long>(n));
  return buf;
}

// A JSON array of strings; every generated text is plain ASCII without quotes or backslashes.
std::string json_strings(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    out += '"';
    out += items[i];
    out += '"';
  }
  return out + "]";
}

class Generator {
 public:
  Generator(ingest::VaultWriter writer, const SyntheticSpec& spec)
      : w_(std::move(writer)), spec_(spec), rng_(spec.seed) {
    for (std::size_t i = 0; i < 400; ++i) words_.push_back(make_word());
  }

  std::expected<SyntheticStats, std::string> run() {
    add(entry(), "kiv/vault", R"({"protocol":"0.5"})");
    for (auto p : kProfiles) {
      const std::string e = entry();
      std::string body = R"({"name":")" + std::string(p) + '"';
      if (p == "work") body += R"(,"default_space":"handbook")";
      add(e, "kiv/profile", body + "}");
      link(e, "profiles/" + std::string(p));
    }
    for (auto s : kSpaces) add(entry(), "kiv/space", R"({"name":")" + std::string(s) + "\"}");
    std::array<std::int64_t, kProfiles.size()> numbers{};
    for (std::uint64_t i = 0; i < spec_.jots && !error_; ++i) {
      if (i % 10 == 5) space_file(i);
      jot(i, numbers);
      if (i % 20 == 7) attachment(i);
      if (!jots_.empty() && chance(0.1)) edit(jots_[pick(jots_.size())]);
    }
    flush();
    if (!error_ && prev_) {
      if (auto ok = w_.set_head(*prev_); !ok) fail(ok.error().display());
    }
    if (error_) return std::unexpected(*error_);
    return stats_;
  }

 private:
  std::string make_word() {
    std::string word;
    const std::size_t n = 2 + rng_() % 3;
    for (std::size_t i = 0; i < n; ++i) word += kSyllables[rng_() % kSyllables.size()];
    return word;
  }
  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }
  std::size_t pick(std::size_t n) { return static_cast<std::size_t>(rng_() % n); }
  // Popular items come up far more often than rare ones, as tags do in real notes.
  const std::string& popular_word() {
    const double u = std::uniform_real_distribution<double>(0, 1)(rng_);
    return words_[static_cast<std::size_t>(u * u * u * static_cast<double>(words_.size()))];
  }
  std::string sentence(std::size_t words) {
    std::string s;
    for (std::size_t i = 0; i < words; ++i) {
      if (i) s += ' ';
      s += words_[pick(words_.size())];
    }
    return s + ".";
  }
  std::string entry() { return entry_text(next_entry_++); }
  void fail(std::string message) {
    if (!error_) error_ = std::move(message);
  }

  void add(const std::string& entry, std::string_view kind, const std::string& body) {
    if (error_) return;
    auto hash = w_.put_fact(kind, entry, body);
    if (!hash) return fail(hash.error().display());
    pending_.push_back(*hash);
    ++stats_.facts;
    if (pending_.size() >= spec_.facts_per_state) flush();
  }
  void flush() {
    if (error_ || pending_.empty()) return;
    auto hash =
        w_.put_state(prev_, pending_, kBaseNs + static_cast<std::int64_t>(stats_.states) * kSecond);
    if (!hash) return fail(hash.error().display());
    prev_ = *hash;
    pending_.clear();
    ++stats_.states;
  }
  void link(const std::string& e, const std::string& path) {
    add(e, "core/path", R"({"path":")" + path + R"(","linked":true})");
  }
  void content(const std::string& e, const std::string& text) {
    if (error_) return;
    auto hash = w_.put_blob(text);
    if (!hash) return fail(hash.error().display());
    ++stats_.blobs;
    add(e, "core/blob-ref",
        R"({"blob":")" + blobstore::hash_to_hex(*hash) + R"(","size":)" +
            std::to_string(text.size()) + "}");
  }

  std::string index_body(bool with_links) {
    std::vector<std::string> tags, categories, bookmarks;
    for (std::size_t n = pick(5); n > 0; --n) tags.push_back(popular_word());
    for (std::size_t n = pick(3); n > 0; --n) {
      std::string c = popular_word();
      for (std::size_t d = pick(3); d > 0; --d) c += "::" + words_[pick(40)];
      categories.push_back(std::move(c));
    }
    for (std::size_t n = pick(3); n > 0; --n) bookmarks.push_back(words_[pick(words_.size())]);
    std::string refs = "[", todos = "[", urls = "[", xrefs = "[";
    if (with_links && !jots_.empty()) {
      for (std::size_t n = pick(4); n > 0; --n) {
        if (refs.size() > 1) refs += ',';
        refs +=
            R"({"entry":")" + jots_[pick(jots_.size())] + R"(","as":")" + words_[pick(60)] + '"';
        if (chance(0.3)) refs += R"(,"category":")" + words_[pick(20)] + '"';
        refs += "}";
      }
    }
    for (std::size_t n = pick(4); n > 0; --n) {
      if (todos.size() > 1) todos += ',';
      const std::string d = sentence(3 + pick(4));
      todos += R"({"raw":"??)" + d + R"(","description":")" + d + R"(","importance":)" +
               std::to_string(pick(4)) + R"(,"done":)" + (chance(0.4) ? "true" : "false");
      if (chance(0.6)) {
        char due[16];
        std::snprintf(due, sizeof due, "2026-%02zu-%02zu", 1 + pick(12), 1 + pick(28));
        todos += R"(,"due":")" + std::string(due) + '"';
      }
      if (chance(0.3)) todos += R"(,"action":")" + words_[pick(10)] + '"';
      todos += "}";
    }
    for (std::size_t n = pick(3); n > 0; --n) {
      if (urls.size() > 1) urls += ',';
      urls += R"({"url":"https://example.org/)" + words_[pick(words_.size())] + "/" +
              std::to_string(pick(1000)) + '"';
      if (chance(0.5)) urls += R"(,"label":")" + words_[pick(words_.size())] + '"';
      urls += "}";
    }
    if (with_links && !files_.empty() && chance(0.2)) {
      const auto& [space, path] = files_[pick(files_.size())];
      xrefs += R"({"space":")" + space + R"(","path":")" + path + R"("})";
    }
    return R"({"jots_version":"1","tags":)" + json_strings(tags) + R"(,"categories":)" +
           json_strings(categories) + R"(,"references":)" + refs +
           R"(],"unresolved_references":[],"file_references":[],"cross_file_references":)" + xrefs +
           R"(],"resources":[],"inter_jot_resources":[],"urls":)" + urls + R"(],"bookmarks":)" +
           json_strings(bookmarks) + R"(,"todos":)" + todos + R"(],"diagnostics_count":0})";
  }

  void jot(std::uint64_t i, std::array<std::int64_t, kProfiles.size()>& numbers) {
    // Most jots land in the first two profiles.
    const double u = std::uniform_real_distribution<double>(0, 1)(rng_);
    const std::size_t p = static_cast<std::size_t>(u * u * static_cast<double>(kProfiles.size()));
    const std::string profile(kProfiles[p]);
    const std::int64_t number = ++numbers[p];
    const std::string ext = chance(0.9) ? "md" : "txt";
    const std::string e = entry();
    const std::string ident = R"({"profile":")" + profile + R"(","id":)" + std::to_string(number) +
                              R"(,"ext":")" + ext + '"';
    add(e, "kiv/id", ident + "}");
    add(e, "kiv/jot",
        ident + R"(,"created_at_ns":)" +
            std::to_string(kBaseNs + static_cast<std::int64_t>(i) * 60 * kSecond) + "}");
    link(e, "jots/" + profile + "/" + std::to_string(number) + "." + ext);
    add(e, "jot/index", index_body(true));
    std::string text = sentence(5 + pick(10)) + "\n";
    for (std::size_t n = 1 + pick(6); n > 0; --n) text += sentence(8 + pick(20)) + "\n";
    content(e, text);
    jots_.push_back(e);
  }

  void space_file(std::uint64_t i) {
    const std::string space(kSpaces[pick(kSpaces.size())]);
    std::string path;
    for (std::size_t d = pick(4); d > 0; --d) path += words_[pick(12)] + "/";
    path += words_[pick(words_.size())] + "-" + std::to_string(i) + ".md";
    const std::string e = entry();
    link(e, "space/" + space + "/" + path);
    if (chance(0.7)) add(e, "jot/index", index_body(false));
    content(e, sentence(10 + pick(30)) + "\n");
    files_.emplace_back(space, path);
  }

  void attachment(std::uint64_t i) {
    const std::string& owner = jots_.back();
    const std::string filename =
        words_[pick(words_.size())] + "-" + std::to_string(i) + (chance(0.5) ? ".pdf" : ".png");
    const std::string e = entry();
    add(e, "kiv/attachment",
        R"({"jot":")" + owner + R"(","filename":")" + filename + R"(","size":)" +
            std::to_string(1000 + pick(500000)) + R"(,"added_at_ns":)" + std::to_string(kBaseNs) +
            R"(,"detached":)" + (chance(0.1) ? "true" : "false") + "}");
    link(e, "attachments/" + filename);
    if (chance(0.7)) {
      const std::string x = entry();
      add(x, "kiv/extraction", R"({"of":")" + e + R"(","tool":"pdftext","tool_version":"1"})");
      content(x, sentence(20 + pick(60)) + "\n");
    }
  }

  // A later edit of a jot: a new parsed index and often new content.
  void edit(const std::string& e) {
    add(e, "jot/index", index_body(true));
    if (chance(0.5)) content(e, sentence(10 + pick(40)) + "\n");
  }

  ingest::VaultWriter w_;
  SyntheticSpec spec_;
  std::mt19937_64 rng_;
  std::vector<std::string> words_;
  std::vector<std::string> jots_;
  std::vector<std::pair<std::string, std::string>> files_;
  std::vector<blobstore::BlobHash> pending_;
  std::optional<blobstore::BlobHash> prev_;
  std::optional<std::string> error_;
  std::uint64_t next_entry_ = 0;
  SyntheticStats stats_;
};

}  // namespace

std::expected<SyntheticStats, std::string> write_synthetic_vault(const std::string& directory,
                                                                 const SyntheticSpec& spec) {
  const std::string root = directory + "/vault";
  auto writer = ingest::VaultWriter::create(root);
  if (!writer) return std::unexpected(writer.error().display());
  auto stats = Generator(std::move(*writer), spec).run();
  if (!stats) return stats;
  std::ofstream config(directory + "/config.toml");
  config << "vault = \"" << root << "\"\n";
  if (!config.flush()) return std::unexpected("cannot write " + directory + "/config.toml");
  return stats;
}

}  // namespace bench
