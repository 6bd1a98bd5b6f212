// kiv-bench-collate WORDS SEED: sorts WORDS generated words of several languages with kiv's
// collator (as sort(<locale>) does: level 3 not compared, a sort key per word) and with ICU's
// ucol_strcollUTF8 at secondary strength on the same strings, best of three runs each. ICU is used
// only here, as the reference. Prints one JSON object per locale per line.

#include <unicode/ucol.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bench/src/floor.h"
#include "kelmo/src/collator.h"

namespace {

struct Language {
  const char* locale;
  std::vector<std::string_view> letters;  // UTF-8, one letter (or digraph) each
};

const std::vector<Language>& languages() {
  static const std::vector<Language> all = {
      {"de", {"a", "b", "c", "d", "e", "f", "g", "h", "i", "k", "l", "m", "n", "o",   "r",
              "s", "t", "u", "w", "z", "ä", "ö", "ü", "ß", "A", "Ä", "O", "Ü", "sch", "ch"}},
      {"ru",
       {"а", "б", "в", "г", "д", "е", "ё", "ж", "з", "и", "й", "к", "л", "м", "н", "о", "п", "р",
        "с", "т", "у", "ф", "х", "ц", "ч", "ш", "щ", "ы", "ь", "э", "ю", "я", "А", "Б", "Ё"}},
      {"hu", {"a", "á",  "b", "c",  "cs", "d", "dz", "dzs", "e", "é",  "g",  "gy",
              "i", "í",  "k", "l",  "ly", "m", "n",  "ny",  "o", "ó",  "ö",  "ő",
              "s", "sz", "t", "ty", "u",  "ú", "ü",  "ű",   "z", "zs", "Cs", "Sz"}},
      {"sv", {"a", "b", "d", "e", "f", "g", "h", "i", "k", "l", "m", "n", "o",
              "p", "r", "s", "t", "u", "v", "å", "ä", "ö", "Å", "Ä", "Ö", "w"}},
      {"es", {"a", "á", "b", "c", "ch", "d",  "e", "é", "i", "í", "l", "ll", "m",
              "n", "ñ", "o", "ó", "r",  "rr", "s", "t", "u", "ú", "ü", "Ñ"}},
  };
  return all;
}

std::vector<std::string> words_for(const Language& lang, std::size_t count, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<std::string> words;
  words.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::string w;
    for (std::size_t n = 2 + rng() % 9; n > 0; --n) w += lang.letters[rng() % lang.letters.size()];
    words.push_back(std::move(w));
  }
  return words;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t count = 0;
  std::uint64_t seed = 0;
  if (argc != 3 ||
      std::from_chars(argv[1], argv[1] + std::strlen(argv[1]), count).ec != std::errc() ||
      std::from_chars(argv[2], argv[2] + std::strlen(argv[2]), seed).ec != std::errc()) {
    std::fprintf(stderr, "usage: kiv-bench-collate WORDS SEED\n");
    return 2;
  }
  for (const Language& lang : languages()) {
    const std::vector<std::string> words = words_for(lang, count, seed);
    const kelmo::Collator collator = kelmo::collator_for_sort(lang.locale);
    UErrorCode status = U_ZERO_ERROR;
    UCollator* icu = ucol_open(lang.locale, &status);
    if (U_FAILURE(status)) {
      std::fprintf(stderr, "kiv-bench-collate: ICU cannot open %s\n", lang.locale);
      return 1;
    }
    ucol_setStrength(icu, UCOL_SECONDARY);
    // As sort(<locale>) sorts (a sort key per word, then comparisons of bytes), against ICU
    // comparing the words pairwise; the two alternate and each keeps its best of kRepeats, so
    // that neither pays alone for the first touch of its tables or for a busy moment.
    constexpr int kRepeats = 3;
    double kiv_seconds = 1e300, icu_seconds = 1e300;
    std::vector<std::size_t> order;
    std::vector<std::string_view> theirs;
    for (int repeat = 0; repeat < kRepeats; ++repeat) {
      double start = bench::now_seconds();
      order = kelmo::collated_order(collator, words);
      kiv_seconds = std::min(kiv_seconds, bench::now_seconds() - start);
      theirs.assign(words.begin(), words.end());
      start = bench::now_seconds();
      std::stable_sort(theirs.begin(), theirs.end(), [&](std::string_view a, std::string_view b) {
        UErrorCode s = U_ZERO_ERROR;
        return ucol_strcollUTF8(icu, a.data(), static_cast<int32_t>(a.size()), b.data(),
                                static_cast<int32_t>(b.size()), &s) == UCOL_LESS;
      });
      icu_seconds = std::min(icu_seconds, bench::now_seconds() - start);
    }
    ucol_close(icu);
    std::vector<std::string_view> ours;
    ours.reserve(order.size());
    for (std::size_t i : order) ours.push_back(words[i]);
    // The same sort comparing the words element by element; its order must be the same.
    std::vector<std::string_view> walked(words.begin(), words.end());
    double start = bench::now_seconds();
    std::stable_sort(walked.begin(), walked.end(), [&](std::string_view a, std::string_view b) {
      return collator.compare(a, b) < 0;
    });
    const double compare_seconds = bench::now_seconds() - start;
    const bool keys_agree = walked == ours;
    std::size_t same = 0, first = ours.size();
    for (std::size_t i = 0; i < ours.size(); ++i) {
      if (ours[i] == theirs[i])
        ++same;
      else if (first == ours.size())
        first = i;
    }
    // The first place the orders part, for whoever looks into the difference (the generated
    // words hold no quotes or backslashes).
    std::string differs = "null";
    if (first < ours.size()) {
      differs = "[\"" + std::string(ours[first]) + "\", \"" + std::string(theirs[first]) + "\"]";
    }
    std::printf(
        "{\"locale\": \"%s\", \"words\": %zu, \"kiv_seconds\": %.6f, "
        "\"compare_seconds\": %.6f, \"keys_agree\": %s, "
        "\"icu_seconds\": %.6f, \"same_position\": %zu, \"first_difference\": %s}\n",
        lang.locale, words.size(), kiv_seconds, compare_seconds, keys_agree ? "true" : "false",
        icu_seconds, same, differs.c_str());
  }
  return 0;
}
