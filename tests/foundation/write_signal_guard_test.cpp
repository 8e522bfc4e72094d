// PipeSignalGuard: it takes back the SIGPIPE or SIGXFSZ that a write of its scope raised, and no
// other: one the process sends itself meanwhile, one pending before the write (on the thread or on
// the process: sent before the guard, or to the thread between two writes of a guard's scope), or
// one a failure that raised none leaves to find, stays for the host's handler; nested guards take
// back a write's signal once between them. The message log's guard, which lasts for the rest of a
// call's hold, keeps a signal the host sends between two lines the host's. Where the guard cannot
// learn what a write's descriptor is, it takes back the signal the failure may have raised.
//
// Every case runs in a forked child with one thread, counting handlers for both signals and a
// file-size limit; the child's exit status is the number of cases that went wrong.
//
// The guard reads the thread's own pending set from /proc; a child with a private mount namespace
// hides it, for the way without, where a seccomp filter may refuse the child the calls that give a
// signal back to the process as well.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/CErrorLog.h"
#include "foundation/CQ7Exception.h"
#include "foundation/PipeSignalGuard.h"
#include "foundation/zpk_fstream.h"
#include "tests/support/fork_support.h"
#include "tests/support/signal_filter.h"
#include "tests/support/test_support.h"

namespace {

constexpr rlim_t kFileSizeLimit = 4096;

std::atomic<int> g_pipe_signals{0};
std::atomic<int> g_size_signals{0};
void CountPipeSignal(int) { g_pipe_signals.fetch_add(1); }
void CountSizeSignal(int) { g_size_signals.fetch_add(1); }

// A write into a pipe without a reader, as the engine's writers make it: through the guard.
bool PipeWriteFails() {
  int ends[2];
  if (pipe(ends) != 0) return false;
  close(ends[0]);
  const bool failed = PipeSignalGuard::WriteAll(ends[1], "x", 1) == 0 && errno == EPIPE;
  close(ends[1]);
  return failed;
}

// A failure that raised no signal: an allocation past the largest offset fails with EFBIG, as a
// file system's own size limit fails a write, without SIGXFSZ.
bool FailureRaisingNone(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool failed = PipeSignalGuard::Allocate(fd, INT64_MAX, 2) == EFBIG;
  close(fd);
  return failed;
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
//   the inner guard begins, the signal is sent to the thread (sent_to_thread: pthread_kill of it, as
//   another thread of the host's sends it), its write fails (inner_fails), or a failure is told that
//   raised no signal (noted_only: EFBIG from a file system's own limit raises none), the process
//   sends itself the signal (sent_by_process: pending on the process, as another process's kill
//   is); the inner guard ends; a write of the outer scope fails (outer_fails_after); the outer ends.
struct Case {
  const char* what;
  int signo;
  Pending before;  // blocked and pending before the first guard
  bool nested;
  bool outer_fails_first;
  bool sent_to_thread;
  bool inner_fails;
  bool noted_only;
  bool sent_by_process;
  bool outer_fails_after;
  int seen;  // deliveries to the handler once everything is unblocked
};

// Where a seccomp filter refuses the child the calls that send signals, another process sends them
// (forked before the filter, as another process of the host's would): the ends of the pipes it
// reads its orders from and answers on, once the signal is pending.
int g_order_pipe = -1;
int g_done_pipe = -1;

// Sends the signal to the calling thread (tgkill, as raise and pthread_kill send it) or to the
// process (kill); pending once this returns.
void Send(int signo, bool to_thread) {
  if (g_order_pipe < 0) {
    if (to_thread) {
      pthread_kill(pthread_self(), signo);
    } else {
      kill(getpid(), signo);
    }
    return;
  }
  const int order[2] = {signo, to_thread ? 1 : 0};
  char done = 0;
  if (write(g_order_pipe, order, sizeof order) == static_cast<ssize_t>(sizeof order)) {
    while (read(g_done_pipe, &done, 1) < 0 && errno == EINTR) {
    }
  }
}

// Forks the process that sends for Send: false when it cannot. The calling process has one thread,
// whose ID is the process's.
bool ForkSender() {
  int orders[2];
  int dones[2];
  if (pipe(orders) != 0 || pipe(dones) != 0) return false;
  const pid_t target = getpid();
  const pid_t sender = fork();
  if (sender < 0) return false;
  if (sender == 0) {
    // Ends with the child it sends for: its orders' pipe then has no writer.
    close(orders[1]);
    close(dones[0]);
    int order[2];
    while (read(orders[0], order, sizeof order) == static_cast<ssize_t>(sizeof order)) {
      if (order[1] != 0) {
        syscall(SYS_tgkill, target, target, order[0]);
      } else {
        kill(target, order[0]);
      }
      if (write(dones[1], "d", 1) != 1) break;
    }
    _exit(0);
  }
  close(orders[0]);
  close(dones[1]);
  g_order_pipe = orders[1];
  g_done_pipe = dones[0];
  return true;
}

// Makes the signal of the case pending on the thread (sent to the calling thread) or on the process,
// blocked first.
void MakePending(int signo, Pending where) {
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signo);
  pthread_sigmask(SIG_BLOCK, &only, nullptr);
  if (where == Pending::kOnThread || where == Pending::kOnBoth) Send(signo, true);
  if (where == Pending::kOnProcess || where == Pending::kOnBoth) Send(signo, false);
}

// Whether a write of the case fails with its signal.
bool AWriteFails(const Case& c) { return c.outer_fails_first || c.inner_fails || c.outer_fails_after; }

// Runs the cases in the calling process (a forked child with one thread, handlers installed and
// the limit set): the number that went wrong, each told on stderr. unsplit: the guard cannot tell
// the thread's pending signals from the process's (no /proc, and no way to give a signal back to
// the process), and counts one the process has pending before a write as the thread's: where the
// thread has none of the host's for the write's own to merge into, the host sees it together with
// the write's own, twice.
template <size_t N>
int RunCases(const Case (&cases)[N], const std::string& file, bool unsplit) {
  int failures = 0;
  for (const Case& c : cases) {
    const bool twice = unsplit && c.before == Pending::kOnProcess && AWriteFails(c) && !c.sent_to_thread;
    const int want = c.seen + (twice ? 1 : 0);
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
        if (c.sent_to_thread) Send(c.signo, true);
        if (c.inner_fails) wrote_as_planned &= write_fails();
        if (c.noted_only) wrote_as_planned &= FailureRaisingNone(file + ".none");
        if (c.sent_by_process) Send(c.signo, false);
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
    if (!wrote_as_planned || !mask_kept || !pending_kept || seen != want || other != 0) {
      fprintf(stderr, "%s: write as planned %d, mask kept %d, pending kept %d, seen %d (want %d), other %d\n",
              c.what, wrote_as_planned, mask_kept, pending_kept, seen, want, other);
      ++failures;
    }
  }
  return failures;
}

// A forked child with counting handlers for both signals and the file-size limit runs prepare (its
// status instead, when not 0), then the cases (unsplit: as RunCases): its exit status.
template <size_t N>
int RunInChild(const Case (&cases)[N], const std::string& file, int (*prepare)(), bool unsplit = false) {
  const pid_t child = q7test::ForkWhenQuiet();
  if (child < 0) return -2;
  if (child == 0) {
    signal(SIGPIPE, CountPipeSignal);
    signal(SIGXFSZ, CountSizeSignal);
    const rlimit limit{kFileSizeLimit, kFileSizeLimit};
    setrlimit(RLIMIT_FSIZE, &limit);
    const int prepared = prepare != nullptr ? prepare() : 0;
    _exit(prepared != 0 ? prepared : RunCases(cases, file, unsplit));
  }
  return q7test::WaitForChild(child, std::chrono::seconds(q7test::kChildSeconds));
}

// The cases, with /proc and without it. A signal pending on both the thread and the process before
// reaches the host from each: twice.
using P = Pending;
const Case kCases[] = {
    {"pipe write fails", SIGPIPE, P::kNone, false, false, false, true, false, false, false, 0},
    {"process sends SIGPIPE", SIGPIPE, P::kNone, false, false, false, false, false, true, false, 1},
    {"pipe write fails and process sends SIGPIPE", SIGPIPE, P::kNone, false, false, false, true, false, true,
     false, 1},
    {"SIGPIPE pending on the thread before, pipe write fails", SIGPIPE, P::kOnThread, false, false, false,
     true, false, false, false, 1},
    {"SIGPIPE pending on the process before, pipe write fails", SIGPIPE, P::kOnProcess, false, false, false,
     true, false, false, false, 1},
    {"a failure that raised none, process sends SIGPIPE", SIGPIPE, P::kNone, false, false, false, false, true,
     true, false, 1},
    {"nested: inner write fails and process sends SIGPIPE", SIGPIPE, P::kNone, true, false, false, true,
     false, true, false, 1},
    {"nested: outer write fails, then the inner's", SIGPIPE, P::kNone, true, true, false, true, false, false,
     false, 0},
    {"nested: inner write fails, then the outer's", SIGPIPE, P::kNone, true, false, false, true, false, false,
     true, 0},
    {"nested: outer write fails, process sends SIGPIPE in the inner", SIGPIPE, P::kNone, true, true, false,
     false, false, true, false, 1},
    {"nested: pending on the process before, inner write fails", SIGPIPE, P::kOnProcess, true, false, false,
     true, false, false, false, 1},
    {"nested: pending on the thread before, both writes fail", SIGPIPE, P::kOnThread, true, true, false, true,
     false, false, true, 1},
    {"limit passed", SIGXFSZ, P::kNone, false, false, false, true, false, false, false, 0},
    {"process sends SIGXFSZ", SIGXFSZ, P::kNone, false, false, false, false, false, true, false, 1},
    {"limit passed and process sends SIGXFSZ", SIGXFSZ, P::kNone, false, false, false, true, false, true,
     false, 1},
    {"SIGXFSZ pending on the thread before, limit passed", SIGXFSZ, P::kOnThread, false, false, false, true,
     false, false, false, 1},
    {"SIGXFSZ pending on the process before, limit passed", SIGXFSZ, P::kOnProcess, false, false, false, true,
     false, false, false, 1},
    {"a failure that raised none, process sends SIGXFSZ", SIGXFSZ, P::kNone, false, false, false, false, true,
     true, false, 1},
    {"nested: limit passed in the inner and process sends SIGXFSZ", SIGXFSZ, P::kNone, true, false, false,
     true, false, true, false, 1},
    {"SIGPIPE pending on the thread and the process before, pipe write fails", SIGPIPE, P::kOnBoth, false,
     false, false, true, false, false, false, 2},
    {"nested: pending on the process before, the outer write fails after the inner", SIGPIPE, P::kOnProcess,
     true, false, false, false, false, false, true, 1},
    {"SIGXFSZ pending on the thread and the process before, limit passed", SIGXFSZ, P::kOnBoth, false, false,
     false, true, false, false, false, 2},
    {"nested: SIGXFSZ pending on the process before, limit passed in the inner", SIGXFSZ, P::kOnProcess, true,
     false, false, true, false, false, false, 1},
    {"SIGPIPE sent to the thread, then the pipe write fails", SIGPIPE, P::kNone, false, false, true, true,
     false, false, false, 1},
    {"nested: outer write fails, SIGPIPE sent to the thread, then the inner's fails", SIGPIPE, P::kNone, true,
     true, true, true, false, false, false, 1},
    {"nested: SIGPIPE sent to the thread in the inner, then the outer write fails", SIGPIPE, P::kNone, true,
     false, true, false, false, false, true, 1},
    {"SIGPIPE pending on the process before, sent to the thread, then the pipe write fails", SIGPIPE,
     P::kOnProcess, false, false, true, true, false, false, false, 2},
    {"SIGXFSZ sent to the thread, then the limit passed", SIGXFSZ, P::kNone, false, false, true, true, false,
     false, false, 1},
    {"nested: limit passed, SIGXFSZ sent to the thread, then the limit passed again", SIGXFSZ, P::kNone, true,
     true, true, true, false, false, false, 1},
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

// Without /proc, where a seccomp filter refuses the process the calls that send signals (all of
// them, or those of SIGPIPE and SIGXFSZ alone, signal 0 allowed): the guard takes no signal off the
// process, and every case holds. Only where no thread can start either, a signal pending on the
// process counts as the thread's, and reaches the host together with a write's own (RunCases,
// unsplit).
constexpr int kNoFilter = 78;
int HideProcRefusing(q7test::SignalCallsRefused refused, bool threads_too = false) {
  if (!q7test::HideProc()) return kNotPermitted;
  if (!ForkSender()) return 3;
  if (!q7test::RefuseSignalCalls(refused)) return kNoFilter;
  return !threads_too || q7test::RefuseThreadStarts() ? 0 : kNoFilter;
}
int HideProcNoQueue() { return HideProcRefusing(q7test::SignalCallsRefused::kQueue); }
int HideProcNoQueueNorKill() { return HideProcRefusing(q7test::SignalCallsRefused::kQueueAndKill); }
int HideProcNoWriteSignals() { return HideProcRefusing(q7test::SignalCallsRefused::kWriteSignals); }
int HideProcNoSignalsNorThreads() {
  return HideProcRefusing(q7test::SignalCallsRefused::kQueueAndKill, true);
}

TEST(WriteSignalGuard, WithoutProcNorSignalsToItselfNeverLosesAHostsSignal) {
  struct Setting {
    const char* what;
    int (*prepare)();
    bool unsplit;
  };
  const Setting settings[] = {
      {"rt_sigqueueinfo refused", HideProcNoQueue, false},
      {"rt_sigqueueinfo, kill and tgkill refused", HideProcNoQueueNorKill, false},
      {"SIGPIPE and SIGXFSZ refused to rt_sigqueueinfo, kill and tgkill, signal 0 allowed",
       HideProcNoWriteSignals, false},
      {"rt_sigqueueinfo, kill and tgkill refused, and no thread can start", HideProcNoSignalsNorThreads,
       true},
  };
  for (const Setting& setting : settings) {
    SCOPED_TRACE(setting.what);
    const q7test::TempDir dir;
    const int status = RunInChild(kCases, dir.File("limited"), setting.prepare, setting.unsplit);
    if (status == kNotPermitted) GTEST_SKIP() << "no private mount over /proc allowed here";
    if (status == kNoFilter) GTEST_SKIP() << "no seccomp filter allowed here";
    EXPECT_EQ(status, 0);
  }
}

// A /proc of the test's own, in a private mount namespace: an empty file system whose
// thread-self/status is a file (status_is_fifo false: saying that no signal is pending on the
// thread) or a FIFO. False when not permitted.
bool MountOwnProc(bool status_is_fifo) {
  if (!q7test::HideProc()) return false;
  if (mkdir("/proc/thread-self", 0700) != 0) return false;
  if (status_is_fifo) return mkfifo("/proc/thread-self/status", 0600) == 0;
  const int fd = open("/proc/thread-self/status", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  static constexpr char kNothingPending[] =
      "Name:\ttest\nSigPnd:\t0000000000000000\nShdPnd:\t0000000000001000\n";
  const bool written = write(fd, kNothingPending, sizeof kNothingPending - 1) ==
                       static_cast<ssize_t>(sizeof kNothingPending - 1);
  close(fd);
  return written;
}

// Makes signo pending on the calling process alone, blocked first: another process sends it.
bool SentByAnotherProcess(int signo) {
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signo);
  pthread_sigmask(SIG_BLOCK, &only, nullptr);
  const pid_t sender = fork();
  if (sender < 0) return false;
  if (sender == 0) _exit(kill(getppid(), signo) == 0 ? 0 : 1);
  return q7test::WaitForChild(sender, std::chrono::seconds(q7test::kChildSeconds)) == 0;
}

// In a pid namespace of its own, the IDs a process gives its threads are the namespace's next, one
// after the other: the threads started between two probes are the IDs between theirs.
pid_t NextThreadId() {
  pid_t id = 0;
  std::thread([&id] { id = static_cast<pid_t>(syscall(SYS_gettid)); }).join();
  return id;
}

// Runs body in a child that is the first process of a new pid namespace: its status (kNotPermitted
// when no namespace may be made).
int InOwnPidNamespace(const std::function<int()>& body) {
  if (unshare(CLONE_NEWPID) != 0) return kNotPermitted;
  const pid_t first = fork();
  if (first < 0) return 3;
  if (first == 0) _exit(body());
  return q7test::WaitForChild(first, std::chrono::seconds(q7test::kChildSeconds));
}

// Writes a line into the log; whether it failed.
bool LineFails(const char* text) {
  try {
    LogMsg("%s", text);
    return false;
  } catch (const CQ7Exception&) {
    return true;
  }
}

// A host that blocks SIGPIPE and was sent one by another process holds the message log for a call
// of many lines into a file: the guard learns once, at the hold's first look, that the signal is
// the process's, and no line's write looks again, whether /proc tells (one read of the thread's
// status) or not (no thread started). The host then sees its signal once.
// Holds the log for kLines lines into log, with SIGPIPE pending on the process alone: 0 when no
// line failed, the looks were at most want_looks (with_proc: opens of the thread's status; else
// threads started, the process being in a pid namespace of its own) and the host saw SIGPIPE once.
int HoldWithAPendingSignal(bool with_proc, const std::string& log) {
  constexpr int kLines = 100;
  g_pipe_signals.store(0);
  signal(SIGPIPE, CountPipeSignal);
  if (!MountOwnProc(false)) return kNotPermitted;
  if (!with_proc && unlink("/proc/thread-self/status") != 0) return 3;
  // Opens and closes alternate: the kernel merges only a repeat of the last event unread.
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (with_proc &&
      (watch < 0 || inotify_add_watch(watch, "/proc/thread-self/status", IN_OPEN | IN_CLOSE_NOWRITE) < 0))
    return 4;
  if (!SentByAnotherProcess(SIGPIPE)) return 5;
  const pid_t before = NextThreadId();
  LOGOBJ->setFileName(log.c_str());
  LOGOBJ->BeginHold();
  int failed = 0;
  for (int i = 0; i < kLines; ++i) failed += LineFails("a line of the log") ? 1 : 0;
  LOGOBJ->EndHold();
  int looks = NextThreadId() - before - 1;
  if (with_proc) {
    looks = 0;
    alignas(inotify_event) char events[64 * (sizeof(inotify_event) + NAME_MAX + 1)];
    ssize_t n = 0;
    while ((n = read(watch, events, sizeof events)) > 0) {
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        if ((event->mask & IN_OPEN) != 0) ++looks;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, SIGPIPE);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  const int want_looks = with_proc ? 1 : 0;
  if (failed != 0 || looks > want_looks || g_pipe_signals.load() != 1) {
    fprintf(stderr, "%d lines failed, %d looks (at most %d), SIGPIPE seen %d times\n", failed, looks,
            want_looks, g_pipe_signals.load());
    return 1;
  }
  return 0;
}

// A host that blocks SIGPIPE and was sent one by another process holds the message log for a call
// of many lines into a file: the guard learns once, at the hold's first look, that the signal is
// the process's, and no line's write looks again, whether /proc tells (one read of the thread's
// status) or not (no thread started). The host then sees its signal once.
TEST(WriteSignalGuard, ASignalPendingOnTheProcessCostsOneLookAHold) {
  const q7test::TempDir dir;
  for (const bool with_proc : {true, false}) {
    SCOPED_TRACE(with_proc ? "with /proc: reads of the thread's status" : "without /proc: threads started");
    const std::string log = dir.File(with_proc ? "with.txt" : "without.txt");
    const int status = q7test::RunInChild(
        [&] {
          if (with_proc) return HoldWithAPendingSignal(true, log);
          return InOwnPidNamespace([&] { return HoldWithAPendingSignal(false, log); });
        },
        q7test::kChildSeconds);
    if (status == kNotPermitted) GTEST_SKIP() << "no private mount over /proc or pid namespace allowed here";
    EXPECT_EQ(status, 0);
  }
}

// A write that fails with its signal: the guard takes it back before it looks at anything else. The
// thread's status here is a FIFO whose writer, another process, sends the thread the signal of the
// row (tgkill) as soon as the status is opened, and only then says that it is pending on the
// thread: a guard that read the status between the failure and its take would take the host's
// signal along with the write's. Where the guard never opens it, the writer sends once the guard
// has ended. The host's handler sees the signal once.
bool LimitWriteFails(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const std::string bytes(2 * kFileSizeLimit, 's');
  const bool failed =
      PipeSignalGuard::WriteAll(fd, bytes.data(), bytes.size()) == kFileSizeLimit && errno == EFBIG;
  close(fd);
  return failed;
}

// The two failures that raise a held signal, one row each in the tables below.
struct FailingWrite {
  const char* what;
  int signo;
};
constexpr FailingWrite kFailingWrites[] = {{"a pipe write fails", SIGPIPE},
                                           {"a write past the limit fails", SIGXFSZ}};

TEST(WriteSignalGuard, TakesTheWritesSignalBeforeLookingAtAnything) {
  const q7test::TempDir dir;
  for (const FailingWrite& row : kFailingWrites) {
    SCOPED_TRACE(row.what);
    const std::string file = dir.File("limited");
    const int status = q7test::RunInChild(
        [&] {
          signal(SIGPIPE, CountPipeSignal);
          signal(SIGXFSZ, CountSizeSignal);
          const rlimit limit{kFileSizeLimit, kFileSizeLimit};
          if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
          if (!MountOwnProc(true)) return kNotPermitted;
          const pid_t target = getpid();
          const pid_t writer = fork();
          if (writer < 0) return 4;
          if (writer == 0) {
            signal(SIGPIPE, SIG_IGN);
            const int fd = open("/proc/thread-self/status", O_WRONLY | O_CLOEXEC);
            if (fd < 0) _exit(1);
            syscall(SYS_tgkill, target, target, row.signo);
            char line[64];
            const int n = snprintf(line, sizeof line, "SigPnd:\t%016llx\n", 1ull << (row.signo - 1));
            _exit(write(fd, line, static_cast<size_t>(n)) == n ? 0 : 2);
          }
          bool failed = false;
          {
            const PipeSignalGuard guard;
            failed = row.signo == SIGPIPE ? PipeWriteFails() : LimitWriteFails(file);
          }
          // Where the guard has not opened the status, the writer sends now.
          const int release = open("/proc/thread-self/status", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
          const int writer_status = q7test::WaitForChild(writer, std::chrono::seconds(q7test::kChildSeconds));
          if (release >= 0) close(release);
          const int seen = row.signo == SIGPIPE ? g_pipe_signals.load() : g_size_signals.load();
          if (!failed || writer_status != 0 || seen != 1) {
            fprintf(stderr, "%s: failed %d, writer %d, seen %d times\n", row.what, failed, writer_status,
                    seen);
            return 1;
          }
          return 0;
        },
        q7test::kChildSeconds);
    if (status == kNotPermitted) GTEST_SKIP() << "no private mount over /proc allowed here";
    EXPECT_EQ(status, 0);
  }
}

// Without /proc, a signal another process queued (sigqueue: its sender, code and value) pending on
// the host's process while a write of the guard fails with that signal, and the queue full
// (RLIMIT_SIGPENDING): the host's handler sees it once, as it was sent.
std::atomic<int> g_queued_seen{0};
std::atomic<int> g_queued_code{0};
std::atomic<pid_t> g_queued_sender{0};
std::atomic<int> g_queued_value{0};
void RecordQueued(int, siginfo_t* info, void*) {
  g_queued_seen.fetch_add(1);
  g_queued_code.store(info->si_code);
  g_queued_sender.store(info->si_pid);
  g_queued_value.store(info->si_value.sival_int);
}

TEST(WriteSignalGuard, WithoutProcAQueuedSignalReachesTheHostAsItWasSent) {
  constexpr int kValue = 4711;
  const q7test::TempDir dir;
  for (const FailingWrite& row : kFailingWrites) {
    SCOPED_TRACE(row.what);
    const std::string file = dir.File("limited");
    const int status = q7test::RunInChild(
        [&] {
          struct sigaction record {};
          record.sa_sigaction = RecordQueued;
          record.sa_flags = SA_SIGINFO;
          sigemptyset(&record.sa_mask);
          sigaction(row.signo, &record, nullptr);
          const rlimit size{kFileSizeLimit, kFileSizeLimit};
          if (setrlimit(RLIMIT_FSIZE, &size) != 0) return 3;
          if (!q7test::HideProc()) return kNotPermitted;
          sigset_t only;
          sigemptyset(&only);
          sigaddset(&only, row.signo);
          pthread_sigmask(SIG_BLOCK, &only, nullptr);
          const pid_t sender = fork();
          if (sender < 0) return 4;
          if (sender == 0) {
            sigval value{};
            value.sival_int = kValue;
            _exit(sigqueue(getppid(), row.signo, value) == 0 ? 0 : 1);
          }
          if (q7test::WaitForChild(sender, std::chrono::seconds(q7test::kChildSeconds)) != 0) return 5;
          const rlimit full{0, 0};
          if (setrlimit(RLIMIT_SIGPENDING, &full) != 0) return 6;
          bool failed = false;
          {
            const PipeSignalGuard guard;
            failed = row.signo == SIGPIPE ? PipeWriteFails() : LimitWriteFails(file);
          }
          pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
          if (!failed || g_queued_seen.load() != 1 || g_queued_code.load() != SI_QUEUE ||
              g_queued_sender.load() != sender || g_queued_value.load() != kValue) {
            fprintf(stderr, "%s: failed %d, seen %d times, code %d, sender %d (want %d), value %d\n",
                    row.what, failed, g_queued_seen.load(), g_queued_code.load(), g_queued_sender.load(),
                    sender, g_queued_value.load());
            return 1;
          }
          return 0;
        },
        q7test::kChildSeconds);
    if (status == kNotPermitted) GTEST_SKIP() << "no private mount over /proc allowed here";
    EXPECT_EQ(status, 0);
  }
}

// The message log guards the rest of a call's hold once: a SIGPIPE that another thread of the host
// sends the calling thread between two lines is the host's, whether the log's reader left before the
// next line (whose write fails) or a line failed already (and the next fails at once). The host's
// handler runs once.
void CountingPipeHandler() {
  struct sigaction counting {};
  counting.sa_handler = CountPipeSignal;
  sigemptyset(&counting.sa_mask);
  sigaction(SIGPIPE, &counting, nullptr);
}

TEST(WriteSignalGuard, MessageLogHoldKeepsASignalSentBetweenLinesTheHosts) {
  const q7test::TempDir dir;
  const std::string fifo = dir.File("log.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* what;
    bool sent_after_a_failure;  // else between a line written whole and the next, which fails
  };
  const Case cases[] = {{"sent between a written line and a failing one", false},
                        {"sent between a failed line and the next", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int status = q7test::RunInChild(
        [&] {
          g_pipe_signals.store(0);
          CountingPipeHandler();
          // The log's reader: this process, until it closes its end.
          const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
          if (reader < 0) return 3;
          LOGOBJ->setFileName(fifo.c_str());
          const pthread_t caller = pthread_self();
          const auto host_sends = [caller] {
            std::thread([caller] { pthread_kill(caller, SIGPIPE); }).join();
          };
          LOGOBJ->BeginHold();
          int wrong = 0;
          if (LineFails("first")) wrong |= 1;
          close(reader);
          if (!c.sent_after_a_failure) host_sends();
          if (!LineFails("second")) wrong |= 2;
          if (c.sent_after_a_failure) {
            host_sends();
            if (!LineFails("third")) wrong |= 4;
          }
          LOGOBJ->EndHold();
          if (g_pipe_signals.load() != 1) wrong |= 8;
          if (wrong != 0)
            fprintf(stderr, "%s: wrong %d, SIGPIPE seen %d times\n", c.what, wrong, g_pipe_signals.load());
          return wrong;
        },
        q7test::kChildSeconds);
    EXPECT_EQ(status, 0);
  }
}

// A failure whose target the guard cannot learn (a sandbox refuses fstat, or lseek, on the write's
// descriptor): the signal counts as raised and is taken back, as a raised one left pending would end
// a host that keeps the default disposition; the host's handler never sees the write's own. A pipe
// that fstat tells nothing of still shows that it has no offset: its write answered EFBIG (by the
// filter) raised no SIGXFSZ, and one that another process sent before reaches the handler once.
TEST(WriteSignalGuard, TakesBackTheSignalOfAFailureWhoseTargetItCannotLearn) {
  const std::vector<q7test::AnsweredCall> no_fstat = {
      {SYS_fstat, EACCES}, {SYS_newfstatat, EACCES}, {SYS_statx, EACCES}};
  const std::vector<q7test::AnsweredCall> no_lseek = {{SYS_lseek, EACCES}};
  std::vector<q7test::AnsweredCall> neither = no_fstat;
  neither.insert(neither.end(), no_lseek.begin(), no_lseek.end());
  enum class Write { kPipeWithoutReader, kPastTheLimit, kPipeAnsweredEfbig };
  struct Row {
    const char* what;
    Write write;
    int signo;
    std::vector<q7test::AnsweredCall> refused;
    bool sent_before;  // by another process, pending on the process
  };
  const Row rows[] = {
      {"a pipe write fails, fstat refused", Write::kPipeWithoutReader, SIGPIPE, no_fstat, false},
      {"a write past the limit fails, fstat refused", Write::kPastTheLimit, SIGXFSZ, no_fstat, false},
      {"a write past the limit fails, lseek refused", Write::kPastTheLimit, SIGXFSZ, no_lseek, false},
      {"a write past the limit fails, fstat and lseek refused", Write::kPastTheLimit, SIGXFSZ, neither,
       false},
      {"a pipe's write answered EFBIG, fstat refused", Write::kPipeAnsweredEfbig, SIGXFSZ, no_fstat, true},
  };
  const q7test::TempDir dir;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string file = dir.File("limited");
    const int status = q7test::RunInChild(
        [&] {
          g_pipe_signals.store(0);
          g_size_signals.store(0);
          signal(SIGPIPE, CountPipeSignal);
          signal(SIGXFSZ, CountSizeSignal);
          const rlimit limit{kFileSizeLimit, kFileSizeLimit};
          if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
          if (row.sent_before) MakePending(row.signo, Pending::kOnProcess);
          int ends[2];
          if (pipe(ends) != 0) return 4;
          const char page[1024] = {};
          std::vector<q7test::AnsweredCall> answers = row.refused;
          if (row.write == Write::kPipeAnsweredEfbig) {
            for (const q7test::AnsweredCall& write : q7test::WritesAnswered(EFBIG)) answers.push_back(write);
          }
          if (!q7test::AnswerCalls(answers)) return kNoFilter;
          bool failed = false;
          {
            const PipeSignalGuard guard;
            switch (row.write) {
              case Write::kPipeWithoutReader:
                failed = PipeWriteFails();
                break;
              case Write::kPastTheLimit:
                failed = LimitWriteFails(file);
                break;
              case Write::kPipeAnsweredEfbig:
                failed = PipeSignalGuard::WriteAll(ends[1], page, sizeof page) == 0 && errno == EFBIG;
                break;
            }
          }
          sigset_t only;
          sigemptyset(&only);
          sigaddset(&only, row.signo);
          pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
          const int want = row.sent_before ? 1 : 0;
          const int seen = row.signo == SIGPIPE ? g_pipe_signals.load() : g_size_signals.load();
          const int other = row.signo == SIGPIPE ? g_size_signals.load() : g_pipe_signals.load();
          if (!failed || seen != want || other != 0) {
            fprintf(stderr, "%s: failed %d, seen %d times (want %d), other %d\n", row.what, failed, seen,
                    want, other);
            return 1;
          }
          return 0;
        },
        q7test::kChildSeconds);
    if (status == kNoFilter) GTEST_SKIP() << "no seccomp filter allowed here";
    EXPECT_EQ(status, 0);
  }
}

}  // namespace
