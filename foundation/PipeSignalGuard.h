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
// The kernel raises SIGPIPE exactly when a write into a pipe or socket without a reader fails with
// EPIPE, and SIGXFSZ when a write, truncation or allocation reaches past the limit (EFBIG; a file
// system's own size limit fails so without a signal), and sends it to the writing thread alone (on
// the thread's own pending set, apart from the process's). The writers hand each such kernel call
// to the guard (WriteAll, Truncate, Allocate), which makes it and answers its failure at once, before
// anything else: it takes back (sigtimedwait, no waiting) the one signal the call raised, and only
// when that signal was not pending on the thread before the call (one pending there is the host's;
// the call's merged into it, and it stays). sigtimedwait takes a signal pending on the thread before
// one pending on the process, so what it takes is the call's own; a signal another process sends
// (kill, pending on the process) stays pending and reaches the host's handler once the guard
// unblocks it, as does one pending before the call; one that was blocked stays blocked.
//
// "Before the call" is the last look: the guard looks (one sigpending) when it begins and at every
// call handed to it, so that a signal the host sent to the thread between two calls, however long
// the guard lives, counts as the host's. sigpending gives the union of the thread's pending set and
// the process's; a look that finds a signal of the two that the last one did not reads the thread's
// own set from /proc/thread-self/status once, and remembers which are the thread's and which the
// process's alone: a call whose sigpending shows nothing new costs that one sigpending. While a
// signal is pending on the process alone, a later one sent to the thread is one with it in the
// union, and shows nothing new; it matters only to a call that can raise that signal (SIGPIPE: a
// write into a pipe, FIFO or socket; SIGXFSZ: a write into a regular file or a block device, a
// truncation or an allocation, under a finite limit; a writer that knows its descriptor to be a
// regular file says so, else the guard asks fstat, once a call), whose thread set is read from /proc
// again just before it.
//
// A failure answers what the kernel raised by the descriptor's kind, not by its error alone: an
// EPIPE of a regular file's write (a network or user-space file system's lost connection, a
// sandbox's filter) raised no SIGPIPE, nor did an EFBIG of a pipe's or a device's write raise
// SIGXFSZ, and the guard takes nothing then. Where the kind or a write's position cannot be learned
// (fstat or lseek refused), the signal counts as raised and is taken back: left pending, a raised
// one would end a host that keeps the default disposition as the guard unblocks it.
//
// Where /proc cannot be read (a private mount namespace), such a call is handed to a thread of the
// guard's own, started for the rest of the guard's life: every signal blocked on it, and its own
// pending set empty (each signal a call raises on it is taken there at once), so that the signal a
// call raises there is the call's, taken there as the thread's own before the process's; the host's
// signals, the calling thread's and the process's, stay pending as they were, never taken off.
// Where no such thread can be started (a thread limit, memory), the call is made on the calling
// thread, and a signal pending on the thread or the process before it counts as the thread's: never
// taken, so that one the process had pending reaches the host together with the call's own, twice.
//
// What it cannot keep apart: standard signals do not queue, so a signal sent to the writing thread
// itself (pthread_kill or tgkill of it, raise from a handler, by the host or by another process)
// while a call is under way (from its look to the answer of its failure), which the call's failure
// then raises once more, is one pending signal with the call's, and is taken back with it: the host
// never sees it. A signal sent to the process is never merged so.
//
// A guard begun while another is alive on the same thread does nothing: the outer one blocks both
// signals for its whole life, and every failure is answered where it happens, whichever guard's
// scope it falls in. Guards on a thread end in the reverse order of their start, as scopes do.
//
// Thread-affine: made and destroyed on the same thread, nested or not. Throws nothing; errno at the
// guard's end is the one its scope left, and the calls keep errno as the kernel call left it. Its
// state on the thread is a few bytes of thread-local storage, which every thread of the process has.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstddef>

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

  // The kernel calls of the writers into a host's file, made through the guard alive on the calling
  // thread (on a thread without one: as they are, and a signal they raise stays on the thread).
  // WriteAll writes every byte, the write made again when a handler of the host's interrupts it
  // (EINTR), and returns the bytes written: fewer on a failure, errno the failed write's. One look
  // for the whole of it, not between its pieces: a pipe whose reader leaves raises SIGPIPE in a
  // piece that ends short, and fails the next. regular_file: the caller knows fd to be a regular
  // file (whose write never raises SIGPIPE), which spares the guard a look at it.
  static size_t WriteAll(int fd, const void* buf, size_t n, bool regular_file = false) noexcept;
  // ftruncate, made again on EINTR: 0, or -1 with errno.
  static int Truncate(int fd, off_t size) noexcept;
  // posix_fallocate, made again on EINTR: 0 or its error number.
  static int Allocate(int fd, off_t offset, off_t length) noexcept;

  // Whether a guard that blocks both signals is alive on the calling thread (a guard begun now does
  // nothing).
  static bool ActiveOnThisThread() noexcept;

 private:
  const bool outermost_;
};
