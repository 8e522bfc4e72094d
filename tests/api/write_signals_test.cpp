// The signals a host's file can raise in the engine's writes: SIGPIPE from a pipe whose reader left,
// SIGXFSZ from the file-size limit. A host that keeps their default dispositions gets a code from
// the call instead of its end, keeps its signal state, and still gets every such signal that another
// process sends it meanwhile.
//
// Each host is a forked child with one thread; it reports through its exit status (0: as promised)
// and writes what went wrong to stderr.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "q7api.h"
#include "tests/support/fork_support.h"
#include "tests/support/pipe_support.h"

namespace {

constexpr rlim_t kFileSizeLimit = 64 * 1024;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The calling thread's mask and pending set, for both signals.
struct WriteSignalState {
  bool pipe_blocked;
  bool pipe_pending;
  bool size_blocked;
  bool size_pending;
  bool operator==(const WriteSignalState&) const = default;
};

WriteSignalState WriteSignalsNow() {
  sigset_t mask;
  sigset_t pending;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  sigpending(&pending);
  return {sigismember(&mask, SIGPIPE) == 1, sigismember(&pending, SIGPIPE) == 1,
          sigismember(&mask, SIGXFSZ) == 1, sigismember(&pending, SIGXFSZ) == 1};
}

// The names of the files in dir.
std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Runs host() in a forked child with the default dispositions of SIGPIPE and SIGXFSZ; its exit
// status, -1 when it died (of one of them, before the fix).
int RunHost(const std::function<int()>& host) {
  const pid_t pid = q7test::ForkWhenQuiet();
  if (pid == 0) {
    signal(SIGPIPE, SIG_DFL);
    signal(SIGXFSZ, SIG_DFL);
    _exit(host());
  }
  if (pid < 0) return -2;
  return q7test::WaitForChild(pid, std::chrono::seconds(q7test::kChildSeconds));
}

class WriteSignals : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    q7host::DrainRing();
  }

  q7host::TempDir dir_;
};

// The catalog message log is a FIFO whose reader leaves once the log has opened it: its line fails,
// in the write or in the close that flushes it, and the call answers its code.
TEST_F(WriteSignals, MessageLogIntoAPipeWhoseReaderLeftFailsTheCall) {
  const int table = q7host::AddTable("t", 3);
  ASSERT_GT(table, 0);
  const int filter = RQ7AddRealFilter2(table, q7host::kAppendPosition, "k", Q7_TYPE_INTEGER, 3, 0, "", "");
  ASSERT_GT(filter, 0);
  const std::string log = dir_.File("catalog_err_log.txt");
  ASSERT_EQ(mkfifo(log.c_str(), 0600), 0);
  const std::string dir = dir_.path();
  struct Case {
    const char* what;
    std::function<int()> call;
  };
  const Case cases[] = {
      {"AddRealFilter2",
       [&] {
         return RQ7AddRealFilter2(table, q7host::kAppendPosition, "f", Q7_TYPE_INTEGER, 3, 0, dir.c_str(),
                                  "missing");
       }},
      {"AppendRealFilter2",
       [&] { return RQ7AppendRealFilter2(table, filter, Q7_TYPE_INTEGER, -1, -1, dir.c_str(), "missing"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int status = RunHost([&] {
      if (chdir(dir.c_str()) != 0) return 3;
      const pid_t reader = q7test::ForkReaderOfFullFifo(log, [](int) {});
      if (reader < 0) return 4;
      const WriteSignalState before = WriteSignalsNow();
      const int rc = c.call();
      const WriteSignalState after = WriteSignalsNow();
      const int reader_status = q7test::WaitForChild(reader, std::chrono::seconds(q7test::kChildSeconds));
      if (rc >= 0 || !(after == before) || reader_status != 0) {
        fprintf(stderr, "%s: code %d, signal state kept %d, reader %d\n", c.what, rc, after == before,
                reader_status);
        return 1;
      }
      return 0;
    });
    EXPECT_EQ(status, 0);
  }
}

// SIGPIPE counted by the host's handler, with the process that sent the last one.
std::atomic<int> g_pipe_signals{0};
std::atomic<pid_t> g_pipe_sender{0};
void CountPipeSignal(int, siginfo_t* info, void*) {
  g_pipe_signals.fetch_add(1);
  g_pipe_sender.store(info->si_pid);
}

// While the host's one thread is inside a put into a FIFO, blocked in its write, another process
// sends the host SIGPIPE: the host's handler sees it once, whether the put then succeeds (the reader
// takes every byte) or fails (the reader leaves, and the put's own write raises a SIGPIPE of its own,
// which the host never sees: the one it sees is the reader's).
TEST_F(WriteSignals, SignalAnotherProcessSendsDuringAPutReachesTheHost) {
  const std::string fifo = dir_.File("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string data(100000, 'p');
  struct Case {
    const char* what;
    bool reader_takes_all;
    int code;
  };
  const Case cases[] = {{"the reader takes every byte", true, 0},
                        {"the reader leaves", false, Q7_ERROR_ILLEGAL_FILE_NAME}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int status = RunHost([&] {
      struct sigaction counting {};
      counting.sa_sigaction = CountPipeSignal;
      counting.sa_flags = SA_SIGINFO;
      sigemptyset(&counting.sa_mask);
      sigaction(SIGPIPE, &counting, nullptr);
      const pid_t reader = q7test::ForkReaderOfFullFifo(fifo, [&](int fd) {
        kill(getppid(), SIGPIPE);
        char chunk[4096];
        while (c.reader_takes_all && fd >= 0 && read(fd, chunk, sizeof chunk) > 0) {
        }
      });
      if (reader < 0) return 4;
      const WriteSignalState before = WriteSignalsNow();
      const int rc = RQ7BrowserPutFile(fifo.c_str(), static_cast<int>(data.size()), data.data());
      const WriteSignalState after = WriteSignalsNow();
      const int reader_status = q7test::WaitForChild(reader, std::chrono::seconds(q7test::kChildSeconds));
      const int seen = g_pipe_signals.load();
      const bool from_reader = g_pipe_sender.load() == reader;
      if (rc != c.code || seen != 1 || !from_reader || !(after == before) || reader_status != 0) {
        fprintf(stderr,
                "%s: code %d, SIGPIPE seen %d times, from the reader %d, signal state kept %d, reader %d\n",
                c.what, rc, seen, from_reader, after == before, reader_status);
        return 1;
      }
      return 0;
    });
    EXPECT_EQ(status, 0);
  }
}

// A write past the file-size limit fails the call with the code of any other write failure, and
// leaves what the call promises for a failed write: a replaced target as it was, and nothing beside
// it; a checked import whose data log does not fit still imports, and leaves no log under the log's
// name.
TEST_F(WriteSignals, FileSizeLimitFailsTheWriteNotTheHost) {
  const std::string dir = dir_.path();
  constexpr int kRows = 40000;  // a saved table far past the limit
  const int table = q7host::DistinctTable("big", kRows);
  ASSERT_GT(table, 0);
  const std::string old_contents = "the file as it was\n";
  const std::string big(1 << 20, 'b');
  std::string bad_values;  // each a record of the data log
  for (int i = 0; i < 4000; ++i) bad_values += "x\n";
  WriteFile(dir_.File("cat.txt"), "//CSV\nI\t4\tA\n");
  WriteFile(dir_.File("data.csv"), bad_values);
  struct Case {
    const char* what;
    std::string target;  // the file written
    bool replaced;       // kept as it was; else written in place, it grows up to the limit
    int code;            // what the call answers
    std::function<int()> call;
  };
  const Case cases[] = {
      {"put", "put.txt", true, Q7_ERROR_ILLEGAL_FILE_NAME,
       [&] {
         return RQ7BrowserPutFile(dir_.File("put.txt").c_str(), static_cast<int>(big.size()), big.data());
       }},
      {"appending put", "append.txt", false, Q7_ERROR_ILLEGAL_FILE_NAME,
       [&] {
         return RQ7BrowserPutFileEx(dir_.File("append.txt").c_str(), static_cast<int>(big.size()), 0,
                                    big.data());
       }},
      {"database save", "db.Q7D", true, Q7_ERROR_ILLEGAL_FILE_NAME,
       [&] { return RQ7SaveDBAs(dir.c_str(), "db"); }},
      {"table save", "big.Q7T", true, Q7_ERROR_ILLEGAL_FILE_NAME,
       [&] { return RQ7SaveRealTableAs(dir.c_str(), "big", table); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(dir_.File(c.target), old_contents);
    const std::vector<std::string> files = FilesIn(dir);
    const int status = RunHost([&] {
      const rlimit limit{kFileSizeLimit, kFileSizeLimit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
      const WriteSignalState before = WriteSignalsNow();
      const int rc = c.call();
      const WriteSignalState after = WriteSignalsNow();
      if (rc != c.code || !(after == before)) {
        fprintf(stderr, "%s: code %d, signal state kept %d\n", c.what, rc, after == before);
        return 1;
      }
      return 0;
    });
    EXPECT_EQ(status, 0);
    const std::string after = ReadFile(dir_.File(c.target));
    if (c.replaced) {
      EXPECT_EQ(after, old_contents);
    } else {
      EXPECT_EQ(after, old_contents + big.substr(0, kFileSizeLimit - old_contents.size()));
    }
    EXPECT_EQ(FilesIn(dir), files);
  }
  // The checked import: the data log passes the limit.
  WriteFile(dir_.File("goods_data.txt"), old_contents);
  const int status = RunHost([&] {
    const rlimit limit{kFileSizeLimit, kFileSizeLimit};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
    const WriteSignalState before = WriteSignalsNow();
    const int rc = RQ7AddCatalogFileChecker(dir.c_str(), "cat.txt", dir.c_str(), "data.csv", "goods");
    const WriteSignalState after = WriteSignalsNow();
    if (rc <= 0 || RQ7GetTotalRows(rc) != 4000 || !(after == before)) {
      fprintf(stderr, "checked import: result %d, signal state kept %d\n", rc, after == before);
      return 1;
    }
    return 0;
  });
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(std::filesystem::exists(dir_.File("goods_data.txt")));
  EXPECT_TRUE(std::filesystem::exists(dir_.File("goods_scheme.txt")));
}

}  // namespace
