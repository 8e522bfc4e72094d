// PipeSignalGuard: it takes back the SIGPIPE or SIGXFSZ that a write of its scope raised, and no
// other: one the process sends itself meanwhile, one pending before the guard (on the thread or on
// the process), or one a failure that raised none leaves to find, stays for the host's handler;
// nested guards take back a write's signal once between them.
//
// Every case runs in a forked child with one thread, counting handlers for both signals and a
// file-size limit; the child's exit status is the number of cases that went wrong.
//
// The guard reads the thread's own pending set from /proc; a child with a private mount namespace
// hides it, for the way without.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <optional>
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

enum class Pending { kNone, kOnThread, kOnProcess, kOnBoth };

// One or two guards, nested; the steps of each case in this order:
//   the outer guard begins (nested cases), a write of its scope fails (outer_fails_first);
//   the inner guard begins, its write fails (inner_fails), or a failure is told that raised no
//   signal (noted_only: EFBIG from a file system's own limit raises none), the process sends
//   itself the signal (sent_by_process: pending on the process, as another process's kill is);
//   the inner guard ends; a write of the outer scope fails (outer_fails_after); the outer ends.
struct Case {
  const char* what;
  int signo;
  Pending before;  // blocked and pending before the first guard
  bool nested;
  bool outer_fails_first;
  bool inner_fails;
  bool noted_only;
  bool sent_by_process;
  bool outer_fails_after;
  int seen;  // deliveries to the handler once everything is unblocked
};

// Makes the signal of the case pending on the thread (raise: sent to the calling thread) or on the
// process (kill), blocked first.
void MakePending(int signo, Pending where) {
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signo);
  pthread_sigmask(SIG_BLOCK, &only, nullptr);
  if (where == Pending::kOnThread || where == Pending::kOnBoth) raise(signo);
  if (where == Pending::kOnProcess || where == Pending::kOnBoth) kill(getpid(), signo);
}

// Runs the cases in the calling process (a forked child with one thread, handlers installed and
// the limit set): the number that went wrong, each told on stderr.
template <size_t N>
int RunCases(const Case (&cases)[N], const std::string& file) {
  int failures = 0;
  for (const Case& c : cases) {
    g_pipe_signals.store(0);
    g_size_signals.store(0);
    if (c.before != Pending::kNone) MakePending(c.signo, c.before);
    sigset_t mask_before;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask_before);
    const auto write_fails = [&] {
      return c.signo == SIGPIPE ? PipeWriteFails() : StreamPastTheLimitFails(file);
    };
    bool wrote_as_planned = true;
    {
      std::optional<PipeSignalGuard> outer;
      if (c.nested) outer.emplace();
      if (c.outer_fails_first) wrote_as_planned &= write_fails();
      {
        const PipeSignalGuard inner;
        if (c.inner_fails) wrote_as_planned &= write_fails();
        if (c.noted_only) PipeSignalGuard::NoteWriteError(c.signo == SIGPIPE ? EPIPE : EFBIG);
        if (c.sent_by_process) kill(getpid(), c.signo);
      }
      if (c.outer_fails_after) wrote_as_planned &= write_fails();
    }
    sigset_t mask_after;
    sigset_t pending_after;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask_after);
    sigpending(&pending_after);
    const bool mask_kept = sigismember(&mask_after, c.signo) == sigismember(&mask_before, c.signo);
    const bool pending_kept = sigismember(&pending_after, c.signo) == (c.before != Pending::kNone ? 1 : 0);
    if (c.before != Pending::kNone) {
      sigset_t only;
      sigemptyset(&only);
      sigaddset(&only, c.signo);
      pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    }
    const int seen = c.signo == SIGPIPE ? g_pipe_signals.load() : g_size_signals.load();
    const int other = c.signo == SIGPIPE ? g_size_signals.load() : g_pipe_signals.load();
    if (!wrote_as_planned || !mask_kept || !pending_kept || seen != c.seen || other != 0) {
      fprintf(stderr, "%s: write as planned %d, mask kept %d, pending kept %d, seen %d (want %d), other %d\n",
              c.what, wrote_as_planned, mask_kept, pending_kept, seen, c.seen, other);
      ++failures;
    }
  }
  return failures;
}

// A forked child with counting handlers for both signals and the file-size limit runs prepare (its
// status instead, when not 0), then the cases: its exit status.
template <size_t N>
int RunInChild(const Case (&cases)[N], const std::string& file, int (*prepare)()) {
  const pid_t child = q7test::ForkWhenQuiet();
  if (child < 0) return -2;
  if (child == 0) {
    signal(SIGPIPE, CountPipeSignal);
    signal(SIGXFSZ, CountSizeSignal);
    const rlimit limit{kFileSizeLimit, kFileSizeLimit};
    setrlimit(RLIMIT_FSIZE, &limit);
    const int prepared = prepare != nullptr ? prepare() : 0;
    _exit(prepared != 0 ? prepared : RunCases(cases, file));
  }
  return q7test::WaitForChild(child, std::chrono::seconds(q7test::kChildSeconds));
}

// The cases, with /proc and without it. A signal pending on both the thread and the process before
// reaches the host from each: twice.
using P = Pending;
const Case kCases[] = {
    {"pipe write fails", SIGPIPE, P::kNone, false, false, true, false, false, false, 0},
    {"process sends SIGPIPE", SIGPIPE, P::kNone, false, false, false, false, true, false, 1},
    {"pipe write fails and process sends SIGPIPE", SIGPIPE, P::kNone, false, false, true, false, true, false,
     1},
    {"SIGPIPE pending on the thread before, pipe write fails", SIGPIPE, P::kOnThread, false, false, true,
     false, false, false, 1},
    {"SIGPIPE pending on the process before, pipe write fails", SIGPIPE, P::kOnProcess, false, false, true,
     false, false, false, 1},
    {"a failure that raised none, process sends SIGPIPE", SIGPIPE, P::kNone, false, false, false, true, true,
     false, 1},
    {"nested: inner write fails and process sends SIGPIPE", SIGPIPE, P::kNone, true, false, true, false, true,
     false, 1},
    {"nested: outer write fails, then the inner's", SIGPIPE, P::kNone, true, true, true, false, false, false,
     0},
    {"nested: inner write fails, then the outer's", SIGPIPE, P::kNone, true, false, true, false, false, true,
     0},
    {"nested: outer write fails, process sends SIGPIPE in the inner", SIGPIPE, P::kNone, true, true, false,
     false, true, false, 1},
    {"nested: pending on the process before, inner write fails", SIGPIPE, P::kOnProcess, true, false, true,
     false, false, false, 1},
    {"nested: pending on the thread before, both writes fail", SIGPIPE, P::kOnThread, true, true, true, false,
     false, true, 1},
    {"limit passed", SIGXFSZ, P::kNone, false, false, true, false, false, false, 0},
    {"process sends SIGXFSZ", SIGXFSZ, P::kNone, false, false, false, false, true, false, 1},
    {"limit passed and process sends SIGXFSZ", SIGXFSZ, P::kNone, false, false, true, false, true, false, 1},
    {"SIGXFSZ pending on the thread before, limit passed", SIGXFSZ, P::kOnThread, false, false, true, false,
     false, false, 1},
    {"SIGXFSZ pending on the process before, limit passed", SIGXFSZ, P::kOnProcess, false, false, true, false,
     false, false, 1},
    {"a failure that raised none, process sends SIGXFSZ", SIGXFSZ, P::kNone, false, false, false, true, true,
     false, 1},
    {"nested: limit passed in the inner and process sends SIGXFSZ", SIGXFSZ, P::kNone, true, false, true,
     false, true, false, 1},
    {"SIGPIPE pending on the thread and the process before, pipe write fails", SIGPIPE, P::kOnBoth, false,
     false, true, false, false, false, 2},
    {"nested: pending on the process before, the outer write fails after the inner", SIGPIPE, P::kOnProcess,
     true, false, false, false, false, true, 1},
    {"SIGXFSZ pending on the thread and the process before, limit passed", SIGXFSZ, P::kOnBoth, false, false,
     true, false, false, false, 2},
    {"nested: SIGXFSZ pending on the process before, limit passed in the inner", SIGXFSZ, P::kOnProcess, true,
     false, true, false, false, false, 1},
};

TEST(WriteSignalGuard, TakesBackOnlyTheSignalItsOwnWriteRaised) {
  const q7test::TempDir dir;
  EXPECT_EQ(RunInChild(kCases, dir.File("limited"), nullptr), 0);
}

// Where the thread's own pending set cannot be read (no /proc: here a private mount hides it), the
// guard tells it apart from the process's all the same: every case holds.
constexpr int kNotPermitted = 77;
int HideProc() { return q7test::HideProc() ? 0 : kNotPermitted; }

TEST(WriteSignalGuard, WithoutProcTakesBackOnlyTheSignalItsOwnWriteRaised) {
  const q7test::TempDir dir;
  const int status = RunInChild(kCases, dir.File("limited"), HideProc);
  if (status == kNotPermitted) GTEST_SKIP() << "no private mount over /proc allowed here";
  EXPECT_EQ(status, 0);
}
}  // namespace
