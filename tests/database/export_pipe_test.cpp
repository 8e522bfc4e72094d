// The serial export where the host names a pipe whose reader goes away: the call answers a code on
// the host's thread, which keeps its signal state.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

#include "database/TRealTable.h"
#include "table_test_support.h"
#include "tests/support/fork_support.h"
#include "tests/support/test_support.h"

namespace {

// SIGPIPE on the calling thread: blocked, pending.
std::pair<bool, bool> PipeSignalNow() {
  sigset_t mask;
  sigset_t pending;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  sigpending(&pending);
  return {sigismember(&mask, SIGPIPE) == 1, sigismember(&pending, SIGPIPE) == 1};
}

class ExportPipeTest : public ttest::TableTest {};

// A host that keeps the default disposition of SIGPIPE exports some 600 KB of lines into a FIFO
// whose reader takes the first 1,000 bytes and goes away: the export fails with a code and the
// host lives, SIGPIPE neither blocked nor pending after the call.
TEST_F(ExportPipeTest, SerialExportIntoAPipeWhoseReaderWentAwayAnswersACode) {
  constexpr int kRows = 100000;
  TRealTable* table = Real(AddTable("BIG", kRows));
  ASSERT_NE(table, nullptr);
  std::vector<int> values(kRows);
  std::iota(values.begin(), values.end(), 100000);
  ASSERT_GT(AddIntFilter(table, "V", values), 0);
  q7test::TempDir dir;
  const std::string fifo = dir.File("out.csv");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);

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
    const auto before = PipeSignalNow();
    const int all[] = {-1};
    const int rc = table->Export(1, all, -1, -1, ',', '/', dir.Dir().c_str(), "out.csv");
    const auto after = PipeSignalNow();
    const int reader_status = q7test::WaitForChild(reader, std::chrono::seconds(q7test::kChildSeconds));
    if (rc == 0 || after != before || reader_status != 0) {
      fprintf(stderr, "export %d, SIGPIPE blocked %d->%d, pending %d->%d, reader %d\n", rc, before.first,
              after.first, before.second, after.second, reader_status);
      _exit(1);
    }
    _exit(0);
  }
  // -1: the host died (of SIGPIPE, before the fix).
  EXPECT_EQ(q7test::WaitForChild(host, std::chrono::seconds(q7test::kChildSeconds)), 0);
}

}  // namespace
