#include "kiv/src/facts.h"

#include <gtest/gtest.h>
#include <simdjson.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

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

// Twenty unlisted members, more than the decoder keeps aside while it looks for others.
std::string padding() {
  std::string out;
  for (int i = 0; i < 20; ++i) out += ",\"pad" + std::to_string(i) + "\":" + std::to_string(i);
  return out.substr(1);
}

// An object of `members`, alone and with the padding before and after them.
std::vector<std::string> objects_of(const std::string& members) {
  return {"{" + members + "}", "{" + padding() + "," + members + "}",
          "{" + members + "," + padding() + "}"};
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
    for (const std::string& json : objects_of(c.members)) {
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

// Members are matched by name wherever they stand: every order of the three members, with an
// unlisted member before, between or after them, and a second member of a listed name before or
// after the others, whose value never counts.
TEST(FactsTest, MembersCountByNameInAnyOrderAndOnlyTheFirstOfANameCounts) {
  std::vector<std::string> members = {R"("ext":"txt")", R"("name":"n")", R"("profile":"p")"};
  std::sort(members.begin(), members.end());
  do {
    for (size_t at = 0; at <= members.size(); ++at) {
      for (const char* extra :
           {R"("other":[1])", R"("ext":7)", R"("name":null)", R"("profile":{})"}) {
        std::vector<std::string> all = members;
        all.insert(all.begin() + static_cast<std::ptrdiff_t>(at), extra);
        // A second member of a listed name is ignored only when it comes after the first.
        const std::string name = std::string(extra).substr(0, std::string(extra).find(':'));
        bool decodes = name == "\"other\"";
        for (size_t i = 0; i < at; ++i) decodes = decodes || all[i].starts_with(name);
        std::string json;
        for (const std::string& m : all) json += (json.empty() ? "" : ",") + m;
        for (const std::string& body : objects_of(json)) {
          auto t = decode<TemplateBody>(body);
          ASSERT_EQ(t.has_value(), decodes) << body;
          if (t) {
            EXPECT_EQ(t->profile, "p") << body;
            EXPECT_EQ(t->name, "n") << body;
            EXPECT_EQ(t->ext, "txt") << body;
          }
        }
      }
    }
  } while (std::next_permutation(members.begin(), members.end()));
}

// A whole index body, in the order it is written and reversed: each member missing, null or of
// another type makes it undecodable; members beside the thirteen are ignored.
TEST(FactsTest, ParsedIndexNeedsEveryMemberWithItsType) {
  const std::vector<std::pair<std::string, std::string>> members = {
      {"jots_version", R"("1")"},
      {"tags", R"(["t1","t2"])"},
      {"categories", R"(["a::b"])"},
      {"references", R"([{"tags":["x"],"as":"see","entry":"e1","bookmark_range":null}])"},
      {"unresolved_references", R"(["u"])"},
      {"file_references", R"(["a.md",{"fragment":"x","path":"b.md"}])"},
      {"cross_file_references", R"([{"space":"s","path":"p","category":"c"}])"},
      {"resources", R"([{"name":"r","tags":[]},"q"])"},
      {"inter_jot_resources", R"([{"name":"n","entry":null,"id":"i"}])"},
      {"urls", R"([{"label":"l","url":"https://x"}])"},
      {"bookmarks", R"(["b"])"},
      {"todos", R"([{"done":false,"importance":0,"description":"d","raw":"r","due":null}])"},
      {"diagnostics_count", "0"},
  };
  // The body with member `changed` given `value` (left out when empty), and, when `padded`, the
  // padding after the sixth member written.
  bool padded = false;
  const auto body = [&](bool reversed, size_t changed, const std::string& value) {
    std::string json = R"({"extra":{"tags":7})";
    for (size_t k = 0; k < members.size(); ++k) {
      const size_t i = reversed ? members.size() - 1 - k : k;
      if (k == 6 && padded) json += "," + padding();
      if (i == changed && value.empty()) continue;
      json += ",\"" + members[i].first + "\":" + (i == changed ? value : members[i].second);
    }
    return json + "}";
  };
  for (int variant = 0; variant < 4; ++variant) {
    const bool reversed = variant & 1;
    padded = variant & 2;
    auto whole = decode<ParsedIndex>(body(reversed, members.size(), ""));
    ASSERT_TRUE(whole.has_value()) << body(reversed, members.size(), "");
    EXPECT_EQ(whole->tags, (List<std::string_view>{"t1", "t2"}));
    ASSERT_EQ(whole->references.size(), 1u);
    EXPECT_EQ(whole->references[0].entry, "e1");
    EXPECT_EQ(whole->references[0].annot.tags, List<std::string_view>{"x"});
    ASSERT_EQ(whole->file_references.size(), 2u);
    EXPECT_EQ(whole->file_references[0].key, "a.md");
    EXPECT_EQ(whole->file_references[1].key, "b.md");
    EXPECT_EQ(whole->file_references[1].annot.fragment, "x");
    ASSERT_EQ(whole->resources.size(), 2u);
    EXPECT_EQ(whole->resources[1].key, "q");
    EXPECT_EQ(whole->cross_file_references.at(0).annot.category, "c");
    EXPECT_EQ(whole->inter_jot_resources.at(0).id, "i");
    EXPECT_FALSE(whole->inter_jot_resources.at(0).entry.has_value());
    EXPECT_EQ(whole->urls.at(0).label, "l");
    EXPECT_EQ(whole->todos.at(0).raw, "r");
    for (size_t i = 0; i < members.size(); ++i) {
      for (const std::string& value : {std::string(), std::string("null"), std::string("{}")}) {
        const std::string json = body(reversed, i, value);
        EXPECT_FALSE(decode<ParsedIndex>(json).has_value()) << json;
      }
    }
  }
  // Wrong types and nulls inside the nested values reach the whole body.
  for (const auto& [member, value] : std::vector<std::pair<size_t, std::string>>{
           {1, R"(["t",7])"},
           {3, R"([{"entry":"e","as":"x","bookmark_range":{"start":7}}])"},
           {3, R"([{"entry":"e","as":"x","tags":null}])"},
           {3, R"([{"as":"x","entry":"e","category":false}])"},
           {5, R"([7])"},
           {5, R"([{"fragment":"x"}])"},
           {7, R"([null])"},
           {11, R"([{"raw":"r","description":"d","importance":-1,"done":true}])"},
           {11, R"([{"raw":"r","description":"d","importance":1.0,"done":true}])"},
           {12, "-1"},
           {12, "1.5"},
       }) {
    const std::string json = body(false, member, value);
    EXPECT_FALSE(decode<ParsedIndex>(json).has_value()) << json;
  }
}

}  // namespace
}  // namespace kiv
