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

// The write failures of this thread that came with a signal of the kernel's, counted for ever, and
// how many of them have been answered (their signal taken back, or known to be none): a guard
// answers only the failures of its own scope that no guard nested in it answered.
struct FailureCount {
  uint64_t failures = 0;
  uint64_t answered = 0;
};
thread_local FailureCount t_pipe;
thread_local FailureCount t_size;

sigset_t HeldSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  sigaddset(&set, SIGXFSZ);
  return set;
}

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The signals pending on the calling thread alone (the "SigPnd:" line of its status; "ShdPnd:" is
// the process's), bit n - 1 for signal n. False when it cannot be read. sigpending gives the union
// of both sets, which cannot tell another process's kill from the write's own signal. The file is
// scanned as it is read, with no allocation: its "Groups:" line has no bound.
bool ThreadPendingSignals(uint64_t* bits) {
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
  char chunk[512];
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

bool HasSignal(uint64_t bits, int signo) { return ((bits >> (signo - 1)) & 1u) != 0; }

// Answers the failures of a guard's scope: takes back the one signal they raised, when it is this
// guard's to take.
void Answer(int signo, FailureCount& count, uint64_t failures_before, bool on_thread_before) {
  const uint64_t from = failures_before > count.answered ? failures_before : count.answered;
  if (count.failures <= from) return;  // none in this scope, or an inner guard answered them
  // The signal pending on the thread at the start is the host's, or that of an earlier failure of
  // an outer guard's scope: the write's merged into it. It stays, and the failures stay unanswered
  // for an outer guard.
  if (on_thread_before) return;
  count.answered = count.failures;
  sigset_t pending;
  if (sigpending(&pending) != 0 || sigismember(&pending, signo) != 1) return;
  uint64_t thread_bits = 0;
  // A failure that raised none (EFBIG from a file system's own size limit) leaves the thread's set
  // without it: then what is pending is someone else's.
  if (ThreadPendingSignals(&thread_bits) && !HasSignal(thread_bits, signo)) return;
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signo);
  const timespec no_wait{};
  // The thread's own pending signals are taken before the process's: the kernel sent the write's
  // signal to this thread, so a kill from another process, pending on the process, stays.
  while (sigtimedwait(&only, nullptr, &no_wait) < 0 && errno == EINTR) {
  }
}

}  // namespace

void PipeSignalGuard::NoteWriteError(int err) noexcept {
  if (err == EPIPE) {
    ++t_pipe.failures;
  } else if (err == EFBIG) {
    ++t_size.failures;
  }
}

PipeSignalGuard::PipeSignalGuard() noexcept {
  sigemptyset(&saved_mask_);
  const int saved_errno = errno;
  const sigset_t held = HeldSignals();
  active_ = pthread_sigmask(SIG_BLOCK, &held, &saved_mask_) == 0;
  // Asked once they are blocked, so none can be delivered between the look and the block: what is
  // pending on the thread now was there before the guard (the host's), and is never taken. The
  // thread's own set is read only when one of the two is pending at all, which is rare; when it
  // cannot be read, whatever is pending counts as the thread's.
  sigset_t pending;
  if (active_ && sigpending(&pending) == 0) {
    pipe_on_thread_before_ = sigismember(&pending, SIGPIPE) == 1;
    size_on_thread_before_ = sigismember(&pending, SIGXFSZ) == 1;
    uint64_t thread_bits = 0;
    if ((pipe_on_thread_before_ || size_on_thread_before_) && ThreadPendingSignals(&thread_bits)) {
      pipe_on_thread_before_ = HasSignal(thread_bits, SIGPIPE);
      size_on_thread_before_ = HasSignal(thread_bits, SIGXFSZ);
    }
  }
  pipe_failures_before_ = t_pipe.failures;
  size_failures_before_ = t_size.failures;
  errno = saved_errno;
}

PipeSignalGuard::~PipeSignalGuard() {
  if (!active_) return;
  // The write's own errno is what its caller reads next.
  const int saved_errno = errno;
  // Blocked, the signal a write raised waits here and would be delivered as soon as the mask is
  // restored.
  Answer(SIGPIPE, t_pipe, pipe_failures_before_, pipe_on_thread_before_);
  Answer(SIGXFSZ, t_size, size_failures_before_, size_on_thread_before_);
  pthread_sigmask(SIG_SETMASK, &saved_mask_, nullptr);
  errno = saved_errno;
}
