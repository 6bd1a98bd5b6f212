#include "kiv/src/facts.h"

#include <gtest/gtest.h>
#include <simdjson.h>

#include <string>

namespace kiv {
namespace {

// Decoded texts live in an arena that outlives every test; the parser (and the JSON's own
// buffer) is gone once a body is decoded.
template <class Body>
std::optional<Body> decode(const std::string& json) {
  static TextArena texts;
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  EXPECT_FALSE(parser.parse(json).get(root)) << json;
  return decode_body<Body>(root, texts);
}

// Twenty members: more than the decoder gathers up front, so members are looked up by key.
std::string with_padding(const std::string& members) {
  std::string out = "{";
  for (int i = 0; i < 20; ++i) out += "\"pad" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  return out + members + "}";
}

TEST(FactsTest, PresenceRulesHoldForSmallAndLargeObjects) {
  struct Case {
    std::string members;
    bool decodes;
    std::string ext;
  };
  const Case cases[] = {
      {R"("profile":"p","name":"n")", true, "md"},  // defaulted, absent
      {R"("profile":"p","name":"n","ext":"txt")", true, "txt"},
      {R"("profile":"p","name":"n","ext":null)", false, ""},  // defaulted refuses null
      {R"("profile":"p")", false, ""},                        // required, absent
      {R"("profile":"p","name":7)", false, ""},               // required, wrong type
      // The first of two members with one name counts, as a lookup by key gives it.
      {R"("profile":"p","name":"n","ext":"a","ext":7)", true, "a"},
      {R"("profile":"p","name":"n","ext":7,"ext":"a")", false, ""},
  };
  for (const Case& c : cases) {
    for (const std::string& json : {"{" + c.members + "}", with_padding(c.members)}) {
      auto body = decode<TemplateBody>(json);
      ASSERT_EQ(body.has_value(), c.decodes) << json;
      if (body) {
        EXPECT_EQ(body->profile, "p");
        EXPECT_EQ(body->name, "n");
        EXPECT_EQ(body->ext, c.ext) << json;
      }
    }
  }
}

TEST(FactsTest, NestedObjectsDecodeWithTheirOwnMembers) {
  auto edge = decode<AppliedOverlay>(
      R"({"references":[{"entry":"e","as":"x","category":"a::b","bookmark":null,)"
      R"("bookmark_range":{"start":"s"}}],"todos":[{"raw":"r","description":"d",)"
      R"("importance":3,"done":true,"due":null}]})");
  ASSERT_TRUE(edge.has_value());
  ASSERT_EQ(edge->references.size(), 1u);
  EXPECT_EQ(edge->references[0].as, "x");
  EXPECT_EQ(edge->references[0].annot.category, "a::b");
  EXPECT_FALSE(edge->references[0].annot.bookmark.has_value());
  ASSERT_TRUE(edge->references[0].annot.bookmark_range.has_value());
  EXPECT_EQ(edge->references[0].annot.bookmark_range->start, "s");
  ASSERT_EQ(edge->todos.size(), 1u);
  EXPECT_EQ(edge->todos[0].importance, 3);
  // An importance beyond a small number makes the whole body undecodable.
  EXPECT_FALSE(decode<AppliedOverlay>(
                   R"({"todos":[{"raw":"r","description":"d","importance":256,"done":true}]})")
                   .has_value());
}

}  // namespace
}  // namespace kiv
