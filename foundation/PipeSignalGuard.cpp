// PipeSignalGuard: SIGPIPE and SIGXFSZ held back on one thread around writes into what may be a
// pipe or may pass the file-size limit.
#include "foundation/PipeSignalGuard.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <new>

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
  uint8_t looked = 0;          // what its last look learned, and whether it has a courier (below)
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

// The held signals of the thread's own set, out of /proc's mask (bit n - 1 for signal n).
unsigned HeldOf(uint64_t mask) {
  unsigned bits = 0;
  for (size_t i = 0; i < kKinds; ++i) {
    if (((mask >> (kHeld[i] - 1)) & 1u) != 0) bits |= Bit(i);
  }
  return bits;
}

// GuardState::looked: the held signals pending (on the thread or the process) at the last look,
// those of them known to be pending on the thread itself (read from /proc: the host's, never taken),
// and whether a courier serves the guard. Where /proc cannot be read, none is known to be the
// thread's: a signal seen may be the thread's or the process's.
constexpr unsigned kOwnShift = 2;
constexpr uint8_t kCourier = 1u << 4;
unsigned Seen() { return t_guard.looked & kBoth; }
unsigned Own() { return (t_guard.looked >> kOwnShift) & kBoth; }
void Remember(unsigned seen, unsigned own) {
  t_guard.looked = static_cast<uint8_t>((t_guard.looked & kCourier) | seen | ((own & seen) << kOwnShift));
}

// The guard's look: which held signals are pending, and of those that were not at the last look,
// which are the thread's own (one read of /proc). A signal on the thread stays there until this
// thread takes it (it is blocked, and no other thread can take it); one on the process may be
// delivered to another thread of the host's meanwhile, and is seen so at the next look.
void Look() {
  const unsigned pending = PendingHeld();
  unsigned own = Own() & pending;
  const unsigned fresh = pending & ~Seen();
  uint64_t mask = 0;
  if (fresh != 0 && ThreadPendingFromProc(&mask)) own |= HeldOf(mask) & fresh;
  Remember(pending, own);
}

bool LimitedSize(rlim_t* limit) {
  rlimit size{};
  if (getrlimit(RLIMIT_FSIZE, &size) != 0 || size.rlim_cur == RLIM_INFINITY) return false;
  *limit = size.rlim_cur;
  return true;
}

// What a write's descriptor is, as far as the held signals go.
enum class Target : uint8_t {
  kUnasked,
  kRegular,   // a regular file: SIGXFSZ past the limit, never SIGPIPE
  kBlock,     // a block device: likewise
  kPipe,      // a pipe, FIFO or socket: SIGPIPE when its reader is gone, never SIGXFSZ
  kOther,     // a character device, a directory: neither
  kNoAnswer,  // fstat failed: either may be raised
};

// A kernel call of a writer, and what it answered.
struct Call {
  enum Kind { kWrite, kTruncate, kAllocate };
  Kind kind = kWrite;
  int fd = -1;
  const char* buf = nullptr;
  size_t n = 0;                      // kWrite
  Target target = Target::kUnasked;  // kWrite: what fd is, asked once, where first needed
  off_t offset = 0;                  // kTruncate: the size; kAllocate: the start
  off_t length = 0;                  // kAllocate
  size_t done = 0;                   // kWrite: the bytes written
  int result = 0;                    // kTruncate, kAllocate
  int err = 0;                       // the failure's errno, 0 when it succeeded
};

Target TargetOf(Call& call) {
  if (call.target == Target::kUnasked) {
    struct stat st {};
    if (fstat(call.fd, &st) != 0) {
      call.target = Target::kNoAnswer;
    } else if (S_ISREG(st.st_mode)) {
      call.target = Target::kRegular;
    } else if (S_ISBLK(st.st_mode)) {
      call.target = Target::kBlock;
    } else if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
      call.target = Target::kPipe;
    } else {
      call.target = Target::kOther;
    }
  }
  return call.target;
}

void Make(Call& call) {
  switch (call.kind) {
    case Call::kWrite:
      while (call.done < call.n) {
        const ssize_t put = ::write(call.fd, call.buf + call.done, call.n - call.done);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) call.err = errno;
        if (put <= 0) break;
        call.done += static_cast<size_t>(put);
      }
      break;
    case Call::kTruncate:
      do {
        call.result = ftruncate(call.fd, call.offset);
      } while (call.result != 0 && errno == EINTR);
      if (call.result != 0) call.err = errno;
      break;
    case Call::kAllocate:
      do {
        call.result = posix_fallocate(call.fd, call.offset, call.length);
      } while (call.result == EINTR);
      call.err = call.result;
      break;
  }
}

// What the kernel can raise for a descriptor: SIGPIPE only in a write into a pipe, FIFO or socket;
// SIGXFSZ only in a write into a file with an offset (a regular file, a block device) and only
// under a finite size limit. Where fstat tells nothing of the descriptor, either: a signal the call
// raised and the guard then left pending would end a host that keeps the default disposition once
// the guard unblocks it.
bool CanLoseItsReader(Target target) { return target == Target::kPipe || target == Target::kNoAnswer; }
bool CanPassTheLimit(Target target) {
  return target == Target::kRegular || target == Target::kBlock || target == Target::kNoAnswer;
}

// The held signals of those in ask that the call can raise at all (a truncation or an allocation:
// SIGXFSZ under a finite limit).
unsigned CanRaise(Call& call, unsigned ask) {
  unsigned can = 0;
  if ((ask & Bit(0)) != 0 && call.kind == Call::kWrite && CanLoseItsReader(TargetOf(call))) can |= Bit(0);
  rlim_t limit = 0;
  if ((ask & Bit(1)) != 0 && LimitedSize(&limit) &&
      (call.kind != Call::kWrite || CanPassTheLimit(TargetOf(call))))
    can |= Bit(1);
  return can;
}

// The signal the failed call raised on the thread that made it: SIGPIPE with an EPIPE of a write
// into a pipe, FIFO or socket; SIGXFSZ with an EFBIG where the call reached past the size limit (a
// file system's own limit raises none, nor does a size past the largest offset, nor a descriptor
// without an offset, whatever it answers). As in CanRaise, what cannot be learned counts as raised:
// a descriptor fstat tells nothing of, a write whose position cannot be read.
unsigned Raised(Call& call) {
  if (call.err == EPIPE) return call.kind == Call::kWrite && CanLoseItsReader(TargetOf(call)) ? Bit(0) : 0;
  rlim_t limit = 0;
  if (call.err != EFBIG || !LimitedSize(&limit)) return 0;
  const auto past = [limit](off_t end) { return end >= 0 && static_cast<uint64_t>(end) > limit; };
  switch (call.kind) {
    case Call::kWrite: {
      if (!CanPassTheLimit(TargetOf(call))) return 0;
      // The kernel refuses a write that starts at the limit or after; before it, a write is cut.
      off_t at = -1;
      const int flags = fcntl(call.fd, F_GETFL);
      struct stat st {};
      if (flags >= 0 && (flags & O_APPEND) != 0) {
        if (fstat(call.fd, &st) == 0) at = st.st_size;
      } else {
        at = lseek(call.fd, 0, SEEK_CUR);
        // No offset: a pipe, FIFO or socket that fstat told nothing of.
        if (at < 0 && errno == ESPIPE) return 0;
      }
      return at < 0 || past(at + 1) ? Bit(1) : 0;
    }
    case Call::kTruncate:
      return past(call.offset) ? Bit(1) : 0;
    case Call::kAllocate:
      return call.offset <= INT64_MAX - call.length && past(call.offset + call.length) ? Bit(1) : 0;
  }
  return 0;
}

// Takes the one signal of the kind the call raised, pending on the calling thread: sigtimedwait
// takes the thread's own before the process's.
void TakeBack(unsigned kind) {
  const sigset_t only = SetOf(kind);
  const timespec no_wait{};
  while (sigtimedwait(&only, nullptr, &no_wait) < 0 && errno == EINTR) {
  }
}

// ---- The courier: a thread of the guard's own that makes the calls the calling thread cannot ----
//
// Every signal blocked on it from its first instruction (none of the host's handlers runs there, and
// a signal sent to the process is never delivered to it), and its own pending set empty: each signal
// a call raises on it is taken there at once. So what it takes after a failure is the call's own,
// and the host's signals, wherever they are pending, stay as they are.

enum CourierState : int { kIdle, kWork, kDone, kStop };

struct Courier {
  pthread_t owner{};  // the thread whose guard it serves
  pthread_t thread{};
  std::atomic<int> state{kIdle};
  Call* call = nullptr;
  Courier* next = nullptr;
};

// The couriers alive, one for each guard that needed one: found by their owner.
std::mutex g_couriers_mutex;
Courier* g_couriers = nullptr;

void FutexWait(std::atomic<int>* word, int value) {
  syscall(SYS_futex, reinterpret_cast<int*>(word), FUTEX_WAIT_PRIVATE, value, nullptr, nullptr, 0);
}

void FutexWake(std::atomic<int>* word) {
  syscall(SYS_futex, reinterpret_cast<int*>(word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

void* CourierMain(void* arg) {
  auto* courier = static_cast<Courier*>(arg);
  for (;;) {
    const int state = courier->state.load(std::memory_order_acquire);
    if (state == kStop) return nullptr;
    if (state != kWork) {
      FutexWait(&courier->state, state);
      continue;
    }
    Call& call = *courier->call;
    Make(call);
    const unsigned raised = call.err != 0 ? Raised(call) : 0;
    if (raised != 0) TakeBack(raised);
    courier->state.store(kDone, std::memory_order_release);
    FutexWake(&courier->state);
  }
}

// The courier's stack: small, as it calls little; but the C library puts the static thread-local
// block of the process (the executable's and its libraries') at the top of every thread's stack,
// and refuses a stack it leaves too little room in. Where it refuses, the stack doubles up to the
// size its default attributes give a thread, which the host's own threads start with; the size it
// took is kept for the next courier.
constexpr size_t kCourierStack = 64 * 1024;
std::atomic<size_t> g_courier_stack{kCourierStack};

size_t DefaultStack() {
  size_t size = 0;
  pthread_attr_t defaults;
  if (pthread_getattr_default_np(&defaults) == 0) {
    if (pthread_attr_getstacksize(&defaults, &size) != 0) size = 0;
    pthread_attr_destroy(&defaults);
  }
  return size;
}

bool StartCourier(Courier* courier) {
  sigset_t all;
  sigfillset(&all);
  size_t stack = g_courier_stack.load(std::memory_order_relaxed);
  size_t largest = 0;
  for (;;) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    int rc = pthread_attr_setsigmask_np(&attr, &all);
    if (rc == 0) rc = pthread_attr_setstacksize(&attr, stack);
    if (rc == 0) rc = pthread_create(&courier->thread, &attr, CourierMain, courier);
    pthread_attr_destroy(&attr);
    if (rc == 0) {
      g_courier_stack.store(stack, std::memory_order_relaxed);
      return true;
    }
    if (rc != EINVAL) return false;
    if (largest == 0) largest = DefaultStack();
    if (stack >= largest) return false;
    stack = std::min(stack * 2, largest);
  }
}

// The courier of this thread's guard, started when it has none: null when none can be.
Courier* OwnCourier() {
  const pthread_t self = pthread_self();
  if ((t_guard.looked & kCourier) != 0) {
    const std::lock_guard<std::mutex> lock(g_couriers_mutex);
    for (Courier* c = g_couriers; c != nullptr; c = c->next) {
      if (pthread_equal(c->owner, self) != 0) return c;
    }
    return nullptr;
  }
  auto* courier = new (std::nothrow) Courier;
  if (courier == nullptr) return nullptr;
  courier->owner = self;
  if (!StartCourier(courier)) {
    delete courier;
    return nullptr;
  }
  {
    const std::lock_guard<std::mutex> lock(g_couriers_mutex);
    courier->next = g_couriers;
    g_couriers = courier;
  }
  t_guard.looked |= kCourier;
  return courier;
}

void StopCourier() {
  if ((t_guard.looked & kCourier) == 0) return;
  t_guard.looked &= static_cast<uint8_t>(~kCourier);
  const pthread_t self = pthread_self();
  Courier* courier = nullptr;
  {
    const std::lock_guard<std::mutex> lock(g_couriers_mutex);
    for (Courier** at = &g_couriers; *at != nullptr; at = &(*at)->next) {
      if (pthread_equal((*at)->owner, self) != 0) {
        courier = *at;
        *at = courier->next;
        break;
      }
    }
  }
  if (courier == nullptr) return;
  courier->state.store(kStop, std::memory_order_release);
  FutexWake(&courier->state);
  pthread_join(courier->thread, nullptr);
  delete courier;
}

// Makes the call on the courier, which answers its failure there: false when there is none.
bool HandToCourier(Call& call) {
  Courier* courier = OwnCourier();
  if (courier == nullptr) return false;
  courier->call = &call;
  courier->state.store(kWork, std::memory_order_release);
  FutexWake(&courier->state);
  // A handler of the host's may run meanwhile (the wait ends early then): the call is waited for.
  int state = kWork;
  while ((state = courier->state.load(std::memory_order_acquire)) != kDone) FutexWait(&courier->state, state);
  courier->state.store(kIdle, std::memory_order_relaxed);
  return true;
}

// A call on a thread whose guard is alive.
void MakeUnderGuard(Call& call) {
  Look();
  // Pending on the thread before the call: the host's, never taken.
  unsigned keep = Own();
  // A signal seen on the process alone may hide one sent to the thread since: it matters to a call
  // that may raise it, for which the thread's own set is read again, or, where it cannot be read, the
  // call is made on the courier.
  const unsigned maybe_hidden = Seen() & ~Own();
  const unsigned unsure = maybe_hidden != 0 ? CanRaise(call, maybe_hidden) : 0;
  if (unsure != 0) {
    uint64_t mask = 0;
    // A courier is started only where /proc could not be read.
    if ((t_guard.looked & kCourier) != 0 && HandToCourier(call)) return;
    if (ThreadPendingFromProc(&mask)) {
      Remember(Seen(), Own() | (HeldOf(mask) & unsure));
      keep = Own();
    } else if (HandToCourier(call)) {
      return;
    } else {
      // Neither: what is pending counts as the thread's.
      keep |= unsure;
    }
  }
  Make(call);
  const unsigned raised = call.err != 0 ? Raised(call) & ~keep : 0;
  if (raised != 0) TakeBack(raised);
}

// Makes the call under the guard alive on the thread, and answers its failure at once.
void MakeGuarded(Call& call) {
  const int saved_errno = errno;
  if (!t_guard.active) {
    Make(call);
  } else {
    MakeUnderGuard(call);
  }
  // As the kernel call left it.
  errno = call.err != 0 ? call.err : saved_errno;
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
    t_guard.looked = 0;
    // Asked once they are blocked, so none can be delivered between the look and the block: what
    // is pending now was there before the guard (the host's).
    Look();
  }
  errno = saved_errno;
  return blocked;
}

void PipeSignalGuard::End() noexcept {
  if (!t_guard.active) return;
  const int saved_errno = errno;
  StopCourier();
  t_guard.active = false;
  // What is pending is the host's by now: each failure was answered where it happened.
  const unsigned unblock = kBoth & ~static_cast<unsigned>(t_guard.blocked_before);
  if (unblock != 0) {
    const sigset_t set = SetOf(unblock);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  }
  errno = saved_errno;
}

size_t PipeSignalGuard::WriteAll(int fd, const void* buf, size_t n, bool regular_file) noexcept {
  Call call;
  call.kind = Call::kWrite;
  call.fd = fd;
  if (regular_file) call.target = Target::kRegular;
  call.buf = static_cast<const char*>(buf);
  call.n = n;
  MakeGuarded(call);
  return call.done;
}

int PipeSignalGuard::Truncate(int fd, off_t size) noexcept {
  Call call;
  call.kind = Call::kTruncate;
  call.fd = fd;
  call.offset = size;
  MakeGuarded(call);
  return call.result;
}

int PipeSignalGuard::Allocate(int fd, off_t offset, off_t length) noexcept {
  Call call;
  call.kind = Call::kAllocate;
  call.fd = fd;
  call.offset = offset;
  call.length = length;
  MakeGuarded(call);
  return call.result;
}

bool PipeSignalGuard::ActiveOnThisThread() noexcept { return t_guard.active; }
