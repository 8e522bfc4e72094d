// The signals a host's file can raise in the engine's writes: SIGPIPE from a pipe whose reader left,
// SIGXFSZ from the file-size limit. A host that keeps their default dispositions gets a code from
// the call instead of its end, keeps its signal state, and still gets every such signal that another
// process sends it meanwhile; a write or open that a handler of the host's interrupts is made again.
// The cases below the first tests pin single writers; EveryWriter runs every writer of the list
// (host_writers.h) into every kind of target under every disposition.
//
// Each host is a forked child with one thread; it reports through its exit status (0: as promised)
// and writes what went wrong to stderr.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <new>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "host_test_support.h"
#include "host_writers.h"
#include "q7api.h"
#include "sharing/SMCS.h"
#include "tests/support/fork_support.h"
#include "tests/support/pipe_support.h"
#include "tests/support/signal_filter.h"

namespace {

constexpr rlim_t kFileSizeLimit = 64 * 1024;

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteWholeFile(const std::string& path, const std::string& text) {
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
int RunSignalHost(const std::function<int()>& host) {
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
    const int status = RunSignalHost([&] {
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
std::atomic<int> g_host_pipe_signals{0};
std::atomic<pid_t> g_pipe_sender{0};
void CountHostPipeSignal(int, siginfo_t* info, void*) {
  g_host_pipe_signals.fetch_add(1);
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
    const int status = RunSignalHost([&] {
      struct sigaction counting {};
      counting.sa_sigaction = CountHostPipeSignal;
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
      const int seen = g_host_pipe_signals.load();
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
  WriteWholeFile(dir_.File("cat.txt"), "//CSV\nI\t4\tA\n");
  WriteWholeFile(dir_.File("data.csv"), bad_values);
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
    WriteWholeFile(dir_.File(c.target), old_contents);
    const std::vector<std::string> files = FilesIn(dir);
    const int status = RunSignalHost([&] {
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
    const std::string after = ReadWholeFile(dir_.File(c.target));
    if (c.replaced) {
      EXPECT_EQ(after, old_contents);
    } else {
      EXPECT_EQ(after, old_contents + big.substr(0, kFileSizeLimit - old_contents.size()));
    }
    EXPECT_EQ(FilesIn(dir), files);
  }
  // The checked import: the data log passes the limit.
  WriteWholeFile(dir_.File("goods_data.txt"), old_contents);
  const int status = RunSignalHost([&] {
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

// The checked import guards its two correction logs once, from the scheme log's start to the call's
// end: a SIGPIPE that another thread of the host sends the calling thread between two of their
// writes is the host's, though a later write fails. Both logs are FIFOs. The host's other thread
// reads the scheme log, which the import writes whole and flushes before it opens the data log; once
// it has the scheme log's last record, that thread sends SIGPIPE to the calling thread and only then
// opens the data log's FIFO, which it leaves at once: the data log, more than a pipe holds, fails.
// The host's handler runs once.
TEST_F(WriteSignals, SignalSentToTheCallingThreadBetweenCorrectionLogWritesReachesTheHost) {
  const std::string dir = dir_.path();
  WriteWholeFile(dir_.File("cat.txt"), "//CSV\nI\t4\tA\n");
  std::string bad_values;  // each a record of the data log
  for (int i = 0; i < 4000; ++i) bad_values += "x\n";
  WriteWholeFile(dir_.File("data.csv"), bad_values);
  const std::string scheme_log = dir_.File("goods_scheme.txt");
  const std::string data_log = dir_.File("goods_data.txt");
  ASSERT_EQ(mkfifo(scheme_log.c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(data_log.c_str(), 0600), 0);
  const int status = RunSignalHost([&] {
    struct sigaction counting {};
    counting.sa_sigaction = CountHostPipeSignal;
    counting.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&counting.sa_mask);
    sigaction(SIGPIPE, &counting, nullptr);
    const pthread_t caller = pthread_self();
    std::atomic<bool> sent{false};
    std::thread other([&] {
      const int scheme = open(scheme_log.c_str(), O_RDONLY | O_CLOEXEC);
      if (scheme < 0) return;
      std::string got;
      char chunk[4096];
      ssize_t n = 0;
      const auto has_last_record = [&] {
        const size_t at = got.find("Log event occured");
        return at != std::string::npos && got.find('\n', at) != std::string::npos;
      };
      while (!has_last_record() && (n = read(scheme, chunk, sizeof chunk)) != 0) {
        if (n > 0) got.append(chunk, static_cast<size_t>(n));
        if (n < 0 && errno != EINTR) break;
      }
      if (has_last_record()) {
        pthread_kill(caller, SIGPIPE);
        sent.store(true);
        const int data = open(data_log.c_str(), O_RDONLY | O_CLOEXEC);
        if (data >= 0) close(data);
      }
      while ((n = read(scheme, chunk, sizeof chunk)) != 0) {
        if (n < 0 && errno != EINTR) break;
      }
      close(scheme);
    });
    const WriteSignalState before = WriteSignalsNow();
    const int rc = RQ7AddCatalogFileChecker(dir.c_str(), "cat.txt", dir.c_str(), "data.csv", "goods");
    const WriteSignalState after = WriteSignalsNow();
    other.join();
    const int seen = g_host_pipe_signals.load();
    const bool from_host = g_pipe_sender.load() == getpid();
    if (rc <= 0 || !sent.load() || seen != 1 || !from_host || !(after == before)) {
      fprintf(stderr,
              "checked import: result %d, sent %d, SIGPIPE seen %d times, from the host %d, signal state "
              "kept %d\n",
              rc, sent.load(), seen, from_host, after == before);
      return 1;
    }
    return 0;
  });
  EXPECT_EQ(status, 0);
}

// Where the host sees no /proc, the guard tells the calling thread's pending signals from the
// process's by a helper thread, whose stack must leave room for the host's thread-locals: a host
// (large_tls_host.cpp) whose executable has 96 KiB of them, with both signals blocked and pending on
// the process, sees each once after a put past the file-size limit fails.
TEST_F(WriteSignals, WithoutProcAHostOfLargeThreadLocalsSeesASignalPendingOnItsProcessOnce) {
  constexpr int kNotPermitted = 77;
  const pid_t pid = q7test::ForkWhenQuiet();
  if (pid == 0) {
    if (!q7test::HideProc()) _exit(kNotPermitted);
    execl(Q7_LARGE_TLS_HOST, Q7_LARGE_TLS_HOST, dir_.path().c_str(), static_cast<char*>(nullptr));
    _exit(5);
  }
  ASSERT_GT(pid, 0);
  const int status = q7test::WaitForChild(pid, std::chrono::seconds(q7test::kChildSeconds));
  if (status == kNotPermitted) GTEST_SKIP() << "no private mount over /proc allowed here";
  EXPECT_EQ(status, 0);
}

// ---- Every writer, into every kind of target, under every disposition --------------------------------
//
// One cell: a host (a forked child) with one thread gives SIGPIPE and SIGXFSZ a disposition, makes the
// writer's target one of the kinds below, and calls the writer. It checks the answer (success exactly
// where every byte was written; the writer's code otherwise), that it lives on to exit with its own
// status, its mask and pending set after the call, the signals its handler saw against those others
// sent (and those pending before: once), the bytes that reached the target or its reader, and that
// nothing is left beside the target. Cells that need what the machine does not allow (a private
// mount) are skipped, and counted.

enum class Target {
  kPlain,                // a new file: what the writer writes, for the cells below
  kPipeReaderLeaves,     // a full FIFO whose reader leaves at once, without reading
  kPipeReaderTakesSome,  // a full FIFO whose reader takes a page of the writer's and leaves
  kPipeSlowReader,       // a full FIFO whose reader takes everything, once the host's timer ticked
  kPipeLateReader,       // a FIFO that no process holds until the host's timer ticked
  kPastTheLimit,         // RLIMIT_FSIZE one byte short of the writer's file
  kAtTheLimit,           // RLIMIT_FSIZE the writer's file exactly
  kFullFileSystem,       // a private tmpfs that is full
};

const char* TargetName(Target t) {
  switch (t) {
    case Target::kPlain:
      return "plain file";
    case Target::kPipeReaderLeaves:
      return "pipe whose reader leaves";
    case Target::kPipeReaderTakesSome:
      return "pipe whose reader takes a page and leaves";
    case Target::kPipeSlowReader:
      return "full pipe with a slow reader";
    case Target::kPipeLateReader:
      return "pipe with a late reader";
    case Target::kPastTheLimit:
      return "past the file-size limit";
    case Target::kAtTheLimit:
      return "exactly at the file-size limit";
    case Target::kFullFileSystem:
      return "full file system";
  }
  return "?";
}

enum class Disposition {
  kDefault,
  kIgnored,
  kBlocked,
  kPendingOnThread,                   // blocked, each sent to the host's thread before the call
  kPendingOnProcess,                  // blocked, each sent to the host by another process before the call
  kPendingOnProcessWithoutProc,       // as kPendingOnProcess, in a host that sees no /proc (a private mount);
                                      // the two targets that fail a write at once
  kPendingOnProcessNoQueue,           // as kPendingOnProcessWithoutProc, the host refused rt_sigqueueinfo (a
                                      // seccomp filter): a signal given back to the process is sent by kill
  kPendingOnProcessNoSignalToItself,  // as kPendingOnProcessNoQueue, and kill and tgkill refused too
  kPendingOnProcessWriteSignalsRefused,  // as kPendingOnProcessWithoutProc, SIGPIPE and SIGXFSZ refused to
                                         // rt_sigqueueinfo, kill and tgkill (signal 0 allowed)
  kHandler,      // a counting handler; a FIFO's reader sends each while the host writes
  kInterrupted,  // counting handlers without SA_RESTART, and SIGALRM every 2 ms likewise
};

const char* DispositionName(Disposition d) {
  switch (d) {
    case Disposition::kDefault:
      return "default";
    case Disposition::kIgnored:
      return "ignored";
    case Disposition::kBlocked:
      return "blocked";
    case Disposition::kPendingOnThread:
      return "blocked, pending on the thread";
    case Disposition::kPendingOnProcess:
      return "blocked, pending on the process";
    case Disposition::kPendingOnProcessWithoutProc:
      return "blocked, pending on the process, no /proc";
    case Disposition::kPendingOnProcessNoQueue:
      return "blocked, pending on the process, no /proc, rt_sigqueueinfo refused";
    case Disposition::kPendingOnProcessNoSignalToItself:
      return "blocked, pending on the process, no /proc, rt_sigqueueinfo, kill and tgkill refused";
    case Disposition::kPendingOnProcessWriteSignalsRefused:
      return "blocked, pending on the process, no /proc, SIGPIPE and SIGXFSZ refused to the calls that send";
    case Disposition::kHandler:
      return "counting handler";
    case Disposition::kInterrupted:
      return "handlers without SA_RESTART, a 2 ms timer";
  }
  return "?";
}

// A cell's exit status when the machine does not allow it: no private mount (of an empty /proc, of
// a small file system, over a pipe's name), no seccomp filter.
constexpr int kSkippedNoMount = 77;
constexpr int kSkippedNoFilter = 78;
constexpr char kOldTarget[] = "the old file under the target's name\n";
// Timer ticks a slow or late reader lets the host have once the host waits on the pipe (in its write
// or its open), and the count the host sets when its call returned, so that no reader waits more.
constexpr int kTicksBeforeReading = 5;
constexpr int kCallReturned = 1 << 30;

// What the host's handler saw of each signal: how many, and the sender and code of the last one.
struct Seen {
  std::atomic<int> count{0};
  std::atomic<pid_t> sender{0};
  std::atomic<int> code{0};
};
Seen g_seen_pipe;
Seen g_seen_size;
std::atomic<int>* g_ticks = nullptr;  // shared with the FIFO's reader

void CountWriteSignal(int signo, siginfo_t* info, void*) {
  Seen& seen = signo == SIGPIPE ? g_seen_pipe : g_seen_size;
  seen.count.fetch_add(1);
  seen.sender.store(info->si_pid);
  seen.code.store(info->si_code);
}

void Tick(int) {
  if (g_ticks != nullptr) g_ticks->fetch_add(1);
}

void InstallCounting(int flags) {
  struct sigaction counting {};
  counting.sa_sigaction = CountWriteSignal;
  counting.sa_flags = SA_SIGINFO | flags;
  sigemptyset(&counting.sa_mask);
  sigaction(SIGPIPE, &counting, nullptr);
  sigaction(SIGXFSZ, &counting, nullptr);
}

sigset_t WriteSignalSet() {
  sigset_t both;
  sigemptyset(&both);
  sigaddset(&both, SIGPIPE);
  sigaddset(&both, SIGXFSZ);
  return both;
}

// Sends both signals, blocked on the calling thread of a host with one thread, to that thread or,
// from another process, to the process: the sender (this process for the thread), -1 when the other
// process failed.
pid_t SendWriteSignals(bool to_the_thread) {
  if (to_the_thread) {
    pthread_kill(pthread_self(), SIGPIPE);
    pthread_kill(pthread_self(), SIGXFSZ);
    return getpid();
  }
  const pid_t sender = fork();
  if (sender == 0) {
    kill(getppid(), SIGPIPE);
    kill(getppid(), SIGXFSZ);
    _exit(0);
  }
  return sender > 0 && q7test::WaitForChild(sender, std::chrono::seconds(q7test::kChildSeconds)) == 0 ? sender
                                                                                                      : -1;
}

bool IsPipe(Target t) {
  return t == Target::kPipeReaderLeaves || t == Target::kPipeReaderTakesSome ||
         t == Target::kPipeSlowReader || t == Target::kPipeLateReader;
}

// Mounts a tmpfs of its own over where, in a mount namespace of the calling process's own (the
// test's view of the machine is not changed), and fills it: false when not permitted.
bool MountFullFileSystem(const std::string& where) {
  if (unshare(CLONE_NEWNS) != 0) return false;
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  return mount("tmpfs", where.c_str(), "tmpfs", 0, "size=256k,mode=0777") == 0;
}

bool FillFileSystem(const std::string& where) {
  const int fd = open((where + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const std::string page(4096, 'f');
  while (write(fd, page.data(), page.size()) > 0) {
  }
  // Byte by byte into the last page.
  while (write(fd, "f", 1) == 1) {
  }
  const bool full = errno == ENOSPC;
  close(fd);
  return full;
}

// The FIFO's reader, forked by the host once the FIFO is made: see Target. The received bytes
// (those after the ones that filled the FIFO) go to received. Its pid, -1 on a failure.
pid_t ForkFifoReader(const std::string& fifo, Target target, bool send_signals, bool wait_for_ticks,
                     const std::string& received) {
  // A late reader holds nothing until its open: the writer waits in its own open till then.
  const bool late = target == Target::kPipeLateReader;
  const int held = late ? -1 : open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (!late && held < 0) return -1;
  size_t filled = 0;
  if (!late) {
    const int filler = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (filler < 0) {
      close(held);
      return -1;
    }
    char page[4096] = {};
    ssize_t n = 0;
    while ((n = write(filler, page, sizeof page)) > 0) filled += static_cast<size_t>(n);
    close(filler);
  }
  const pid_t reader = fork();
  if (reader != 0) {
    if (held >= 0) close(held);
    return reader;
  }
  alarm(q7test::kChildSeconds);
  // The host waits on the pipe once the kernel shows it blocked in the pipe's write or open; the
  // ticks after that are handlers run while it waits (where the kernel does not tell, the ticks after
  // the reader's start).
  const auto waits_on_the_pipe = [host = getppid()] {
    char wchan[64] = {};
    const int fd = open(("/proc/" + std::to_string(host) + "/wchan").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return true;
    const ssize_t n = read(fd, wchan, sizeof wchan - 1);
    close(fd);
    if (n <= 0 || strcmp(wchan, "0") == 0) return true;
    return strcmp(wchan, "pipe_write") == 0 || strcmp(wchan, "wait_for_partner") == 0;
  };
  const auto wait_ticks = [&] {
    if (!wait_for_ticks) return;
    while (g_ticks->load() < kCallReturned && !waits_on_the_pipe()) usleep(200);
    const int from = g_ticks->load();
    while (g_ticks->load() < kCallReturned && g_ticks->load() < from + kTicksBeforeReading) usleep(200);
  };
  if (late) wait_ticks();
  // With no writer holding it, this returns once the host's writer has opened it.
  const int fd = open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) _exit(3);
  if (send_signals) {
    kill(getppid(), SIGPIPE);
    kill(getppid(), SIGXFSZ);
  }
  if (target == Target::kPipeReaderLeaves) _exit(0);
  const size_t limit = target == Target::kPipeReaderTakesSome ? filled + 4096 : SIZE_MAX;
  wait_ticks();
  std::string got;
  char chunk[65536];
  size_t taken = 0;
  while (taken < limit) {
    const ssize_t n = read(fd, chunk, std::min(sizeof chunk, limit - taken));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got.append(chunk, static_cast<size_t>(n));
    taken += static_cast<size_t>(n);
  }
  if (target == Target::kPipeReaderTakesSome) _exit(0);
  WriteWholeFile(received, got.size() >= filled ? got.substr(filled) : std::string());
  _exit(0);
}

bool Applies(const q7host::HostWriter& w, Target t, size_t wanted) {
  if (w.is_registry) return t == Target::kPastTheLimit || t == Target::kFullFileSystem;
  if (IsPipe(t) && !w.pipes) return false;
  // A put refuses a pipe that no process holds, instead of waiting for one.
  if (t == Target::kPipeLateReader && std::string(w.what).rfind("RQ7BrowserPut", 0) == 0) return false;
  // A writer of fewer bytes than a pipe holds once a page is taken may put them all in.
  if (t == Target::kPipeReaderTakesSome && wanted <= 2 * 65536) return false;
  if ((t == Target::kPastTheLimit || t == Target::kAtTheLimit) && (!w.target_is_largest || wanted == 0))
    return false;
  return true;
}

// The dispositions whose host sees no /proc.
bool WithoutProc(Disposition d) {
  return d == Disposition::kPendingOnProcessWithoutProc || d == Disposition::kPendingOnProcessNoQueue ||
         d == Disposition::kPendingOnProcessNoSignalToItself ||
         d == Disposition::kPendingOnProcessWriteSignalsRefused;
}

q7test::SignalCallsRefused RefusedCalls(Disposition d) {
  if (d == Disposition::kPendingOnProcessNoQueue) return q7test::SignalCallsRefused::kQueue;
  if (d == Disposition::kPendingOnProcessNoSignalToItself) return q7test::SignalCallsRefused::kQueueAndKill;
  if (d == Disposition::kPendingOnProcessWriteSignalsRefused)
    return q7test::SignalCallsRefused::kWriteSignals;
  return q7test::SignalCallsRefused::kNone;
}

bool ShouldWriteAll(Target t) {
  return t == Target::kPlain || t == Target::kPipeSlowReader || t == Target::kPipeLateReader ||
         t == Target::kAtTheLimit;
}

// One cell, in the forked host: its exit status (0: as promised; kSkippedNoMount, kSkippedNoFilter).
int RunCell(const q7host::HostWriter& w, Target target, Disposition disposition, const std::string& wanted,
            const std::string& dir, const std::string& inputs) {
  std::string faults;
  const auto fault = [&](const std::string& what) { faults += what + "; "; };
  const std::string where = w.is_registry ? "/dev/shm" : dir;
  if (WithoutProc(disposition) && !q7test::HideProc()) return kSkippedNoMount;
  if (target == Target::kFullFileSystem && !MountFullFileSystem(where)) return kSkippedNoMount;
  if (w.needs_registry && RQ7ShmSetup(4) != 0) return 4;
  if (w.prepare) w.prepare(dir, inputs);
  const std::string path = dir + "/" + w.file;
  if (!w.is_registry) {
    if (IsPipe(target)) {
      std::filesystem::remove(path);
      if (mkfifo(path.c_str(), 0600) != 0) return 5;
      if (w.removes_name && !q7host::PinName(path)) return kSkippedNoMount;
    } else if (target != Target::kPlain && w.replaces) {
      WriteWholeFile(path, kOldTarget);
    }
  }
  if (target == Target::kFullFileSystem && !FillFileSystem(where)) return 6;
  const std::vector<std::string> names_before = FilesIn(where);

  // The disposition.
  auto* ticks = static_cast<std::atomic<int>*>(
      mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  if (ticks == MAP_FAILED) return 7;
  g_ticks = new (ticks) std::atomic<int>(0);
  const sigset_t both = WriteSignalSet();
  pid_t other_sender = 0;
  switch (disposition) {
    case Disposition::kDefault:
      signal(SIGPIPE, SIG_DFL);
      signal(SIGXFSZ, SIG_DFL);
      break;
    case Disposition::kIgnored:
      signal(SIGPIPE, SIG_IGN);
      signal(SIGXFSZ, SIG_IGN);
      break;
    case Disposition::kBlocked:
    case Disposition::kPendingOnThread:
    case Disposition::kPendingOnProcess:
    case Disposition::kPendingOnProcessWithoutProc:
    case Disposition::kPendingOnProcessNoQueue:
    case Disposition::kPendingOnProcessNoSignalToItself:
    case Disposition::kPendingOnProcessWriteSignalsRefused:
      InstallCounting(SA_RESTART);
      pthread_sigmask(SIG_BLOCK, &both, nullptr);
      if (disposition != Disposition::kBlocked) {
        other_sender = SendWriteSignals(disposition == Disposition::kPendingOnThread);
        if (other_sender < 0) return 8;
      }
      break;
    case Disposition::kHandler:
      InstallCounting(SA_RESTART);
      break;
    case Disposition::kInterrupted: {
      InstallCounting(0);
      struct sigaction tick {};
      tick.sa_handler = Tick;
      sigemptyset(&tick.sa_mask);
      sigaction(SIGALRM, &tick, nullptr);  // no SA_RESTART
      break;
    }
  }

  pid_t reader = -1;
  const std::string received = inputs + "/received";
  if (IsPipe(target)) {
    const bool sends = disposition == Disposition::kHandler;
    reader = ForkFifoReader(path, target, sends, disposition == Disposition::kInterrupted, received);
    if (reader < 0) return 9;
    if (sends) other_sender = reader;
  }
  if (target == Target::kPastTheLimit || target == Target::kAtTheLimit) {
    const rlim_t size = w.is_registry ? 1 : wanted.size() - (target == Target::kPastTheLimit ? 1 : 0);
    const rlimit limit{size, size};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
  }
  // SIGALRM every 2 ms, sent to this thread: sent to the process, it may run its handler on a
  // worker thread of the engine's instead, and never interrupt the host's write.
  timer_t timer{};
  bool timing = false;
  if (disposition == Disposition::kInterrupted) {
    sigevent to_this_thread{};
    to_this_thread.sigev_notify = SIGEV_THREAD_ID;
    to_this_thread.sigev_signo = SIGALRM;
    to_this_thread._sigev_un._tid = gettid();  // sigev_notify_thread_id, which this C library does not name
    if (timer_create(CLOCK_MONOTONIC, &to_this_thread, &timer) != 0) return 11;
    timing = true;
    const itimerspec every{{0, 2000000}, {0, 2000000}};
    timer_settime(timer, 0, &every, nullptr);
  }

  // Last, as nothing of the test's own may need the refused calls (the other sender has sent).
  if (!q7test::RefuseSignalCalls(RefusedCalls(disposition))) return kSkippedNoFilter;
  const WriteSignalState before = WriteSignalsNow();
  const int rc = w.call(dir, w.file, inputs);
  const WriteSignalState after = WriteSignalsNow();

  if (timing) timer_delete(timer);
  const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
  setrlimit(RLIMIT_FSIZE, &unlimited);
  g_ticks->store(kCallReturned);
  if (reader > 0) {
    // A writer that never opened the FIFO leaves its reader waiting in its open (or yet to make it).
    const int release = q7test::OpenFifoForWritingWhileChildRuns(path, reader);
    if (release >= 0) close(release);
    if (q7test::WaitForChild(reader, std::chrono::seconds(q7test::kChildSeconds)) != 0)
      fault("the reader failed");
  }
  pthread_sigmask(SIG_UNBLOCK, &both, nullptr);  // what was pending is delivered here
  if (w.needs_registry || w.is_registry) RQ7ClearSharedMemory();

  // The answer.
  const bool all = ShouldWriteAll(target);
  bool answer_ok = false;
  switch (w.answer) {
    case q7host::WriterAnswer::kZero:
      answer_ok = all ? rc == 0 : (w.failure_code != 0 ? rc == w.failure_code : rc < 0);
      break;
    case q7host::WriterAnswer::kPositive:
      answer_ok = all ? rc > 0 : rc == w.failure_code;
      break;
    case q7host::WriterAnswer::kIdWhatever:
      answer_ok = rc > 0;
      break;
    case q7host::WriterAnswer::kCodeWhatever:
      answer_ok = rc == w.failure_code;
      break;
  }
  if (!answer_ok) fault("answer " + std::to_string(rc));
  if (!(after == before)) fault("signal mask or pending set changed");

  // The signals the handler saw: each sent once, from its sender, with its code: the engine takes
  // none of the host's off, whatever it may not read or send.
  if (disposition != Disposition::kDefault && disposition != Disposition::kIgnored) {
    const bool sent = disposition == Disposition::kPendingOnThread ||
                      disposition == Disposition::kPendingOnProcess || WithoutProc(disposition) ||
                      (disposition == Disposition::kHandler && reader > 0);
    for (const Seen* seen : {&g_seen_pipe, &g_seen_size}) {
      const bool pipe_signal = seen == &g_seen_pipe;
      const char* name = pipe_signal ? "SIGPIPE" : "SIGXFSZ";
      const int want = sent ? 1 : 0;
      const int count = seen->count.load();
      if (count != want) fault(std::string(name) + " seen " + std::to_string(count) + " times");
      if (count == 1 && sent) {
        const pid_t want_sender = disposition == Disposition::kPendingOnThread ? getpid() : other_sender;
        const int want_code = disposition == Disposition::kPendingOnThread ? SI_TKILL : SI_USER;
        if (seen->sender.load() != want_sender || seen->code.load() != want_code)
          fault(std::string(name) + " from " + std::to_string(seen->sender.load()) + " code " +
                std::to_string(seen->code.load()));
      }
    }
  }

  // The bytes, and what is left beside the target.
  if (!w.is_registry) {
    const bool pipe = IsPipe(target);
    const std::string got = pipe ? ReadWholeFile(received) : ReadWholeFile(path);
    if (target == Target::kPlain) {
      // The bytes are what the other cells compare with.
    } else if (all) {
      if (got.size() != wanted.size() || (w.same_bytes && got != wanted))
        fault("wrote " + std::to_string(got.size()) + " of " + std::to_string(wanted.size()) + " bytes");
    } else if (!pipe && w.answer == q7host::WriterAnswer::kIdWhatever) {
      if (std::filesystem::exists(path)) fault("a log that could not be written left a file under its name");
    } else if (!pipe && w.replaces && got != kOldTarget) {
      fault("the old target was not kept");
    }
  }
  std::vector<std::string> allowed = w.also;
  if (!w.file.empty()) allowed.push_back(w.file);
  for (const std::string& name : FilesIn(where)) {
    // Other test processes make and drop registries of their own in /dev/shm meanwhile: a
    // registry cell answers only for the name this process uses.
    if (w.is_registry && name != SMCSObjectName() + 1) continue;
    const bool known = std::find(names_before.begin(), names_before.end(), name) != names_before.end() ||
                       std::find(allowed.begin(), allowed.end(), name) != allowed.end();
    if (!known) fault("left " + name);
  }
  if (!faults.empty()) {
    fprintf(stderr, "%s, %s, %s: %s\n", w.what, TargetName(target), DispositionName(disposition),
            faults.c_str());
    return 1;
  }
  return 0;
}

// One disposition, and one family of writers: every cell of the pair is one CTest entry's work.
class EveryWriter : public ::testing::TestWithParam<std::tuple<Disposition, q7host::WriterFamily>> {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(RQ7ClearDB(), 0);
    tables_ = q7host::MakeWriterTables();
    for (const int id : {tables_.small, tables_.large, tables_.join}) ASSERT_GT(id, 0);
    q7host::DrainRing();
  }
  static void TearDownTestSuite() {
    RQ7ClearDB();
    q7host::DrainRing();
  }

  // Runs one cell in a forked host: its exit status (-1: it died).
  static int Cell(const q7host::HostWriter& w, Target target, Disposition disposition,
                  const std::string& wanted, const std::string& dir, const std::string& inputs) {
    const pid_t pid = q7test::ForkWhenQuiet();
    if (pid == 0) _exit(RunCell(w, target, disposition, wanted, dir, inputs));
    if (pid < 0) return -2;
    return q7test::WaitForChild(pid, std::chrono::seconds(q7test::kChildSeconds));
  }

  static q7host::WriterTables tables_;
};

q7host::WriterTables EveryWriter::tables_;

TEST_P(EveryWriter, KeepsItsPromisesUnderTheDisposition) {
  const auto [disposition, family] = GetParam();
  int ran = 0;
  int no_mount = 0;
  int no_filter = 0;
  for (const q7host::HostWriter& w : q7host::HostWriters(tables_)) {
    if (w.family != family) continue;
    SCOPED_TRACE(w.what);
    // What it writes into a plain new file.
    std::string wanted;
    if (!w.is_registry) {
      q7host::TempDir dir;
      q7host::TempDir inputs;
      ASSERT_EQ(Cell(w, Target::kPlain, Disposition::kDefault, "", dir.path(), inputs.path()), 0);
      wanted = ReadWholeFile(dir.File(w.file));
      ASSERT_FALSE(wanted.empty());
    }
    for (const Target target :
         {Target::kPipeReaderLeaves, Target::kPipeReaderTakesSome, Target::kPipeSlowReader,
          Target::kPipeLateReader, Target::kPastTheLimit, Target::kAtTheLimit, Target::kFullFileSystem}) {
      if (!Applies(w, target, wanted.size())) continue;
      if (WithoutProc(disposition) && target != Target::kPipeReaderLeaves && target != Target::kPastTheLimit)
        continue;
      SCOPED_TRACE(TargetName(target));
      q7host::TempDir dir;
      q7host::TempDir inputs;
      const int status = Cell(w, target, disposition, wanted, dir.path(), inputs.path());
      if (status == kSkippedNoMount) {
        ++no_mount;
        continue;
      }
      if (status == kSkippedNoFilter) {
        ++no_filter;
        continue;
      }
      ++ran;
      EXPECT_EQ(status, 0);
    }
    q7host::DrainRing();
  }
  // A disposition none of whose cells the machine allows has shown nothing.
  const std::string skipped =
      (no_mount > 0 ? std::to_string(no_mount) + " cells: no private mount allowed here; " : "") +
      (no_filter > 0 ? std::to_string(no_filter) + " cells: no seccomp filter allowed here; " : "");
  if (ran == 0 && !skipped.empty()) GTEST_SKIP() << "every cell skipped: " << skipped;
  if (!skipped.empty()) std::cout << "skipped " << skipped << "\n";
}

std::string EveryWriterTestName(const ::testing::TestParamInfo<EveryWriter::ParamType>& info) {
  static const char* const kDispositions[] = {"Default",
                                              "Ignored",
                                              "Blocked",
                                              "PendingOnThread",
                                              "PendingOnProcess",
                                              "PendingOnProcessWithoutProc",
                                              "PendingOnProcessNoQueue",
                                              "PendingOnProcessNoSignalToItself",
                                              "PendingOnProcessWriteSignalsRefused",
                                              "Handler",
                                              "Interrupted"};
  static const char* const kFamilies[] = {"Exports", "Catalogs", "Puts", "Saves", "Logs", "Registry"};
  return std::string(kDispositions[static_cast<int>(std::get<0>(info.param))]) + "_" +
         kFamilies[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(
    WriteSignals, EveryWriter,
    ::testing::Combine(::testing::Values(Disposition::kDefault, Disposition::kIgnored, Disposition::kBlocked,
                                         Disposition::kPendingOnThread, Disposition::kPendingOnProcess,
                                         Disposition::kPendingOnProcessWithoutProc,
                                         Disposition::kPendingOnProcessNoQueue,
                                         Disposition::kPendingOnProcessNoSignalToItself,
                                         Disposition::kPendingOnProcessWriteSignalsRefused,
                                         Disposition::kHandler, Disposition::kInterrupted),
                       ::testing::Values(q7host::WriterFamily::kExports, q7host::WriterFamily::kCatalogs,
                                         q7host::WriterFamily::kPuts, q7host::WriterFamily::kSaves,
                                         q7host::WriterFamily::kLogs, q7host::WriterFamily::kRegistry)),
    EveryWriterTestName);

// ---- A failure that raised no signal ------------------------------------------------------------------
//
// A network or user-space file system may answer a regular file's write with EPIPE (a lost
// connection), a device or a pipe with EFBIG, and a sandbox's filter may answer any call so: the
// kernel raises no signal then, and the engine takes none. Here a seccomp filter answers the call
// of the row without making it. The host (a forked child with one thread) blocks both signals and
// counts them in its handler; it has no file-size limit, or one far above what it writes (SIGXFSZ is
// then one that a write could raise, and the guard makes the call elsewhere where /proc does not
// tell it the thread's own signals). Its handler runs once for each signal sent to it before the
// call, on the thread or on the process, with /proc and without.

enum class SentBefore { kNothing, kToTheThread, kToTheProcess };

struct AnsweredRow {
  const char* what;
  std::vector<q7test::AnsweredCall> answers;
  enum Target { kNewFile, kOldFile, kFifoWithReader, kRegistry } target;
  std::function<int(const std::string& path)> call;
};

int RunAnsweredCell(const AnsweredRow& row, SentBefore sent, bool with_proc, bool limited,
                    const std::string& path) {
  constexpr rlim_t kFarLimit = rlim_t{1} << 30;
  if (!with_proc && !q7test::HideProc()) return kSkippedNoMount;
  if (row.target == AnsweredRow::kOldFile) WriteWholeFile(path, kOldTarget);
  if (row.target == AnsweredRow::kFifoWithReader) {
    // The host's own end keeps the FIFO read, so that the put opens it.
    if (mkfifo(path.c_str(), 0600) != 0 || open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) < 0)
      return 3;
  }
  InstallCounting(SA_RESTART);
  const rlimit limit{kFarLimit, kFarLimit};
  if (limited && setrlimit(RLIMIT_FSIZE, &limit) != 0) return 4;
  const sigset_t both = WriteSignalSet();
  pthread_sigmask(SIG_BLOCK, &both, nullptr);
  const pid_t sender = sent == SentBefore::kNothing ? 0 : SendWriteSignals(sent == SentBefore::kToTheThread);
  if (sender < 0) return 5;
  if (!q7test::AnswerCalls(row.answers)) return kSkippedNoFilter;
  const WriteSignalState before = WriteSignalsNow();
  const int rc = row.call(path);
  const WriteSignalState after = WriteSignalsNow();
  pthread_sigmask(SIG_UNBLOCK, &both, nullptr);  // what was pending is delivered here

  std::string faults;
  if (rc >= 0) faults += "answer " + std::to_string(rc) + "; ";
  if (!(after == before)) faults += "signal mask or pending set changed; ";
  const int want = sent == SentBefore::kNothing ? 0 : 1;
  const int want_code = sent == SentBefore::kToTheThread ? SI_TKILL : SI_USER;
  for (const Seen* seen : {&g_seen_pipe, &g_seen_size}) {
    const char* name = seen == &g_seen_pipe ? "SIGPIPE" : "SIGXFSZ";
    const int count = seen->count.load();
    if (count != want) faults += std::string(name) + " seen " + std::to_string(count) + " times; ";
    if (count == 1 && want == 1 && (seen->sender.load() != sender || seen->code.load() != want_code))
      faults += std::string(name) + " from " + std::to_string(seen->sender.load()) + " code " +
                std::to_string(seen->code.load()) + "; ";
  }
  if (!faults.empty()) {
    fprintf(stderr, "%s, %s, %s: %s\n", row.what, with_proc ? "with /proc" : "without /proc",
            limited ? "a far limit" : "no limit", faults.c_str());
    return 1;
  }
  return 0;
}

TEST_F(WriteSignals, AFailureThatRaisedNoSignalTakesNoneOfTheHosts) {
  const int table = q7host::DistinctTable("answered", 1000);
  ASSERT_GT(table, 0);
  const std::string data(10000, 'a');
  const auto put = [&](int truncate) {
    return [&data, truncate](const std::string& path) {
      return RQ7BrowserPutFileEx(path.c_str(), static_cast<int>(data.size()), truncate, data.data());
    };
  };
  const auto save_into_own_file = [table](const std::string& path) {
    return RQ7SaveRealTable2(path.c_str(), 0, &table, nullptr);
  };
  const auto registry = [](const std::string&) { return RQ7ShmSetup(4); };
  using R = AnsweredRow;
  const std::vector<q7test::AnsweredCall> truncation = {{SYS_ftruncate, EFBIG}};
  const std::vector<q7test::AnsweredCall> allocation = {{SYS_fallocate, EFBIG}};
  const AnsweredRow rows[] = {
      {"put replacing a file, EPIPE", q7test::WritesAnswered(EPIPE), R::kOldFile,
       [&data](const std::string& path) {
         return RQ7BrowserPutFile(path.c_str(), static_cast<int>(data.size()), data.data());
       }},
      {"put replacing a file, EFBIG", q7test::WritesAnswered(EFBIG), R::kOldFile, put(1)},
      {"put appending to a file, EPIPE", q7test::WritesAnswered(EPIPE), R::kNewFile, put(0)},
      {"put appending to a file, EFBIG", q7test::WritesAnswered(EFBIG), R::kNewFile, put(0)},
      {"put into a FIFO, EFBIG", q7test::WritesAnswered(EFBIG), R::kFifoWithReader, put(1)},
      {"stream into the host's own file, EPIPE", q7test::WritesAnswered(EPIPE), R::kOldFile,
       save_into_own_file},
      {"stream into the host's own file, EFBIG", q7test::WritesAnswered(EFBIG), R::kOldFile,
       save_into_own_file},
      {"registry's truncation, EFBIG", truncation, R::kRegistry, registry},
      {"registry's allocation, EFBIG", allocation, R::kRegistry, registry},
  };
  int ran = 0;
  int skipped = 0;
  for (const AnsweredRow& row : rows) {
    for (const SentBefore sent :
         {SentBefore::kNothing, SentBefore::kToTheThread, SentBefore::kToTheProcess}) {
      for (const bool with_proc : {true, false}) {
        for (const bool limited : {false, true}) {
          SCOPED_TRACE(std::string(row.what) + ", " +
                       (sent == SentBefore::kNothing       ? "nothing sent"
                        : sent == SentBefore::kToTheThread ? "sent to the thread"
                                                           : "sent to the process") +
                       (with_proc ? ", with /proc" : ", without /proc") +
                       (limited ? ", a far limit" : ", no limit"));
          const q7host::TempDir dir;
          ASSERT_TRUE(dir.ok());
          const std::string path = dir.File("target");
          const pid_t pid = q7test::ForkWhenQuiet();
          if (pid == 0) _exit(RunAnsweredCell(row, sent, with_proc, limited, path));
          ASSERT_GT(pid, 0);
          const int status = q7test::WaitForChild(pid, std::chrono::seconds(q7test::kChildSeconds));
          if (status == kSkippedNoMount || status == kSkippedNoFilter) {
            ++skipped;
            continue;
          }
          ++ran;
          EXPECT_EQ(status, 0);
          if (row.target == AnsweredRow::kOldFile) {
            EXPECT_EQ(ReadWholeFile(path), kOldTarget);
          }
        }
      }
    }
  }
  EXPECT_EQ(RQ7DeleteTable(table), 0);
  if (ran == 0) GTEST_SKIP() << "no private mount or seccomp filter allowed here";
  if (skipped > 0)
    std::cout << "skipped " << skipped << " cells: no private mount or seccomp filter allowed here\n";
}

}  // namespace
