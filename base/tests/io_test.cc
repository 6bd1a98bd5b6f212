/*
 * Exercises read_file and read_file_prefix on real file-system objects in a temporary directory:
 * FIFOs with and without a writer, a directory, a missing path, a thread with a small stack, and
 * /dev/zero. TempDir creates the directory with mkdtemp and removes it with rm -rf when the test
 * ends.
 */
#include "base/src/io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>

namespace base {
namespace {

class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the XXXXXX in place, so the name must be a writable array.
    char name[] = "/tmp/base-io-XXXXXX";
    path_ = ::mkdtemp(name);
  }
  ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST(ReadFile, FifoWithoutWriterReadsAsEmpty) {
  TempDir dir;
  const std::string fifo = dir.path() + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // With no writer, the non-blocking open succeeds and the first read sees end of file at once.
  auto content = read_file(fifo);
  ASSERT_TRUE(content.has_value()) << content.error().text;
  EXPECT_EQ(*content, "");
}

TEST(ReadFile, FifoIsReadUntilItsWriterCloses) {
  TempDir dir;
  const std::string fifo = dir.path() + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The writer opens first (waiting for the reader), then writes in two pieces.
  std::thread writer([&] {
    int fd = ::open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "vault = ", 8), 8);
    ::usleep(50000);
    // The second piece is written after a pause, so read_file must keep reading past the first
    // piece until the writer closes.
    ASSERT_EQ(::write(fd, "\"v\"\n", 4), 4);
    ::close(fd);
  });
  std::string content;
  // A read_file that opens before the writer has connected finds no writer and returns empty, so
  // the read is retried until one opens while the writer is connected.
  while (content.empty()) {
    auto read = read_file(fifo);
    ASSERT_TRUE(read.has_value()) << read.error().text;
    content = *read;
  }
  writer.join();
  EXPECT_EQ(content, "vault = \"v\"\n");
}

TEST(ReadFile, DirectoriesAndMissingFilesFailWithTheirErrno) {
  TempDir dir;
  auto directory = read_file(dir.path());
  ASSERT_FALSE(directory.has_value());
  EXPECT_EQ(directory.error().code, EISDIR);
  auto missing = read_file(dir.path() + "/missing");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().is_not_found());
}

// Reading a file takes little stack: a thread with a 64 KiB stack reads one, in a child
// process, so that running out of stack fails this test instead of the run.
TEST(ReadFile, RunsOnAThreadWithASmallStack) {
  TempDir dir;
  const std::string file = dir.path() + "/f";
  // The 200,000-byte file takes several 64 KiB chunks, read on a thread whose whole stack is 64
  // KiB.
  EXPECT_EXIT(
      {
        std::FILE* f = std::fopen(file.c_str(), "w");
        std::fputs(std::string(200'000, 'x').c_str(), f);
        std::fclose(f);
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, 64 * 1024);
        pthread_t thread;
        static std::size_t size = 0;
        static const std::string* path = nullptr;
        path = &file;
        pthread_create(
            &thread, &attr,
            [](void*) -> void* {
              // The lambda captures nothing, because pthread_create needs a plain function, so the
              // path and the size travel through static variables.
              auto content = read_file(*path);
              size = content ? content->size() : 0;
              return nullptr;
            },
            nullptr);
        pthread_join(thread, nullptr);
        std::exit(size == 200'000 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(ReadFilePrefix, StopsAtTheLimitEvenWhereTheFileNeverEnds) {
  TempDir dir;
  const std::string file = dir.path() + "/f";
  std::FILE* f = std::fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("0123456789", f);
  std::fclose(f);
  // The limits fall below, at and above the 10-byte length; 11 shows that a larger limit stops at
  // end of file.
  for (auto [limit, expected] : {std::pair<std::size_t, std::string>{0, ""},
                                 {4, "0123"},
                                 {10, "0123456789"},
                                 {11, "0123456789"}}) {
    auto read = read_file_prefix(file, limit);
    ASSERT_TRUE(read.has_value()) << read.error().text;
    EXPECT_EQ(*read, expected) << limit;
  }
  // /dev/zero never ends, so only the limit stops this read.
  auto zeros = read_file_prefix("/dev/zero", 200'000);
  ASSERT_TRUE(zeros.has_value()) << zeros.error().text;
  EXPECT_EQ(*zeros, std::string(200'000, '\0'));
}

}  // namespace
}  // namespace base
