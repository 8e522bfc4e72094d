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
#include "tests/support/pipe_support.h"
#include "tests/support/test_support.h"

namespace {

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
    const pid_t reader = q7test::ForkReaderThatLeavesAfter(fifo, 1000);
    const q7test::PipeSignalState before = q7test::PipeSignalNow();
    const int table =
        AddCatalogFileChecker(dir.Dir().c_str(), "cat.txt", dir.Dir().c_str(), "data.csv", "goods");
    const q7test::PipeSignalState after = q7test::PipeSignalNow();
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
