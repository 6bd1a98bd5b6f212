// kiv-bench-import WORK_DIR NOTES: the import benchmark. Generates a folder of NOTES Markdown
// notes (front matter, tags, links, tasks), measures the floor (reading every file and hashing
// it with BLAKE3), a full import into a new vault, and a sync after 1 % of the notes changed.
// Prints one JSON line with the seconds of each. The import flushes its deposits to stable
// storage before it moves the head, as `kiv import` does; with a third argument "no-flush" it
// does not, which shows how much of the time the disk takes.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/src/io.h"
#include "blobstore/src/blob_hash.h"
#include "ingest/src/importer.h"
#include "ingest/src/init_vault.h"

namespace {

namespace fs = std::filesystem;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string note_text(int i, int n, int version) {
  std::string s = "---\ntitle: Note " + std::to_string(i) + "\ntags: [bench, group" +
                  std::to_string(i % 50) + "]\nrating: " + std::to_string(i % 5) + "\n---\n";
  s += "# Note " + std::to_string(i) + "\n\nSee [[note" + std::to_string((i * 7 + 1) % n) +
       "]] and [[note" + std::to_string((i * 13 + 5) % n) + "|another]], #topic/" +
       std::to_string(i % 20) + " and #area" + std::to_string(i % 7) + ".\n\n";
  for (int p = 0; p < 3; ++p) {
    s += "Paragraph " + std::to_string(p) +
         " of a generated note, long enough to look like a real one: it talks about the "
         "garden, the kitchen and the books on the shelf, with a [link](note" +
         std::to_string((i + p) % n) + ".md) now and then.\n\n";
  }
  s += "- [ ] first task of note " + std::to_string(i) + "\n- [x] done task\n";
  if (version > 0) s += "\nEdited " + std::to_string(version) + " #edited\n";
  return s;
}

void write(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

// Reading and hashing every file of the folder, the floor of any import.
double floor_seconds(const std::vector<fs::path>& files) {
  auto start = std::chrono::steady_clock::now();
  std::size_t bytes = 0;
  for (const auto& f : files) {
    auto text = base::read_file(f.string());
    bytes += blobstore::blake3_of(text.value()).bytes[0];
  }
  double s = seconds_since(start);
  std::fprintf(stderr, "floor checksum %zu\n", bytes);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && !(argc == 4 && std::string(argv[3]) == "no-flush")) {
    std::fprintf(stderr, "usage: kiv-bench-import WORK_DIR NOTES [no-flush]\n");
    return 2;
  }
  const fs::path work = argv[1];
  const int n = std::stoi(argv[2]);
  fs::remove_all(work);
  const fs::path notes = work / "notes";
  std::vector<fs::path> files;
  for (int i = 0; i < n; ++i) {
    fs::path dir = notes / ("folder" + std::to_string(i % 100));
    fs::create_directories(dir);
    files.push_back(dir / ("note" + std::to_string(i) + ".md"));
    write(files.back(), note_text(i, n, 0));
  }
  floor_seconds(files);  // warms the page cache as the import will find it
  double floor = floor_seconds(files);

  const std::string vault = (work / "vault").string();
  ingest::WriteOptions write_options;
  write_options.durable = argc == 3;
  if (!ingest::init_vault(vault, 1'700'000'000'000'000'000, write_options)) return 1;
  ingest::ImportOptions options;
  options.folder = notes.string();
  options.created_at_ns = 1'800'000'000'000'000'000;
  options.write = write_options;
  auto start = std::chrono::steady_clock::now();
  auto full = ingest::import_folder(vault, options);
  double import_seconds = seconds_since(start);
  if (!full || full->added != static_cast<std::size_t>(n)) {
    std::fprintf(stderr, "import failed: %s\n", full ? "wrong count" : full.error().text.c_str());
    return 1;
  }

  int changed = n / 100;
  for (int k = 0; k < changed; ++k) {
    int i = k * 100 + 37 % 100;
    write(files[i], note_text(i, n, 1));
  }
  options.created_at_ns += 1'000'000'000;
  start = std::chrono::steady_clock::now();
  auto sync = ingest::import_folder(vault, options);
  double sync_seconds = seconds_since(start);
  if (!sync || sync->changed != static_cast<std::size_t>(changed)) {
    std::fprintf(stderr, "sync failed\n");
    return 1;
  }
  std::printf(
      "{\"notes\": %d, \"changed\": %d, \"floor_seconds\": %.6f, \"import_seconds\": %.6f, "
      "\"sync_seconds\": %.6f, \"flushed\": %s}\n",
      n, changed, floor, import_seconds, sync_seconds, argc == 3 ? "true" : "false");
  fs::remove_all(work);
  return 0;
}
