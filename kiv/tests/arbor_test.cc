/*
 * Checks the arbor built from loaded vault facts: node order, display strings, names, traits,
 * edges, properties, adapter metadata, content, and the core metadata brask reads from it. Each
 * test fills a VaultBuilder, calls build once, then locates nodes by display string and checks the
 * arbor's accessors against expected values. The helpers turn node lists and trait views into
 * std::string vectors, so that EXPECT_EQ can compare them with literal vectors and print them on
 * failure. Texts given to the builder are literals or stored in the vault's arena, so the views
 * the arbor keeps outlive each test's checks.
 */
#include "kiv/src/arbor.h"

#include <gtest/gtest.h>

#include "brask/src/eval/core_meta.h"
#include "kiv/tests/arbor_fixture.h"

namespace kiv {
namespace {

using brask::Value;
using testing::eid;
using testing::todo;
using testing::VaultBuilder;

// Walks ids from 0 to size()-1, so the result lists every node in node order, which the order
// tests compare whole.
std::vector<std::string> displays(const Arbor& a) {
  std::vector<std::string> out;
  for (NodeId i = 0; i < a.size(); ++i) out.push_back(a.display(i));
  return out;
}

// Copies each trait view into a string so the result compares directly with a vector of literals.
std::vector<std::string> trait_words(const Arbor& a, NodeId n) {
  std::vector<std::string> out;
  for (auto t : a.traits(n)) out.emplace_back(t);
  return out;
}

std::string text_of(const std::optional<Value>& v) {
  return v ? brask::display_text(*v) : "<none>";
}

// A linear search by display string; on a miss it records a non-fatal failure and returns the
// root, so the test goes on with later checks failing instead of crashing.
NodeId find(const Arbor& a, const std::string& display) {
  for (NodeId i = 0; i < a.size(); ++i)
    if (a.display(i) == display) return i;
  ADD_FAILURE() << "no node " << display;
  return 0;
}

// An empty vault still has the unnamed root "^" at id 0, and an id past the end gives an empty
// display and no children rather than failing.
TEST(Arbor, EmptyVaultIsOnlyTheRoot) {
  VaultBuilder b;
  auto a = b.build();
  EXPECT_EQ(a->size(), 1u);
  EXPECT_EQ(a->display(0), "^");
  EXPECT_FALSE(a->name(0));
  EXPECT_FALSE(a->parent(0));
  EXPECT_EQ(a->display(99), "");
  EXPECT_TRUE(a->children(99).empty());
}

TEST(Arbor, NodeOrderAndDisplayStrings) {
  VaultBuilder b;
  b.profile("work").profile("default");
  auto& j12 = b.jot(1, "default", 12);
  j12.todos = {todo("??a"), todo("??b", true), todo("??call", false, "call")};
  j12.bookmarks = {"intro"};
  j12.tags = {"urgent"};
  j12.categories = {"work::projects::alpha"};
  b.jot(2, "default", 3);
  b.jot(3, "work", 1);
  b.jot(4, "nobody", 1);                           // profile without config: no node
  b.v.idents[eid(5)] = Ident{"default", 7, "md"};  // not live: no node
  b.v.attachments[eid(6)] = AttachmentBody{eid(1), "z.pdf", 1234, 0, false};
  b.v.attachments[eid(7)] = AttachmentBody{eid(1), "a.png", 1, 0, false};
  // The attachment whose final flag is true gets no node, and it is not counted in the jot's
  // "attachments" count of 2 checked below.
  b.v.attachments[eid(8)] = AttachmentBody{eid(1), "gone", 1, 0, true};
  b.file(9, "s", "notes/a/b.md");
  b.file(10, "s", "notes/a/c.md");
  // Space "x" has no SpaceBody yet still gets a node; path directories such as "notes" and "a"
  // become nodes between a space and its files.
  b.file(11, "x", "top.md");
  b.v.spaces["s"] = SpaceBody{"s", std::nullopt};
  auto a = b.build();
  EXPECT_EQ(displays(*a), (std::vector<std::string>{"^",
                                                    "default",
                                                    "--default--3",
                                                    "--default--12",
                                                    "--default--12;;a.png",
                                                    "--default--12;;z.pdf",
                                                    "--default--12??1",
                                                    "--default--12??2",
                                                    "--default--12??3",
                                                    "--default--12#intro",
                                                    "work",
                                                    "--work--1",
                                                    "space",
                                                    "s",
                                                    "notes",
                                                    "a",
                                                    "///s/notes/a/b.md",
                                                    "///s/notes/a/c.md",
                                                    "x",
                                                    "///x/top.md",
                                                    "cats",
                                                    "::work",
                                                    "::work::projects",
                                                    "::work::projects::alpha",
                                                    "tags",
                                                    "..urgent"}));
  NodeId j = find(*a, "--default--12");
  EXPECT_EQ(a->name(j), "12");
  EXPECT_EQ(a->name(find(*a, "--default--12??1")), "1");
  EXPECT_EQ(a->name(find(*a, "--default--12??3")), "call");
  EXPECT_EQ(a->name(find(*a, "::work::projects")), "projects");
  EXPECT_EQ(a->name(find(*a, "///s/notes/a/b.md")), "b.md");
  EXPECT_EQ(a->name(find(*a, "space")), "space");
  EXPECT_EQ(a->name(find(*a, "cats")), "cats");
  EXPECT_EQ(trait_words(*a, find(*a, "--default--12??2")),
            (std::vector<std::string>{"todo", "done"}));
  // The jot carries a category edge to the deepest category only, and a tag edge in.
  auto out = a->edges_out(j);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].label, "cat");
  EXPECT_EQ(out[0].node, find(*a, "::work::projects::alpha"));
  EXPECT_EQ(text_of(a->adapter_meta(find(*a, "::work::projects::alpha"), "n-jots")), "1");
  EXPECT_EQ(text_of(a->adapter_meta(find(*a, "..urgent"), "n-jots")), "1");
  EXPECT_EQ(text_of(a->adapter_meta(j, "attachments")), "2");
}

TEST(Arbor, TraitsInOrder) {
  VaultBuilder b;
  b.profile("default", /*frozen=*/true);
  auto& j = b.jot(1, "default", 12);
  j.tags = {"urgent"};
  j.todos = {todo("??x")};
  auto a = b.build();
  NodeId jot = find(*a, "--default--12");
  // Only a tag node links to it: it is still an orphan.
  EXPECT_EQ(trait_words(*a, jot),
            (std::vector<std::string>{"jot", "todo", "frozen", "orphan", "urgent"}));
  EXPECT_EQ(trait_words(*a, find(*a, "default")), (std::vector<std::string>{"profile", "frozen"}));
}

// In the expected tags, "..projects" precedes "..projects-a" and "..über" comes after "..z"; among
// categories, "::projects" sits directly before its child "::projects::x".
TEST(Arbor, TagsAndCategoriesInByteOrder) {
  // Texts that share their first eight bytes or are prefixes of one another, and bytes above
  // 0x7f, which order after ASCII.
  VaultBuilder b;
  b.profile("p");
  b.jot(1, "p", 1).tags = {"projects-b", "projects", "über", "projects-a", "z"};
  ParsedIndex& j2 = b.jot(2, "p", 2);
  j2.tags = {"projects-a", "projectsX", "a"};
  j2.categories = {"projects-b", "projects::x", "projects-a"};
  auto a = b.build();
  std::vector<std::string> all = displays(*a);
  // Keeps only the cats and tags sections, from the "cats" node to the end.
  std::vector<std::string> tail(std::find(all.begin(), all.end(), "cats"), all.end());
  EXPECT_EQ(tail,
            (std::vector<std::string>{"cats", "::projects-a", "::projects-b", "::projects",
                                      "::projects::x", "tags", "..a", "..projects", "..projects-a",
                                      "..projects-b", "..projectsX", "..z", "..über"}));
  // A tag's edges lead to the jots it tags, in node order.
  auto tagged = a->edges_out(find(*a, "..projects-a"));
  ASSERT_EQ(tagged.size(), 2u);
  EXPECT_EQ(tagged[0].node, find(*a, "--p--1"));
  EXPECT_EQ(tagged[1].node, find(*a, "--p--2"));
}

// Profiles named "cats" and "tags" keep those names; the containers then have no name but still
// display as "cats" and "tags".
TEST(Arbor, UnnamedContainersWhenProfilesTakeTheirNames) {
  VaultBuilder b;
  b.profile("cats").profile("tags");
  b.jot(1, "cats", 1).categories = {"c"};
  b.v.parsed[eid(1)].tags = {"t"};
  auto a = b.build();
  EXPECT_EQ(a->name(1), "cats");  // the profile keeps the name
  for (NodeId i = 0; i < a->size(); ++i) {
    if (a->node(i)->kind == NodeKind::Cats || a->node(i)->kind == NodeKind::Tags) {
      EXPECT_FALSE(a->name(i));
      EXPECT_TRUE(a->display(i) == "cats" || a->display(i) == "tags");
    }
  }
}

// The same entry id is used for a jot and a file, so both nodes read the one ParsedIndex that jot
// and file return for it.
TEST(Arbor, EntryThatIsBothJotAndFileHasOneIndex) {
  // The index is built once per entry: both nodes show the same todos, tags and urls.
  VaultBuilder b;
  b.profile("p");
  ParsedIndex& index = b.jot(1, "p", 1);
  index.todos = {todo("TODO call", false, "call"), todo("TODO later")};
  index.tags = {"t"};
  index.urls = {UrlBody{"https://example.org", std::nullopt}};
  b.file(1, "s", "a.md");
  auto a = b.build();
  for (const char* owner : {"--p--1", "///s/a.md"}) {
    NodeId node = find(*a, owner);
    EXPECT_EQ(trait_words(*a, node).back(), "t") << owner;
    EXPECT_EQ(a->property(node, "urls")->list().size(), 1u) << owner;
    EXPECT_EQ(a->name(find(*a, std::string(owner) + "??1")), "call") << owner;
    EXPECT_EQ(a->name(find(*a, std::string(owner) + "??2")), "2") << owner;
  }
}

// Two plain references to the same target give one "ref" edge whose "as" property is "see";
// categories "rel::cites" and "rel::extends" become edge labels, and the unknown id and
// "missing.md" make no edge.
TEST(Arbor, ReferencesLabelsAndEdgeProperties) {
  VaultBuilder b;
  b.profile("p", false, "s");
  auto& src = b.jot(1, "p", 1);
  b.jot(2, "p", 2);
  EdgeBody plain{eid(2), "see", {}};
  EdgeBody plain_again{eid(2), "again", {}};
  EdgeBody cites{eid(2), "cites", {}};
  cites.annot.category = "rel::cites";
  cites.annot.tags = {"x"};
  cites.annot.bookmark_range = BookmarkRangeAnnot{"a", std::nullopt};
  EdgeBody extends{eid(2), "ext", {}};
  extends.annot.category = "rel::extends";
  EdgeBody unknown{"not-an-id", "x", {}};
  src.references = {plain, plain_again, cites, extends, unknown};
  src.file_references = {StrOr{"f.md", {}}, StrOr{"missing.md", {}}};
  b.file(3, "s", "f.md");
  auto a = b.build();
  NodeId j1 = find(*a, "--p--1"), j2 = find(*a, "--p--2"), f = find(*a, "///s/f.md");
  std::vector<std::pair<std::string, NodeId>> got;
  for (auto e : a->edges_out(j1)) got.emplace_back(std::string(e.label), e.node);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, NodeId>>{
                     {"ref", j2}, {"cites", j2}, {"extends", j2}, {"file", f}}));
  EXPECT_EQ(text_of(a->edge_property(j1, j2, "ref", "as")), "see");
  EXPECT_EQ(text_of(a->edge_property(j1, j2, "cites", "tags")), "x");
  // A bookmark range with no end displays as its start followed by a comma.
  EXPECT_EQ(text_of(a->edge_property(j1, j2, "cites", "bookmark-range")), "a,");
  EXPECT_EQ(text_of(a->edge_property(j1, j2, "cites", "category")), "rel::cites");
  EXPECT_FALSE(a->edge_property(j1, j2, "extends", "tags"));
  EXPECT_FALSE(a->edge_property(j1, f, "file", "as"));
  // Four edges leave j1; j2 receives ref, cites and extends, so three backlinks, and being linked
  // to it loses the orphan trait.
  EXPECT_EQ(text_of(a->adapter_meta(j1, "n-links")), "4");
  EXPECT_EQ(text_of(a->adapter_meta(j2, "n-backlinks")), "3");
  EXPECT_EQ(trait_words(*a, j2), (std::vector<std::string>{"jot"}));
}

TEST(Arbor, EntryIndexMergesOverlayAndObsidian) {
  VaultBuilder b;
  b.profile("p");
  auto& p = b.jot(1, "p", 1);
  p.todos = {todo("??a"), todo("??b")};
  p.cross_file_references = {XFileRefBody{"s", "f.md", {}}};
  AppliedOverlay o;
  o.todos = {todo("??b", true), todo("??c")};
  o.tags = {"t"};
  b.v.overlays[eid(1)] = o;
  ObsidianIndex ob;
  ob.links = {DialectLink{"s", "f.md", "x"}, DialectLink{"s", "g.md", "y"}};
  b.v.obsidian[eid(1)] = ob;
  auto index = build_entry_index(b.v, eid(1));
  ASSERT_EQ(index.todos.size(), 3u);
  EXPECT_TRUE(index.todos[1].done);
  EXPECT_EQ(index.todos[2].raw, "??c");
  EXPECT_EQ(index.tags, (List<std::string_view>{"t"}));
  ASSERT_EQ(index.cross_file_references.size(), 2u);
  EXPECT_EQ(index.cross_file_references[1].path, "g.md");
}

TEST(Arbor, PropertiesMetadataAndContent) {
  VaultBuilder b;
  b.profile("p");
  auto& j = b.jot(1, "p", 5, "html");
  j.urls = {UrlBody{"https://e.x", "label"}};
  j.bookmarks = {"intro", "end"};
  auto t = todo("??due", false);
  t.due = "2024-05-01";
  t.completed = "someday";
  t.importance = 3;
  j.todos = {t};
  // A birth of -1 ns shows as one nanosecond before the epoch, and modified 1'500'000'000 ns as
  // 1.5 seconds after it.
  b.v.births[eid(1)] = Birth{"p", 5, "html", -1};
  b.v.modified[eid(1)] = 1'500'000'000;
  b.texts[eid(1)] = "<p>A&amp;B</p>\n!!intro one\ntwo\n!!end\nlast\n";
  b.v.attachments[eid(2)] = AttachmentBody{eid(1), "doc.pdf", 1234, 0, false};
  b.v.extractions.push_back(Extraction{eid(3), ExtractionBody{eid(2), "t", "1"}, 5});
  // The invalid byte 0xff in the extracted text reads back as U+FFFD in the attachment's content.
  b.texts[eid(3)] = "extracted \xff text";
  b.file(4, "s", "notes/a.b/readme");
  b.file(6, "s", "notes/readme");
  auto a = b.build();
  NodeId jot = find(*a, "--p--5");
  EXPECT_EQ(text_of(a->property(jot, "urls")), "https://e.x");
  // The summary drops the html tags and decodes "&amp;" to "&".
  EXPECT_EQ(text_of(a->property(jot, "summary")), "A&B");
  EXPECT_EQ(text_of(a->property(jot, "nothing")), "<none>");
  EXPECT_EQ(text_of(a->adapter_meta(jot, "id")), "5");
  EXPECT_EQ(text_of(a->adapter_meta(jot, "ext")), "html");
  EXPECT_EQ(text_of(a->adapter_meta(jot, "created")), "1969-12-31T23:59:59.999999999");
  EXPECT_EQ(text_of(a->adapter_meta(jot, "modified")), "1970-01-01T00:00:01.5");
  NodeId todo_node = find(*a, "--p--5??1");
  auto due = a->property(todo_node, "due");
  ASSERT_TRUE(due);
  // A date-like "due" becomes an Instant, while "completed" set to "someday" stays Text.
  EXPECT_TRUE(due->is(brask::Kind::Instant));
  auto completed = a->property(todo_node, "completed");
  ASSERT_TRUE(completed);
  EXPECT_TRUE(completed->is(brask::Kind::Text));
  EXPECT_EQ(text_of(a->property(todo_node, "importance")), "3");
  EXPECT_EQ(text_of(a->property(todo_node, "action")), "<none>");
  EXPECT_EQ(text_of(a->content(todo_node)), "??due");
  // A bookmark's content runs from its "!!" line up to the next bookmark line, and the last one
  // runs to the end of the text.
  EXPECT_EQ(text_of(a->content(find(*a, "--p--5#intro"))), "!!intro one\ntwo\n");
  EXPECT_EQ(text_of(a->content(find(*a, "--p--5#end"))), "!!end\nlast\n");
  NodeId att = find(*a, "--p--5;;doc.pdf");
  EXPECT_EQ(text_of(a->adapter_meta(att, "size")), "1234 B");
  EXPECT_EQ(text_of(a->adapter_meta(att, "extracted")), "true");
  EXPECT_EQ(text_of(a->content(att)), "extracted \xEF\xBF\xBD text");
  EXPECT_EQ(trait_words(*a, att), (std::vector<std::string>{"attachment", "extracted"}));
  // The extension is everything after the last dot in the path, even across a slash ("b/readme"),
  // and empty when the path has no dot.
  EXPECT_EQ(text_of(a->adapter_meta(find(*a, "///s/notes/a.b/readme"), "ext")), "b/readme");
  EXPECT_EQ(text_of(a->adapter_meta(find(*a, "///s/notes/readme"), "ext")), "");
  EXPECT_EQ(text_of(a->adapter_meta(find(*a, "///s/notes/readme"), "space")), "s");
}

// Ids here are 0 for the root, 1 for profile "p" and 2 for its only jot; the root answers null for
// parent and position keys as it does for unknown keys.
TEST(CoreMeta, RootChildAndOnlyChild) {
  VaultBuilder b;
  b.profile("p");
  b.jot(1, "p", 1);
  auto a = b.build();
  const auto meta = [&](NodeId n, const char* key) {
    return brask::literal_text(brask::core_meta(*a, n, key));
  };
  for (const char* key : {"index", "parent-id", "parent-name", "parent-index", "n-siblings", "dpid",
                          "source", "provenance", "instant", "no-such-key"})
    EXPECT_EQ(meta(0, key), "null") << key;
  EXPECT_EQ(meta(0, "depth"), "0");
  EXPECT_EQ(meta(0, "is-root"), "true");
  EXPECT_EQ(meta(0, "name-path"), "\"/\"");
  EXPECT_EQ(meta(0, "index-path"), "\"/\"");
  EXPECT_EQ(meta(0, "id-path"), "\"/0\"");
  EXPECT_EQ(meta(0, "is-top-level"), "false");
  // The root's descendants are the profile and the jot, hence 2.
  EXPECT_EQ(meta(0, "n-descendants"), "2");
  EXPECT_EQ(meta(1, "is-top-level"), "true");
  EXPECT_EQ(meta(1, "parent-index"), "null");
  EXPECT_EQ(meta(1, "depth"), "1");
  EXPECT_EQ(meta(2, "is-first-child"), "true");
  EXPECT_EQ(meta(2, "is-last-child"), "true");
  EXPECT_EQ(meta(2, "n-siblings"), "0");
  EXPECT_EQ(meta(2, "name-path"), "\"/p/1\"");
  // The index path gives the one-based position of each node below the root, while the id path
  // starts with the root's id 0.
  EXPECT_EQ(meta(2, "index-path"), "\"/1/1\"");
  EXPECT_EQ(meta(2, "id-path"), "\"/0/1/2\"");
  EXPECT_EQ(meta(2, "parent-index"), "1");
  EXPECT_EQ(meta(2, "traits"), "[\"jot\", \"orphan\"]");
  EXPECT_EQ(meta(2, "is-leaf"), "true");
  EXPECT_EQ(meta(2, "is-non-tree"), "false");
}

}  // namespace
}  // namespace kiv
