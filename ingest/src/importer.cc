/*
 * Imports a folder into a vault as a named space. It checks the folder and the space name, reads
 * what the vault already holds for that space, scans the folder, and writes only the facts that
 * differ from the stored ones through a StateWriter that is committed at the end. Each stored path
 * keeps its entry. A new path whose content hash matches a stored file that has vanished reuses
 * that file's entry, as a move. Markdown notes get obsidian/index facts, and jot/index facts when
 * they have tasks. Stored paths missing from the folder get a core/path fact with linked false.
 */
#include "ingest/src/importer.h"

#include <fcntl.h>
#include <simdjson.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <unordered_map>

#include "base/src/error.h"
#include "base/src/fault.h"
#include "base/src/interrupt.h"
#include "base/src/json_write.h"
#include "base/src/utf8.h"
#include "ingest/src/folder_scan.h"
#include "ingest/src/front_matter.h"
#include "ingest/src/link_resolver.h"
#include "ingest/src/markdown.h"
#include "ingest/src/mime_type.h"
#include "ingest/src/new_entry_id.h"
#include "vault/src/vault.h"

namespace ingest {

namespace {

// Written as both dialect_version and jots_version; empty_jot_index spells the same "1" out
// literally.
constexpr const char* kDialectVersion = "1";

// What the vault holds of the space before the import.
struct StoredFile {
  std::string entry;
  // None when the entry has a path in the space but no content.
  std::optional<std::string> blob;  // hash text of the current content
};

struct StoredSpace {
  std::optional<std::string> space_entry;
  std::optional<std::string> source;                       // the folder it was imported from
  std::map<std::string, StoredFile> files;                 // by path inside the space
  // Bodies are kept minified so they compare equal to new bodies regardless of whitespace.
  std::unordered_map<std::string, std::string> obsidian;   // entry -> minified body
  std::unordered_map<std::string, std::string> jot_index;  // entry -> minified body
  std::unordered_map<std::string, std::string> mime;       // entry -> mime type
};

bool supported_protocol(std::string_view p) {
  return p == "1.0-draft.5" || p == "0.5" || p == "0.4";
}

// Fails unless a kiv/vault fact names a supported protocol. It then gathers the entries that have
// a path under the space with their current blobs, the space's own entry and source folder, and
// the index and mime facts of those entries.
std::expected<StoredSpace, IngestError> read_stored_space(vault::Vault& vault,
                                                          const std::string& space) {
  StoredSpace out;
  std::optional<std::string> protocol;
  bool have_vault_fact = false;
  auto ok = vault.scan_latest_facts("kiv/vault", [&](const vault::FactView& f) {
    // Only the first kiv/vault fact scanned is used.
    if (have_vault_fact) return;
    have_vault_fact = true;
    std::string_view p;
    // simdjson's get returns an error code, zero on success, so the protocol is kept only when it
    // is present and a string.
    if (!f.body["protocol"].get(p)) protocol = std::string(p);
  });
  if (!ok) return std::unexpected(cannot_read_vault(ok.error()));
  if (!protocol) return std::unexpected(not_a_kiv_vault());
  if (!supported_protocol(*protocol)) {
    return std::unexpected(protocol_not_written(*protocol));
  }

  const std::string prefix = "space/" + space + "/";
  auto paths = vault.paths_under(prefix);
  if (!paths) return std::unexpected(cannot_read_vault(paths.error()));
  std::unordered_map<std::string, std::string> path_of_entry;
  for (auto& p : *paths) {
    std::string entry = vault::entry_id_text(p.entry);
    std::string rel = p.path.substr(prefix.size());
    path_of_entry[entry] = rel;
    out.files[rel] = StoredFile{entry, std::nullopt};
  }
  // Found again without the trailing slash, and only an exact "space/<name>" path counts, so a
  // kiv/space fact with the same name on any other entry is ignored.
  auto space_paths = vault.paths_under("space/" + space);
  if (!space_paths) return std::unexpected(cannot_read_vault(space_paths.error()));
  std::set<std::string> space_entries;
  for (auto& p : *space_paths) {
    if (p.path == "space/" + space) space_entries.insert(vault::entry_id_text(p.entry));
  }
  ok = vault.scan_latest_facts("kiv/space", [&](const vault::FactView& f) {
    std::string_view name;
    if (f.body["name"].get(name) || name != space) return;
    if (!space_entries.contains(std::string(f.entry))) return;
    out.space_entry = std::string(f.entry);
    std::string_view source;
    if (!f.body["source"].get(source)) out.source = std::string(source);
  });
  if (!ok) return std::unexpected(cannot_read_vault(ok.error()));

  auto contents = vault.entries_with_content();
  if (!contents) return std::unexpected(cannot_read_vault(contents.error()));
  for (auto& c : *contents) {
    auto it = path_of_entry.find(vault::entry_id_text(c.entry));
    // Contents of entries outside this space are ignored.
    if (it != path_of_entry.end()) out.files[it->second].blob = blobstore::hash_to_hex(c.blob);
  }
  // Builds a scan callback that keeps the minified body of each entry in this space.
  auto keep = [&](std::unordered_map<std::string, std::string>& into) {
    return [&](const vault::FactView& f) {
      std::string entry(f.entry);
      if (path_of_entry.contains(entry)) into[entry] = simdjson::minify(f.body);
    };
  };
  if (auto r = vault.scan_latest_facts("obsidian/index", keep(out.obsidian)); !r) {
    return std::unexpected(cannot_read_vault(r.error()));
  }
  if (auto r = vault.scan_latest_facts("jot/index", keep(out.jot_index)); !r) {
    return std::unexpected(cannot_read_vault(r.error()));
  }
  // Only string mime types of entries in this space are kept.
  ok = vault.scan_latest_facts("core/mime", [&](const vault::FactView& f) {
    std::string entry(f.entry);
    std::string_view type;
    if (path_of_entry.contains(entry) && !f.body["mime_type"].get(type)) {
      out.mime[entry] = std::string(type);
    }
  });
  if (!ok) return std::unexpected(cannot_read_vault(ok.error()));
  return out;
}

// Reads a whole file, refusing anything but a regular file within the size limit.
std::expected<std::string, std::string> read_whole(const ScannedFile& f, std::uint64_t limit) {
  // O_NONBLOCK keeps the open from waiting on a FIFO that took the scanned file's place, and fstat
  // on the descriptor checks what was actually opened.
  int fd = ::open(f.absolute.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::unexpected(cannot_read_file(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(cannot_read_file(errno));
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::string(kNotARegularFile));
  if (static_cast<std::uint64_t>(st.st_size) > limit) {
    return std::unexpected(larger_than(limit));
  }
  // Read until the end, which need not be where fstat said (the file may be growing).
  std::string bytes;
  // Sized from fstat. If the file has grown, reads go on into probe and are appended, so
  // bytes.size() equals done from then on. For example, with 10 bytes at fstat and 12 now, the
  // first read fills 10, the probe gets 2, and the next read returns 0.
  bytes.resize(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  char probe[4096];
  for (;;) {
    char* into = done < bytes.size() ? bytes.data() + done : probe;
    std::size_t room = done < bytes.size() ? bytes.size() - done : sizeof probe;
    ssize_t n = ::read(fd, into, room);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(cannot_read_file(errno));
    }
    if (n == 0) break;
    if (into == probe) bytes.append(probe, static_cast<std::size_t>(n));
    done += static_cast<std::size_t>(n);
    // The limit is checked on the running total, so a file that grows past it while being read
    // fails too.
    if (done > limit) {
      return std::unexpected(larger_than(limit));
    }
  }
  // Shrinks the buffer when the file got shorter after fstat.
  bytes.resize(done);
  return bytes;
}

// The facts read from one note.
struct NoteIndex {
  std::string obsidian_json;
  std::optional<std::string> jot_json;  // only when the note has tasks
  std::vector<std::string> problems;
};

void write_string_list(base::JsonWriter& w, const std::vector<std::string>& items) {
  w.begin_array();
  for (const auto& s : items) w.string(s);
  w.end_array();
}

struct LinkLists {
  std::vector<std::pair<std::string, std::string>> resolved;  // (path, as written)
  std::vector<std::string> unresolved;
};

void write_links(base::JsonWriter& w, const std::string& space, const LinkLists& l) {
  w.begin_array();
  for (const auto& [path, as] : l.resolved) {
    w.begin_object();
    w.key("space");
    w.string(space);
    w.key("path");
    w.string(path);
    w.key("as");
    w.string(as);
    w.end_object();
  }
  w.end_array();
}

// Builds a note's index bodies. Invalid UTF-8 is repaired and reported. Tags come from the front
// matter first, then the body, with duplicates dropped in first-seen order. Links are resolved
// against the space's names.
NoteIndex index_note(std::string_view bytes, const std::string& path, const std::string& space,
                     const LinkResolver& resolver) {
  NoteIndex out;
  std::string valid;
  std::string_view text = bytes;
  if (!base::is_valid_utf8(bytes)) {
    valid = base::to_valid_utf8(bytes);
    text = valid;
    out.problems.push_back(kNoteNotUtf8);
  }
  SplitNote split = split_front_matter(text);
  if (split.problem) out.problems.push_back(*split.problem);
  FrontMatter fm;
  if (split.yaml) fm = read_front_matter(*split.yaml);
  if (fm.problem) out.problems.push_back(*fm.problem);
  MarkdownFacts md = read_markdown(split.body);

  std::vector<std::string> tags;
  std::set<std::string> seen;
  for (auto* list : {&fm.tags, &md.tags}) {
    for (auto& t : *list) {
      if (seen.insert(t).second) tags.push_back(t);
    }
  }
  LinkLists links, embeds;
  std::set<std::pair<std::string, std::string>> seen_links, seen_embeds;
  std::set<std::string> seen_unresolved_links, seen_unresolved_embeds;
  for (const RawLink& link : md.links) {
    // Resolved links are deduplicated by the pair (target path, text as written), so two spellings
    // of the same note both stay. Results that are neither File nor Unresolved are dropped.
    Resolution r = link.wiki ? resolver.resolve_wiki(link.target, path)
                             : resolver.resolve_markdown(link.target, path);
    LinkLists& into = link.embed ? embeds : links;
    auto& seen_resolved = link.embed ? seen_embeds : seen_links;
    auto& seen_unresolved = link.embed ? seen_unresolved_embeds : seen_unresolved_links;
    if (r.kind == Resolution::Kind::File) {
      if (r.path == path) continue;  // the note itself
      if (seen_resolved.insert({r.path, link.target}).second) {
        into.resolved.emplace_back(r.path, link.target);
      }
    } else if (r.kind == Resolution::Kind::Unresolved) {
      if (seen_unresolved.insert(link.target).second) into.unresolved.push_back(link.target);
    }
  }

  base::JsonWriter w(out.obsidian_json);
  w.begin_object();
  w.key("dialect_version");
  w.string(kDialectVersion);
  w.key("tags");
  write_string_list(w, tags);
  w.key("categories");
  // Always an empty list.
  write_string_list(w, {});
  w.key("aliases");
  write_string_list(w, fm.aliases);
  w.key("links");
  write_links(w, space, links);
  w.key("unresolved_links");
  write_string_list(w, links.unresolved);
  w.key("embeds");
  write_links(w, space, embeds);
  w.key("unresolved_embeds");
  write_string_list(w, embeds.unresolved);
  w.key("properties");
  w.raw_value(fm.properties_json);
  w.key("tasks");
  w.begin_array();
  for (const RawTask& t : md.tasks) {
    w.begin_object();
    w.key("raw");
    w.string(t.raw);
    w.key("done");
    w.boolean(t.done);
    w.end_object();
  }
  w.end_array();
  w.end_object();

  // A jot index is built only for a note with tasks; importance and diagnostics_count are always
  // 0.
  if (!md.tasks.empty()) {
    std::string jot;
    base::JsonWriter j(jot);
    j.begin_object();
    j.key("jots_version");
    j.string(kDialectVersion);
    for (const char* empty :
         {"tags", "categories", "references", "unresolved_references", "file_references",
          "cross_file_references", "resources", "inter_jot_resources", "urls", "bookmarks"}) {
      j.key(empty);
      j.begin_array();
      j.end_array();
    }
    j.key("todos");
    j.begin_array();
    for (const RawTask& t : md.tasks) {
      j.begin_object();
      j.key("raw");
      j.string(t.raw);
      j.key("description");
      j.string(t.description);
      j.key("importance");
      j.int64(0);
      j.key("done");
      j.boolean(t.done);
      j.end_object();
    }
    j.end_array();
    j.key("diagnostics_count");
    j.int64(0);
    j.end_object();
    out.jot_json = std::move(jot);
  }
  return out;
}

// A jot/index that clears the todos of a note that no longer has tasks.
std::string empty_jot_index() {
  return R"({"jots_version":"1","tags":[],"categories":[],"references":[],)"
         R"("unresolved_references":[],"file_references":[],"cross_file_references":[],)"
         R"("resources":[],"inter_jot_resources":[],"urls":[],"bookmarks":[],"todos":[],)"
         R"("diagnostics_count":0})";
}

// linked false records that the path no longer holds the entry.
std::string path_body(const std::string& path, bool linked) {
  std::string out;
  base::JsonWriter w(out);
  w.begin_object();
  w.key("path");
  w.string(path);
  w.key("linked");
  w.boolean(linked);
  w.end_object();
  return out;
}

std::string text_member_body(const char* key, std::string_view value) {
  std::string out;
  base::JsonWriter w(out);
  w.begin_object();
  w.key(key);
  w.string(value);
  w.end_object();
  return out;
}

std::string blob_ref_body(const BlobHash& hash, std::size_t size) {
  std::string out;
  base::JsonWriter w(out);
  w.begin_object();
  w.key("blob");
  w.string(blobstore::hash_to_hex(hash));
  w.key("size");
  w.int64(static_cast<std::int64_t>(size));
  w.end_object();
  return out;
}

// The name must be one path segment, since it becomes a component of "space/<name>/".
bool valid_space_name(std::string_view s) {
  return !s.empty() && s != "." && s != ".." && s.find('/') == std::string_view::npos &&
         s.find('\0') == std::string_view::npos && base::is_valid_utf8(s);
}

// An empty directory means the root could not be listed, so every path counts. "a/b" is under "a",
// but "ab/c" is not.
bool under_any(const std::string& path, const std::vector<std::string>& dirs) {
  for (const auto& d : dirs) {
    if (d.empty() || (path.size() > d.size() && path.starts_with(d) && path[d.size()] == '/')) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::expected<ImportSummary, IngestError> import_folder(const std::string& vault_root,
                                                        const ImportOptions& options) {
  char resolved[PATH_MAX];
  // realpath resolves links, so the source stored for the space and compared on later runs is the
  // canonical path.
  if (::realpath(options.folder.c_str(), resolved) == nullptr) {
    return std::unexpected(cannot_open_folder(options.folder, errno));
  }
  const std::string folder = resolved;
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return std::unexpected(not_a_folder(options.folder));
  }
  std::string space = options.space;
  // The default space is the folder's last path component; "/" gives an empty name, which is then
  // rejected.
  if (space.empty()) space = folder == "/" ? "" : folder.substr(folder.rfind('/') + 1);
  if (!valid_space_name(space)) {
    return std::unexpected(unusable_space_name(space));
  }
  if (!base::is_valid_utf8(folder)) {
    return std::unexpected(folder_path_not_utf8(folder));
  }

  auto writer = TRY(StateWriter::begin(vault_root, options.write));
  auto vault = vault::open_vault(vault_root);
  if (!vault) return std::unexpected(cannot_read_vault(vault.error()));
  auto stored = TRY(read_stored_space(*vault, space));
  // A space keeps the folder it was first imported from; importing a different folder under the
  // same name is refused.
  if (stored.source && *stored.source != folder) {
    return std::unexpected(space_from_other_folder(space, *stored.source, folder));
  }

  ImportSummary summary;
  summary.space = space;
  FolderScan scan = scan_folder(folder);
  for (auto& p : scan.problems) summary.problems.push_back({p.path, p.text});

  // The files the space will hold: the folder's files within the size limit, plus whatever
  // cannot be listed now but was imported before.
  std::vector<std::string> names;
  std::set<std::string> present;
  for (const auto& f : scan.files) {
    present.insert(f.path);
    // An oversized file stays a name only when it was imported before, so links to it still
    // resolve; reading it later fails and the stored version is kept.
    if (f.size <= options.max_file_size || stored.files.contains(f.path)) names.push_back(f.path);
  }
  for (const auto& [path, file] : stored.files) {
    // Stored files under a directory that cannot be listed now count as present, so they are
    // neither removed nor treated as moved.
    if (!present.contains(path) && under_any(path, scan.unreadable_dirs)) {
      present.insert(path);
      names.push_back(path);
    }
  }
  std::set<std::string> stored_names;
  for (const auto& [path, file] : stored.files) stored_names.insert(path);
  // When the set of names differs, link resolution can change for any note, so every note is
  // indexed again.
  const bool names_changed = std::set<std::string>(names.begin(), names.end()) != stored_names;
  LinkResolver resolver(names);

  // Stored files that are gone, by content: a new path with the same content is the same file
  // moved.
  std::multimap<std::string, std::string> gone_by_blob;  // blob -> path
  // Only stored files that are gone and have content can be the source of a move.
  for (const auto& [path, file] : stored.files) {
    if (!present.contains(path) && file.blob) gone_by_blob.emplace(*file.blob, path);
  }
  std::set<std::string> moved_away;

  // Milliseconds, the time given to new entry ids.
  const std::int64_t ms = options.created_at_ns / 1'000'000;
  simdjson::dom::parser parser;
  // One parser is reused. The bodies compared here are JSON written by this code, so a parse error
  // faults.
  auto minified = [&](const std::string& json) {
    auto doc = parser.parse(json);
    if (doc.error()) base::fault("import: an index body is not JSON");
    return simdjson::minify(doc.value());
  };
  auto add = [&](std::string_view kind, const std::string& entry,
                 const std::string& body) -> std::expected<void, IngestError> {
    return writer.add_fact(kind, entry, body);
  };

  // A space with no stored entry gets one, with its name, dialect, source and a linked
  // "space/<name>" path.
  if (!stored.space_entry) {
    std::string entry = new_entry_id(ms);
    std::string body;
    base::JsonWriter w(body);
    w.begin_object();
    w.key("name");
    w.string(space);
    w.key("dialect");
    w.string("obsidian");
    w.key("source");
    w.string(folder);
    w.end_object();
    TRY_VOID(add("kiv/space", entry, body));
    TRY_VOID(add("core/path", entry, path_body("space/" + space, true)));
  }

  const std::string prefix = "space/" + space + "/";
  std::size_t done = 0;
  for (const ScannedFile& file : scan.files) {
    base::poll_interrupt();
    // Called before each file with the count handled so far. Returning false stops the import and
    // returns before commit.
    if (options.progress && !options.progress(done, scan.files.size())) {
      summary.stopped = true;
      return summary;
    }
    ++done;
    auto known = stored.files.find(file.path);
    const StoredFile* old = known == stored.files.end() ? nullptr : &known->second;
    auto bytes = read_whole(file, options.max_file_size);
    if (!bytes) {
      // A failed read keeps an already imported file as it was and counts it as unchanged; a new
      // file is skipped.
      summary.problems.push_back(
          {file.path, old ? kept_as_last_imported(bytes.error()) : skipped(bytes.error())});
      if (old) ++summary.unchanged;
      continue;
    }
    const BlobHash hash = blobstore::blake3_of(*bytes);
    const std::string hash_text = blobstore::hash_to_hex(hash);
    const bool markdown = is_markdown_file(file.path);
    const std::string mime(mime_type_of(file.path));

    std::string entry;
    enum class Change { None, Added, Changed, Moved } change = Change::None;
    if (old) {
      entry = old->entry;
    } else {
      // Each gone path can be claimed once. For example, with two new copies of one vanished file,
      // the first is a move and the second is added.
      auto [first, last] = gone_by_blob.equal_range(hash_text);
      for (auto it = first; it != last; ++it) {
        if (moved_away.insert(it->second).second) {
          entry = stored.files.at(it->second).entry;
          // The old path is unlinked here, and the new one is linked below, as for a new file.
          TRY_VOID(add("core/path", entry, path_body(prefix + it->second, false)));
          change = Change::Moved;
          break;
        }
      }
      if (entry.empty()) {
        entry = new_entry_id(ms);
        change = Change::Added;
      }
      TRY_VOID(add("core/path", entry, path_body(prefix + file.path, true)));
    }
    auto stored_mime = stored.mime.find(entry);
    if (stored_mime == stored.mime.end() || stored_mime->second != mime) {
      TRY_VOID(add("core/mime", entry, text_member_body("mime_type", mime)));
    }
    // A stored file changed when it had no blob or a different hash. A new file always has new
    // content, but a moved one reuses content that the vault already holds.
    const bool content_changed =
        old ? !old->blob || *old->blob != hash_text : change != Change::Moved;
    if (content_changed) {
      TRY_VOID(writer.put_blob(*bytes));
      TRY_VOID(add("core/blob-ref", entry, blob_ref_body(hash, bytes->size())));
      if (change == Change::None) change = Change::Changed;
    }
    // A moved note is indexed again because self-links and relative links resolve from its new
    // path.
    if (markdown && (content_changed || names_changed || change == Change::Moved)) {
      NoteIndex index = index_note(*bytes, file.path, space, resolver);
      for (auto& p : index.problems) summary.problems.push_back({file.path, p});
      auto old_ob = stored.obsidian.find(entry);
      // Compared after minifying, so only a real difference writes a new fact and counts as a
      // change.
      if (old_ob == stored.obsidian.end() || old_ob->second != minified(index.obsidian_json)) {
        TRY_VOID(add("obsidian/index", entry, index.obsidian_json));
        if (change == Change::None) change = Change::Changed;
      }
      auto old_jot = stored.jot_index.find(entry);
      std::optional<std::string> jot = index.jot_json;
      if (!jot && old_jot != stored.jot_index.end()) jot = empty_jot_index();
      if (jot && (old_jot == stored.jot_index.end() || old_jot->second != minified(*jot))) {
        TRY_VOID(add("jot/index", entry, *jot));
        if (change == Change::None) change = Change::Changed;
      }
    }
    switch (change) {
      case Change::None:
        ++summary.unchanged;
        break;
      case Change::Added:
        ++summary.added;
        break;
      case Change::Changed:
        ++summary.changed;
        break;
      case Change::Moved:
        ++summary.renamed;
        break;
    }
  }
  // Stored paths that are neither present nor moved are unlinked and counted as removed.
  for (const auto& [path, file] : stored.files) {
    if (present.contains(path) || moved_away.contains(path)) continue;
    TRY_VOID(add("core/path", file.entry, path_body(prefix + path, false)));
    ++summary.removed;
  }
  // A last progress call with done equal to the total, which can still stop the import before
  // commit.
  if (options.progress && !options.progress(done, scan.files.size())) {
    summary.stopped = true;
    return summary;
  }
  summary.state = TRY(writer.commit(options.created_at_ns));
  return summary;
}

}  // namespace ingest
