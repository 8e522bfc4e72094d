// Every way the allocator gives memory back, run while every allocation is refused: a release must
// work when memory has run out, neither throwing nor leaving its counts untrue.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <vector>

#include "foundation/ZpkAllocator.h"
#include "foundation/zpk_memory.h"
#include "tests/support/sanitized.h"

namespace {

// While set, this thread's operator new is refused as the C library refuses it when memory has run
// out: a standard container growing anywhere in a release path throws there.
thread_local bool t_refuse_new = false;

}  // namespace

#if !defined(Q7_TEST_SANITIZED)
// The sanitizers' own operator new stays theirs; their builds refuse through the seams alone.
void* operator new(size_t size) {
  if (t_refuse_new) throw std::bad_alloc();
  if (void* p = malloc(size != 0 ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t size) { return ::operator new(size); }
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }
#endif

namespace {

constexpr int64_t kSecond = 1000 * 1000 * 1000;

// Whether the page at p is mapped: the system answers ENOMEM for an address range it does not map.
bool Mapped(const void* p) {
  unsigned char resident = 0;
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  void* at = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(p) & ~(page - 1));
  return mincore(at, 1, &resident) == 0 || errno != ENOMEM;
}

// Every refusal at once, for the scope: the engine's allocations, the growth of the allocator's own
// lists, and this thread's operator new.
class RefuseEverything {
 public:
  RefuseEverything() {
    FailAllocationsAfterForTest(0);
    FailListGrowthForTest(true);
    t_refuse_new = true;
  }
  ~RefuseEverything() {
    t_refuse_new = false;
    FailListGrowthForTest(false);
    FailAllocationsAfterForTest(-1);
  }
  RefuseEverything(const RefuseEverything&) = delete;
  RefuseEverything& operator=(const RefuseEverything&) = delete;
};

// One release path: `before` builds what it gives back (nothing refused yet) and returns a check to
// run after the release, which runs under every refusal.
struct ReleaseCase {
  const char* name;
  std::function<std::function<void()>()> before;
  std::function<void()> release;
};

// The blocks a case works on, shared between its steps.
struct Blocks {
  void* a = nullptr;
  void* b = nullptr;
  size_t cap_a = 0;
  size_t cap_b = 0;
};

TEST(ReleasePaths, GiveMemoryBackWhenEveryAllocationIsRefused) {
  constexpr size_t kLarge = size_t{1} << 20;  // a mapping of the engine's, kept when freed
  Blocks s;
  const ReleaseCase cases[] = {
      {"free keeps a large block",
       [&] {
         s.a = zpk_malloc(kLarge);
         memset(s.a, 1, kLarge);
         return std::function<void()>([&] { EXPECT_EQ(zpk_kept_bytes(), kLarge); });
       },
       [&] { zpk_free(s.a); }},
      {"free expires an aged kept block",
       [&] {
         zpk_free(zpk_malloc(kLarge));
         s.a = zpk_malloc(2 * kLarge);  // not served by the kept block
         SetKeptClockShiftForTest(6 * kSecond);
         return std::function<void()>([&] { EXPECT_EQ(zpk_kept_bytes(), 2 * kLarge); });
       },
       [&] { zpk_free(s.a); }},
      {"an expiry on the way out of a call",
       [&] {
         s.a = zpk_malloc(kLarge);
         zpk_free(s.a);
         SetKeptClockShiftForTest(6 * kSecond);
         return std::function<void()>([&] {
           EXPECT_EQ(zpk_kept_bytes(), 0u);
           EXPECT_FALSE(Mapped(s.a));
         });
       },
       [] { zpk_expire_kept(); }},
      {"a release of every kept and scratch block",
       [&] {
         s.a = zpk_malloc(kLarge);
         zpk_free(s.a);
         void* scratch = zpk_scratch_take(2 * kScratchMin, &s.cap_b);
         zpk_scratch_give(scratch, s.cap_b);
         s.b = scratch;
         return std::function<void()>([&] {
           EXPECT_EQ(zpk_kept_bytes(), 0u);
           EXPECT_EQ(zpk_scratch_kept(), 0u);
           EXPECT_FALSE(Mapped(s.a));
           EXPECT_FALSE(Mapped(s.b));
         });
       },
       [] { zpk_release_kept(); }},
      {"a scratch block given back with no room in the list",
       [&] {
         s.a = zpk_scratch_take(2 * kScratchMin, &s.cap_a);
         return std::function<void()>([&] {
           EXPECT_EQ(zpk_scratch_kept(), 0u);  // not listed: given back as any block is
           EXPECT_EQ(zpk_kept_bytes(), s.cap_a);
         });
       },
       [&] { zpk_scratch_give(s.a, s.cap_a); }},
      {"a settle of the scratch blocks",
       [&] {
         s.a = zpk_scratch_take(2 * kScratchMin, &s.cap_a);
         s.b = zpk_scratch_take(3 * kScratchMin, &s.cap_b);
         zpk_scratch_give(s.a, s.cap_a);
         zpk_scratch_give(s.b, s.cap_b);
         zpk_scratch_settle();  // both were in use at once: both stay, and the next settle drops them
         return std::function<void()>([&] {
           EXPECT_EQ(zpk_scratch_kept(), 0u);
           EXPECT_EQ(zpk_kept_bytes(), s.cap_a + s.cap_b);
         });
       },
       [] { zpk_scratch_settle(); }},
      {"aged scratch blocks on the way out of a call",
       [&] {
         s.a = zpk_scratch_take(2 * kScratchMin, &s.cap_a);
         zpk_scratch_give(s.a, s.cap_a);
         SetKeptClockShiftForTest(6 * kSecond);
         return std::function<void()>([&] {
           EXPECT_EQ(zpk_scratch_kept(), 0u);
           EXPECT_FALSE(Mapped(s.a));
         });
       },
       [] { zpk_expire_kept(); }},
      {"a small block back to its slab",
       [&] {
         s.a = zpk_malloc(4096);
         return std::function<void()>([] {});
       },
       [&] { zpk_free(s.a); }},
      {"a shrink of a mapping to a small block",
       [&] {
         s.a = zpk_malloc(kLarge);
         memset(s.a, 5, kLarge);
         return std::function<void()>([&] {
           EXPECT_EQ(static_cast<unsigned char*>(s.b)[99], 5);
           zpk_free(s.b);
         });
       },
       [&] { s.b = zpk_realloc(s.a, 100); }},
      {"a shrink of a mapping to a smaller one",
       [&] {
         s.a = zpk_malloc(4 * kLarge);
         memset(s.a, 6, 4 * kLarge);
         return std::function<void()>([&] {
           EXPECT_EQ(s.b, s.a);  // in place
           EXPECT_EQ(static_cast<unsigned char*>(s.b)[kLarge - 1], 6);
           zpk_free(s.b);
           EXPECT_EQ(zpk_kept_bytes(), kLarge);  // the shrunk size
         });
       },
       [&] { s.b = zpk_realloc(s.a, kLarge); }},
      {"a shrink of a small block",
       [&] {
         s.a = zpk_malloc(64 * 1024);
         memset(s.a, 7, 64 * 1024);
         return std::function<void()>([&] {
           EXPECT_EQ(static_cast<unsigned char*>(s.b)[1999], 7);
           zpk_free(s.b);
         });
       },
       [&] { s.b = zpk_realloc(s.a, 2000); }},
      {"a work vector and an owned array going",
       [&] {
         auto* v = new ZpkVector<int>(kLarge / sizeof(int), 1);
         s.a = v;
         s.b = MakeZpkArray<char>(2 * kLarge).release();
         return std::function<void()>([&] { EXPECT_EQ(zpk_kept_bytes(), 3 * kLarge); });
       },
       [&] {
         delete static_cast<ZpkVector<int>*>(s.a);
         ZpkArray<char>(static_cast<char*>(s.b)).reset();
       }},
      {"a value area closed",
       [&] {
         s.a = CreateVA();
         for (int i = 0; i < 4 * (kVAPageSize / 4); i += kVAPageSize / 4) VAIntSetAt(s.a, i, i);
         return std::function<void()>([] {});
       },
       [&] { CloseVA(s.a); }},
  };
  for (const ReleaseCase& c : cases) {
    SCOPED_TRACE(c.name);
    zpk_release_kept();
    zpk_scratch_settle();
    zpk_scratch_settle();
    ASSERT_EQ(zpk_kept_bytes(), 0u);
    ASSERT_EQ(zpk_scratch_kept(), 0u);
    s = Blocks{};
    const std::function<void()> check = c.before();
    // Nothing of the test's own may allocate while everything is refused: the verdict waits.
    bool threw = false;
    {
      RefuseEverything refused;
      try {
        c.release();
      } catch (...) {
        threw = true;
      }
    }
    EXPECT_FALSE(threw) << "the release threw";
    check();
    SetKeptClockShiftForTest(0);
  }
  zpk_release_kept();
}

}  // namespace
