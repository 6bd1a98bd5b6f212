// kiv-bench-navigate VAULT REPEATS: navigation and predicate queries over the arbor against
// libxml2's XPath over an XML rendering of the same arbor (arbor_xml.h). The arbor is built once
// and the XML parsed once; neither is timed as part of a query. Both sides are compiled once
// per query (brask: lexed and parsed; XPath: xmlXPathCompile), then evaluated alternately
// REPEATS times; the best time of each is kept.
//
// Prints one JSON object per line: first the sizes and the time of rendering and parsing the
// XML (with libxml2's document-order numbering), then one per query pair with both counts
// (they must agree; a difference means the pair does not ask the same question) and both best
// times. Exit status 3 when some pair's counts differ.

#include <libxml/parser.h>
#include <libxml/xpath.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench/src/arbor_fixture.h"
#include "bench/src/arbor_xml.h"
#include "bench/src/floor.h"

namespace {

struct Pair {
  const char* name;
  std::string brask;
  std::string xpath;
};

struct DocFree {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
struct ContextFree {
  void operator()(xmlXPathContext* c) const { xmlXPathFreeContext(c); }
};
struct CompFree {
  void operator()(xmlXPathCompExpr* c) const { xmlXPathFreeCompExpr(c); }
};
struct ObjectFree {
  void operator()(xmlXPathObject* o) const { xmlXPathFreeObject(o); }
};

// The count an XPath result stands for: the size of a node-set, or a number result.
long long xpath_count(const xmlXPathObject* o) {
  if (o->type == XPATH_NODESET) return o->nodesetval ? o->nodesetval->nodeNr : 0;
  if (o->type == XPATH_NUMBER) return static_cast<long long>(o->floatval);
  return -1;
}

// A JSON string literal of `text`; the queries are ASCII.
std::string json_text(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + '"';
}

std::string trait(const char* word) { return std::string("contains(@traits,' ") + word + " ')"; }

// The query pairs. `dir` is a directory name, `tag` the tag with the most tagged nodes; both
// are taken from the arbor so that the pairs do real work on any vault.
std::vector<Pair> pairs(const std::string& dir, const std::string& tag) {
  const std::string out_edges = "@*[starts-with(name(),'o.')]";
  const std::string jot = trait("jot"), todo = trait("todo");
  // libxml2's id() over a node-set merges each node's targets into the result with a linear
  // duplicate check, so its time grows with the square of the result: the two-hop pair starts
  // from the first 1000 jots of the profile work, a result of a few thousand nodes on every vault,
  // where the reference is still fast enough to time (all jots of the profile of the 100k vault
  // take libxml2 40 s).
  return {
      {"name", "//" + dir, "//*[@name='" + dir + "']"},
      {"glob", "/space//*.md",
       "/*/*[@name='space']//*[substring(@name,string-length(@name)-2)='.md']"},
      {"traits", "//*<todo && open>", "//*[" + todo + " and " + trait("open") + "]"},
      {"property", "//*<todo>[::importance >= 2 && ::due < 2026-07-01]",
       "//*[" + todo + "][@importance >= 2 and @due < 1782864000]"},
      {"quantity", "//*<attachment>[::::size > 250kB]",
       "//*[" + trait("attachment") + "][@size > 250000]"},
      {"edges_out", "/work/*<jot>[..1000] -> * -> *",
       "id(id(/*/*[@name='work']/*[" + jot + "][position() <= 1000]/" + out_edges + ")/" +
           out_edges + ")"},
      {"edges_in", "/tags/" + tag + " -> tagged <- tagged",
       "id(id(/*/*[@name='tags']/*[@name='" + tag + "']/@o.tagged)/@i.tagged)"},
      {"ancestors", "//*<todo && done>\\\\*<profile>",
       "//*[" + todo + " and " + trait("done") + "]/ancestor::*[" + trait("profile") + "]"},
      {"n_children", "//*<jot>[:::n-children >= 4]", "//*[" + jot + "][count(*) >= 4]"},
      {"count", "//*<jot>[/*<todo && open>] @| count()",
       "count(//*[" + jot + "][*[" + todo + " and " + trait("open") + "]])"},
  };
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: kiv-bench-navigate VAULT REPEATS\n");
    return 2;
  }
  const int repeats = std::max(1, std::atoi(argv[2]));
  auto fixture = bench::build_fixture(argv[1]);
  if (!fixture) {
    std::fprintf(stderr, "kiv-bench-navigate: %s\n", fixture.error().c_str());
    return 1;
  }
  const kiv::Arbor& arbor = *fixture->arbor;

  // Only names of letters and digits are chosen: they need no quoting in either language.
  auto plain = [](std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
  };
  std::string dir, tag;
  size_t most_tagged = 0;
  for (kiv::NodeId id = 0; id < arbor.size(); ++id) {
    const kiv::NodeKind kind = arbor.node(id)->kind;
    const std::string_view name = arbor.name(id).value_or("");
    if (!plain(name)) continue;
    if (kind == kiv::NodeKind::Dir && dir.empty()) dir = std::string(name);
    if (kind == kiv::NodeKind::Tag && arbor.edges_out(id).size() > most_tagged) {
      most_tagged = arbor.edges_out(id).size();
      tag = std::string(name);
    }
  }
  if (dir.empty() || tag.empty()) {
    std::fprintf(stderr, "kiv-bench-navigate: the vault has no plainly named directory or tag\n");
    return 1;
  }

  double start = bench::now_seconds();
  const std::string xml = bench::render_arbor_xml(arbor);
  const double render_seconds = bench::now_seconds() - start;
  start = bench::now_seconds();
  std::unique_ptr<xmlDoc, DocFree> doc(xmlReadMemory(xml.data(), static_cast<int>(xml.size()),
                                                     "arbor.xml", "UTF-8",
                                                     XML_PARSE_NONET | XML_PARSE_HUGE));
  if (!doc) {
    std::fprintf(stderr, "kiv-bench-navigate: libxml2 cannot parse the rendered arbor\n");
    return 1;
  }
  // Numbers the elements in document order, which libxml2's XPath then uses to sort node-sets
  // instead of walking sibling chains; without it id() over a few hundred nodes of a wide tree
  // takes seconds. Counted with the parse, outside the query times.
  xmlXPathOrderDocElems(doc.get());
  const double parse_seconds = bench::now_seconds() - start;
  std::unique_ptr<xmlXPathContext, ContextFree> context(xmlXPathNewContext(doc.get()));
  std::printf(
      "{\"nodes\": %zu, \"xml_bytes\": %zu, \"load_seconds\": %.6f, \"build_seconds\": %.6f, "
      "\"render_seconds\": %.6f, \"xml_parse_seconds\": %.6f}\n",
      arbor.size(), xml.size(), fixture->load_seconds, fixture->build_seconds, render_seconds,
      parse_seconds);

  int status = 0;
  for (const Pair& pair : pairs(dir, tag)) {
    auto query = bench::parse_brask(arbor, pair.brask);
    if (!query) {
      std::fprintf(stderr, "kiv-bench-navigate: %s: %s\n", pair.brask.c_str(),
                   query.error().c_str());
      return 1;
    }
    std::unique_ptr<xmlXPathCompExpr, CompFree> compiled(
        xmlXPathCompile(reinterpret_cast<const xmlChar*>(pair.xpath.c_str())));
    if (!compiled) {
      std::fprintf(stderr, "kiv-bench-navigate: XPath does not compile: %s\n", pair.xpath.c_str());
      return 1;
    }
    long long kiv_count = -1, xpath_result = -1;
    double kiv_best = 1e300, xpath_best = 1e300;
    for (int r = 0; r < repeats; ++r) {
      start = bench::now_seconds();
      auto counted = bench::eval_brask(arbor, *query);
      kiv_best = std::min(kiv_best, bench::now_seconds() - start);
      if (!counted) {
        std::fprintf(stderr, "kiv-bench-navigate: %s: %s\n", pair.brask.c_str(),
                     counted.error().c_str());
        return 1;
      }
      kiv_count = *counted;

      start = bench::now_seconds();
      std::unique_ptr<xmlXPathObject, ObjectFree> result(
          xmlXPathCompiledEval(compiled.get(), context.get()));
      xpath_best = std::min(xpath_best, bench::now_seconds() - start);
      if (!result) {
        std::fprintf(stderr, "kiv-bench-navigate: XPath fails: %s\n", pair.xpath.c_str());
        return 1;
      }
      xpath_result = xpath_count(result.get());
    }
    if (kiv_count != xpath_result) status = 3;
    std::printf(
        "{\"query\": %s, \"brask\": %s, \"xpath\": %s, \"kiv_count\": %lld, \"xpath_count\": %lld, "
        "\"kiv_seconds\": %.6f, \"xpath_seconds\": %.6f}\n",
        json_text(pair.name).c_str(), json_text(pair.brask).c_str(), json_text(pair.xpath).c_str(),
        kiv_count, xpath_result, kiv_best, xpath_best);
    std::fflush(stdout);
  }
  return status;
}
