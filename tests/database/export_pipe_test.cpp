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
#include "tests/support/pipe_support.h"
#include "tests/support/test_support.h"

namespace {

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
    const pid_t reader = q7test::ForkReaderThatLeavesAfter(fifo, 1000);
    const q7test::PipeSignalState before = q7test::PipeSignalNow();
    const int all[] = {-1};
    const int rc = table->Export(1, all, -1, -1, ',', '/', dir.Dir().c_str(), "out.csv");
    const q7test::PipeSignalState after = q7test::PipeSignalNow();
    const int reader_status = q7test::WaitForChild(reader, std::chrono::seconds(q7test::kChildSeconds));
    if (rc == 0 || !(after == before) || reader_status != 0) {
      fprintf(stderr, "export %d, SIGPIPE blocked %d->%d, pending %d->%d, reader %d\n", rc, before.blocked,
              after.blocked, before.pending, after.pending, reader_status);
      _exit(1);
    }
    _exit(0);
  }
  // -1: the host died (of SIGPIPE, before the fix).
  EXPECT_EQ(q7test::WaitForChild(host, std::chrono::seconds(q7test::kChildSeconds)), 0);
}

}  // namespace
