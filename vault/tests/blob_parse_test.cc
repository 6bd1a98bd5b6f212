/*
 * Tests the parsers for entry ids, state blobs and fact blobs, along with the fact kind rule and
 * the compact JSON writer. Each parser is checked on accepted input, whose members are compared
 * with the source text. It is also checked on rejected input, where the exact error text shows
 * which check failed first. Fact blobs go through both parse_fact and parse_fact_for_index, which
 * must agree on every error and on the body text. The second of these reuses one simdjson parser
 * across calls.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "blobstore/src/blob_hash.h"
#include "vault/src/entry_id.h"
#include "vault/src/fact.h"
#include "vault/src/state.h"

namespace vault {
namespace {

// A 64-character hash text made of one repeated lowercase hex digit, which is accepted wherever a
// hash is read.
const std::string H(64, 'a');

TEST(EntryId, AcceptsOnlyCanonicalVersion7) {
  // The version digit 7 sits at index 14, and the text must print back exactly as given.
  const std::string good = "01900000-0000-7abc-8def-0123456789ab";
  auto id = parse_entry_id(good);
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(entry_id_text(*id), good);
  // A 0 at index 19 is accepted, so only the version digit is checked, not the variant bits.
  EXPECT_TRUE(parse_entry_id("01900000-0000-7000-0000-000000000000").has_value());  // variant free
  // Each text breaks one rule of the canonical form. The last two are a braced form and the empty
  // string.
  const char* bad[] = {
      "01900000-0000-7ABC-8def-0123456789ab",   // uppercase
      "01900000-0000-4abc-8def-0123456789ab",   // version 4
      "019000000000-7abc-8def-0123456789ab",    // hyphen missing
      "01900000-0000-7abc-8def-0123456789ab0",  // 37 characters
      "0190000-00000-7abc-8def-0123456789ab",   // hyphen misplaced
      "01900000-0000-7abc-8def-0123456789ag",   // not hex
      "{1900000-0000-7abc-8def-0123456789ab}", "",
  };
  for (const char* text : bad) EXPECT_FALSE(parse_entry_id(text).has_value()) << text;
}

// Every byte value at every position of a valid id, and every length from 0 to 40, against a
// character-by-character statement of the canonical form.
TEST(EntryId, CheckAgreesWithTheCanonicalFormForEveryByte) {
  // The reference rule is 36 characters, hyphens at 8, 13, 18 and 23, a '7' at 14 and lowercase
  // hex everywhere else.
  const auto canonical = [](std::string_view t) {
    if (t.size() != 36) return false;
    for (std::size_t i = 0; i < t.size(); ++i) {
      const char c = t[i];
      const bool ok = i == 8 || i == 13 || i == 18 || i == 23 ? c == '-'
                      : i == 14                               ? c == '7'
                                : (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
      if (!ok) return false;
    }
    return true;
  };
  const std::string good = "0123abcd-ef45-7678-9abc-def0123456f9";
  ASSERT_TRUE(canonical(good));
  // 36 positions times 256 byte values gives 9216 texts. Every text that passes must also print
  // back unchanged.
  for (std::size_t i = 0; i < good.size(); ++i) {
    for (int b = 0; b < 256; ++b) {
      std::string text = good;
      text[i] = static_cast<char>(b);
      const bool want = canonical(text);
      EXPECT_EQ(is_entry_id_text(text), want) << i << " " << b;
      auto id = parse_entry_id(text);
      ASSERT_EQ(id.has_value(), want) << i << " " << b;
      if (id) {
        EXPECT_EQ(entry_id_text(*id), text);
      }
    }
  }
  for (std::size_t n = 0; n <= 40; ++n) {
    // Appending four zeros lets substr produce every length from 0 to 40 out of one valid prefix.
    // Only length 36 is the whole id.
    std::string text = (good + "0000").substr(0, n);
    EXPECT_EQ(is_entry_id_text(text), n == 36) << n;
  }
  // A multi-byte character in place of two digits, or cut off at the end.
  for (const char* text : {"0\xc3\xa9"
                           "00000-0000-7000-0000-000000000000",
                           "00000000-0000-7000-0000-00000000000\xc3"})
    EXPECT_FALSE(is_entry_id_text(text)) << text;
}

// Unknown members such as extra are ignored, and created_at_ns may be negative. A null previous
// gives an empty optional rather than an error.
TEST(ParseState, ReadsAllMembers) {
  auto state =
      parse_state(R"({"type":"state","version":1,"previous":")" + H + R"(","added_facts":[")" + H +
                  R"(",")" + std::string(64, 'b') + R"("],"created_at_ns":-1,"extra":true})");
  ASSERT_TRUE(state.has_value()) << state.error().display();
  ASSERT_TRUE(state->previous.has_value());
  EXPECT_EQ(blobstore::hash_to_hex(*state->previous), H);
  ASSERT_EQ(state->added_facts.size(), 2u);
  EXPECT_EQ(blobstore::hash_to_hex(state->added_facts[1]), std::string(64, 'b'));
  EXPECT_EQ(state->created_at_ns, -1);
  auto first = parse_state(
      R"({"type":"state","version":1,"previous":null,"added_facts":[],"created_at_ns":0})");
  ASSERT_TRUE(first.has_value());
  EXPECT_FALSE(first->previous.has_value());
}

// Each blob is valid except for one defect, so the message shows which check rejects it. The order
// is type, version, previous, added_facts, the fact hashes, then created_at_ns.
TEST(ParseState, ReportsDefectsInCheckOrder) {
  const std::string tail = R"(,"added_facts":[],"created_at_ns":5})";
  struct Case {
    std::string blob;
    std::string message;
  };
  // A missing type reads as a wrong type. The version must be the integer 1, so 1.0, the string
  // "1" and integers past 64 bits all fail the same way. A number in previous counts as missing,
  // not as a bad hash. For created_at_ns, 9223372036854775808 is one past the int64 maximum and is
  // rejected.
  const Case cases[] = {
      {"[1]", "malformed: state blob is not an object"},
      {R"({"type":"fact","version":1,"previous":null)" + tail,
       "malformed: state blob: type != \"state\""},
      {R"({"version":1,"previous":null)" + tail, "malformed: state blob: type != \"state\""},
      {R"({"type":"state","version":1.0,"previous":null)" + tail,
       "malformed: state blob: version != 1"},
      {R"({"type":"state","version":2,"previous":null)" + tail,
       "malformed: state blob: version != 1"},
      {R"({"type":"state","version":"1","previous":null)" + tail,
       "malformed: state blob: version != 1"},
      // integers beyond 64 bits are JSON, read as floats: wrong values, not broken documents
      {R"({"type":"state","version":18446744073709551617,"previous":null)" + tail,
       "malformed: state blob: version != 1"},
      {R"({"type":"state","version":-9223372036854775809,"previous":null)" + tail,
       "malformed: state blob: version != 1"},
      {R"({"type":"state","version":1,"previous":1)" + std::string(30, '0') + tail,
       "malformed: state blob: missing previous"},
      {R"({"type":"state","version":1,"previous":5)" + tail,
       "malformed: state blob: missing previous"},
      {R"({"type":"state","version":1)" + tail, "malformed: state blob: missing previous"},
      {R"({"type":"state","version":1,"previous":"abc")" + tail,
       "malformed: state blob: bad previous: hash must be 64 hex digits"},
      {R"({"type":"state","version":1,"previous":")" + std::string(64, 'A') + "\"" + tail,
       "malformed: state blob: bad previous: hash contains invalid character (must be lowercase "
       "hex)"},
      {R"({"type":"state","version":1,"previous":null,"created_at_ns":5})",
       "malformed: state blob: missing added_facts"},
      {R"({"type":"state","version":1,"previous":null,"added_facts":{},"created_at_ns":5})",
       "malformed: state blob: missing added_facts"},
      {R"({"type":"state","version":1,"previous":null,"added_facts":[")" + H +
           R"(",7,"x"],"created_at_ns":5})",
       "malformed: state blob: non-string fact hash"},
      {R"({"type":"state","version":1,"previous":null,"added_facts":["x",7],"created_at_ns":5})",
       "malformed: state blob: bad fact hash: hash must be 64 hex digits"},
      {R"({"type":"state","version":1,"previous":null,"added_facts":[]})",
       "malformed: state blob: missing created_at_ns"},
      {R"({"type":"state","version":1,"previous":null,"added_facts":[],"created_at_ns":1.5})",
       "malformed: state blob: missing created_at_ns"},
      {R"({"type":"state","version":1,"previous":null,"added_facts":[],"created_at_ns":9223372036854775808})",
       "malformed: state blob: missing created_at_ns"},
      {R"({"type":"state","version":1,"previous":null,"added_facts":[],"created_at_ns":18446744073709551616})",
       "malformed: state blob: missing created_at_ns"},
      {R"({"type":"state","version":1,"previous":null,"added_facts":[99999999999999999999],"created_at_ns":5})",
       "malformed: state blob: non-string fact hash"},
  };
  // Each case must fail, and its whole display text must match, not just the kind.
  for (const auto& c : cases) {
    auto state = parse_state(c.blob);
    ASSERT_FALSE(state.has_value()) << c.blob;
    EXPECT_EQ(state.error().display(), c.message) << c.blob;
  }
  // A document that does not parse gets this prefix followed by the parser's own text, so only the
  // prefix is compared.
  auto not_json = parse_state("{");
  ASSERT_FALSE(not_json.has_value());
  EXPECT_TRUE(not_json.error().display().starts_with("malformed: state blob is not JSON: "));
}

// A kind is two nonempty parts around one slash. Letters, digits and hyphens pass, while an
// underscore, a space, a non-ASCII letter or a third part does not.
TEST(FactKind, FollowsTheKindRule) {
  for (const char* kind : {"core/mime", "kiv/jot", "core/blob-ref", "A-1/b2"}) {
    EXPECT_TRUE(is_valid_fact_kind(kind)) << kind;
  }
  for (const char* kind :
       {"mime", "/mime", "core/", "a/b/c", "core/mi me", "", "/", "core/mimé", "core_x/y"}) {
    EXPECT_FALSE(is_valid_fact_kind(kind)) << kind;
  }
}

// Wraps the members in a fact blob that already has the right type and version, so each case
// starts past those two checks.
std::string fact_with(const std::string& members) {
  return R"({"type":"fact","version":1,)" + members + "}";
}

// Body members keep their written order rather than being sorted, and 18446744073709551615 (2^64 -
// 1) is kept as an integer.
TEST(ParseFact, ReadsKindEntryAndOrderedBody) {
  auto fact = parse_fact(fact_with(
      R"("kind":"core/path","entry":"01900000-0000-7000-8000-000000000001","body":{"z":1,"a":[true,null,"x",{"k":-2}],"big":18446744073709551615})"));
  ASSERT_TRUE(fact.has_value()) << fact.error().display();
  EXPECT_EQ(fact->kind, "core/path");
  EXPECT_EQ(entry_id_text(fact->entry), "01900000-0000-7000-8000-000000000001");
  EXPECT_EQ(to_compact_json(fact->body),
            R"({"z":1,"a":[true,null,"x",{"k":-2}],"big":18446744073709551615})");
}

TEST(ParseFact, ReportsDefectsInCheckOrder) {
  const std::string entry = R"("entry":"01900000-0000-7000-8000-000000000001")";
  struct Case {
    std::string blob;
    std::string message;
  };
  // Kind is checked before entry, so entry "x" with no kind reports the kind. In the fifth case,
  // the escaped entry and an out-of-range number in an unknown member still give an entry error.
  // The last case shows that a digit string is fine, while the same digits as a number become the
  // float 1e+20.
  const Case cases[] = {
      {"\"x\"", "malformed: fact blob is not an object"},
      {R"({"type":"state","version":1})", "malformed: fact blob: type != \"fact\""},
      {R"({"type":"fact","version":1.0})", "malformed: fact blob: version != 1"},
      {R"({"type":"fact","version":18446744073709551617})", "malformed: fact blob: version != 1"},
      {R"({"type":"fact","version":1,"kind":"a/b","entry":"\u0031","body":{},"n":-9223372036854775809})",
       "malformed: fact blob: bad entry id"},
      {fact_with(R"("kind":5)"), "malformed: fact blob: missing kind"},
      {fact_with(R"("entry":"x")"), "malformed: fact blob: missing kind"},
      {fact_with(R"("kind":"core/mi me","entry":"x")"), "malformed: invalid fact kind: core/mi me"},
      {fact_with(R"("kind":"a/b/c")"), "malformed: invalid fact kind: a/b/c"},
      {fact_with(R"("kind":"core/mime","body":{})"), "malformed: fact blob: bad entry id"},
      {fact_with(R"("kind":"core/mime","entry":7,"body":{})"),
       "malformed: fact blob: bad entry id"},
      {fact_with(R"("kind":"core/mime","entry":"01900000-0000-7000-8000-00000000000A","body":{})"),
       "malformed: fact blob: bad entry id"},
      {fact_with(R"("kind":"core/mime","entry":"01900000-0000-4000-8000-000000000001","body":{})"),
       "malformed: fact blob: bad entry id"},
      {fact_with(R"("kind":"core/mime",)" + entry), "malformed: fact blob: body is not an object"},
      {fact_with(R"("kind":"core/mime",)" + entry + R"(,"body":[])"),
       "malformed: fact blob: body is not an object"},
      {fact_with(R"("kind":"core/mime",)" + entry + R"(,"body":{"a":[1,[2.5]],"b":0.5})"),
       "malformed: fact blob: non-integer number in body: 2.5"},
      {fact_with(R"("kind":"core/mime",)" + entry + R"(,"body":{"a":{"b":1.0}})"),
       "malformed: fact blob: non-integer number in body: 1.0"},
      {fact_with(R"("kind":"core/mime",)" + entry +
                 R"(,"body":{"s":"99999999999999999999","n":[99999999999999999999]})"),
       "malformed: fact blob: non-integer number in body: 1e+20"},
  };
  // One parser serves every case, so each result is checked after the same parser has already read
  // earlier blobs.
  simdjson::dom::parser parser;
  for (const auto& c : cases) {
    auto fact = parse_fact(c.blob);
    ASSERT_FALSE(fact.has_value()) << c.blob;
    EXPECT_EQ(fact.error().display(), c.message) << c.blob;
    auto for_index = parse_fact_for_index(parser, c.blob);
    ASSERT_FALSE(for_index.has_value()) << c.blob;
    EXPECT_EQ(for_index.error().display(), c.message) << c.blob;
  }
  // Still broken: an integer beyond the floating-point range, a malformed number.
  for (const std::string& blob :
       {std::string("{\"type\":"), fact_with(R"("n":1)" + std::string(400, '0')),
        fact_with(R"("n":01)"), fact_with(R"("n":1.)")}) {
    // These blobs fail inside the JSON parser itself. A 1 followed by 400 zeros is past the double
    // range, and a leading zero or a trailing point is not a JSON number.
    auto not_json = parse_fact(blob);
    ASSERT_FALSE(not_json.has_value()) << blob;
    EXPECT_TRUE(not_json.error().display().starts_with("malformed: fact blob is not JSON: "))
        << blob;
  }
}

// A repeated member keeps its last value at the place where it first appeared: r shows 3 but stays
// before x. The output escapes the quote, the backslash, the newline and U+0001, and leaves é and
// / as they are.
TEST(CompactJson, EscapesAndKeepsLastValueOfRepeatedMember) {
  auto fact = parse_fact(fact_with(
      R"("kind":"a/b","entry":"01900000-0000-7000-8000-000000000001","body":{"t":"q\"\\\n\u0001é/","r":1,"x":2,"r":3})"));
  ASSERT_TRUE(fact.has_value());
  EXPECT_EQ(to_compact_json(fact->body), "{\"t\":\"q\\\"\\\\\\n\\u0001é/\",\"r\":3,\"x\":2}");
}

// The index writes a body's text straight from the document: it must be the text of the body as
// values, also where a repeated member (at any depth, in a short or a long object) makes the two
// differ, and a float after a repeated member is still reported.
TEST(ParseFactForIndex, BodyTextIsTheCompactTextOfTheValues) {
  // Twenty members k0 to k19, left open with a trailing comma so that each use appends a last
  // member. The k3 case repeats a member far from its first place.
  std::string long_object = "{";
  for (int i = 0; i < 20; ++i)
    long_object += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  // The third body writes é and an emoji as escapes. Since body_text must equal the compact text
  // of the values, it cannot be the source text copied as is. The second body holds both the
  // uint64 maximum and the int64 minimum.
  const std::string bodies[] = {
      R"({})",
      R"({"z":1,"a":[true,null,"x",{"k":-2}],"big":18446744073709551615,"neg":-9223372036854775808})",
      R"({"t":"q\"\\\n\u0001\u00e9/\ud83d\ude00","e":[],"o":{}})",
      R"({"r":1,"x":2,"r":3})",
      R"({"a":{"b":[{"c":1,"c":{"d":2}}]},"e":5})",
      long_object + R"("k3":"again"})",
      long_object + R"("last":[1,2]})",
  };
  simdjson::dom::parser parser;
  for (const std::string& body : bodies) {
    const std::string blob =
        fact_with(R"("kind":"a/b","entry":"01900000-0000-7000-8000-000000000001","body":)" + body);
    auto values = parse_fact(blob);
    ASSERT_TRUE(values.has_value()) << body;
    auto fact = parse_fact_for_index(parser, blob);
    ASSERT_TRUE(fact.has_value()) << body;
    EXPECT_EQ(fact->body_text, to_compact_json(values->body)) << body;
    EXPECT_EQ(fact->kind, "a/b");
    EXPECT_EQ(fact->entry, values->entry);
  }
  // The float comes after the repeated r, so the handling of repeated members must not skip the
  // check on the values that follow.
  auto repeated_then_float = parse_fact_for_index(
      parser,
      fact_with(
          R"("kind":"a/b","entry":"01900000-0000-7000-8000-000000000001","body":{"r":1,"r":2,"f":[0.5]})"));
  ASSERT_FALSE(repeated_then_float.has_value());
  EXPECT_EQ(repeated_then_float.error().display(),
            "malformed: fact blob: non-integer number in body: 0.5");
}

}  // namespace
}  // namespace vault
