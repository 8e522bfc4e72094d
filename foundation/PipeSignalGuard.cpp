// PipeSignalGuard: SIGPIPE and SIGXFSZ held back on one thread around writes into what may be a
// pipe or may pass the file-size limit.
#include "foundation/PipeSignalGuard.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace {

// The write failures of this thread that came with a signal of the kernel's, counted for ever: the
// outermost guard compares the counts at its start and end.
thread_local uint64_t t_pipe_failures = 0;
thread_local uint64_t t_size_failures = 0;
// Whether a guard that blocked both signals is alive on this thread: one begun inside it has
// nothing left to do.
thread_local bool t_guarded = false;

constexpr int kHeld[] = {SIGPIPE, SIGXFSZ};

sigset_t HeldSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signo : kHeld) sigaddset(&set, signo);
  return set;
}

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The signals pending on the calling thread alone (the "SigPnd:" line of its status; "ShdPnd:" is
// the process's), bit n - 1 for signal n. False when it cannot be read. The file is scanned as it
// is read, with no allocation: its "Groups:" line has no bound.
bool ThreadPendingFromProc(uint64_t* bits) {
  int fd = -1;
  do {
    fd = open("/proc/thread-self/status", O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // Kernels before 3.17 have no thread-self.
    char path[64];
    snprintf(path, sizeof path, "/proc/self/task/%ld/status", static_cast<long>(syscall(SYS_gettid)));
    do {
      fd = open(path, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
  }
  static constexpr char kKey[] = "SigPnd:";
  constexpr size_t kKeyLength = sizeof kKey - 1;
  enum class Scan { kKey, kOtherLine, kValue, kDone };
  Scan scan = Scan::kKey;
  size_t matched = 0;  // bytes of kKey matched at the start of the current line
  int digits = 0;
  uint64_t value = 0;
  // Large enough that the line is in the first read of an ordinary status.
  char chunk[2048];
  while (scan != Scan::kDone) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n && scan != Scan::kDone; ++i) {
      const char c = chunk[i];
      switch (scan) {
        case Scan::kKey:
          if (c == kKey[matched]) {
            if (++matched == kKeyLength) scan = Scan::kValue;
          } else {
            scan = c == '\n' ? Scan::kKey : Scan::kOtherLine;
            matched = 0;
          }
          break;
        case Scan::kOtherLine:
          if (c == '\n') scan = Scan::kKey;
          break;
        case Scan::kValue:
          if ((c == ' ' || c == '\t') && digits == 0) break;
          if (IsHex(c) && digits < 16) {
            value = value * 16 + static_cast<uint64_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
            ++digits;
            break;
          }
          // The end of the value: a line end, or anything a mask is not made of.
          if (IsHex(c)) digits = 0;  // more than 64 bits
          scan = Scan::kDone;
          break;
        case Scan::kDone:
          break;
      }
    }
  }
  const bool found = scan == Scan::kDone && digits > 0;
  close(fd);
  if (found) *bits = value;
  return found;
}

// What a helper thread finds pending on the process: a new thread has no pending signal of its own,
// so its sigpending is the process's set alone. A held signal pending there is taken off it, so that
// the asking thread's sigpending shows its own set of that signal, and given back right after.
struct ProcessProbe {
  bool asked[2] = {false, false};
  bool taken[2] = {false, false};
  siginfo_t info[2] = {};
};

void* ProbeProcess(void* arg) {
  auto* probe = static_cast<ProcessProbe*>(arg);
  sigset_t pending;
  if (sigpending(&pending) != 0) return arg;
  for (size_t i = 0; i < 2; ++i) {
    if (!probe->asked[i] || sigismember(&pending, kHeld[i]) != 1) continue;
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, kHeld[i]);
    const timespec no_wait{};
    int got = -1;
    do {
      got = sigtimedwait(&only, &probe->info[i], &no_wait);
    } while (got < 0 && errno == EINTR);
    probe->taken[i] = got == kHeld[i];
  }
  return arg;
}

// Which of the held signals asked for (on_thread) are pending on the calling thread alone, without
// /proc: false when no helper thread could be made. Both signals are blocked on the calling thread.
bool ThreadPendingByProbe(bool* on_thread) {
  ProcessProbe probe;
  probe.asked[0] = on_thread[0];
  probe.asked[1] = on_thread[1];
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  // Every signal blocked from the helper's first instruction: none of the host's handlers may run
  // on it, and what it sees pending cannot be delivered to it.
  sigset_t all;
  sigfillset(&all);
  pthread_t helper;
  const bool made = pthread_attr_setsigmask_np(&attr, &all) == 0 &&
                    pthread_attr_setstacksize(&attr, 64 * 1024) == 0 &&
                    pthread_create(&helper, &attr, ProbeProcess, &probe) == 0;
  pthread_attr_destroy(&attr);
  if (!made) return false;
  pthread_join(helper, nullptr);
  sigset_t ours;
  const bool read = sigpending(&ours) == 0;
  for (size_t i = 0; i < 2; ++i) {
    // Taken from the process: what this thread still sees is its own. Not pending on the process:
    // what this thread sees can only be its own.
    if (read) on_thread[i] = on_thread[i] && sigismember(&ours, kHeld[i]) == 1;
    if (probe.taken[i]) {
      // Back onto the process as it was sent (its sender and code kept): a signal queued with this
      // thread's own ID goes to the whole process, and may carry any code.
      syscall(SYS_rt_sigqueueinfo, static_cast<pid_t>(syscall(SYS_gettid)), kHeld[i], &probe.info[i]);
    }
  }
  return read;
}

// Which of the held signals asked for (on_thread, in kHeld's order; each pending on the calling
// thread or its process) are the thread's own rather than the process's; called with both blocked.
// Where neither /proc nor a helper thread tells, they are left counted as the thread's.
void SplitPending(bool* on_thread) {
  uint64_t bits = 0;
  if (ThreadPendingFromProc(&bits)) {
    for (size_t i = 0; i < 2; ++i) on_thread[i] = on_thread[i] && ((bits >> (kHeld[i] - 1)) & 1u) != 0;
    return;
  }
  bool probed[2] = {on_thread[0], on_thread[1]};
  if (ThreadPendingByProbe(probed)) {
    on_thread[0] = probed[0];
    on_thread[1] = probed[1];
  }
}

// Takes back the signals the failed writes of a guard's scope raised on this thread (want, in
// kHeld's order): each one pending on the thread now, whatever is pending on the process. A failure
// that raised none (EFBIG from a file system's own size limit) leaves nothing on the thread; then
// what is pending came from elsewhere, and stays. Where neither /proc nor a helper thread tells,
// what is pending counts as the write's.
void TakeBack(bool* want) {
  sigset_t pending;
  if (sigpending(&pending) != 0) return;
  for (size_t i = 0; i < 2; ++i) want[i] = want[i] && sigismember(&pending, kHeld[i]) == 1;
  if (!want[0] && !want[1]) return;
  SplitPending(want);
  const timespec no_wait{};
  for (size_t i = 0; i < 2; ++i) {
    if (!want[i]) continue;
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, kHeld[i]);
    // The thread's own pending signals are taken before the process's: the kernel sent the write's
    // signal to this thread, so a kill from another process, pending on the process, stays.
    while (sigtimedwait(&only, nullptr, &no_wait) < 0 && errno == EINTR) {
    }
  }
}

}  // namespace

void PipeSignalGuard::NoteWriteError(int err) noexcept {
  if (err == EPIPE) {
    ++t_pipe_failures;
  } else if (err == EFBIG) {
    ++t_size_failures;
  }
}

bool PipeSignalGuard::ActiveOnThisThread() noexcept { return t_guarded; }

PipeSignalGuard::PipeSignalGuard() noexcept {
  if (t_guarded) return;
  sigemptyset(&saved_mask_);
  const int saved_errno = errno;
  const sigset_t held = HeldSignals();
  active_ = pthread_sigmask(SIG_BLOCK, &held, &saved_mask_) == 0;
  // Asked once they are blocked, so none can be delivered between the look and the block: what is
  // pending on the thread now was there before the guard (the host's), and is never taken. Which
  // of them are the thread's own is asked only when one is pending at all, which is rare.
  sigset_t pending;
  if (active_ && sigpending(&pending) == 0) {
    bool on_thread[2] = {sigismember(&pending, SIGPIPE) == 1, sigismember(&pending, SIGXFSZ) == 1};
    if (on_thread[0] || on_thread[1]) SplitPending(on_thread);
    pipe_on_thread_before_ = on_thread[0];
    size_on_thread_before_ = on_thread[1];
  }
  pipe_failures_before_ = t_pipe_failures;
  size_failures_before_ = t_size_failures;
  t_guarded = active_;
  errno = saved_errno;
}

PipeSignalGuard::~PipeSignalGuard() {
  if (!active_) return;
  // The write's own errno is what its caller reads next.
  const int saved_errno = errno;
  // Blocked, the signal a write raised waits here and would be delivered as soon as the mask is
  // restored. One pending on the thread at the start is the host's: the write's merged into it,
  // and it stays.
  bool want[2] = {!pipe_on_thread_before_ && t_pipe_failures != pipe_failures_before_,
                  !size_on_thread_before_ && t_size_failures != size_failures_before_};
  if (want[0] || want[1]) TakeBack(want);
  t_guarded = false;
  pthread_sigmask(SIG_SETMASK, &saved_mask_, nullptr);
  errno = saved_errno;
}
