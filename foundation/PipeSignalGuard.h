// PipeSignalGuard: writes on the calling thread into a pipe or socket whose reader has gone fail
// with EPIPE instead of raising SIGPIPE on the process.
//
// For the writes the engine makes on a host's thread into a file the host names (puts, correction
// logs, dumps): such a name may be a pipe, and a host that keeps the default disposition of SIGPIPE
// would be ended by a reader that went away. The host's disposition is never touched: the signal is
// blocked on this thread for the guard's life, and one that a write raised meanwhile is taken back
// (sigtimedwait, no waiting) before the thread's mask is restored. A SIGPIPE that was pending before
// the guard stays pending, and one that was blocked stays blocked.
//
// Thread-affine: made and destroyed on the same thread, nested or not. Throws nothing.
#pragma once

#include <signal.h>

class PipeSignalGuard {
 public:
  PipeSignalGuard() noexcept;
  ~PipeSignalGuard();
  PipeSignalGuard(const PipeSignalGuard&) = delete;
  PipeSignalGuard& operator=(const PipeSignalGuard&) = delete;

 private:
  sigset_t saved_mask_;
  bool pending_before_ = false;
  bool active_ = false;
};
