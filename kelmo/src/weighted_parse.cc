// Parsing of the JSON tailoring form; checks that need the base table wait for compilation.

#include <simdjson.h>

#include "base/src/error.h"
#include "base/src/utf8.h"
#include "kelmo/src/weighted.h"

namespace kelmo {
namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

// Turns UTF-8 text into code points; the loop relies on decode_utf8 moving pos past each sequence
// it reads.
std::u32string decode(std::string_view text) {
  std::u32string out;
  for (size_t pos = 0; pos < text.size();) out.push_back(base::decode_utf8(text, pos));
  return out;
}

std::unexpected<TailoringError> fail(std::string text) {
  return std::unexpected(malformed(std::move(text)));
}

// The array `value` holds, or an empty array when it holds none.
simdjson::dom::array as_array(element value) {
  // Lets callers iterate any element: a non-array reads as empty, so fields that must be arrays
  // are checked with is_array first.
  simdjson::dom::array array;
  if (value.get_array().get(array) != simdjson::SUCCESS) return {};
  return array;
}

// The member `key` of `object`, or nothing when absent.
std::optional<element> member(simdjson::dom::object object, std::string_view key) {
  // A missing key and any other lookup failure both read as absent.
  element value;
  if (object.at_key(key).get(value) != simdjson::SUCCESS) return std::nullopt;
  return value;
}

// `what` names one item in the error text, as in "alias is not a string".
std::expected<std::vector<std::string>, TailoringError> strings(element array, const char* what) {
  std::vector<std::string> out;
  for (element item : as_array(array)) {
    std::string_view s;
    if (item.get_string().get(s) != simdjson::SUCCESS)
      return fail(std::string(what) + " is not a string");
    out.emplace_back(s);
  }
  return out;
}

// Splits on '|' and ORs together the named bits: "ll|UU" gives 1 | 8 = 9. An empty string, or a
// leading, trailing or doubled '|', yields an empty part and fails. A repeated pattern is
// harmless.
std::expected<uint8_t, TailoringError> case_mask(std::string_view cases) {
  uint8_t mask = 0;
  size_t start = 0;
  // The <= lets the part after the last '|' be read, or the whole string when there is none; start
  // then moves past the end.
  while (start <= cases.size()) {
    size_t end = cases.find('|', start);
    if (end == std::string_view::npos) end = cases.size();
    const std::string_view p = cases.substr(start, end - start);
    if (p == "ll")
      mask |= kCaseLl;
    else if (p == "lU")
      mask |= kCaseLU;
    else if (p == "Ul")
      mask |= kCaseUl;
    else if (p == "UU")
      mask |= kCaseUU;
    else
      return fail("digraph case pattern \"" + std::string(p) + "\" is not ll, lU, Ul or UU");
    start = end + 1;
  }
  return mask;
}

// Expects two or three strings. The first two must each be exactly one code point. The optional
// third is a case pattern that replaces the default mask of ll, Ul and UU.
std::expected<DigraphDeclaration, TailoringError> digraph(element item) {
  simdjson::dom::array parts;
  const char* shape = "digraph is not [first, second] or [first, second, cases]";
  if (item.get_array().get(parts) != simdjson::SUCCESS || (parts.size() != 2 && parts.size() != 3))
    return fail(shape);
  DigraphDeclaration d;
  std::u32string cps[2];
  size_t i = 0;
  for (element part : parts) {
    std::string_view s;
    if (part.get_string().get(s) != simdjson::SUCCESS) return fail(shape);
    if (i < 2) {
      cps[i] = decode(s);
      if (cps[i].size() != 1) return fail(shape);
    } else {
      d.case_mask = TRY(case_mask(s));
    }
    ++i;
  }
  // Both cps entries hold one code point here: the array has at least two parts and each was
  // checked.
  d.first = cps[0][0];
  d.second = cps[1][0];
  return d;
}

// An object whose values are arrays of strings ("precomposed", "equivalents").
std::expected<std::vector<std::pair<std::u32string, std::vector<std::u32string>>>, TailoringError>
string_lists(element value, const std::string& key) {
  std::vector<std::pair<std::u32string, std::vector<std::u32string>>> out;
  simdjson::dom::object object;
  // Keys and items are decoded here but not length-checked; compile_weighted skips members longer
  // than one code point and rejects keys it cannot use.
  if (value.get_object().get(object) != simdjson::SUCCESS) return fail(key + " is not an object");
  for (auto field : object) {
    simdjson::dom::array list;
    if (field.value.get_array().get(list) != simdjson::SUCCESS)
      return fail(key + " entry " + std::string(field.key) + " is not an array of strings");
    std::vector<std::u32string> items;
    for (element item : list) {
      std::string_view s;
      if (item.get_string().get(s) != simdjson::SUCCESS)
        return fail(key + " entry " + std::string(field.key) + " is not an array of strings");
      items.push_back(decode(s));
    }
    // Entries keep the document's member order, which matters because compile_weighted's first
    // placement of a code point wins.
    out.emplace_back(decode(field.key), std::move(items));
  }
  return out;
}

// An object whose values are [base, mark] ("derived", "decompositions").
std::expected<std::vector<std::pair<std::u32string, std::pair<std::u32string, std::u32string>>>,
              TailoringError>
pairs(element value, const std::string& key) {
  std::vector<std::pair<std::u32string, std::pair<std::u32string, std::u32string>>> out;
  simdjson::dom::object object;
  if (value.get_object().get(object) != simdjson::SUCCESS) return fail(key + " is not an object");
  for (auto field : object) {
    simdjson::dom::array list;
    std::string_view parts[2];
    size_t n = 0;
    // Requires exactly two strings, and the size check also keeps n within the bounds of parts.
    bool ok = field.value.get_array().get(list) == simdjson::SUCCESS && list.size() == 2;
    if (ok)
      for (element item : list) ok = ok && item.get_string().get(parts[n++]) == simdjson::SUCCESS;
    if (!ok) return fail(key + " entry " + std::string(field.key) + " is not [base, mark]");
    out.emplace_back(decode(field.key), std::make_pair(decode(parts[0]), decode(parts[1])));
  }
  return out;
}

}  // namespace

std::expected<JsonTailoring, TailoringError> parse_json_tailoring(std::string_view text) {
  simdjson::dom::parser parser;
  // simdjson needs padding past the input, so the text is copied into a padded buffer. The parser
  // and its document live only in this call, so every value is copied into std::string or
  // std::u32string before returning.
  const simdjson::padded_string padded(text);
  element doc;
  simdjson::dom::object root;
  // Malformed JSON and a root that is not an object give the same error.
  if (parser.parse(padded).get(doc) != simdjson::SUCCESS ||
      doc.get_object().get(root) != simdjson::SUCCESS)
    return fail("not an object");
  JsonTailoring t;
  std::string_view s;
  auto locale = member(root, "locale");
  // A locale that is present but not a string is also reported as missing.
  if (!locale || locale->get_string().get(s) != simdjson::SUCCESS) return fail("missing locale");
  t.locale = std::string(s);
  // aliases, digraphs, precomposed, equivalents, derived, decompositions and reorder are optional;
  // locale, tier and alphabet are required.
  if (auto aliases = member(root, "aliases")) {
    if (!aliases->is_array()) return fail("aliases is not an array");
    t.aliases = TRY(strings(*aliases, "alias"));
  }
  auto tier = member(root, "tier");
  std::optional<Tier> tier_value;
  // A tier that is absent, not a string, or not one of the four words fails in the same way.
  if (tier && tier->get_string().get(s) == simdjson::SUCCESS) tier_value = tier_from_word(s);
  if (!tier_value) return fail("missing or invalid tier");
  t.tier = *tier_value;

  auto alphabet = member(root, "alphabet");
  if (!alphabet || !alphabet->is_array()) return fail("alphabet is not an array");
  for (element entry : as_array(*alphabet)) {
    // A string entry becomes a one-letter bucket. Its length is checked in compile_weighted, so ""
    // and strings of three code points pass here.
    if (entry.get_string().get(s) == simdjson::SUCCESS) {
      t.alphabet.push_back({decode(s)});
    } else if (entry.is_array()) {
      std::vector<std::u32string> group;
      for (element member_value : as_array(entry)) {
        if (member_value.get_string().get(s) != simdjson::SUCCESS)
          return fail("tie-group member is not a string");
        group.push_back(decode(s));
      }
      // An empty tie group is rejected here because compile_weighted reads each bucket's front.
      if (group.empty()) return fail("empty tie group");
      t.alphabet.push_back(std::move(group));
    } else {
      return fail("alphabet entry is neither string nor array");
    }
  }
  if (auto digraphs = member(root, "digraphs")) {
    if (!digraphs->is_array()) return fail("digraphs is not an array");
    for (element item : as_array(*digraphs)) {
      t.digraphs.push_back(TRY(digraph(item)));
    }
  }
  if (auto v = member(root, "precomposed")) {
    t.precomposed = TRY(string_lists(*v, "precomposed"));
  }
  if (auto v = member(root, "equivalents")) {
    t.equivalents = TRY(string_lists(*v, "equivalents"));
  }
  if (auto v = member(root, "derived")) {
    for (auto& [key, value] : TRY(pairs(*v, "derived"))) {
      // Derived keys are narrowed to one code point here, while decompositions keep string keys
      // and are checked in compile_weighted.
      if (key.size() != 1) return fail("derived key is not one codepoint");
      t.derived.emplace_back(key[0], std::move(value));
    }
  }
  if (auto v = member(root, "decompositions")) {
    t.decompositions = TRY(pairs(*v, "decompositions"));
  }
  if (auto reorder = member(root, "reorder")) {
    if (!reorder->is_array()) return fail("reorder not an array");
    // Names are kept as given; build_permutation reports unknown groups and groups that cannot be
    // reordered.
    t.reorder = TRY(strings(*reorder, "reorder group"));
  }
  return t;
}

}  // namespace kelmo
