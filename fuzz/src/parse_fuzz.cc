// Lexer and parser over any bytes: tokenize, parse as a whole program (definitions, fragments,
// macros expanded without a data source), then print the tree and parse the printed text again.
// A crash, a sanitizer report, a printed text that does not parse back, parses into another
// tree, or prints differently the second time is a finding (a printed text that only passes the
// nesting limit is not).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "brask/src/parse/parser.h"
#include "brask/src/syntax/lexer.h"
#include "brask/src/syntax/unparse.h"
#include "fuzz/src/function_dict.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kiv_fuzz::print_function_dictionary_if_asked();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto tokens = brask::tokenize(text);
  if (!tokens) return 0;
  brask::FragmentTable fragments;
  auto query = brask::parse_program(*tokens, fragments, nullptr);
  if (!query) return 0;
  (void)brask::refuse_shell_stages(*query);

  std::string printed = brask::unparse_query(*query);
  auto again = brask::parse_query_text(printed);
  if (!again) {
    // Printing may add parentheses, so a text at the nesting limit can print one past it.
    if (again.error().message.starts_with("query nested more than")) return 0;
    std::fprintf(stderr, "printed query does not parse back\n  printed: %s\n  error: %s\n",
                 printed.c_str(), again.error().display().c_str());
    std::abort();
  }
  std::string reprinted = brask::unparse_query(*again);
  if (reprinted != printed) {
    std::fprintf(stderr, "printing is not stable\n  first:  %s\n  second: %s\n", printed.c_str(),
                 reprinted.c_str());
    std::abort();
  }
  if (!(*again == *query)) {
    std::fprintf(stderr, "printed query parses into another tree\n  printed: %s\n",
                 printed.c_str());
    std::abort();
  }
  return 0;
}
