// The catalog message log of an import on the worker pool, when the log cannot take the whole
// report: a FIFO whose reader leaves, and a file that passes the file-size limit. The call fails
// with the code of a log that cannot be written, and an entry saying so comes first; it never waits
// for a reader that is gone, and never answers success with the report cut. A log that fits the
// limit exactly is whole.
//
// Each host is a forked child with an alarm of its own; it reports through its exit status (0: as
// promised) and writes what went wrong to stderr.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "q7api.h"
#include "tests/support/fork_support.h"
#include "tests/support/pipe_support.h"

namespace {

constexpr int kLines = 20000;
constexpr int kBadEvery = 97;  // a bad integer in every 97th line: some in every worker's chunk
constexpr unsigned kLogHostSeconds = 60;
constexpr char kLogName[] = "LOG.TXT";  // the catalog's //ERRORLOG names are read in capitals
constexpr char kCannotWrite[] = "Cannot write the catalog message log";

void WriteImportFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string Catalog(const char* log_name) {
  return std::string("//CSV\n//ERROR\tCONTINUE\n//ERRORLOG\t") + log_name + "\nI\t8\tK\nA\t12\tS\n";
}

std::string Source() {
  std::string text;
  for (int i = 1; i <= kLines; ++i) {
    text += (i % kBadEvery == 0 ? std::string("bad") + std::to_string(i) : std::to_string(i)) + ",text" +
            std::to_string(i % 1000) + "\n";
  }
  return text;
}

// The log without its banner's date line, which tells the time of writing.
std::string Undated(const std::string& log) {
  std::string out;
  size_t at = 0;
  while (at < log.size()) {
    size_t end = log.find('\n', at);
    end = end == std::string::npos ? log.size() : end + 1;
    const std::string line = log.substr(at, end - at);
    if (line.find("dated :") == std::string::npos) out += line;
    at = end;
  }
  return out;
}

// Runs host() in a forked child with an alarm of kLogHostSeconds; its exit status, -1 when it died or
// was still running at its alarm (a call that waited for good).
int RunHost(const std::function<int()>& host) { return q7test::RunInChild(host, kLogHostSeconds); }

// The call failed as for a log that cannot be written, and the ring's first entry says so.
bool FailedAsLogNotWritten(int rc, const char* what) {
  const std::vector<q7host::RingEntry> ring = q7host::DrainRing();
  const bool said = !ring.empty() && ring[0].api == "RQ7AddCatalogFileEx2" &&
                    ring[0].code == Q7_ERROR_ILLEGAL_FILE_NAME && ring[0].message.rfind(kCannotWrite, 0) == 0;
  if (rc == Q7_ERROR_ILLEGAL_FILE_NAME && said) return true;
  fprintf(stderr, "%s: code %d, first entry %s\n", what, rc,
          ring.empty() ? "none"
                       : (ring[0].api + " " + std::to_string(ring[0].code) + " " + ring[0].message).c_str());
  return false;
}

// Takes from this process the rights that let root write in any folder, so that a folder of mode
// 0555 refuses the import's removal of the old log as it refuses any user. True when done.
bool DropFolderOverrides() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
    data[cap / 32].effective &= ~(1u << (cap % 32));
  }
  return syscall(SYS_capset, &header, data) == 0;
}

std::atomic<int> g_pipe_signals{0};
void CountPipeSignal(int) { g_pipe_signals.fetch_add(1); }

class MessageLogFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    WriteImportFile(dir_.File("src.csv"), Source());
    q7host::DrainRing();
  }
  // The log's name that the last import's catalog gave stays the process's: an import without
  // one gives the default back, which other tests of the process expect.
  void TearDown() override {
    WriteImportFile(dir_.File("plain.txt"), "//CSV\nI\t8\tK\n");
    WriteImportFile(dir_.File("one.csv"), "1\n");
    EXPECT_GT(RQ7AddCatalogFileEx2(dir_.path().c_str(), "plain.txt", dir_.path().c_str(), "one.csv", "plain"),
              0);
    RQ7ClearDB();
    q7host::DrainRing();
  }
  int Import() const {
    return RQ7AddCatalogFileEx2(dir_.path().c_str(), "cat.txt", dir_.path().c_str(), "src.csv", "t");
  }

  q7host::TempDir dir_;
};

// The log is a FIFO that the import cannot remove first (its folder refuses), whose reader takes
// some bytes and leaves while the workers' reports are still to be written. Before, every worker's
// report opened the log again: the open after the reader left waited for good, and a close that
// failed was dropped.
TEST_F(MessageLogFailure, FifoWhoseReaderLeavesFailsTheCall) {
  WriteImportFile(dir_.File("cat.txt"), Catalog("LOG.FIFO"));
  const std::string fifo = dir_.File("LOG.FIFO");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  ASSERT_EQ(chmod(dir_.path().c_str(), 0555), 0);
  struct Case {
    const char* what;
    size_t taken;  // bytes the reader takes before it leaves
    bool handler;  // SIGPIPE caught by the host, else its default disposition
  };
  const Case cases[] = {
      {"reader takes nothing, SIGPIPE default", 0, false},
      {"reader takes nothing, SIGPIPE caught", 0, true},
      {"reader takes 4096 bytes, SIGPIPE default", 4096, false},
      {"reader takes 4096 bytes, SIGPIPE caught", 4096, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int status = RunHost([&] {
      signal(SIGPIPE, c.handler ? CountPipeSignal : SIG_DFL);
      if (!DropFolderOverrides()) return 3;
      const size_t taken = c.taken;
      const pid_t reader = q7test::ForkReaderOfFullFifo(fifo, [taken](int fd) {
        char chunk[4096];
        for (size_t got = 0; fd >= 0 && got < taken;) {
          const ssize_t n = read(fd, chunk, std::min(sizeof chunk, taken - got));
          if (n <= 0 && errno != EINTR) break;
          if (n > 0) got += static_cast<size_t>(n);
        }
      });
      if (reader < 0) return 4;
      const int rc = Import();
      const int reader_status = q7test::WaitForChild(reader, std::chrono::seconds(kLogHostSeconds));
      if (!FailedAsLogNotWritten(rc, c.what) || reader_status != 0 || g_pipe_signals.load() != 0) {
        fprintf(stderr, "%s: reader %d, SIGPIPE caught %d times\n", c.what, reader_status,
                g_pipe_signals.load());
        return 1;
      }
      return 0;
    });
    EXPECT_EQ(status, 0);
  }
  chmod(dir_.path().c_str(), 0755);
}

// The log is a file and the process's file-size limit is below its size (0, or one byte short): the
// call fails. At exactly its size the call succeeds and the log is the one written without a limit.
// Before, the lines that left only in a failed close were dropped and the call answered success.
TEST_F(MessageLogFailure, LogPastTheFileSizeLimitFailsTheCallAndOneThatFitsIsWhole) {
  WriteImportFile(dir_.File("cat.txt"), Catalog(kLogName));
  ASSERT_GT(Import(), 0);
  const std::string whole = q7host::FileBytes(dir_.File(kLogName));
  ASSERT_GT(whole.size(), 2 * 4096u);  // more than a page of a pipe
  ASSERT_EQ(RQ7ClearDB(), 0);
  q7host::DrainRing();
  struct Case {
    rlim_t limit;
    bool fits;
  };
  const Case cases[] = {{0, false}, {whole.size() - 1, false}, {whole.size(), true}};
  for (const Case& c : cases) {
    SCOPED_TRACE("limit " + std::to_string(c.limit));
    const int status = RunHost([&] {
      signal(SIGXFSZ, SIG_DFL);
      rlimit limit{};
      getrlimit(RLIMIT_FSIZE, &limit);
      limit.rlim_cur = c.limit;
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
      const int rc = Import();
      if (c.fits) {
        if (rc > 0) return 0;
        fprintf(stderr, "a log that fits: code %d\n", rc);
        return 1;
      }
      return FailedAsLogNotWritten(rc, "a log past the limit") ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
    if (c.fits) {
      EXPECT_EQ(Undated(q7host::FileBytes(dir_.File(kLogName))), Undated(whole));
    }
  }
}

}  // namespace
