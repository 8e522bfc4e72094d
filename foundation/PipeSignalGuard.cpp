// PipeSignalGuard: SIGPIPE and SIGXFSZ held back on one thread around writes into what may be a
// pipe or may pass the file-size limit.
#include "foundation/PipeSignalGuard.h"

#include <pthread.h>

#include <cerrno>
#include <ctime>

namespace {

// The write failures of this thread that came with a signal of the kernel's, counted for ever: a
// guard compares the counts at its start and end, so nested guards and unguarded writers share them.
thread_local uint64_t t_pipe_failures = 0;
thread_local uint64_t t_size_failures = 0;

sigset_t HeldSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  sigaddset(&set, SIGXFSZ);
  return set;
}

// Takes back the one signal a write of this thread raised. Only then: a signal pending at the
// start, or one no failed write accounts for, is someone else's.
void TakeBack(int signo, bool pending_before, bool raised) {
  if (pending_before || !raised) return;
  sigset_t pending;
  if (sigpending(&pending) != 0 || sigismember(&pending, signo) != 1) return;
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
    ++t_pipe_failures;
  } else if (err == EFBIG) {
    ++t_size_failures;
  }
}

PipeSignalGuard::PipeSignalGuard() noexcept {
  sigemptyset(&saved_mask_);
  const int saved_errno = errno;
  const sigset_t held = HeldSignals();
  active_ = pthread_sigmask(SIG_BLOCK, &held, &saved_mask_) == 0;
  // Asked once they are blocked, so none can be delivered between the look and the block: what is
  // pending now was there before the guard (the host's), and is never taken. When the set cannot
  // be read, nothing is taken.
  sigset_t pending;
  if (active_ && sigpending(&pending) == 0) {
    pipe_pending_before_ = sigismember(&pending, SIGPIPE) == 1;
    size_pending_before_ = sigismember(&pending, SIGXFSZ) == 1;
  }
  pipe_failures_before_ = t_pipe_failures;
  size_failures_before_ = t_size_failures;
  errno = saved_errno;
}

PipeSignalGuard::~PipeSignalGuard() {
  if (!active_) return;
  // The write's own errno is what its caller reads next.
  const int saved_errno = errno;
  // Blocked, the signal a write raised waits here and would be delivered as soon as the mask is
  // restored.
  TakeBack(SIGPIPE, pipe_pending_before_, t_pipe_failures != pipe_failures_before_);
  TakeBack(SIGXFSZ, size_pending_before_, t_size_failures != size_failures_before_);
  pthread_sigmask(SIG_SETMASK, &saved_mask_, nullptr);
  errno = saved_errno;
}
