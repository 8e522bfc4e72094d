// The checked import's correction log where its name leads to a pipe whose reader goes away: the
// import answers, and the importing thread's signal state is the host's, as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "import/CatalogChecker.h"
#include "tests/support/fork_support.h"
#include "tests/support/test_support.h"

namespace {

struct PipeSignalState {
  bool blocked;
  bool pending;
  bool operator==(const PipeSignalState&) const = default;
};

PipeSignalState PipeSignalNow() {
  sigset_t mask;
  sigset_t pending;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  sigpending(&pending);
  return {sigismember(&mask, SIGPIPE) == 1, sigismember(&pending, SIGPIPE) == 1};
}

// A host that keeps the default disposition of SIGPIPE runs a checked import whose data log is a
// link to a FIFO; the reader takes the first 1,000 bytes of the log and goes away while thousands
// of corrections are still to come. The import still makes its table (the log is a report, never
// the reason an import fails), and the host lives with SIGPIPE neither blocked nor pending.
TEST(CorrectLog, LogIntoAPipeWhoseReaderWentAwayRaisesNoSignal) {
  q7test::TempDir dir;
  dir.Write("cat.txt", "//CSV\nI\t4\tA\n");
  std::string data;
  for (int i = 0; i < 5000; ++i) data += "not a number " + std::to_string(i) + "\n";
  dir.Write("data.csv", data);
  const std::string fifo = dir.File("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  ASSERT_EQ(symlink(fifo.c_str(), dir.File("goods_data.txt").c_str()), 0);

  const pid_t host = q7test::ForkWhenQuiet();
  ASSERT_GE(host, 0);
  if (host == 0) {
    signal(SIGPIPE, SIG_DFL);
    const pid_t reader = fork();
    if (reader == 0) {
      alarm(q7test::kChildSeconds);
      const int fd = open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
      char chunk[1000];
      size_t got = 0;
      while (fd >= 0 && got < sizeof chunk) {
        const ssize_t n = read(fd, chunk, sizeof chunk - got);
        if (n <= 0 && errno != EINTR) break;
        if (n > 0) got += static_cast<size_t>(n);
      }
      _exit(0);
    }
    const PipeSignalState before = PipeSignalNow();
    const int table =
        AddCatalogFileChecker(dir.Dir().c_str(), "cat.txt", dir.Dir().c_str(), "data.csv", "goods");
    const PipeSignalState after = PipeSignalNow();
    const int reader_status = q7test::WaitForChild(reader, std::chrono::seconds(q7test::kChildSeconds));
    if (table <= 0 || !(after == before) || reader_status != 0) {
      fprintf(stderr, "import %d, SIGPIPE blocked %d->%d, pending %d->%d, reader %d\n", table, before.blocked,
              after.blocked, before.pending, after.pending, reader_status);
      _exit(1);
    }
    _exit(0);
  }
  // -1: the host died (of SIGPIPE, before the fix).
  EXPECT_EQ(q7test::WaitForChild(host, std::chrono::seconds(q7test::kChildSeconds)), 0);
  // The link and its pipe stay: a pipe holds no old log to drop.
  struct stat st {};
  EXPECT_EQ(lstat(dir.File("goods_data.txt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(stat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

}  // namespace
