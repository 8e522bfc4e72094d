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
// The kernel raises SIGPIPE exactly when a write into a pipe without a reader fails with EPIPE, and
// SIGXFSZ when a write at the limit fails with EFBIG, and sends it to the writing thread alone (on
// the thread's own pending set, apart from the process's). So the writers tell the guard of their
// failures (NoteWriteError, with the failed call's errno), and a guard that ends takes back
// (sigtimedwait, no waiting) at most one signal of a kind, and only when
//  - a write of its scope failed so, and no guard nested in it has answered that failure already
//    (an inner guard that took the signal back answers every failure before it on the thread: the
//    signal of them all was one, blocked, not queued), and
//  - that signal was not pending on the thread when the guard began (one pending on the process
//    does not count: another process's kill waits there), and it is pending on the thread now.
// sigtimedwait takes a signal pending on the thread before one pending on the process, so what it
// takes is the one the write raised; a signal another process sent meanwhile (kill, pending on the
// process) stays pending and reaches the host's handler when the mask is restored, as does one
// pending on the process or the thread before the guard began; one that was blocked stays blocked.
//
// What it cannot keep apart: standard signals do not queue, so a signal sent to the writing thread
// itself (pthread_kill or tgkill of it, raise from a handler, by the host or by another process)
// while the write is under way, which the write's own failure then raises once more, is one pending
// signal with the write's, and is taken back with it: the host never sees it. A signal sent to the
// process is never merged so. The thread's pending set is read from /proc/thread-self/status; where
// it cannot be read, a signal pending at the guard's start counts as the thread's (never taken),
// and one pending at the end after a failed write of the scope counts as the write's.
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
  // thread, for the innermost guard around the call to take back. Other values are ignored. Cheap;
  // safe on any thread, guarded or not.
  static void NoteWriteError(int err) noexcept;

 private:
  sigset_t saved_mask_;
  bool pipe_on_thread_before_ = true;
  bool size_on_thread_before_ = true;
  uint64_t pipe_failures_before_ = 0;
  uint64_t size_failures_before_ = 0;
  bool active_ = false;
};
