// PipeSignalGuard: SIGPIPE held back on one thread around writes into what may be a pipe.
#include "foundation/PipeSignalGuard.h"

#include <pthread.h>

#include <cerrno>
#include <ctime>

namespace {

sigset_t PipeSignalOnly() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  return set;
}

bool PipeSignalPending() {
  sigset_t pending;
  return sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
}

}  // namespace

PipeSignalGuard::PipeSignalGuard() noexcept {
  sigemptyset(&saved_mask_);
  const sigset_t pipe_only = PipeSignalOnly();
  // Asked before blocking: one pending now is the host's, not ours to take.
  pending_before_ = PipeSignalPending();
  active_ = pthread_sigmask(SIG_BLOCK, &pipe_only, &saved_mask_) == 0;
}

PipeSignalGuard::~PipeSignalGuard() {
  if (!active_) return;
  // The write's own errno is what its caller reads next.
  const int saved_errno = errno;
  const sigset_t pipe_only = PipeSignalOnly();
  // A write into a pipe without a reader sends the signal to the writing thread; blocked, it waits
  // here and would be delivered as soon as the mask is restored.
  if (!pending_before_ && PipeSignalPending()) {
    const timespec no_wait{};
    while (sigtimedwait(&pipe_only, nullptr, &no_wait) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &saved_mask_, nullptr);
  errno = saved_errno;
}
