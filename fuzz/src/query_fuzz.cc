// Parse, then evaluate, over a small fixed arbor: profiles with jots, todos with due dates,
// bookmarks, tags, categories, references with annotations, urls, attachments, and a space of
// files, each with content text. The arbor is built once at start-up, in memory, the way the
// arbor's own tests build theirs. Queries run as the host runs them (kiv::query_arbor:
// data-aware macros expand over the arbor, shell stages are refused, the rest is evaluated). Every
// query must end within the fuzzer's time and memory limits: the engine's own caps (repetition,
// regular-expression match limits, nesting) must cut anything costly. With KIV_FUZZ_STACK_KIB
// set, each input runs on a thread with a stack of that many KiB, as on a host thread with a
// small stack: nesting must then fail cleanly, not overflow.

#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "fuzz/src/function_dict.h"
#include "kiv/src/arbor.h"
#include "kiv/src/arbor_query.h"
#include "kiv/tests/arbor_fixture.h"

namespace {

using kiv::testing::eid;
using kiv::testing::todo;

std::unique_ptr<kiv::Arbor> make_arbor() {
  kiv::testing::VaultBuilder b;
  b.profile("default").profile("work", /*frozen=*/true, "notes");

  auto& a = b.jot(1, "default", 1);
  auto t1 = todo("??call mum", false, "call");
  t1.due = "2024-05-01";
  t1.importance = 2;
  auto t2 = todo("??pay rent", true);
  t2.completed = "2024-04-02T10:00:00Z";
  a.todos = {t1, t2, todo("??read")};
  a.tags = {"urgent", "home"};
  a.categories = {"work::projects::alpha", "life"};
  a.bookmarks = {"intro", "details"};
  a.urls = {kiv::UrlBody{"https://example.org/a?b=1", "example"}};
  kiv::EdgeBody cites{eid(2), "cites", {}};
  cites.annot.category = "rel::cites";
  cites.annot.tags = {"x"};
  cites.annot.bookmark_range = kiv::BookmarkRangeAnnot{"intro", std::nullopt};
  a.references = {kiv::EdgeBody{eid(2), "see", {}}, cites, kiv::EdgeBody{eid(3), "ext", {}}};
  a.file_references = {kiv::StrOr{"notes/a.md", {}}};
  b.texts[eid(1)] =
      "# Groceries and calls\n\nSome text with a #tag and [[link]].\n\n## intro\nFirst part.\n\n"
      "## details\n- [ ] ??call mum due:2024-05-01\n- [x] ??pay rent\n";

  auto& c = b.jot(2, "default", 2, "txt");
  c.tags = {"urgent"};
  c.categories = {"life::health"};
  c.todos = {todo("??run 5 km")};
  b.texts[eid(2)] = "Plain text jot\nwith 42 lines, 3.5 kg and 2 h.";

  auto& d = b.jot(3, "work", 1);
  d.categories = {"work::projects::beta"};
  d.references = {kiv::EdgeBody{eid(1), "back", {}}};
  b.texts[eid(3)] = "---\ntitle: Beta\n---\n# Beta\n";

  b.v.attachments[eid(10)] =
      kiv::AttachmentBody{eid(1), "scan.pdf", 12345, 1'700'000'000'000'000'000, false};
  b.v.attachments[eid(11)] =
      kiv::AttachmentBody{eid(1), "photo.png", 999, 1'700'000'100'000'000'000, false};
  b.v.mime_types[eid(10)] = "application/pdf";

  b.v.spaces["notes"] = kiv::SpaceBody{"notes", std::nullopt};
  auto& f = b.file(20, "notes", "notes/a.md");
  f.tags = {"home"};
  f.bookmarks = {"top"};
  f.todos = {todo("??water plants")};
  b.texts[eid(20)] = "# A\n## top\nfile text\n";
  b.file(21, "notes", "notes/sub/b.md");
  b.texts[eid(21)] = "b";
  b.file(22, "notes", "readme.txt");
  b.v.modified[eid(20)] = 1'710'000'000'000'000'000;
  b.v.protocol = "0.5";
  auto texts = b.texts;
  return build_arbor(
      std::move(b.v),
      [t = std::move(texts)](std::string_view e) -> std::optional<std::string> {
        auto it = t.find(e);
        if (it == t.end()) return std::nullopt;
        return it->second;
      },
      brask::Instant{1'717'000'000, 0, false, 0});
}

kiv::Arbor* arbor = nullptr;
size_t thread_stack = 0;  // bytes; 0 runs inputs on the fuzzer's own thread

void run(std::string_view text) {
  auto result = kiv::query_arbor(*arbor, text);
  if (result && result->nodes_shaped) {
    for (brask::NodeId n : result->nodes) (void)arbor->display(n);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kiv_fuzz::print_function_dictionary_if_asked();
  static std::unique_ptr<kiv::Arbor> owner = make_arbor();
  arbor = owner.get();
  if (const char* kib = std::getenv("KIV_FUZZ_STACK_KIB")) {
    thread_stack = static_cast<size_t>(std::strtoul(kib, nullptr, 10)) * 1024;
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (thread_stack == 0) {
    run(text);
    return 0;
  }
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, thread_stack);
  pthread_t thread;
  auto body = [](void* arg) -> void* {
    run(*static_cast<std::string_view*>(arg));
    return nullptr;
  };
  if (pthread_create(&thread, &attr, body, &text) == 0) pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  return 0;
}
