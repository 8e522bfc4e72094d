// PipeSignalGuard: it takes back the SIGPIPE or SIGXFSZ that a write of its scope raised, and no
// other: one the process sends itself meanwhile, or one pending before the guard, stays for the
// host's handler.
//
// Every case runs in a forked child with one thread, counting handlers for both signals and a
// file-size limit; the child's exit status is the number of cases that went wrong.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>

#include "foundation/PipeSignalGuard.h"
#include "foundation/zpk_fstream.h"
#include "tests/support/fork_support.h"
#include "tests/support/test_support.h"

namespace {

constexpr rlim_t kFileSizeLimit = 4096;

std::atomic<int> g_pipe_signals{0};
std::atomic<int> g_size_signals{0};
void CountPipeSignal(int) { g_pipe_signals.fetch_add(1); }
void CountSizeSignal(int) { g_size_signals.fetch_add(1); }

// A write into a pipe without a reader, as the engine's writers make it: EPIPE, told to the guard.
bool PipeWriteFails() {
  int ends[2];
  if (pipe(ends) != 0) return false;
  close(ends[0]);
  const bool failed = write(ends[1], "x", 1) < 0 && errno == EPIPE;
  if (!failed) return false;
  PipeSignalGuard::NoteWriteError(errno);
  close(ends[1]);
  return true;
}

// A stream written past the file-size limit: its write or its close fails (EFBIG).
bool StreamPastTheLimitFails(const std::string& path) {
  zpk_fstream stream;
  if (stream.open(path.c_str(), kZpkWrite | kZpkBinary, 1) != 0) return false;
  const std::string bytes(2 * kFileSizeLimit, 's');
  const bool written = stream.write(bytes.data(), bytes.size()) == 0;
  const bool closed = stream.close() == 0;
  return !written || !closed;
}

struct Case {
  const char* what;
  int signo;             // the signal of this case
  bool write_fails;      // a write in the guard's scope raises it
  bool sent_by_process;  // kill(getpid(), signo) in the guard's scope
  bool pending_before;   // blocked and pending (sent to the thread) before the guard
  int seen;              // deliveries to the handler once everything is unblocked
};

TEST(WriteSignalGuard, TakesBackOnlyTheSignalItsOwnWriteRaised) {
  const q7test::TempDir dir;
  const Case cases[] = {
      {"pipe write fails", SIGPIPE, true, false, false, 0},
      {"process sends SIGPIPE", SIGPIPE, false, true, false, 1},
      {"pipe write fails and process sends SIGPIPE", SIGPIPE, true, true, false, 1},
      {"SIGPIPE pending before, pipe write fails", SIGPIPE, true, false, true, 1},
      {"limit passed", SIGXFSZ, true, false, false, 0},
      {"process sends SIGXFSZ", SIGXFSZ, false, true, false, 1},
      {"limit passed and process sends SIGXFSZ", SIGXFSZ, true, true, false, 1},
      {"SIGXFSZ pending before, limit passed", SIGXFSZ, true, false, true, 1},
  };
  const std::string file = dir.File("limited");
  const pid_t child = q7test::ForkWhenQuiet();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGPIPE, CountPipeSignal);
    signal(SIGXFSZ, CountSizeSignal);
    const rlimit limit{kFileSizeLimit, kFileSizeLimit};
    setrlimit(RLIMIT_FSIZE, &limit);
    int failures = 0;
    for (const Case& c : cases) {
      g_pipe_signals.store(0);
      g_size_signals.store(0);
      sigset_t only;
      sigemptyset(&only);
      sigaddset(&only, c.signo);
      if (c.pending_before) {
        pthread_sigmask(SIG_BLOCK, &only, nullptr);
        raise(c.signo);
      }
      sigset_t mask_before;
      pthread_sigmask(SIG_BLOCK, nullptr, &mask_before);
      bool wrote_as_planned = true;
      {
        const PipeSignalGuard guard;
        if (c.write_fails)
          wrote_as_planned = c.signo == SIGPIPE ? PipeWriteFails() : StreamPastTheLimitFails(file);
        if (c.sent_by_process) kill(getpid(), c.signo);
      }
      sigset_t mask_after;
      sigset_t pending_after;
      pthread_sigmask(SIG_BLOCK, nullptr, &mask_after);
      sigpending(&pending_after);
      const bool mask_kept = sigismember(&mask_after, c.signo) == sigismember(&mask_before, c.signo);
      const bool pending_kept = sigismember(&pending_after, c.signo) == (c.pending_before ? 1 : 0);
      if (c.pending_before) pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
      const int seen = c.signo == SIGPIPE ? g_pipe_signals.load() : g_size_signals.load();
      const int other = c.signo == SIGPIPE ? g_size_signals.load() : g_pipe_signals.load();
      if (!wrote_as_planned || !mask_kept || !pending_kept || seen != c.seen || other != 0) {
        fprintf(stderr,
                "%s: write as planned %d, mask kept %d, pending kept %d, seen %d (want %d), other %d\n",
                c.what, wrote_as_planned, mask_kept, pending_kept, seen, c.seen, other);
        ++failures;
      }
    }
    _exit(failures);
  }
  EXPECT_EQ(q7test::WaitForChild(child, std::chrono::seconds(q7test::kChildSeconds)), 0);
}

}  // namespace
