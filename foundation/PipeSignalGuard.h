// PipeSignalGuard: writes on the calling thread into a pipe or socket whose reader has gone, or past
// the process's file-size limit (RLIMIT_FSIZE), fail with EPIPE or EFBIG instead of ending the
// process by SIGPIPE or SIGXFSZ.
//
// For the writes the engine makes on a host's thread into a file the host names (puts, saves,
// exports, correction logs, the message logs, dumps): such a name may be a pipe, a file may grow
// past the limit, and a host that keeps the default disposition of either signal would be ended. The
// host's disposition is never touched: both signals are blocked on this thread for the guard's life,
// and the thread's mask is restored at its end.
//
// Only a signal that a write of this thread raised is taken back, never one meant for the host. The
// kernel raises SIGPIPE exactly when a write into a pipe without a reader fails with EPIPE, and
// SIGXFSZ when a write at the limit fails with EFBIG, and sends it to the writing thread alone. So
// the writers tell the guard of their failures (NoteWriteError, with the failed call's errno), and
// the guard takes back (sigtimedwait, no waiting) one signal of a kind only when, in its scope, a
// write of this thread failed so and that signal was pending neither on the thread nor on the
// process when the guard began. sigtimedwait takes a signal sent to the thread before one sent to
// the process, so what it takes is the one the write raised; a signal another process sent
// meanwhile (kill) stays pending and reaches the host's handler when the mask is restored. A signal
// already pending at the start stays pending, and one that was blocked stays blocked.
//
// Thread-affine: made and destroyed on the same thread, nested or not. Throws nothing; errno at the
// guard's end is the one its scope left.
#pragma once

#include <signal.h>

#include <cstdint>

class PipeSignalGuard {
 public:
  PipeSignalGuard() noexcept;
  ~PipeSignalGuard();
  PipeSignalGuard(const PipeSignalGuard&) = delete;
  PipeSignalGuard& operator=(const PipeSignalGuard&) = delete;

  // Called by a writer right after a write, flush or close on the calling thread failed, with that
  // call's errno: EPIPE and EFBIG record that the kernel may have raised SIGPIPE or SIGXFSZ on the
  // thread, for any guard around the call to take back. Other values are ignored. Cheap; safe on
  // any thread, guarded or not.
  static void NoteWriteError(int err) noexcept;

 private:
  sigset_t saved_mask_;
  bool pipe_pending_before_ = true;
  bool size_pending_before_ = true;
  uint64_t pipe_failures_before_ = 0;
  uint64_t size_failures_before_ = 0;
  bool active_ = false;
};
