#include "brask/src/eval/shell.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>

#include "brask/src/eval/exec.h"
#include "brask/src/parse/parser.h"
#include "brask/src/syntax/lexer.h"
#include "brask/src/syntax/unparse.h"
#include "brask/tests/tree_fixture.h"

namespace brask {
namespace {

std::optional<std::string> shell(const std::string& command,
                                 std::optional<std::string> input = std::nullopt) {
  auto r = run_shell(command, input);
  EXPECT_TRUE(r.has_value());
  return r ? *r : std::nullopt;
}

int open_descriptors() {
  int n = 0;
  DIR* d = ::opendir("/proc/self/fd");
  while (::readdir(d)) ++n;
  ::closedir(d);
  return n;
}

TEST(Shell, RunsCommands) {
  EXPECT_EQ(shell("cat", "abc"), "abc");
  EXPECT_EQ(shell("cat", "abc\n"), "abc");
  EXPECT_EQ(shell("printf 'a\\n\\n'"), "a\n");
  EXPECT_EQ(shell("printf 'a\\r\\n'"), "a\r");
  EXPECT_EQ(shell("printf '\\377ok'"), "\xEF\xBF\xBDok");
  EXPECT_EQ(shell("echo out; exit 1"), std::nullopt);
  EXPECT_EQ(shell("kill -9 $$"), std::nullopt);
  EXPECT_EQ(shell("wc -c"), "0");  // no input: an empty, closed standard input
  EXPECT_EQ(shell("echo err >&2; echo fine"), "fine");
}

TEST(Shell, CommandThatIgnoresALargeInputCompletes) {
  std::string big(8 << 20, 'x');
  EXPECT_EQ(shell("echo done", big), "done");
  EXPECT_EQ(shell("head -c 3", big), "xxx");
}

TEST(Shell, LeavesNoDescriptorsOrChildren) {
  int before = open_descriptors();
  for (int i = 0; i < 1000; ++i) (void)run_shell(i % 2 ? "cat" : "exit 3", std::string("in"));
  // Writer threads close their descriptors when they finish; give them a moment. A writer of an
  // earlier test may still hold one when `before` is counted and close it meanwhile, so the
  // count may end below `before`, never above.
  for (int i = 0; i < 3000 && open_descriptors() > before; ++i) ::usleep(10000);
  EXPECT_LE(open_descriptors(), before);
  errno = 0;
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

std::vector<std::string> run_query(const std::string& text) {
  auto q = parse_query_text(text);
  EXPECT_TRUE(q.has_value()) << (q ? "" : q.error().display());
  if (!q) return {};
  FixtureTree ds;  // the root alone
  ds.set_allows_shell(true);
  auto r = evaluate(ds, *q);
  EXPECT_TRUE(r.has_value());
  std::vector<std::string> out;
  if (r)
    for (const Value& v : r->values) out.push_back(literal_text(v));
  return out;
}

TEST(Shell, StageFeedsTopicAndTakesOutput) {
  EXPECT_EQ(run_query("= 'abc' | sh('tr a-z A-Z')"), std::vector<std::string>{"\"ABC\""});
  EXPECT_EQ(run_query("= 'x' | sh('exit 2')"), std::vector<std::string>{"null"});
  EXPECT_EQ(run_query("= 'x' | `echo hi`"), std::vector<std::string>{"\"hi\""});
}

// A macro body may run the stage only over a dataset that allows it.
TEST(Shell, MacroBodyRunsTheStageWhereTheDatasetAllowsIt) {
  auto expanded = [](bool allow) {
    FixtureTree ds;
    ds.set_allows_shell(allow);
    auto tokens = tokenize("macro &m: ^ | sh('echo /a') ; &m/b");
    EXPECT_TRUE(tokens.has_value());
    FragmentTable fragments;
    auto q = parse_program(*tokens, fragments, &ds);
    return q ? unparse_query(*q) : q.error().display();
  };
  EXPECT_EQ(expanded(true), "/a/b");
  EXPECT_EQ(expanded(false),
            "not yet supported: the sh(...) stage runs external commands; pass --allow-shell");
}

}  // namespace
}  // namespace brask
