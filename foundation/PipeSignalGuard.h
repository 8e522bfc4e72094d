// PipeSignalGuard: writes on the calling thread into a pipe or socket whose reader has gone, or past
// the process's file-size limit (RLIMIT_FSIZE), fail with EPIPE or EFBIG instead of ending the
// process by SIGPIPE or SIGXFSZ.
//
// For the writes the engine makes on a host's thread into a file the host names (puts, saves,
// exports, correction logs, the message logs, dumps): such a name may be a pipe, a file may grow
// past the limit, and a host that keeps the default disposition of either signal would be ended. The
// host's disposition is never touched: both signals are blocked on this thread for the guard's life,
// and at its end each is unblocked again unless it was blocked before.
//
// The kernel raises SIGPIPE exactly when a write into a pipe without a reader fails with EPIPE, and
// SIGXFSZ when a write at the limit fails with EFBIG, and sends it to the writing thread alone (on
// the thread's own pending set, apart from the process's). So the writers announce each write they
// hand to the kernel (BeforeWrite) and tell the guard of its failure (NoteWriteError, with the failed
// call's errno), and the guard takes back (sigtimedwait, no waiting) at once, when the failure is
// told, at most one signal of that kind, and only when
//  - that signal was not pending on the thread before the write (one pending on the process does
//    not count: another process's kill waits there), and it is pending on the thread now.
// "Before the write" is the last look: the guard looks when it begins and again at every write
// announced to it, so that a signal the host sent to the thread between two writes, however long
// the guard lives, counts as the host's. sigtimedwait takes a signal pending on the thread before
// one pending on the process, so what it takes is the one the write raised; a signal another
// process sent meanwhile (kill, pending on the process) stays pending and reaches the host's handler
// once the guard unblocks it, as does one pending on the process or the thread before the write;
// one that was blocked stays blocked. A failure that raised no signal (EFBIG from a file system's
// own size limit) leaves nothing on the thread to take.
//
// A guard begun while another is alive on the same thread does nothing: the outer one blocks both
// signals for its whole life, and every failure is answered where it is told, whichever guard's
// scope it falls in. Guards on a thread end in the reverse order of their start, as scopes do.
//
// Telling the thread's pending set from the process's: sigpending gives the union of both. Only
// when one of the two signals is pending at all (at a look, or after a failed write), the thread's
// own set is read from /proc/thread-self/status. Where that cannot be read (no /proc, as in a private
// mount namespace), a short-lived helper thread with every signal blocked reads the process's set (a
// new thread has none of its own); when a signal of the two is pending there, the helper takes it off
// (so that the guard's thread sees its own set alone) and the guard gives it back to the process at
// once: queued as it was (rt_sigqueueinfo, sender and code kept), or where the process may not queue
// a signal to itself (a seccomp filter), sent by kill (the process itself its sender then). Meanwhile
// a signal another process sends of that kind becomes one with it, as it would have pending; the
// host sees one. The helper takes a signal off only where the guard has found, before, that it may
// give it back (both calls tried with signal 0, which permissions and filters judge as they would the
// signal). Where it may not, or where no helper thread can be made (a thread limit reached), a signal
// that the process has pending leaves the thread's own set unknown: one pending at a look counts as
// the thread's (never taken: one the process had pending then reaches the host together with the
// write's own, twice), and one pending after a failed write counts as the write's.
//
// What it cannot keep apart: standard signals do not queue, so a signal sent to the writing thread
// itself (pthread_kill or tgkill of it, raise from a handler, by the host or by another process)
// while a write is under way (from its announcement to the note of its failure), which the write's
// failure then raises once more, is one pending signal with the write's, and is taken back with it:
// the host never sees it. For a writer that announces no write of its own, the window opens at the
// guard's start or at the last write announced on the thread. A signal sent to the process is
// never merged so.
//
// Thread-affine: made and destroyed on the same thread, nested or not. Throws nothing; errno at the
// guard's end is the one its scope left, and BeforeWrite and NoteWriteError keep errno too. Its
// state on the thread is a few bytes of thread-local storage, which every thread of the process has.
#pragma once

#include <signal.h>

class PipeSignalGuard {
 public:
  PipeSignalGuard() noexcept : outermost_(Begin()) {}
  ~PipeSignalGuard() {
    if (outermost_) End();
  }
  PipeSignalGuard(const PipeSignalGuard&) = delete;
  PipeSignalGuard& operator=(const PipeSignalGuard&) = delete;

  // A guard whose life is no scope (the message log's, for the rest of a call): Begin begins one as
  // the constructor does, true when it began the outermost guard of the thread; then, and only then,
  // End ends it on the same thread, as the destructor does.
  static bool Begin() noexcept;
  static void End() noexcept;

  // Called by a writer on the calling thread right before each write, flush or truncation it hands
  // to the kernel: a guard alive on the thread looks again at what is pending there, the host's. Not
  // between the pieces of one write that the kernel takes in parts (a pipe whose reader leaves raises
  // SIGPIPE in the piece that ends short, and fails the next). One sigpending; cheap, and does nothing
  // on a thread without a guard.
  static void BeforeWrite() noexcept;
  // Called by a writer right after a write, flush or close on the calling thread failed, with that
  // call's errno, before any other write: EPIPE and EFBIG mean that the kernel may have raised
  // SIGPIPE or SIGXFSZ on the thread, which a guard alive on the thread takes back at once. Other
  // values are ignored. Safe on any thread, guarded or not.
  static void NoteWriteError(int err) noexcept;
  // Whether a guard that blocks both signals is alive on the calling thread (a guard begun now does
  // nothing).
  static bool ActiveOnThisThread() noexcept;

 private:
  const bool outermost_;
};
