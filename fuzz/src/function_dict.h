#pragma once
// The query dictionary's lines for the built-in functions, derived from the function catalog:
// every name, and the call and stage forms of every name that is called by name. A target that
// reads query text calls this from LLVMFuzzerInitialize; run with KIV_FUZZ_FUNCTION_DICT set, it
// prints the lines and exits before fuzzing, and fuzz/run appends them to dict/query.dict.

#include <cstdio>
#include <cstdlib>

#include "brask/src/function/catalog.h"

namespace kiv_fuzz {

inline void print_function_dictionary_if_asked() {
  if (std::getenv("KIV_FUZZ_FUNCTION_DICT") == nullptr) return;
  for (const brask::BuiltinFunction& f : brask::function_catalog()) {
    const int n = static_cast<int>(f.name.size());
    const char* name = f.name.data();
    std::printf("\"%.*s\"\n", n, name);
    if (f.place == brask::FunctionPlace::Syntax) continue;
    std::printf("\"%.*s(\"\n\"| %.*s()\"\n\"@| %.*s()\"\n", n, name, n, name, n, name);
  }
  std::exit(std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1);
}

}  // namespace kiv_fuzz
