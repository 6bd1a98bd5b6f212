// kiv-bench-parse FORM BYTES: the cost of making a very long query ready for evaluation. The
// query is one flat form repeated up to BYTES bytes of text (a path of steps, a union, a chain
// of conditions, a pipeline, ...); it is lexed and parsed as a call does (brask::prepare_query,
// without a data source), once to measure the peak memory and then a few times more for the
// time. Run one form per process: memory freed by one parse stays in the process and would hide
// the peak of the next.
//
// The peak RSS is reset to the current RSS just before the first parse (Linux: "5" written to
// /proc/self/clear_refs); the figure is the peak during the parse minus the RSS before it, in
// bytes per byte of query text. Where the reset is not available the peak of the whole
// process stands in, and "peak_reset" says so.
//
// Prints one JSON object: the form, the text's bytes, the peak growth and the best CPU seconds.

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

#include "bench/src/process_memory.h"
#include "brask/src/parse/parser.h"

namespace {

struct Form {
  const char* name;
  const char* head;
  const char* piece;  // repeated until the text has the size asked for
  const char* tail;
};

// One form per way a query grows flat without nesting.
constexpr Form kForms[] = {
    {"steps", "/p", "/a", ""},
    {"marks", "/p", " .", ""},
    {"union", "/p", " || /p", ""},
    {"alternatives", "(/p", "|/p", ")"},
    {"quantifiers", "/p", "/a{2}", ""},
    {"predicates", "/p/*", "[:::index > 0]", ""},
    {"or_chain", "/p/*[:::index = 2", " || :::index = 2", "]"},
    {"sum", "= 1", " + 1", ""},
    {"pipeline", "/p/1", " | .", ""},
    {"functions", "/p/1::", " | upper()", ""},
};

// CPU seconds of the process: the machines this runs on are shared, and a parse does no I/O.
double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
  const Form* form = nullptr;
  if (argc == 3) {
    for (const Form& f : kForms)
      if (std::string_view(argv[1]) == f.name) form = &f;
  }
  if (form == nullptr) {
    std::fprintf(stderr, "usage: kiv-bench-parse FORM BYTES; forms:");
    for (const Form& f : kForms) std::fprintf(stderr, " %s", f.name);
    std::fprintf(stderr, "\n");
    return 2;
  }
  const size_t size = std::strtoull(argv[2], nullptr, 10);
  const std::string_view piece(form->piece);
  std::string text(form->head);
  while (text.size() + piece.size() + std::string_view(form->tail).size() <= size) text += piece;
  text += form->tail;

  const bool peak_reset = bench::reset_peak() && bench::status_bytes("VmHWM:") <=
                                                     bench::status_bytes("VmRSS:") + (1 << 20);
  const long long before = bench::status_bytes("VmRSS:");
  double best = 0;
  long long peak = 0;
  for (int run = 0; run < 3; ++run) {
    const double start = cpu_seconds();
    {
      auto query = brask::prepare_query(text, nullptr);
      if (!query) {
        std::fprintf(stderr, "kiv-bench-parse: %s\n", query.error().display().c_str());
        return 1;
      }
      if (run == 0) peak = bench::status_bytes("VmHWM:");
    }
    const double seconds = cpu_seconds() - start;
    if (run == 0 || seconds < best) best = seconds;
  }
  std::printf(
      "{\"form\": \"%s\", \"bytes\": %zu, \"seconds\": %.6f, \"peak_growth_bytes\": %lld, "
      "\"peak_reset\": %s}\n",
      form->name, text.size(), best, peak - before, peak_reset ? "true" : "false");
  return 0;
}
