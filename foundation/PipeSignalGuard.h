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
//  - a write of its scope failed so, and
//  - that signal was not pending on the thread when the guard began (one pending on the process
//    does not count: another process's kill waits there), and it is pending on the thread now.
// sigtimedwait takes a signal pending on the thread before one pending on the process, so what it
// takes is the one the write raised; a signal another process sent meanwhile (kill, pending on the
// process) stays pending and reaches the host's handler when the mask is restored, as does one
// pending on the process or the thread before the guard began; one that was blocked stays blocked.
//
// A guard begun while another is alive on the same thread does nothing: the outer one blocks both
// signals for its whole life and answers every failure of its scope, the inner one's included, at
// its end (the signals do not queue, so answering later changes nothing the host sees). Guards on a
// thread end in the reverse order of their start, as scopes do.
//
// Telling the thread's pending set from the process's: sigpending gives the union of both. Only
// when one of the two signals is pending at all (at the guard's start, or at its end after a failed
// write), the thread's own set is read from /proc/thread-self/status; where that cannot be read (no
// /proc, as in a private mount namespace), a short-lived helper thread with every signal blocked
// reads the process's set (a new thread has none of its own), takes a signal of the two pending
// there off it, so that the guard's thread sees its own set alone, and the guard queues that signal
// back onto the process as it was (rt_sigqueueinfo, sender and code kept) at once. Meanwhile a
// signal another process sends of that kind becomes one with it, as it would have pending; the
// host sees one. Where no helper thread can be made either (a thread limit reached), a signal
// pending at the guard's start counts as the thread's (never taken: one the process had pending
// then reaches the host together with the write's own, twice), and one pending at the end after a
// failed write of the scope counts as the write's.
//
// What it cannot keep apart: standard signals do not queue, so a signal sent to the writing thread
// itself (pthread_kill or tgkill of it, raise from a handler, by the host or by another process)
// while a guard is alive, which a write's failure then raises once more, is one pending signal with
// the write's, and is taken back with it: the host never sees it. A signal sent to the process is
// never merged so.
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
  // Whether a guard that blocks both signals is alive on the calling thread (a guard begun now does
  // nothing).
  static bool ActiveOnThisThread() noexcept;

 private:
  sigset_t saved_mask_;
  bool pipe_on_thread_before_ = true;
  bool size_on_thread_before_ = true;
  uint64_t pipe_failures_before_ = 0;
  uint64_t size_failures_before_ = 0;
  bool active_ = false;  // the outermost guard on its thread, with both signals blocked
};
