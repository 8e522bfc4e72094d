// PipeSignalGuard: SIGPIPE and SIGXFSZ held back on one thread around writes into what may be a
// pipe or may pass the file-size limit.
#include "foundation/PipeSignalGuard.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>

namespace {

constexpr int kHeld[] = {SIGPIPE, SIGXFSZ};
constexpr size_t kKinds = 2;
// The held signals as bits, bit i for kHeld[i].
constexpr unsigned kBoth = 3;
constexpr unsigned Bit(size_t i) { return 1u << i; }

// The outermost guard of this thread, in bits rather than signal sets: the library's thread-local
// block is every thread's, the host's included, and a sigset_t is 128 bytes.
struct GuardState {
  bool active = false;         // both signals blocked by it: a guard begun now does nothing
  uint8_t blocked_before = 0;  // those blocked before it began: its end leaves them blocked
  uint8_t on_thread = 0;       // those pending on the thread at its last look: the host's, never taken
};
thread_local GuardState t_guard;

sigset_t SetOf(unsigned bits) {
  sigset_t set;
  sigemptyset(&set);
  for (size_t i = 0; i < kKinds; ++i) {
    if ((bits & Bit(i)) != 0) sigaddset(&set, kHeld[i]);
  }
  return set;
}

unsigned HeldIn(const sigset_t& set) {
  unsigned bits = 0;
  for (size_t i = 0; i < kKinds; ++i) {
    if (sigismember(&set, kHeld[i]) == 1) bits |= Bit(i);
  }
  return bits;
}

// The held signals pending on the thread or its process (0 when sigpending fails).
unsigned PendingHeld() {
  sigset_t pending;
  return sigpending(&pending) == 0 ? HeldIn(pending) : 0;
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

// How a signal taken off the process goes back onto it: queued as it was (with a thread's own ID,
// rt_sigqueueinfo sends to the whole process and takes any code, the sender's kept), else sent by
// kill. Each asked first with signal 0, which checks what the signal would meet (permissions, and a
// seccomp filter that refuses the call) and sends nothing: a signal is taken off only where it can
// go back.
struct GiveBack {
  bool queue = false;
  bool kill = false;
};

GiveBack WaysToGiveBack() {
  GiveBack ways;
  siginfo_t probe{};
  probe.si_code = SI_QUEUE;
  probe.si_pid = getpid();
  probe.si_uid = getuid();
  ways.queue = syscall(SYS_rt_sigqueueinfo, static_cast<pid_t>(syscall(SYS_gettid)), 0, &probe) == 0;
  if (!ways.queue) ways.kill = kill(getpid(), 0) == 0;
  return ways;
}

void GiveBackToProcess(int signo, siginfo_t* info, const GiveBack& ways) {
  if (ways.queue && syscall(SYS_rt_sigqueueinfo, static_cast<pid_t>(syscall(SYS_gettid)), signo, info) == 0)
    return;
  kill(getpid(), signo);
}

// What a helper thread finds pending on the process: a new thread has no pending signal of its own,
// so its sigpending is the process's set alone. A held signal pending there is taken off it when it
// may be given back, so that the asking thread's sigpending shows its own set of that signal.
struct ProcessProbe {
  unsigned asked = 0;
  bool may_take = false;
  unsigned on_process = 0;
  unsigned taken = 0;
  siginfo_t info[kKinds] = {};
};

void* ProbeProcess(void* arg) {
  auto* probe = static_cast<ProcessProbe*>(arg);
  sigset_t pending;
  if (sigpending(&pending) != 0) {
    probe->on_process = probe->asked;
    return arg;
  }
  probe->on_process = HeldIn(pending) & probe->asked;
  for (size_t i = 0; i < kKinds; ++i) {
    if (!probe->may_take || (probe->on_process & Bit(i)) == 0) continue;
    const sigset_t only = SetOf(Bit(i));
    const timespec no_wait{};
    int got = -1;
    do {
      got = sigtimedwait(&only, &probe->info[i], &no_wait);
    } while (got < 0 && errno == EINTR);
    if (got == kHeld[i]) probe->taken |= Bit(i);
  }
  return arg;
}

// The helper's stack: small, as it calls little; but the C library puts the static thread-local
// block of the process (the executable's and its libraries') at the top of every thread's stack,
// and refuses a stack it leaves too little room in. Where it refuses, the stack doubles up to the
// size its default attributes give a thread, which the host's own threads start with; the size it
// took is kept for the next helper.
constexpr size_t kHelperStack = 64 * 1024;
std::atomic<size_t> g_helper_stack{kHelperStack};

size_t DefaultStack() {
  size_t size = 0;
  pthread_attr_t defaults;
  if (pthread_getattr_default_np(&defaults) == 0) {
    if (pthread_attr_getstacksize(&defaults, &size) != 0) size = 0;
    pthread_attr_destroy(&defaults);
  }
  return size;
}

bool StartHelper(pthread_t* helper, ProcessProbe* probe) {
  // Every signal blocked from the helper's first instruction: none of the host's handlers may run
  // on it, and what it sees pending cannot be delivered to it.
  sigset_t all;
  sigfillset(&all);
  size_t stack = g_helper_stack.load(std::memory_order_relaxed);
  size_t largest = 0;
  for (;;) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    int rc = pthread_attr_setsigmask_np(&attr, &all);
    if (rc == 0) rc = pthread_attr_setstacksize(&attr, stack);
    if (rc == 0) rc = pthread_create(helper, &attr, ProbeProcess, probe);
    pthread_attr_destroy(&attr);
    if (rc == 0) {
      g_helper_stack.store(stack, std::memory_order_relaxed);
      return true;
    }
    if (rc != EINVAL) return false;
    if (largest == 0) largest = DefaultStack();
    if (stack >= largest) return false;
    stack = std::min(stack * 2, largest);
  }
}

// Which of the held signals asked for (each pending on the calling thread or its process) are
// pending on the calling thread, without /proc. Those the process has pending and the helper could
// not take off (no way to give them back, no helper) are unknown, and stay in the answer. Both
// signals are blocked on the calling thread.
unsigned ThreadPendingByProbe(unsigned asked) {
  const GiveBack ways = WaysToGiveBack();
  ProcessProbe probe;
  probe.asked = asked;
  probe.may_take = ways.queue || ways.kill;
  pthread_t helper;
  if (!StartHelper(&helper, &probe)) return asked;
  pthread_join(helper, nullptr);
  sigset_t ours;
  const bool read = sigpending(&ours) == 0;
  unsigned own = asked;
  if (read) {
    // Taken from the process, or not pending there: what this thread still sees is its own.
    const unsigned known = ~probe.on_process | probe.taken;
    own = (asked & ~known) | (HeldIn(ours) & asked & known);
  }
  for (size_t i = 0; i < kKinds; ++i) {
    if ((probe.taken & Bit(i)) != 0) GiveBackToProcess(kHeld[i], &probe.info[i], ways);
  }
  return own;
}

// Which of the held signals asked for (each pending on the calling thread or its process) are the
// thread's own rather than the process's; called with both blocked. Where neither /proc nor a
// helper thread tells, they are counted as the thread's.
unsigned ThreadsOwn(unsigned asked) {
  uint64_t bits = 0;
  if (ThreadPendingFromProc(&bits)) {
    unsigned own = 0;
    for (size_t i = 0; i < kKinds; ++i) {
      if (((bits >> (kHeld[i] - 1)) & 1u) != 0) own |= Bit(i);
    }
    return own & asked;
  }
  return ThreadPendingByProbe(asked);
}

// The guard's look: which held signals are pending on the thread now, before the write to come. A
// signal found there stays until this thread takes it (it is blocked, and no other thread can take
// it), so only the others are asked after, and only when pending at all.
void Look() {
  const unsigned pending = PendingHeld();
  t_guard.on_thread &= pending;
  const unsigned ask = pending & ~t_guard.on_thread;
  if (ask != 0) t_guard.on_thread |= ThreadsOwn(ask);
}

}  // namespace

bool PipeSignalGuard::Begin() noexcept {
  if (t_guard.active) return false;
  const int saved_errno = errno;
  const sigset_t held = SetOf(kBoth);
  sigset_t before;
  const bool blocked = pthread_sigmask(SIG_BLOCK, &held, &before) == 0;
  if (blocked) {
    t_guard.active = true;
    t_guard.blocked_before = static_cast<uint8_t>(HeldIn(before));
    t_guard.on_thread = 0;
    // Asked once they are blocked, so none can be delivered between the look and the block: what
    // is pending on the thread now was there before the guard (the host's).
    Look();
  }
  errno = saved_errno;
  return blocked;
}

void PipeSignalGuard::End() noexcept {
  if (!t_guard.active) return;
  const int saved_errno = errno;
  t_guard.active = false;
  // What is pending is the host's by now: each failure was answered when it was told.
  const unsigned unblock = kBoth & ~static_cast<unsigned>(t_guard.blocked_before);
  if (unblock != 0) {
    const sigset_t set = SetOf(unblock);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  }
  errno = saved_errno;
}

void PipeSignalGuard::BeforeWrite() noexcept {
  if (!t_guard.active) return;
  const int saved_errno = errno;
  Look();
  errno = saved_errno;
}

void PipeSignalGuard::NoteWriteError(int err) noexcept {
  const unsigned kind = err == EPIPE ? Bit(0) : err == EFBIG ? Bit(1) : 0;
  // One pending on the thread before the write is the host's: the write's merged into it, and it
  // stays.
  if (kind == 0 || !t_guard.active || (t_guard.on_thread & kind) != 0) return;
  const int saved_errno = errno;
  // Nothing pending: the failure raised none. Pending on the thread now: the write's (the kernel
  // sent it to this thread), taken before one of the process's, which stays. Where neither /proc
  // nor a helper thread tells, what is pending counts as the write's.
  const unsigned pending = PendingHeld() & kind;
  if (pending != 0 && ThreadsOwn(pending) != 0) {
    const sigset_t only = SetOf(kind);
    const timespec no_wait{};
    while (sigtimedwait(&only, nullptr, &no_wait) < 0 && errno == EINTR) {
    }
  }
  errno = saved_errno;
}

bool PipeSignalGuard::ActiveOnThisThread() noexcept { return t_guard.active; }
