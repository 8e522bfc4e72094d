// The engine's allocation calls and its parallel fill and copy.
#include "foundation/zpk_memory.h"

#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/CQ7Exception.h"
#include "foundation/CSmpEngine.h"
#include "foundation/ExitWatch.h"
#include "foundation/mpp_func_map.h"

// g++ says it builds with the address checker by a macro, clang by a feature test.
#if defined(__SANITIZE_ADDRESS__)
#define Q7_ADDRESS_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define Q7_ADDRESS_CHECKED 1
#endif
#endif
#if defined(Q7_ADDRESS_CHECKED)
#include <sanitizer/asan_interface.h>
#endif

namespace {

constexpr long kParallelThreshold = 1048576;

// What a worker of the copy task does with its range.
enum class CopyMode : int32_t {
  kMemory,  // memcpy from src
  kFile,    // pread from fd at offset (bytes; unit_size 1)
  kScanMax  // no copy: the largest 4-byte element of src minus bias, as unsigned
};

// Layouts of the two memory tasks inside a worker's parameter block.
struct MemcpyParam {
  MppParamHeader header;
  void* dst;
  const void* src;
  int32_t unit_size;
  uint64_t first;  // element index
  uint64_t end;
  CopyMode mode;
  int32_t fd;       // CopyMode::kFile
  int64_t offset;   // CopyMode::kFile: the file position of element 0
  uint32_t bias;    // CopyMode::kScanMax
  uint32_t result;  // CopyMode::kScanMax: the range's largest; CopyMode::kFile: 1 when the range was read
};
struct MemsetParam {
  MppParamHeader header;
  void* dst;
  int32_t value;     // the byte, or for a sequence the value of element 0
  int32_t sequence;  // 0: a byte fill; 1: an int sequence, first and end being element indexes
  uint64_t first;    // byte index (a sequence: element index)
  uint64_t end;
};
static_assert(sizeof(MemcpyParam) <= kThreadParamSize);
static_assert(sizeof(MemsetParam) <= kThreadParamSize);

// From this size on a block is backed by huge pages where the system allows it.
constexpr size_t kHugePageBlock = size_t{2} << 20;

size_t PageBytes() {
  static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return page;
}

void RunCopyOnPool(CSmpEngine* eng, void* dst, const void* src, int unit_size, uint64_t count) {
  const int k = eng->n_threads_for_elements(static_cast<long>(count));
  const uint64_t chunk = count / static_cast<uint64_t>(k);
  for (int i = 0; i < k; ++i) {
    auto* p = static_cast<MemcpyParam*>(eng->get_thread_param(i));
    p->dst = dst;
    p->src = src;
    p->unit_size = unit_size;
    p->first = static_cast<uint64_t>(i) * chunk;
    p->end = (i == k - 1) ? count : static_cast<uint64_t>(i + 1) * chunk;
    p->mode = CopyMode::kMemory;
  }
  // A failed worker may have left its range uncopied: the caller must hear of it.
  eng->run_threads_task(k, kMppTaskMemcpy);
}

// Every byte of [dst, dst + bytes) from the file at offset; false at the end of the file or on an
// error. Reads that the kernel cuts short go on where they stopped.
bool PreadAll(int fd, char* dst, size_t bytes, int64_t offset) {
  while (bytes > 0) {
    const ssize_t got = pread(fd, dst, bytes, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    dst += got;
    bytes -= static_cast<size_t>(got);
    offset += got;
  }
  return true;
}

}  // namespace

// ---- The allocator's locks ----
// Between zpk_fork_prepare and zpk_fork_release the forking thread holds every lock of the
// allocator, and the fork handlers of a host run on it then: those registered before the library
// was loaded run after the engine's prepare handler and before its parent and child handlers. The
// C library lets such a handler allocate, and the engine's calls that take no lock (a value-array
// compile) must work there too, so the forking thread passes its own locks by while it holds them
// all; every other thread still waits for them. Nothing of the allocator is half-changed then: the
// forking thread is in none of its calls as it forks. Outside a fork a lock costs one relaxed load
// more.
// The holder is one thread at a time (a second fork waits for the first one's locks), so it is
// named in one word rather than marked in a thread-local: each thread-local byte of a library that
// a host loads takes static room of the C library's that no unload gives back. The thread that
// forked is the child's only thread and keeps its identity there.

namespace {

// The thread that holds every allocator lock for a fork; none (zero) outside a fork.
std::atomic<pthread_t> g_fork_holder{};

bool HeldForFork() {
  const pthread_t holder = g_fork_holder.load(std::memory_order_relaxed);
  return holder != pthread_t{} && pthread_equal(holder, pthread_self()) != 0;
}

// A mutex of the allocator: std::mutex, but passed by on the thread that holds every lock for a
// fork. That thread sets and clears its mark only outside any lock, so a lock and its unlock always
// agree.
class AllocatorMutex {
 public:
  void lock() {
    if (!HeldForFork()) mutex_.lock();
  }
  void unlock() {
    if (!HeldForFork()) mutex_.unlock();
  }
  // The fork handlers' steps: the lock itself, whatever the mark says.
  void LockForFork() { mutex_.lock(); }
  void UnlockAfterFork() { mutex_.unlock(); }

 private:
  std::mutex mutex_;
};

using AllocatorGuard = std::lock_guard<AllocatorMutex>;

}  // namespace

// ---- Mapped blocks ----
// The C library serves a block below its mapping threshold from the heap of the thread that asks,
// and raises that threshold (up to 32 MiB) each time a mapped block below 32 MiB is freed. After
// the first large step the workers' work blocks would then come from their own heaps, whose free
// top the C library never gives back (malloc_trim trims only the main heap's top), and every later
// workload would leave tens of MiB a worker resident after a clear. A block of kMappedBlockMin bytes
// or more is therefore a mapping of the engine's own: it never enters a heap, and its free never
// moves the C library's threshold.
// Each such mapping begins with a page of its own, the block's head: its length, a check word tied
// to its address and length, and while the block is kept the links of the kept list. A block
// handed to the host before an unload is unknown to a later load's register, and its head tells
// that load what to give back; and with the kept list's links in the blocks themselves, keeping a
// freed block takes no allocation, so that a free never fails when memory has run out.

namespace {

struct MappedHead {
  uint64_t check;  // HeadCheck(block, bytes)
  size_t bytes;    // the block's whole pages, the head's own not counted
  void* prev;      // while kept: the neighbours in the kept list (blocks, not heads)
  void* next;
  int64_t since;  // while kept: when it was kept (CLOCK_MONOTONIC nanoseconds)
  bool kept;      // in the kept list: a second free of the block must not link it again
};

uint64_t HeadCheck(const void* p, size_t bytes) {
  uint64_t x =
      0x71376d6170706564ULL ^ reinterpret_cast<uintptr_t>(p) ^ (uint64_t{bytes} * 0x9e3779b97f4a7c15ULL);
  x ^= x >> 31;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 29;
  return x;
}

MappedHead* HeadOf(const void* p) {
  return reinterpret_cast<MappedHead*>(reinterpret_cast<uintptr_t>(p) - PageBytes());
}

void WriteHead(void* p, size_t bytes) {
  *HeadOf(p) = MappedHead{HeadCheck(p, bytes), bytes, nullptr, nullptr, 0, false};
}

// Every mapping the engine made, by block address: the page-aligned pointers zpk_free and
// zpk_realloc meet are looked up here first, so that an ordinary free reads no head.
struct MappedBlocks {
  AllocatorMutex mutex;
  std::unordered_map<uintptr_t, size_t> bytes;  // the block's whole pages, its head not counted
};

MappedBlocks& Mapped() {
  // Never destroyed: workers may still free at exit. In the library's own storage, which an unload
  // takes along; ReleaseAtUnload gives back the map's table.
  alignas(MappedBlocks) static unsigned char storage[sizeof(MappedBlocks)];
  static MappedBlocks* const mapped = new (storage) MappedBlocks;
  return *mapped;
}

std::atomic<bool> g_fail_list_growth{false};  // FailListGrowthForTest

// Before each growth of the allocator's own lists: the test seam refuses it as the C library would.
void ListGrowthAllowed() {
  if (g_fail_list_growth.load(std::memory_order_relaxed)) throw std::bad_alloc();
}

// The bytes of the engine's mapping at p in this load's register, or 0 when p is none there (null
// included).
size_t MappedBytes(const void* p) {
  const auto at = reinterpret_cast<uintptr_t>(p);
  if (at == 0 || (at & (PageBytes() - 1)) != 0) return 0;
  MappedBlocks& m = Mapped();
  AllocatorGuard lock(m.mutex);
  const auto found = m.bytes.find(at);
  return found == m.bytes.end() ? 0 : found->second;
}

// Copies n bytes from `from`, which may be unmapped or unreadable; false then. The system reads
// them and answers a fault with an error. Where it refuses the call itself (an old kernel, a
// sandbox's filter), a pipe carries the bytes instead, and answers a fault the same way.
bool ReadSafely(void* to, const void* from, size_t n) {
  iovec local{to, n};
  iovec remote{const_cast<void*>(from), n};
  const ssize_t got = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
  if (got == static_cast<ssize_t>(n)) return true;
  if (got >= 0 || errno == EFAULT) return false;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  const bool read_all =
      write(fds[1], from, n) == static_cast<ssize_t>(n) && read(fds[0], to, n) == static_cast<ssize_t>(n);
  close(fds[0]);
  close(fds[1]);
  return read_all;
}

// The bytes of a block that an earlier load of the library mapped, found by its head, or 0. The
// page before a page-aligned pointer that is no such block may be unmapped or unreadable: the head
// is read through the system, which answers a fault with an error. Only a page-aligned pointer
// that the register does not know pays that call.
size_t ForeignMappedBytes(const void* p) {
  const auto at = reinterpret_cast<uintptr_t>(p);
  const size_t page = PageBytes();
  if (at < page || (at & (page - 1)) != 0) return 0;
  MappedHead head{};
  if (!ReadSafely(&head, HeadOf(p), sizeof head)) return 0;
  if (head.bytes == 0 || (head.bytes & (page - 1)) != 0 || head.check != HeadCheck(p, head.bytes)) return 0;
  return head.bytes;
}

// Whole pages for size bytes; 0 when the count, its head page included, overflows.
size_t PagesFor(size_t size) {
  const size_t page = PageBytes();
  return size > std::numeric_limits<size_t>::max() - 2 * page ? 0 : (size + page - 1) & ~(page - 1);
}

#if defined(Q7_ADDRESS_CHECKED)
// The pages past the size asked stay poisoned, so that a use beyond the block is still reported.
void MarkMapped(void* p, size_t size, size_t bytes) {
  ASAN_UNPOISON_MEMORY_REGION(p, size);
  ASAN_POISON_MEMORY_REGION(static_cast<char*>(p) + size, bytes - size);
}
// The address range may be mapped again by anyone: it goes back clean.
void UnmarkMapped(void* p, size_t bytes) { ASAN_UNPOISON_MEMORY_REGION(p, bytes); }
#else
void MarkMapped(void*, size_t, size_t) {}
void UnmarkMapped(void*, size_t) {}
#endif

std::atomic<bool> g_fail_mappings{false};  // FailMappingsForTest

// A block of bytes (a whole number of 2 MiB) on a 2 MiB boundary behind its head page, or null.
// The system puts a mapping on a 2 MiB boundary only when its length is a whole number of 2 MiB,
// which a head page and such a block never make: started anywhere, the block would lie across one
// 2 MiB frame more than it fills, and only the frames it fills whole can be huge pages. A
// reservation 2 MiB larger holds an aligned block with room for its head, and its ends go back.
// Near the process's mapping count the system may refuse to cut an end off (the reservation may
// have merged with a neighbour): nothing of a failed attempt stays mapped where it can help it.
char* MapAlignedBlock(size_t bytes) {
  if (bytes > std::numeric_limits<size_t>::max() - kHugePageBlock) return nullptr;
  const size_t reserve = bytes + kHugePageBlock;
  void* const raw = mmap(nullptr, reserve, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto at = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t end = at + reserve;
  const uintptr_t block = (at + PageBytes() + kHugePageBlock - 1) & ~(uintptr_t{kHugePageBlock} - 1);
  const uintptr_t base = block - PageBytes();
  if (base > at && munmap(raw, base - at) != 0) {
    munmap(raw, reserve);
    return nullptr;
  }
  if (block + bytes < end && munmap(reinterpret_cast<void*>(block + bytes), end - block - bytes) != 0) {
    munmap(reinterpret_cast<void*>(base), end - base);
    return nullptr;
  }
  return reinterpret_cast<char*>(block);
}

// A new mapping for size bytes, or null when the system refuses one.
void* MapBlock(size_t size) {
  const size_t bytes = PagesFor(size);
  if (bytes == 0) throw CQ7Exception::OutOfMemory();
  if (g_fail_mappings.load(std::memory_order_relaxed)) return nullptr;
  const size_t page = PageBytes();
  char* p = bytes % kHugePageBlock == 0 ? MapAlignedBlock(bytes) : nullptr;
  if (p == nullptr) {
    void* base = mmap(nullptr, bytes + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return nullptr;
    p = static_cast<char*>(base) + page;
  }
  try {
    MappedBlocks& m = Mapped();
    AllocatorGuard lock(m.mutex);
    ListGrowthAllowed();
    m.bytes.insert_or_assign(reinterpret_cast<uintptr_t>(p), bytes);
  } catch (...) {
    munmap(p - page, bytes + page);
    throw CQ7Exception::OutOfMemory();
  }
  WriteHead(p, bytes);
  MarkMapped(p, size, bytes);
  return p;
}

// Out of the register first: once unmapped, the range may come back to another thread's MapBlock.
// A block of an earlier load, in no register, goes the same way.
void UnmapBlock(void* p, size_t bytes) noexcept {
  {
    MappedBlocks& m = Mapped();
    AllocatorGuard lock(m.mutex);
    m.bytes.erase(reinterpret_cast<uintptr_t>(p));
  }
  const size_t page = PageBytes();
  UnmarkMapped(static_cast<char*>(p) - page, bytes + page);
  munmap(static_cast<char*>(p) - page, bytes + page);
}

// A large fresh block is as a rule written from end to end soon after (a table being loaded, a
// compile's work arrays), and with 4 KiB pages its page faults cost about as much as the writing.
// The advice covers the whole mapping at p, head page and last page included: advised in part, it
// would become two or three areas of the system's, and a growth (mremap of the whole mapping,
// which must lie in one area) would be refused and fall back to a copy. Advisory: a refusal (no
// transparent huge pages, an old kernel) changes nothing.
void AdviseHugePages(void* p, size_t size) {
  if (size < kHugePageBlock) return;
  (void)madvise(HeadOf(p), PagesFor(size) + PageBytes(), MADV_HUGEPAGE);
}

// Grows the mapping at base (old_len bytes, head page included) to a head page and a block of
// new_bytes (a whole number of 2 MiB): in place where the pages behind it are free, else moved to a
// block on a 2 MiB boundary, where its huge pages move whole and the new part gets its own. The
// system would move it anywhere: the mapping, head page included, is no whole number of 2 MiB.
// MAP_FAILED when neither can be done (the caller's plain move is then tried).
void* GrowAligned(char* base, size_t old_len, size_t new_bytes) {
  const size_t page = PageBytes();
  void* q = mremap(base, old_len, new_bytes + page, 0);
  if (q != MAP_FAILED) return q;
  char* const to = MapAlignedBlock(new_bytes);
  if (to == nullptr) return MAP_FAILED;
  q = mremap(base, old_len, new_bytes + page, MREMAP_MAYMOVE | MREMAP_FIXED, to - page);
  if (q == MAP_FAILED) munmap(to - page, new_bytes + page);
  return q;
}

// Resizes the mapping at p (bytes long) to hold size bytes, moving its pages without copying them;
// null (and p unchanged) when the system refuses. The register stays locked across the move, so
// that no other thread registers a mapping at p's old address before p's entry has gone. A shrink
// stays in place and takes nothing: it cannot be refused for memory.
void* RemapBlock(void* p, size_t bytes, size_t size) {
  const size_t new_bytes = PagesFor(size);
  if (new_bytes == 0) return nullptr;
  const size_t page = PageBytes();
  char* const base = static_cast<char*>(p) - page;
  MappedBlocks& m = Mapped();
  AllocatorGuard lock(m.mutex);
  if (new_bytes <= bytes) {
    if (new_bytes < bytes && mremap(base, bytes + page, new_bytes + page, 0) == MAP_FAILED) return nullptr;
    const auto found = m.bytes.find(reinterpret_cast<uintptr_t>(p));
    if (found != m.bytes.end()) found->second = new_bytes;
    WriteHead(p, new_bytes);
    UnmarkMapped(static_cast<char*>(p) + new_bytes, bytes - new_bytes);
    MarkMapped(p, size, new_bytes);
    return p;
  }
  try {
    // Room for the new entry before the move, which must not be undone.
    ListGrowthAllowed();
    m.bytes.reserve(m.bytes.size() + 1);
  } catch (...) {
    return nullptr;
  }
  void* q_base = new_bytes % kHugePageBlock == 0 ? GrowAligned(base, bytes + page, new_bytes) : MAP_FAILED;
  if (q_base == MAP_FAILED) q_base = mremap(base, bytes + page, new_bytes + page, MREMAP_MAYMOVE);
  if (q_base == MAP_FAILED) return nullptr;
  void* const q = static_cast<char*>(q_base) + page;
  m.bytes.erase(reinterpret_cast<uintptr_t>(p));
  m.bytes.insert_or_assign(reinterpret_cast<uintptr_t>(q), new_bytes);
  WriteHead(q, new_bytes);
  UnmarkMapped(p, bytes);
  MarkMapped(q, size, new_bytes);
  return q;
}

// Registers the mapping at p as two blocks: head bytes at p, and behind them a head page and the
// tail block of tail bytes, whose address is returned. Null, and nothing changed, when the register
// has no room.
void* SplitMapping(void* p, size_t head, size_t tail) noexcept {
  MappedBlocks& m = Mapped();
  void* const rest = static_cast<char*>(p) + head + PageBytes();
  try {
    AllocatorGuard lock(m.mutex);
    ListGrowthAllowed();
    m.bytes.insert_or_assign(reinterpret_cast<uintptr_t>(rest), tail);
    m.bytes[reinterpret_cast<uintptr_t>(p)] = head;
  } catch (...) {
    return nullptr;
  }
  UnmarkMapped(HeadOf(rest), PageBytes());  // a kept block's pages are poisoned
  WriteHead(rest, tail);
  MappedHead* const h = HeadOf(p);
  h->bytes = head;
  h->check = HeadCheck(p, head);
  return rest;
}

// Gives a block back at once: the engine's mapping to the system, any other to the C library.
void ReleaseBlock(void* p) noexcept {
  const size_t bytes = MappedBytes(p);
  if (bytes != 0) {
    UnmapBlock(p, bytes);
  } else {
    free(p);
  }
}

}  // namespace

// ---- Kept blocks ----
// A block freed by one step is as a rule followed by blocks of about its size in the next (a join's
// arrays, a sort's output, a summary's work arrays, the workers' tables): kept resident for a while,
// it spares the kernel clearing fresh pages, which costs more than most passes that write them.

namespace {

constexpr int64_t kKeepNanos = int64_t{5} * 1000 * 1000 * 1000;

// An eighth of the machine's memory, and no more than 1 GiB.
size_t KeptBound() {
  static const size_t bound = [] {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page = sysconf(_SC_PAGESIZE);
    const size_t cap = size_t{1} << 30;
    if (pages <= 0 || page <= 0) return cap;
    return std::min(cap, static_cast<size_t>(pages) / 8 * static_cast<size_t>(page));
  }();
  return bound;
}

constexpr int64_t kNoneKept = std::numeric_limits<int64_t>::max();

// The kept blocks, oldest first, linked through their heads.
struct KeptBlocks {
  AllocatorMutex mutex;
  void* first = nullptr;
  void* last = nullptr;
  size_t bytes = 0;
  // The oldest block's time (kNoneKept when none), read without the lock on the way out of every
  // locked call, so that a call with nothing kept costs one load.
  std::atomic<int64_t> oldest{kNoneKept};
};

KeptBlocks& Kept() {
  // Never destroyed: workers may still free at exit. In the library's own storage, as Mapped().
  alignas(KeptBlocks) static unsigned char storage[sizeof(KeptBlocks)];
  static KeptBlocks* const kept = new (storage) KeptBlocks;
  return *kept;
}

std::atomic<int64_t> g_clock_shift{0};  // SetKeptClockShiftForTest

int64_t NowNanos() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec +
         g_clock_shift.load(std::memory_order_relaxed);
}

// Under the lock, after every change of the blocks.
void NoteOldest(KeptBlocks& k) {
  k.oldest.store(k.first == nullptr ? kNoneKept : HeadOf(k.first)->since, std::memory_order_relaxed);
}

void KeptAppend(KeptBlocks& k, void* p, int64_t since) {
  MappedHead* const h = HeadOf(p);
  h->prev = k.last;
  h->next = nullptr;
  h->since = since;
  h->kept = true;
  if (k.last != nullptr) {
    HeadOf(k.last)->next = p;
  } else {
    k.first = p;
  }
  k.last = p;
}

void KeptUnlink(KeptBlocks& k, void* p) {
  MappedHead* const h = HeadOf(p);
  if (h->prev != nullptr) {
    HeadOf(h->prev)->next = h->next;
  } else {
    k.first = h->next;
  }
  if (h->next != nullptr) {
    HeadOf(h->next)->prev = h->prev;
  } else {
    k.last = h->prev;
  }
  h->prev = h->next = nullptr;
  h->kept = false;
}

// q takes p's place in the list, as young as p was.
void KeptReplace(KeptBlocks& k, void* p, void* q) {
  MappedHead* const hp = HeadOf(p);
  MappedHead* const hq = HeadOf(q);
  hq->prev = hp->prev;
  hq->next = hp->next;
  hq->since = hp->since;
  hq->kept = true;
  if (hq->prev != nullptr) {
    HeadOf(hq->prev)->next = q;
  } else {
    k.first = q;
  }
  if (hq->next != nullptr) {
    HeadOf(hq->next)->prev = q;
  } else {
    k.last = q;
  }
  hp->prev = hp->next = nullptr;
  hp->kept = false;
}

#if defined(Q7_ADDRESS_CHECKED)
// A kept block stays poisoned, so that a read or write after its free is still reported.
void PoisonKept(void* p, size_t bytes) { ASAN_POISON_MEMORY_REGION(p, bytes); }
void UnpoisonKept(void* p, size_t bytes) { ASAN_UNPOISON_MEMORY_REGION(p, bytes); }
#else
void PoisonKept(void*, size_t) {}
void UnpoisonKept(void*, size_t) {}
#endif

// Under the lock: takes out blocks kept longer than the keep time, and then the oldest until
// `room` more bytes fit under the bound; what goes is chained onto *drop (through the heads' next),
// to be unmapped outside the lock.
void ExpireKept(KeptBlocks& k, int64_t now, size_t room, void** drop) noexcept {
  while (k.first != nullptr && (now - HeadOf(k.first)->since > kKeepNanos || k.bytes + room > KeptBound())) {
    void* const p = k.first;
    KeptUnlink(k, p);
    k.bytes -= HeadOf(p)->bytes;
    HeadOf(p)->next = *drop;
    *drop = p;
  }
  NoteOldest(k);
}

// Unmaps a chain of blocks taken out of the list (kept blocks are always the engine's mappings).
void FreeAll(void* drop) noexcept {
  while (drop != nullptr) {
    void* const next = HeadOf(drop)->next;
    UnmapBlock(drop, HeadOf(drop)->bytes);
    drop = next;
  }
}

// A block of at least `size` bytes from the smallest kept block that holds it, or null. One more
// than a quarter larger gives only its front pages (its unused pages would otherwise stay resident
// for as long as the block is used); the rest, behind a head page of its own, stays kept, as young
// as it was. With none, a block of kKeptBlockMin or more first gives back the oldest kept blocks,
// as many bytes as it asks.
void* TakeKept(size_t size) {
  KeptBlocks& k = Kept();
  void* drop = nullptr;
  void* p = nullptr;
  {
    AllocatorGuard lock(k.mutex);
    ExpireKept(k, NowNanos(), 0, &drop);
    void* best = nullptr;
    size_t best_bytes = 0;
    for (void* b = k.first; b != nullptr; b = HeadOf(b)->next) {
      const size_t cap = HeadOf(b)->bytes;
      if (cap < size) continue;
      if (best == nullptr || cap < best_bytes) {
        best = b;
        best_bytes = cap;
      }
    }
    if (best != nullptr) {
      const size_t head = PagesFor(size);
      const size_t page = PageBytes();
      void* rest = nullptr;
      if (best_bytes - size > size / 4 && best_bytes - head >= kMappedBlockMin + page) {
        rest = SplitMapping(best, head, best_bytes - head - page);
      }
      p = best;
      if (rest != nullptr) {
        KeptReplace(k, best, rest);
        k.bytes -= head + page;
      } else {
        KeptUnlink(k, best);
        k.bytes -= best_bytes;
      }
    } else if (size >= kKeptBlockMin) {
      // The block will be a fresh mapping: the oldest kept blocks, as many bytes as it takes, go
      // back first, so that its pages are the ones just given back (the system hands those out
      // soonest) and the kept blocks add little to the process's peak.
      size_t given = 0;
      while (k.first != nullptr && given < size) {
        void* const b = k.first;
        KeptUnlink(k, b);
        given += HeadOf(b)->bytes;
        k.bytes -= HeadOf(b)->bytes;
        HeadOf(b)->next = drop;
        drop = b;
      }
    }
    NoteOldest(k);
  }
  FreeAll(drop);
  if (p == nullptr) return nullptr;
  UnpoisonKept(p, size);
  return p;
}

// Keeps a freed mapping of `capacity` bytes when it is large enough and fits under the bound;
// false: give it back. Takes no memory: its place in the list is its own head. A block that is
// kept already (a host's second free of it) stays as it is, where it is: linked again, it would
// point at itself, and the next walk of the list would never end.
bool KeepBlock(void* p, size_t capacity) noexcept {
  if (capacity < kMappedBlockMin || capacity > KeptBound()) return false;
  KeptBlocks& k = Kept();
  void* drop = nullptr;
  {
    AllocatorGuard lock(k.mutex);
    if (HeadOf(p)->kept) return true;
    const int64_t now = NowNanos();
    ExpireKept(k, now, capacity, &drop);
    PoisonKept(p, capacity);
    KeptAppend(k, p, now);
    k.bytes += capacity;
    NoteOldest(k);
  }
  FreeAll(drop);
  return true;
}

}  // namespace

// ---- Small blocks ----
// Blocks of kSmallBlockMin up to kMappedBlockMin bytes come from slabs of the engine's own: mappings
// of kSlabBytes, each cut into blocks of one size class. A worker takes such blocks by the thousand
// (a compile's hash tables and parts, a summary's passes) and the calling thread frees them; from
// the C library's heaps each of those frees may hand the top of a worker's heap back to the system
// (its trim threshold is 128 KiB unless something raised it) and the next step faults the pages in
// again. A slab's pages stay while any block of it lives; a slab left empty goes back as a kept
// block does: once five seconds old, or at zpk_release_kept. The C library's thresholds and heaps
// stay as the host leaves them. The address checker's build leaves these blocks to the C library,
// whose checks on them are finer.

namespace {

#if defined(Q7_ADDRESS_CHECKED)
constexpr bool kSlabsUsed = false;
#else
constexpr bool kSlabsUsed = true;
#endif

constexpr size_t kSlabShift = 21;
constexpr size_t kSlabBytes = size_t{1} << kSlabShift;
constexpr size_t kSlabHeader = 64;
// User addresses of x86-64 below 2^47 (what mmap gives without an address hint above it).
constexpr int kAddressBits = 47;

// Four classes a doubling from 1 KiB to 128 KiB: a block wastes at most a fifth of itself.
constexpr size_t kSmallBlockMin = 1024;
constexpr size_t kSlabClassCount = 29;
constexpr std::array<size_t, kSlabClassCount> kSlabClassBytes = [] {
  std::array<size_t, kSlabClassCount> sizes{};
  size_t n = 0;
  for (size_t base = kSmallBlockMin; n < kSlabClassCount; base *= 2) {
    for (size_t q = 4; q < 8 && n < kSlabClassCount; ++q) sizes[n++] = base * q / 4;
  }
  return sizes;
}();
static_assert(kSlabClassBytes[kSlabClassCount - 1] == kMappedBlockMin);

// At the start of each slab; its blocks follow.
struct Slab {
  Slab* prev;  // in its class's list of slabs with room
  Slab* next;
  void* free_list;  // freed blocks, each holding the next
  char* bump;       // the first block never handed out
  uint32_t cls;
  uint32_t live;
  int64_t empty_since;  // when live fell to 0
  bool listed;
};
static_assert(sizeof(Slab) <= kSlabHeader);

struct SlabClass {
  AllocatorMutex mutex;
  Slab* room = nullptr;  // slabs with a free block, the most recently freed into first
};

struct Slabs {
  std::array<SlabClass, kSlabClassCount> classes;
  // The oldest empty slab's time, or kNoneKept; read without a lock at the end of every locked call.
  std::atomic<int64_t> oldest_empty{kNoneKept};
};

Slabs& SlabState() {
  // Never destroyed: workers may still free at exit. In the library's own storage, as Mapped().
  alignas(Slabs) static unsigned char storage[sizeof(Slabs)];
  static Slabs* const slabs = new (storage) Slabs;
  return *slabs;
}

constexpr size_t kSlabBitsBytes = (size_t{1} << (kAddressBits - kSlabShift)) / 8;

// The bit map's reservation, for the unload to give back (null when none was made).
std::atomic<void*> g_slab_bits_reserved{nullptr};
// Set as the library is unloaded, once the bit map has gone: no slab is made or looked up after.
std::atomic<bool> g_slabs_closed{false};

// One bit per kSlabBytes of the address space, set while a slab is mapped there, so that zpk_free
// tells a slab's block from the C library's with one load. Reserved, not committed: only the pages
// of bits ever set become resident. Null when the system refused the reservation.
std::atomic<uint64_t>* SlabBits() {
  static std::atomic<uint64_t>* const bits = []() -> std::atomic<uint64_t>* {
    if (!kSlabsUsed) return nullptr;
    void* p = mmap(nullptr, kSlabBitsBytes, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    g_slab_bits_reserved.store(p, std::memory_order_relaxed);
    return static_cast<std::atomic<uint64_t>*>(p);
  }();
  return bits;
}

// The look at the flag takes no lock, on every free: the map goes only at an unload, where no call
// runs and the workers are joined, never at an exit, where other threads may still be here.
bool IsSlabBlock(const void* p) {
  const auto at = reinterpret_cast<uintptr_t>(p);
  if (!kSlabsUsed || (at >> kAddressBits) != 0 || g_slabs_closed.load(std::memory_order_relaxed))
    return false;
  std::atomic<uint64_t>* bits = SlabBits();
  if (bits == nullptr) return false;
  const uintptr_t n = at >> kSlabShift;
  return (bits[n / 64].load(std::memory_order_acquire) >> (n % 64) & 1) != 0;
}

void MarkSlab(const Slab* s, bool mapped) {
  const uintptr_t n = reinterpret_cast<uintptr_t>(s) >> kSlabShift;
  const uint64_t bit = uint64_t{1} << (n % 64);
  if (mapped) {
    SlabBits()[n / 64].fetch_or(bit, std::memory_order_release);
  } else {
    SlabBits()[n / 64].fetch_and(~bit, std::memory_order_release);
  }
}

Slab* SlabOf(const void* p) {
  return reinterpret_cast<Slab*>(reinterpret_cast<uintptr_t>(p) & ~(uintptr_t{kSlabBytes} - 1));
}

size_t SlabClassOf(size_t size) {
  return static_cast<size_t>(std::lower_bound(kSlabClassBytes.begin(), kSlabClassBytes.end(), size) -
                             kSlabClassBytes.begin());
}

// A new slab aligned to its size, or null when the system refuses one.
Slab* MapSlab(uint32_t cls) {
  if (g_fail_mappings.load(std::memory_order_relaxed) || g_slabs_closed.load(std::memory_order_relaxed) ||
      SlabBits() == nullptr) {
    return nullptr;
  }
  constexpr int kProt = PROT_READ | PROT_WRITE;
  constexpr int kFlags = MAP_PRIVATE | MAP_ANONYMOUS;
  // The system aligns most mappings of this size to it; only when it did not is a double-sized one
  // cut down. Near the process's mapping count it may refuse a cut (the mapping may have merged with
  // a neighbour): no part of a failed attempt stays mapped where it can help it.
  void* raw = mmap(nullptr, kSlabBytes, kProt, kFlags, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  auto start = reinterpret_cast<uintptr_t>(raw);
  if ((start & (kSlabBytes - 1)) != 0) {
    if (munmap(raw, kSlabBytes) != 0) return nullptr;
    raw = mmap(nullptr, 2 * kSlabBytes, kProt, kFlags, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const auto at = reinterpret_cast<uintptr_t>(raw);
    start = (at + kSlabBytes - 1) & ~(uintptr_t{kSlabBytes} - 1);
    if (start > at && munmap(raw, start - at) != 0) {
      munmap(raw, 2 * kSlabBytes);
      return nullptr;
    }
    const uintptr_t end = at + 2 * kSlabBytes;
    if (start + kSlabBytes < end &&
        munmap(reinterpret_cast<void*>(start + kSlabBytes), end - start - kSlabBytes) != 0) {
      munmap(reinterpret_cast<void*>(start), end - start);
      return nullptr;
    }
  }
  if ((start >> kAddressBits) != 0) {
    munmap(reinterpret_cast<void*>(start), kSlabBytes);
    return nullptr;
  }
  auto* s = reinterpret_cast<Slab*>(start);
  *s =
      Slab{nullptr, nullptr, nullptr, reinterpret_cast<char*>(start) + kSlabHeader, cls, 0, kNoneKept, false};
  MarkSlab(s, true);
  return s;
}

void Unlink(SlabClass& c, Slab* s) {
  if (s->prev != nullptr) s->prev->next = s->next;
  if (s->next != nullptr) s->next->prev = s->prev;
  if (c.room == s) c.room = s->next;
  s->prev = s->next = nullptr;
  s->listed = false;
}

void LinkFirst(SlabClass& c, Slab* s) {
  s->prev = nullptr;
  s->next = c.room;
  if (c.room != nullptr) c.room->prev = s;
  c.room = s;
  s->listed = true;
}

// A block of `size` bytes (kSmallBlockMin to kMappedBlockMin) from a slab, or null when no slab can
// be mapped.
void* SlabTake(size_t size) {
  const size_t cls = SlabClassOf(size);
  const size_t bytes = kSlabClassBytes[cls];
  SlabClass& c = SlabState().classes[cls];
  AllocatorGuard lock(c.mutex);
  Slab* s = c.room;
  if (s == nullptr) {
    s = MapSlab(static_cast<uint32_t>(cls));
    if (s == nullptr) return nullptr;
    LinkFirst(c, s);
  }
  void* p = s->free_list;
  if (p != nullptr) {
    s->free_list = *static_cast<void**>(p);
  } else {
    p = s->bump;
    s->bump += bytes;
  }
  ++s->live;
  s->empty_since = kNoneKept;
  const auto end = reinterpret_cast<char*>(s) + kSlabBytes;
  if (s->free_list == nullptr && s->bump + bytes > end) Unlink(c, s);
  return p;
}

void SlabGive(void* p) {
  Slab* s = SlabOf(p);
  Slabs& state = SlabState();
  SlabClass& c = state.classes[s->cls];
  AllocatorGuard lock(c.mutex);
  *static_cast<void**>(p) = s->free_list;
  s->free_list = p;
  if (!s->listed) LinkFirst(c, s);
  if (--s->live == 0) {
    s->empty_since = NowNanos();
    int64_t none = kNoneKept;
    state.oldest_empty.compare_exchange_strong(none, s->empty_since, std::memory_order_relaxed);
  }
}

size_t SlabBlockBytes(const void* p) { return kSlabClassBytes[SlabOf(p)->cls]; }

// Gives back the empty slabs, those empty for more than the keep time unless `all`. True when any
// went.
bool DropSlabs(bool all) noexcept {
  if (!kSlabsUsed) return false;
  Slabs& state = SlabState();
  const int64_t now = NowNanos();
  int64_t oldest = kNoneKept;
  Slab* drop = nullptr;  // chained through next
  state.oldest_empty.store(kNoneKept, std::memory_order_relaxed);
  for (SlabClass& c : state.classes) {
    AllocatorGuard lock(c.mutex);
    Slab* s = c.room;
    while (s != nullptr) {
      Slab* const next = s->next;
      if (s->live == 0 && (all || now - s->empty_since > kKeepNanos)) {
        Unlink(c, s);
        s->next = drop;
        drop = s;
      } else if (s->live == 0) {
        oldest = std::min(oldest, s->empty_since);
      }
      s = next;
    }
  }
  // A slab emptied meanwhile may have set its own time: the older of the two stays.
  int64_t seen = kNoneKept;
  while (!state.oldest_empty.compare_exchange_weak(seen, std::min(seen, oldest), std::memory_order_relaxed)) {
  }
  bool gave = false;
  Slab* refused = nullptr;
  while (drop != nullptr) {
    Slab* const next = drop->next;
    MarkSlab(drop, false);
    if (munmap(drop, kSlabBytes) == 0) {
      gave = true;
    } else {
      MarkSlab(drop, true);
      drop->next = refused;
      refused = drop;
    }
    drop = next;
  }
  // Near the process's mapping count the system refuses to cut a slab out of a mapping it merged
  // with its neighbours: the slab stays, empty, for a later drop.
  while (refused != nullptr) {
    Slab* const next = refused->next;
    SlabClass& c = state.classes[refused->cls];
    AllocatorGuard lock(c.mutex);
    LinkFirst(c, refused);
    refused->empty_since = now;
    int64_t seen = kNoneKept;
    while (!state.oldest_empty.compare_exchange_weak(seen, std::min(seen, now), std::memory_order_relaxed)) {
    }
    refused = next;
  }
  return gave;
}

bool SlabsAged() {
  const int64_t oldest = SlabState().oldest_empty.load(std::memory_order_relaxed);
  return oldest != kNoneKept && NowNanos() - oldest > kKeepNanos;
}

}  // namespace

namespace {

std::atomic<bool> g_countdown_armed{false};  // FailAllocationsAfterForTest, FailOneAllocationForTest
std::atomic<bool> g_countdown_once{false};   // only the allocation the count reaches is refused
std::atomic<long> g_countdown_left{0};
std::atomic<bool> g_countdown_refused{false};
std::atomic<bool> g_countdown_c_library{false};  // CountCLibraryAllocationsForTest

// One relaxed load while the seam is disarmed.
bool RefusedByCountdown() {
  if (!g_countdown_armed.load(std::memory_order_relaxed)) return false;
  const long left = g_countdown_left.fetch_sub(1, std::memory_order_relaxed);
  const bool refused = g_countdown_once.load(std::memory_order_relaxed) ? left == 0 : left <= 0;
  if (refused) g_countdown_refused.store(true, std::memory_order_relaxed);
  return refused;
}

void ArmCountdown(long n, bool once) {
  g_countdown_armed.store(false, std::memory_order_relaxed);
  g_countdown_left.store(n < 0 ? 0 : n, std::memory_order_relaxed);
  g_countdown_once.store(once, std::memory_order_relaxed);
  g_countdown_refused.store(false, std::memory_order_relaxed);
  g_countdown_armed.store(n >= 0, std::memory_order_relaxed);
}

std::atomic<size_t> g_block_bound{0};  // FailBlocksAboveForTest; 0: disarmed

bool RefusedBySize(size_t size) {
  const size_t bound = g_block_bound.load(std::memory_order_relaxed);
  return bound != 0 && size > bound;
}

}  // namespace

void FailBlocksAboveForTest(size_t bytes) { g_block_bound.store(bytes, std::memory_order_relaxed); }

void FailAllocationsAfterForTest(long n) { ArmCountdown(n, false); }

void FailOneAllocationForTest(long n) { ArmCountdown(n, true); }

bool AllocationRefusedForTest() { return g_countdown_refused.load(std::memory_order_relaxed); }

void CountCLibraryAllocationsForTest(bool count) {
  g_countdown_c_library.store(count, std::memory_order_relaxed);
}

bool CLibraryAllocationRefusedForTest() noexcept {
  return g_countdown_c_library.load(std::memory_order_relaxed) && RefusedByCountdown();
}

void* zpk_malloc(size_t size) {
  if (RefusedByCountdown() || RefusedBySize(size)) throw CQ7Exception::OutOfMemory();
  if (size >= kMappedBlockMin) {
    if (void* kept = TakeKept(size)) return kept;
    if (void* p = MapBlock(size)) {
      AdviseHugePages(p, size);
      return p;
    }
    // The system may refuse a mapping while memory remains: a process has a bounded number of
    // mappings (vm.max_map_count), which many blocks kept apart can reach. The C library's block
    // serves then; zpk_free tells it from the engine's by the register.
  } else if (size >= kSmallBlockMin) {
    if (void* p = SlabTake(size)) return p;
  }
  // malloc(0) may legitimately give null; a one-byte block keeps "null means exhausted" true.
  void* p = malloc(size != 0 ? size : 1);
  if (p == nullptr) throw CQ7Exception::OutOfMemory();
  return p;
}

void* zpk_realloc(void* p, size_t size) {
  if (p == nullptr && size != 0) return zpk_malloc(size);
  // A shrink is a release: it never fails. Where it would need a new block and none is given, the
  // old one, large enough, stays.
  const bool refused = size != 0 && RefusedByCountdown();
  if (IsSlabBlock(p)) {
    const size_t bytes = SlabBlockBytes(p);
    if (size == 0) {
      SlabGive(p);
      return nullptr;
    }
    // Its own class serves a size that would land in it.
    if (size <= bytes && (size >= bytes * 4 / 5 || bytes == kSmallBlockMin)) return p;
    if (refused && size > bytes) throw CQ7Exception::OutOfMemory();
    void* q = nullptr;
    try {
      q = refused ? nullptr : zpk_malloc(size);
    } catch (const CQ7Exception&) {
      if (size > bytes) throw;
    }
    if (q == nullptr) return p;
    std::memcpy(q, p, std::min(bytes, size));
    SlabGive(p);
    return q;
  }
  size_t mapped = MappedBytes(p);
  if (mapped == 0 && (mapped = ForeignMappedBytes(p)) != 0) {
    // A block an earlier load of the library handed out. Freed or shrunk it stays as it is (its
    // head gives zpk_free its length), so that neither may be refused; grown, this load's register
    // takes it on.
    if (size == 0) {
      zpk_free(p);
      return nullptr;
    }
    if (size <= mapped) return p;
    try {
      MappedBlocks& m = Mapped();
      AllocatorGuard lock(m.mutex);
      ListGrowthAllowed();
      m.bytes.insert_or_assign(reinterpret_cast<uintptr_t>(p), mapped);
    } catch (...) {
      throw CQ7Exception::OutOfMemory();
    }
  }
  if (mapped == 0) {
    // A block of the C library grown to mapping size moves into one of the engine's, so that it
    // never comes back to the C library as a mapped block.
    const bool shrink = p != nullptr && size <= malloc_usable_size(p);
    if (size >= kMappedBlockMin) {
      // Refused, a shrink keeps the old block, which holds the same bytes.
      void* q = nullptr;
      try {
        q = refused ? nullptr : zpk_malloc(size);
      } catch (const CQ7Exception&) {
        if (!shrink) throw;
      }
      if (q == nullptr) {
        if (shrink) return p;
        throw CQ7Exception::OutOfMemory();
      }
      std::memcpy(q, p, std::min(malloc_usable_size(p), size));
      free(p);
      return q;
    }
    if (refused && !shrink) throw CQ7Exception::OutOfMemory();
    void* q = realloc(p, size);
    if (q == nullptr && size != 0) {
      if (shrink) return p;
      throw CQ7Exception::OutOfMemory();
    }
    return q;
  }
  if (size == 0) {
    zpk_free(p);
    return nullptr;
  }
  if (refused && size > mapped) throw CQ7Exception::OutOfMemory();
  if (size < kMappedBlockMin) {
    void* q = nullptr;
    try {
      q = refused ? nullptr : zpk_malloc(size);
    } catch (const CQ7Exception&) {
    }
    if (q == nullptr) return p;
    std::memcpy(q, p, size);
    zpk_free(p);
    return q;
  }
  // A small mapping grown large takes a kept block; a large one is moved by the system, which
  // moves its pages without copying them.
  if (size >= kKeptBlockMin && mapped < kKeptBlockMin) {
    if (void* kept = TakeKept(size)) {
      UnmarkMapped(p, mapped);  // the pages past its size are read too
      std::memcpy(kept, p, mapped);
      zpk_free(p);
      return kept;
    }
  }
  if (void* q = RemapBlock(p, mapped, size)) {
    AdviseHugePages(q, size);
    return q;
  }
  if (size <= mapped) return p;
  // The system would not move it: a new block and a copy, the old block staying valid should that
  // fail.
  void* q = zpk_malloc(size);
  UnmarkMapped(p, mapped);
  std::memcpy(q, p, std::min(mapped, size));
  zpk_free(p);
  return q;
}

void zpk_free(void* p) noexcept {
  if (IsSlabBlock(p)) {
    SlabGive(p);
    return;
  }
  const size_t mapped = MappedBytes(p);
  if (mapped != 0) {
    if (!KeepBlock(p, mapped)) UnmapBlock(p, mapped);
    return;
  }
  // A block that an earlier load handed to the host goes back to the system, not to this load's
  // kept blocks.
  if (const size_t foreign = ForeignMappedBytes(p); foreign != 0) {
    UnmapBlock(p, foreign);
    return;
  }
  free(p);
}

size_t zpk_kept_bound() { return KeptBound(); }

size_t zpk_kept_bytes() {
  KeptBlocks& k = Kept();
  AllocatorGuard lock(k.mutex);
  return k.bytes;
}

void SetKeptClockShiftForTest(int64_t nanos) { g_clock_shift.store(nanos, std::memory_order_relaxed); }

void FailMappingsForTest(bool fail) { g_fail_mappings.store(fail, std::memory_order_relaxed); }

void FailListGrowthForTest(bool fail) { g_fail_list_growth.store(fail, std::memory_order_relaxed); }

// ---- Scratch blocks ----

namespace {

struct ScratchBlock {
  void* p;
  size_t capacity;
  int64_t since;  // CLOCK_MONOTONIC nanoseconds, when it was given back
};

struct ScratchPool {
  AllocatorMutex mutex;
  std::vector<ScratchBlock> kept;  // in no order
  size_t kept_bytes = 0;
  size_t in_use = 0;
  size_t peak = 0;  // most in use at once since the last settle
  // The oldest kept block's time (kNoneKept when none), read without the lock as the kept blocks'.
  std::atomic<int64_t> oldest{kNoneKept};
};

ScratchPool& Pool() {
  // Never destroyed: workers may still give back at exit. In the library's own storage, as Mapped().
  alignas(ScratchPool) static unsigned char storage[sizeof(ScratchPool)];
  static ScratchPool* const pool = new (storage) ScratchPool;
  return *pool;
}

// Set when aged scratch blocks went back: the step that used them is over, and the small blocks it
// freed may still hold pages in the C library's heaps, which the next zpk_expire_kept trims.
std::atomic<bool> g_trim_due{false};

// Under the lock, after every change of the kept blocks.
void NoteOldestScratch(ScratchPool& pool) {
  int64_t oldest = kNoneKept;
  for (const ScratchBlock& b : pool.kept) oldest = std::min(oldest, b.since);
  pool.oldest.store(oldest, std::memory_order_relaxed);
}

// Gives back the kept blocks older than the keep time, or every kept block when `all`, straight to
// the system: an idle block would only wait out the kept blocks' time again in their store.
// Blocks in use are not kept, so they stay. False when nothing went. Takes no memory: the blocks
// go out a few at a time, each batch released outside the lock.
bool DropScratch(bool all) noexcept {
  ScratchPool& pool = Pool();
  constexpr size_t kBatch = 32;
  bool gave = false;
  for (;;) {
    std::array<void*, kBatch> drop{};
    size_t n = 0;
    {
      AllocatorGuard lock(pool.mutex);
      const int64_t now = NowNanos();
      size_t k = 0;
      while (k < pool.kept.size() && n < kBatch) {
        if (all || now - pool.kept[k].since > kKeepNanos) {
          pool.kept_bytes -= pool.kept[k].capacity;
          drop[n++] = pool.kept[k].p;
          pool.kept[k] = pool.kept.back();
          pool.kept.pop_back();
        } else {
          ++k;
        }
      }
      NoteOldestScratch(pool);
      if (all && n < kBatch) pool.peak = pool.in_use;
    }
    for (size_t i = 0; i < n; ++i) ReleaseBlock(drop[i]);
    gave = gave || n != 0;
    if (n < kBatch) return gave;
  }
}

// True when a kept block is older than the keep time; one relaxed load while none is kept.
bool ScratchAged() {
  const int64_t oldest = Pool().oldest.load(std::memory_order_relaxed);
  return oldest != kNoneKept && NowNanos() - oldest > kKeepNanos;
}

// Aged blocks go at the next large take or give too, as the kept blocks do at a large allocation.
void DropAgedScratch() {
  if (ScratchAged() && DropScratch(false)) g_trim_due.store(true, std::memory_order_relaxed);
}

}  // namespace

void* zpk_scratch_take(size_t size, size_t* capacity) {
  if (size < kScratchMin) {
    *capacity = size;
    return zpk_malloc(size);
  }
  DropAgedScratch();
  ScratchPool& pool = Pool();
  {
    AllocatorGuard lock(pool.mutex);
    // The smallest kept block that fits, unless it is so large that it would be wasted here.
    size_t best = pool.kept.size();
    for (size_t k = 0; k < pool.kept.size(); ++k) {
      const size_t cap = pool.kept[k].capacity;
      if (cap < size || cap > 2 * size) continue;
      if (best == pool.kept.size() || cap < pool.kept[best].capacity) best = k;
    }
    if (best != pool.kept.size()) {
      void* const p = pool.kept[best].p;
      const size_t cap = pool.kept[best].capacity;
      pool.kept[best] = pool.kept.back();
      pool.kept.pop_back();
      NoteOldestScratch(pool);
      pool.kept_bytes -= cap;
      pool.in_use += cap;
      pool.peak = std::max(pool.peak, pool.in_use);
      *capacity = cap;
      return p;
    }
  }
  void* p = zpk_malloc(size);
  AllocatorGuard lock(pool.mutex);
  pool.in_use += size;
  pool.peak = std::max(pool.peak, pool.in_use);
  *capacity = size;
  return p;
}

void zpk_scratch_give(void* p, size_t capacity) noexcept {
  if (p == nullptr) return;
  if (capacity < kScratchMin) {
    zpk_free(p);
    return;
  }
  DropAgedScratch();
  ScratchPool& pool = Pool();
  {
    AllocatorGuard lock(pool.mutex);
    pool.in_use -= capacity;
    if (pool.kept_bytes + capacity <= kScratchKeepMax) {
      bool listed = false;
      try {
        ListGrowthAllowed();
        pool.kept.push_back(ScratchBlock{p, capacity, NowNanos()});
        listed = true;
      } catch (...) {
        // No memory for the list: the block goes back instead.
      }
      if (listed) {
        pool.kept_bytes += capacity;
        NoteOldestScratch(pool);
        return;
      }
    }
  }
  zpk_free(p);
}

void zpk_scratch_settle() noexcept {
  ScratchPool& pool = Pool();
  constexpr size_t kBatch = 32;
  for (;;) {
    std::array<void*, kBatch> drop{};
    size_t n = 0;
    {
      AllocatorGuard lock(pool.mutex);
      // Largest first: what the last steps needed at once is kept, the rest goes back.
      std::sort(pool.kept.begin(), pool.kept.end(),
                [](const ScratchBlock& a, const ScratchBlock& b) { return a.capacity > b.capacity; });
      while (pool.kept_bytes > pool.peak && n < pool.kept.size() && n < kBatch) {
        pool.kept_bytes -= pool.kept[n].capacity;
        drop[n] = pool.kept[n].p;
        ++n;
      }
      // Erasing from a vector only moves its elements: it takes no memory.
      pool.kept.erase(pool.kept.begin(), pool.kept.begin() + static_cast<long>(n));
      NoteOldestScratch(pool);
      if (n < kBatch) pool.peak = pool.in_use;
    }
    for (size_t i = 0; i < n; ++i) zpk_free(drop[i]);
    if (n < kBatch) return;
  }
}

void zpk_scratch_release() noexcept { (void)DropScratch(true); }

// ---- Giving memory back ----

namespace {

// The C library keeps the pages of freed blocks below its mapping threshold in its heaps, the main
// one and one per thread that allocated, workers included; only this hands their free pages back.
// It leaves the free top of a thread's heap alone, which is why the engine maps its large blocks
// itself. It walks every free chunk (a few to tens of milliseconds after large steps), so it runs
// where a host may idle long after, never in a step or a save.
void TrimHeaps() noexcept { (void)malloc_trim(0); }

}  // namespace

void zpk_release_kept() noexcept {
  // Scratch blocks first: those of kept-block size would otherwise only join the kept blocks.
  zpk_scratch_release();
  (void)DropSlabs(true);
  KeptBlocks& k = Kept();
  void* drop = nullptr;
  {
    AllocatorGuard lock(k.mutex);
    drop = k.first;  // the list's own links chain them for FreeAll
    k.first = k.last = nullptr;
    k.bytes = 0;
    NoteOldest(k);
  }
  FreeAll(drop);
}

void zpk_release_memory() noexcept {
  zpk_release_kept();
  g_trim_due.store(false, std::memory_order_relaxed);
  TrimHeaps();
}

void zpk_expire_kept() noexcept {
  bool gave = ScratchAged() && DropScratch(false);
  // Empty slabs go straight to the system: the C library holds none of their pages.
  if (SlabsAged()) (void)DropSlabs(false);
  KeptBlocks& k = Kept();
  const int64_t oldest = k.oldest.load(std::memory_order_relaxed);
  if (oldest != kNoneKept && NowNanos() - oldest > kKeepNanos) {
    void* drop = nullptr;
    {
      AllocatorGuard lock(k.mutex);
      ExpireKept(k, NowNanos(), 0, &drop);
    }
    gave = gave || drop != nullptr;
    FreeAll(drop);
  }
  // Something aged went back: the step that used it is over, and so is its use of the heaps.
  if (g_trim_due.load(std::memory_order_relaxed)) gave = g_trim_due.exchange(false) || gave;
  if (gave) TrimHeaps();
}

// ---- Forking ----
// Host threads allocate in the calls that take no lock (the value-array compiles above all) while
// another thread forks: a lock of the allocator held at that instant would stay held for good in
// the child, whose next allocation, or the engine's stop at its end, would wait on it. Each lock
// is taken here in the order in which the code nests them (the scratch blocks', the kept
// blocks', which is held while the register splits a block, the slab classes' and last the
// register's), and none of them is held while a lock of the engine's is taken.

void zpk_fork_prepare() noexcept {
  // Statics a thread may be building at the fork: in the child their guard would stay taken.
  (void)PageBytes();
  (void)KeptBound();
  if (kSlabsUsed) (void)SlabBits();
  Pool().mutex.LockForFork();
  Kept().mutex.LockForFork();
  for (SlabClass& c : SlabState().classes) c.mutex.LockForFork();
  Mapped().mutex.LockForFork();
  g_fork_holder.store(pthread_self(), std::memory_order_relaxed);
}

void zpk_fork_release() noexcept {
  g_fork_holder.store(pthread_t{}, std::memory_order_relaxed);
  Mapped().mutex.UnlockAfterFork();
  auto& classes = SlabState().classes;
  for (auto c = classes.rbegin(); c != classes.rend(); ++c) c->mutex.UnlockAfterFork();
  Kept().mutex.UnlockAfterFork();
  Pool().mutex.UnlockAfterFork();
}

// ---- Unloading ----
// A host may load and unload the library again and again: an unload gives back what the loads
// mapped, the bit map's 8 MiB of address space above all, and the kept, scratch and empty slab
// blocks that the engine's stop let go. Only an unload may: when the process ends, other threads
// (a host's, inside a call that takes no lock) may still take and free blocks, reading the bit map
// without a lock, and the system takes everything back anyway. The object below, built before
// every other static object of the library and so destroyed after all of them, releases when the
// exit watch (foundation/ExitWatch.h) has told an unload. A slab that still holds a block stays
// mapped, its bit gone with the map: nothing of the library looks it up after, as no call may run
// at an unload (the stop has joined the workers).

namespace {

void ReleaseAtUnload() noexcept {
  try {
    zpk_release_kept();
    // The lists' own blocks too, once they list nothing (a mapping the host still holds keeps its
    // entry). Under their locks, as a thread still in a call that takes no lock may list again.
    {
      ScratchPool& pool = Pool();
      AllocatorGuard lock(pool.mutex);
      if (pool.kept.empty()) decltype(pool.kept)().swap(pool.kept);
    }
    MappedBlocks& m = Mapped();
    AllocatorGuard lock(m.mutex);
    if (m.bytes.empty()) decltype(m.bytes)().swap(m.bytes);
  } catch (...) {
    // A lock refused: what stays mapped is lost to the process, as it was before.
  }
  void* const bits = g_slab_bits_reserved.exchange(nullptr, std::memory_order_relaxed);
  if (bits != nullptr) {
    g_slabs_closed.store(true, std::memory_order_relaxed);
    munmap(bits, kSlabBitsBytes);
  }
}

struct UnloadRelease {
  ~UnloadRelease() {
    if (LibraryIsUnloading()) ReleaseAtUnload();
  }
};
__attribute__((init_priority(101))) UnloadRelease g_unload_release;

}  // namespace

// ---- Blocks handed to the host ----

void* zpk_host_block(void* p, size_t used) {
  if (p == nullptr || used >= kMappedBlockMin || (!IsSlabBlock(p) && MappedBytes(p) == 0)) return p;
  void* q = malloc(used != 0 ? used : 1);
  if (q == nullptr) throw CQ7Exception::OutOfMemory();
  std::memcpy(q, p, used);
  zpk_free(p);
  return q;
}

void zpk_thread_heap_ready() noexcept {
  // Kept in a volatile so that the compiler cannot drop the pair as having no effect.
  void* volatile block = malloc(1);
  free(block);
}

size_t zpk_scratch_kept() {
  ScratchPool& pool = Pool();
  AllocatorGuard lock(pool.mutex);
  return pool.kept_bytes;
}

void ReAllocMem(void** p, int size) {
  if (size < 0) throw CQ7Exception::OutOfMemory();
  *p = zpk_realloc(*p, static_cast<size_t>(size));
}

void _heap_memory_exception(size_t size) {
  throw CQ7Exception(Q7_ERROR_OUT_OF_MEMORY, "Memory allocation failed for %u bytes",
                     static_cast<unsigned>(size));
}

void* AllocMem(size_t size) { return new char[size]; }

void FreeMem(void* p) { delete[] static_cast<char*>(p); }

void* MemSet(void* p, int value, size_t n) { return memset(p, value, n); }

// ---- The paged value area ----

namespace {

constexpr int kIntsPerPage = kVAPageSize / 4;
constexpr int kDoublesPerPage = kVAPageSize / 8;

void** PageTable(void* area) { return static_cast<void**>(area); }

// The page, allocated on first use; the index must lie inside the table.
char* PageAt(void* area, int64_t page) {
  void** table = PageTable(area);
  if (table[page] == nullptr) table[page] = zpk_malloc(kVAPageSize);
  return static_cast<char*>(table[page]);
}

// The page of an element index with `per_page` elements a page; refuses one outside the table.
int64_t ElementPage(int index, int per_page) {
  if (index < 0 || index / per_page >= kVAPageCount) throw CQ7Exception(Q7_ERROR_INDEX_OUT_OF_RANGE);
  return index / per_page;
}

}  // namespace

void* CreateVA() {
  void* area = zpk_malloc(sizeof(void*) * kVAPageCount + kVAPageSize);
  void** table = PageTable(area);
  memset(table, 0, sizeof(void*) * kVAPageCount);
  table[0] = table + kVAPageCount;
  return area;
}

void CloseVA(void* area) {
  if (area == nullptr) return;
  void** table = PageTable(area);
  for (int i = 1; i < kVAPageCount; ++i) zpk_free(table[i]);
  zpk_free(area);
}

void VAIntSetAt(void* area, int index, int value) {
  const int64_t page = ElementPage(index, kIntsPerPage);
  memcpy(PageAt(area, page) + sizeof(int32_t) * static_cast<size_t>(index % kIntsPerPage), &value,
         sizeof value);
}

void VADoubleSetAt(void* area, int index, double value) {
  const int64_t page = ElementPage(index, kDoublesPerPage);
  memcpy(PageAt(area, page) + sizeof(double) * static_cast<size_t>(index % kDoublesPerPage), &value,
         sizeof value);
}

char* VASZAppend(void* area, int* position, const char* text) {
  const int64_t bytes = static_cast<int64_t>(strlen(text)) + 1;
  if (bytes > kVAPageSize) throw CQ7Exception(Q7_ERROR_STRING_SIZE_OVERFLOW);
  const int64_t at = *position;
  if (at < 0 || at / kVAPageSize >= kVAPageCount) throw CQ7Exception(Q7_ERROR_INDEX_OUT_OF_RANGE);
  const int64_t end = at + bytes;
  int64_t page = at / kVAPageSize;
  int64_t offset = at % kVAPageSize;
  if (end / kVAPageSize != page) {
    // The text would cross into the next page: it starts that page instead.
    page = end / kVAPageSize;
    offset = 0;
    if (page >= kVAPageCount) throw CQ7Exception(Q7_ERROR_DATA_SIZE_OVERFLOW);
  }
  char* stored = PageAt(area, page) + offset;
  memcpy(stored, text, static_cast<size_t>(bytes));
  *position = static_cast<int>(page * kVAPageSize + offset + bytes);
  return stored;
}

int VANULLAppend(void* area, int type, int width, ...) {
  char* first = PageAt(area, 0);
  if (type == 2 && width == 4) {
    const int32_t null_int = INT32_MIN;
    memcpy(first, &null_int, sizeof null_int);
    return 4;
  }
  if ((type == 3 || type == 4 || type == 5 || type == 7) && width == 8) {
    const double null_double = -std::numeric_limits<double>::infinity();
    memcpy(first, &null_double, sizeof null_double);
    return 8;
  }
  if (type == 6 && width == 8) return 4;
  return 0;
}

uint32_t MaxUint32Minus(const void* p, size_t n, uint32_t bias) {
  // Four independent maxima and no early exit: the loop vectorises and keeps several loads in
  // flight.
  const auto* v = static_cast<const uint32_t*>(p);
  uint32_t m[4] = {0, 0, 0, 0};
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    for (int k = 0; k < 4; ++k) m[k] = std::max(m[k], v[i + k] - bias);
  }
  for (; i < n; ++i) m[0] = std::max(m[0], v[i] - bias);
  return std::max(std::max(m[0], m[1]), std::max(m[2], m[3]));
}

int mpp_memcpy(void* param) {
  auto* p = static_cast<MemcpyParam*>(param);
  if (p->mode == CopyMode::kFile) {
    p->result = PreadAll(p->fd, static_cast<char*>(p->dst) + p->first, p->end - p->first,
                         p->offset + static_cast<int64_t>(p->first))
                    ? 1
                    : 0;
    return 0;
  }
  if (p->mode == CopyMode::kScanMax) {
    p->result = MaxUint32Minus(static_cast<const uint32_t*>(p->src) + p->first, p->end - p->first, p->bias);
    return 0;
  }
  if (p->end > p->first) {
    const size_t unit = static_cast<size_t>(p->unit_size);
    memcpy(static_cast<char*>(p->dst) + p->first * unit, static_cast<const char*>(p->src) + p->first * unit,
           (p->end - p->first) * unit);
  }
  return 0;
}

int mpp_memset(void* param) {
  const auto* p = static_cast<const MemsetParam*>(param);
  if (p->end <= p->first) return 0;
  if (p->sequence != 0) {
    int* dst = static_cast<int*>(p->dst);
    for (uint64_t i = p->first; i < p->end; ++i)
      dst[i] = static_cast<int>(static_cast<int64_t>(p->value) + static_cast<int64_t>(i));
    return 0;
  }
  memset(static_cast<char*>(p->dst) + p->first, p->value, p->end - p->first);
  return 0;
}

namespace {

// The fill task over n elements split evenly among the workers: bytes of value, or (sequence) the
// ints value, value + 1, ... by element index.
void RunFillOnPool(CSmpEngine* eng, void* p, int value, bool sequence, long n) {
  const int k = eng->n_threads_for_elements(n);
  const long chunk = n / k;
  for (int i = 0; i < k; ++i) {
    auto* param = static_cast<MemsetParam*>(eng->get_thread_param(i));
    param->dst = p;
    param->value = value;
    param->sequence = sequence ? 1 : 0;
    param->first = static_cast<uint64_t>(i) * static_cast<uint64_t>(chunk);
    param->end = (i == k - 1) ? static_cast<uint64_t>(n) : static_cast<uint64_t>(i + 1) * chunk;
  }
  eng->run_threads_task(k, kMppTaskMemset);
}

}  // namespace

void* MppMemSet(void* p, int value, long n) {
  if (n <= 0) return p;
  CSmpEngine* eng = CSmpEngine::Instance();
  if (n < kParallelThreshold || eng->ActiveThreads() <= 1) return memset(p, value, static_cast<size_t>(n));
  RunFillOnPool(eng, p, value, false, n);
  return p;
}

void MppFillSequence(int* p, long n, int first) {
  if (n <= 0) return;
  CSmpEngine* eng = CSmpEngine::Instance();
  if (n < kParallelThreshold / static_cast<long>(sizeof(int)) || eng->ActiveThreads() <= 1) {
    for (long i = 0; i < n; ++i) p[i] = static_cast<int>(int64_t{first} + i);
    return;
  }
  RunFillOnPool(eng, p, first, true, n);
}

void* MppMemCpy(void* dst, void* src, int unit_size, unsigned int count) {
  if (unit_size <= 0 || count == 0) return dst;
  CSmpEngine* eng = CSmpEngine::Instance();
  const uint64_t bytes = static_cast<uint64_t>(unit_size) * count;
  if (bytes < static_cast<uint64_t>(kParallelThreshold) || eng->ActiveThreads() <= 1) {
    return memcpy(dst, src, bytes);
  }
  RunCopyOnPool(eng, dst, src, unit_size, count);
  return dst;
}

void* MppMemcpy(void* dst, void* src, int unit_size, unsigned long count, int /*unused_threads*/) {
  if (unit_size <= 0 || count == 0) return dst;
  RunCopyOnPool(CSmpEngine::Instance(), dst, src, unit_size, count);
  return dst;
}

// ---- Reading files and scanning on the pool ----

namespace {

// Below this a read or scan stays on the calling thread; each worker gets at least this much.
constexpr long kParallelFileBytes = long{4} << 20;
std::atomic<long> g_parallel_file_bytes{kParallelFileBytes};

}  // namespace

long ParallelFileBytes() { return g_parallel_file_bytes.load(std::memory_order_relaxed); }

void SetParallelFileBytesForTest(long bytes) {
  g_parallel_file_bytes.store(bytes > 0 ? bytes : kParallelFileBytes, std::memory_order_relaxed);
}

bool MppPread(int fd, void* dst, size_t bytes, int64_t offset) {
  CSmpEngine* eng = CSmpEngine::Instance();
  const long min_bytes = ParallelFileBytes();
  if (bytes < static_cast<size_t>(min_bytes) || eng->ActiveThreads() <= 1)
    return PreadAll(fd, static_cast<char*>(dst), bytes, offset);
  const int k = eng->n_threads_for_elements(static_cast<long>(bytes), min_bytes);
  const uint64_t chunk = (bytes + static_cast<uint64_t>(k) - 1) / static_cast<uint64_t>(k);
  int used = 0;
  for (int i = 0; i < k; ++i) {
    const uint64_t first = static_cast<uint64_t>(i) * chunk;
    if (first >= bytes) break;
    auto* p = static_cast<MemcpyParam*>(eng->get_thread_param(i));
    p->dst = dst;
    p->src = nullptr;
    p->unit_size = 1;
    p->first = first;
    p->end = std::min<uint64_t>(bytes, first + chunk);
    p->mode = CopyMode::kFile;
    p->fd = fd;
    p->offset = offset;
    p->result = 0;
    ++used;
  }
  try {
    eng->run_threads_task(used, kMppTaskMemcpy);
  } catch (const CQ7Exception&) {
    // A worker that could not run leaves its range unread; the calling thread reads it all.
    return PreadAll(fd, static_cast<char*>(dst), bytes, offset);
  }
  bool ok = true;
  for (int i = 0; i < used; ++i) ok = ok && static_cast<MemcpyParam*>(eng->get_thread_param(i))->result == 1;
  return ok;
}

uint32_t MppMaxUint32Minus(const void* p, size_t n, uint32_t bias) {
  CSmpEngine* eng = CSmpEngine::Instance();
  const long min_per_worker = std::max(ParallelFileBytes() / 4, 1L);
  if (n < static_cast<size_t>(min_per_worker) || eng->ActiveThreads() <= 1) return MaxUint32Minus(p, n, bias);
  const int k = eng->n_threads_for_elements(static_cast<long>(n), min_per_worker);
  const uint64_t chunk = n / static_cast<uint64_t>(k);
  for (int i = 0; i < k; ++i) {
    auto* param = static_cast<MemcpyParam*>(eng->get_thread_param(i));
    param->dst = nullptr;
    param->src = p;
    param->unit_size = 4;
    param->first = static_cast<uint64_t>(i) * chunk;
    param->end = (i == k - 1) ? n : static_cast<uint64_t>(i + 1) * chunk;
    param->mode = CopyMode::kScanMax;
    param->bias = bias;
    param->result = 0;
  }
  try {
    eng->run_threads_task(k, kMppTaskMemcpy);
  } catch (const CQ7Exception&) {
    return MaxUint32Minus(p, n, bias);
  }
  uint32_t m = 0;
  for (int i = 0; i < k; ++i) m = std::max(m, static_cast<MemcpyParam*>(eng->get_thread_param(i))->result);
  return m;
}
