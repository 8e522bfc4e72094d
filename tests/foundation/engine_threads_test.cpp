// The worker pool, the write mutex, re-initialisation and the parallel fill and copy.
// Nothing here assumes a worker count; tests needing two workers skip on a one-worker engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <latch>
#include <memory>
#include <new>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "foundation/CQ7Exception.h"
#include "foundation/CSmpEngine.h"
#include "foundation/ErrorRing.h"
#include "foundation/mpp_func_map.h"
#include "foundation/zpk_memory.h"
#include "tests/support/test_support.h"

namespace {

using q7test::CodeOf;

// Row 11 never carries a task of its own, so tests may borrow it.
constexpr int kTestTask = 11;

// Puts a function into a row of the task table for one scope.
class ScopedTask {
 public:
  // Saves whatever the row held before installing the new function, so the destructor can put it
  // back; nested scopes on the same row restore in reverse order.
  ScopedTask(int row, MppTaskFunc func) : row_(row), saved_(mpp_func_map[row].func) {
    mpp_func_map[row].func = func;
  }
  ~ScopedTask() { mpp_func_map[row_].func = saved_; }

 private:
  int row_;
  MppTaskFunc saved_;
};

// The engine hands each task a pointer to that worker's MppThreadParam, and its header index is
// the worker's position from 0.
int WorkerIndex(void* param) { return static_cast<MppThreadParam*>(param)->header.index; }

// ---- Shared state of the test tasks (reset by each test before it runs a task) ----
constexpr int kMaxWorkers = 1024;
// Each worker writes only the slot at its own index, so the slots need no lock; the test reads
// them after the run has waited for every worker.
std::thread::id g_thread_of[kMaxWorkers];
int g_codes[kMaxWorkers];
// Atomic so that flags stored on worker threads are seen by the test thread once the run returns.
std::atomic<bool> g_done[kMaxWorkers];
// Points at a test's latch only while ReturnTableCode is installed.
std::latch* g_others_done = nullptr;

// Returns its own index, so worker i's result is i and the tests expect the combined code for n
// workers to be n - 1.
int RecordThread(void* param) {
  g_thread_of[WorkerIndex(param)] = std::this_thread::get_id();
  return WorkerIndex(param);
}

CSmpEngine* Eng() { return CSmpEngine::Instance(); }

int Workers() { return Eng()->ActiveThreads(); }

// Runs whatever task is in the test row on every active worker and keeps the first n recorded ids;
// duplicates collapse in the set, so its size equals n only if each worker ran on a distinct
// thread.
std::set<std::thread::id> RecordAllThreads() {
  const int n = Workers();
  Eng()->run_threads_task(n, kTestTask);
  std::set<std::thread::id> ids(g_thread_of, g_thread_of + n);
  return ids;
}

TEST(WorkerPool, EachWorkerRunsItsOwnBlockOnItsOwnThread) {
  ScopedTask task(kTestTask, RecordThread);
  const int n = Workers();
  ASSERT_GE(n, 1);
  // Parameter blocks exist for indices 0 to n - 1, and both -1 and ThreadCount() lie outside and
  // give null.
  for (int i = 0; i < n; ++i) ASSERT_NE(Eng()->get_thread_param(i), nullptr);
  EXPECT_EQ(Eng()->get_thread_param(-1), nullptr);
  EXPECT_EQ(Eng()->get_thread_param(Eng()->ThreadCount()), nullptr);

  const std::set<std::thread::id> ids = RecordAllThreads();
  EXPECT_EQ(static_cast<int>(ids.size()), n);
  // The calling thread is never one of the workers.
  EXPECT_EQ(ids.count(std::this_thread::get_id()), 0u);
  EXPECT_EQ(Eng()->get_wkthreads_retcode(n), n - 1);
}

int ReturnTableCode(void* param) {
  const int i = WorkerIndex(param);
  if (i == 0) {
    // The first failure in worker order finishes last.
    g_others_done->wait();
  }
  const int code = g_codes[i];
  g_done[i].store(true);
  // Counting down only after storing the flag means that, once worker 0 passes its wait, every
  // other worker has already marked itself done.
  if (i != 0) g_others_done->count_down();
  return code;
}

TEST(WorkerPool, ThrowsFirstNegativeResultInWorkerOrderAfterAllFinished) {
  const int n = Workers();
  if (n < 2) GTEST_SKIP() << "needs two workers";
  ScopedTask task(kTestTask, ReturnTableCode);
  std::latch others(n - 1);
  g_others_done = &others;
  g_codes[0] = Q7_ERROR_OUT_OF_MEMORY;
  // For example, with four workers the codes are {OUT_OF_MEMORY, OUT_OF_RANGE, 5, OUT_OF_RANGE},
  // and worker 0's code is expected to win even though odd workers fail earlier in time.
  for (int i = 1; i < n; ++i) g_codes[i] = (i % 2 == 1) ? Q7_ERROR_OUT_OF_RANGE : 5;
  for (int i = 0; i < n; ++i) g_done[i].store(false);

  int thrown = 0;
  try {
    Eng()->run_threads_task(n, kTestTask);
  } catch (const CQ7Exception& e) {
    thrown = e.ErrorCode();
    // A worker's refusal for memory is thrown on as the allocator's own, which says so.
    EXPECT_STREQ(e.Message(), "Out of memory");
  }
  // thrown stays 0 when nothing is thrown, so this check also fails if the run does not throw.
  EXPECT_EQ(thrown, Q7_ERROR_OUT_OF_MEMORY);
  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE(i);
    // Every flag being set shows the exception came only after all workers had finished.
    EXPECT_TRUE(g_done[i].load());
    EXPECT_EQ(Eng()->get_wkthread_retcode(i), g_codes[i]);
  }
  EXPECT_EQ(Eng()->get_wkthreads_retcode(n), Q7_ERROR_OUT_OF_MEMORY);
  g_others_done = nullptr;
}

TEST(WorkerPool, NonNegativeResultsDoNotThrow) {
  ScopedTask task(kTestTask, RecordThread);
  EXPECT_NO_THROW(Eng()->run_threads_task(Workers(), kTestTask));
}

std::atomic<int> g_calls{0};
// Returns a failure code, so any call that did happen would make the run throw.
int CountCall(void*) {
  g_calls.fetch_add(1);
  return Q7_ERROR_OUT_OF_MEMORY;
}

TEST(WorkerPool, ZeroWorkersStartsNothing) {
  ScopedTask task(kTestTask, CountCall);
  g_calls.store(0);
  // A count of zero or a negative count starts no worker, and the combined code for zero workers
  // is 0.
  EXPECT_NO_THROW(Eng()->run_threads_task(0, kTestTask));
  EXPECT_NO_THROW(Eng()->run_threads_task(-3, kTestTask));
  EXPECT_EQ(g_calls.load(), 0);
  EXPECT_EQ(Eng()->get_wkthreads_retcode(0), 0);
}

TEST(WorkerPool, RefusesTaskIdsWithoutRowsAndStaysUsable) {
  // Each id lies outside the task table's rows; after all three refusals, the pool must still run
  // a real task on every worker.
  for (int bad : {0, -1, kMppTaskCount}) {
    SCOPED_TRACE(bad);
    try {
      Eng()->run_threads_task(Workers(), bad);
      ADD_FAILURE() << "no exception";
    } catch (const CQ7Exception& e) {
      EXPECT_EQ(e.ErrorCode(), Q7_ERROR_UNKNOWN);
    }
  }
  ScopedTask task(kTestTask, RecordThread);
  EXPECT_EQ(static_cast<int>(RecordAllThreads().size()), Workers());
}

TEST(WorkerPool, MissingWorkerSlotGivesUnknownWithoutHanging) {
  ScopedTask task(kTestTask, RecordThread);
  const int existing = Eng()->ThreadCount();
  // This asks for one worker more than there are slots; the run must return with UNKNOWN instead
  // of waiting on a worker that does not exist.
  EXPECT_EQ(CodeOf([&] { Eng()->run_threads_task(existing + 1, kTestTask); }), Q7_ERROR_UNKNOWN);
  EXPECT_EQ(Eng()->get_wkthread_retcode(existing), Q7_ERROR_UNKNOWN);
  // The existing workers still ran, so the last real slot holds its own index.
  EXPECT_EQ(Eng()->get_wkthread_retcode(existing - 1), existing - 1);
}

// What the last worker throws, and the code the run reports for it.
struct ThrowCase {
  const char* name;
  void (*raise)();
  int want;
};
// Passed to the single-argument constructor, which gives code 0; the table expects such an
// exception to be reported as WORKER_DIED.
char g_plain_text[] = "a plain text";
// Only bad_alloc and engine exceptions with a nonzero code keep a specific code; every other case,
// including a non-exception value, is expected as WORKER_DIED.
const ThrowCase kThrows[] = {
    {"engine code", [] { throw CQ7Exception(Q7_ERROR_OUT_OF_MEMORY); }, Q7_ERROR_OUT_OF_MEMORY},
    {"engine message", [] { throw CQ7Exception(Q7_ERROR_OUT_OF_RANGE, "bad %d", 1); }, Q7_ERROR_OUT_OF_RANGE},
    {"engine code 0", [] { throw CQ7Exception(g_plain_text); }, Q7_ERROR_WORKER_DIED},
    {"failed allocation", [] { throw std::bad_alloc(); }, Q7_ERROR_OUT_OF_MEMORY},
    {"std exception", [] { throw std::runtime_error("x"); }, Q7_ERROR_WORKER_DIED},
    {"int", [] { throw 7; }, Q7_ERROR_WORKER_DIED},
};
const ThrowCase* g_throw = nullptr;

// Only the last active worker throws; with four workers, index 3 raises and 0 to 2 return 0, so
// the run's code depends only on the case raised.
int ThrowOnLastWorker(void* param) {
  const int i = WorkerIndex(param);
  g_thread_of[i] = std::this_thread::get_id();
  if (i == CSmpEngine::Instance()->ActiveThreads() - 1) g_throw->raise();
  return 0;
}

TEST(WorkerPool, ThrowingTaskIsReportedAndWorkerStaysAlive) {
  const int n = Workers();
  ScopedTask record(kTestTask, RecordThread);
  const std::set<std::thread::id> before = RecordAllThreads();
  for (const auto& c : kThrows) {
    SCOPED_TRACE(c.name);
    g_throw = &c;
    {
      ScopedTask task(kTestTask, ThrowOnLastWorker);
      int thrown = 0;
      try {
        Eng()->run_threads_task(n, kTestTask);
      } catch (const CQ7Exception& e) {
        thrown = e.ErrorCode();
      }
      EXPECT_EQ(thrown, c.want);
    }
    // The same threads serve the next task: none ended.
    EXPECT_EQ(RecordAllThreads(), before);
  }
}

int g_shared_counter = 0;
constexpr int kIncrements = 2000;
// The counter is a plain int, so the expected total of Workers() * 2000 (16000 on eight workers)
// holds only if the write lock lets one increment in at a time.
int IncrementUnderWriteLock(void*) {
  for (int k = 0; k < kIncrements; ++k) {
    CSmpEngine::Instance()->mt_write_lock();
    ++g_shared_counter;
    CSmpEngine::Instance()->mt_write_unlock();
  }
  return 0;
}

TEST(WorkerPool, WriteMutexSerialisesWorkers) {
  ScopedTask task(kTestTask, IncrementUnderWriteLock);
  g_shared_counter = 0;
  Eng()->run_threads_task(Workers(), kTestTask);
  EXPECT_EQ(g_shared_counter, Workers() * kIncrements);
}

TEST(WorkerPool, StepByStepCallsMatchRunThreadsTask) {
  ScopedTask task(kTestTask, RecordThread);
  const int n = Workers();
  // Prepares the run without starting it, so each result still reads UNKNOWN; then resume starts
  // all the workers and wait_until_finish blocks until n have returned.
  Eng()->setup_task2(n, kTestTask);
  for (int i = 0; i < n; ++i) EXPECT_EQ(Eng()->get_wkthread_retcode(i), Q7_ERROR_UNKNOWN);
  EXPECT_EQ(Eng()->resume_wkthreads(-1), 0);
  Eng()->wait_until_finish(n);
  for (int i = 0; i < n; ++i) EXPECT_EQ(Eng()->get_wkthread_retcode(i), i);
  EXPECT_EQ(Eng()->get_wkthreads_retcode(n), n - 1);
}

// ---- Re-initialisation ----

// A stand-in collection: the engine only creates, holds and deletes it.
struct FakeCollection {
  int tables = 0;
};
std::atomic<int> g_fake_created{0};
std::atomic<int> g_fake_deleted{0};
// Holds the pointers that CreateFake made, so that DeleteFake can tell them from real collections.
std::set<void*> g_fakes;
EngineHooks g_real_hooks{};

TTableCollection* CreateFake() {
  auto* fake = new FakeCollection;
  g_fakes.insert(fake);
  ++g_fake_created;
  return reinterpret_cast<TTableCollection*>(fake);
}
void DeleteFake(TTableCollection* collection) {
  // A pointer CreateFake never made, such as a real collection the engine held before the fixture
  // started, goes to the saved real delete hook if there is one.
  if (g_fakes.erase(collection) == 0) {
    if (g_real_hooks.deleteCollection) g_real_hooks.deleteCollection(collection);
    return;
  }
  ++g_fake_deleted;
  delete reinterpret_cast<FakeCollection*>(collection);
}

// Counts threads that ran a task and threads that have ended.
std::atomic<int> g_threads_begun{0};
std::atomic<int> g_threads_ended{0};
struct ThreadMark {
  ThreadMark() { ++g_threads_begun; }
  ~ThreadMark() { ++g_threads_ended; }
};
int MarkThread(void* param) {
  // A thread_local is built on the first call in a thread and destroyed when that thread exits, so
  // begun counts the threads that ran this task and ended counts those that later exited.
  thread_local ThreadMark mark;
  g_thread_of[WorkerIndex(param)] = std::this_thread::get_id();
  return 0;
}

// Installs the fake collection hooks (keeping the other registered hooks) and restores the real
// ones, with a real collection, afterwards.
class ReInitializeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_real_hooks = GetEngineHooks();
    // Starts from a copy of every registered hook and overrides only the two collection hooks.
    EngineHooks fake = g_real_hooks;
    fake.createCollection = CreateFake;
    fake.deleteCollection = DeleteFake;
    SetEngineHooks(fake);
  }
  void TearDown() override {
    // Thread creation is re-enabled first so that a test stopping early cannot leave the next one
    // without workers.
    CWorkThread::FailThreadCreationForTest(false);
    TTableCollection* current = Eng()->Database();
    // The engine drops its pointer before the collection is deleted, so it never holds a freed
    // collection.
    Eng()->SetDatabase(nullptr);
    if (current != nullptr) DeleteFake(current);
    SetEngineHooks(g_real_hooks);
  }
};

TEST_F(ReInitializeTest, EmptiesDatabaseKeepsRingAndStartsNewWorkers) {
  ScopedTask task(kTestTask, MarkThread);
  // A database with content (the fake one, made now if the engine had none).
  if (g_fakes.count(Eng()->Database()) == 0) Eng()->ReInitialize();
  auto* before = reinterpret_cast<FakeCollection*>(Eng()->Database());
  ASSERT_EQ(g_fakes.count(before), 1u);
  // Marks the old database; the fresh one must read 0.
  before->tables = 3;
  PutErrorLog("EngineTest", Q7_ERROR_OUT_OF_RANGE, "kept across restart");
  const int ring_count = Eng()->Ring().count;

  // Running MarkThread first gives every current worker a thread-local mark that is counted when
  // ReInitialize ends that thread.
  Eng()->run_threads_task(Workers(), kTestTask);
  const int begun = g_threads_begun.load();
  const int ended = g_threads_ended.load();
  const int deleted = g_fake_deleted.load();

  Eng()->ReInitialize();

  // Exactly one collection is deleted, the old database.
  EXPECT_EQ(g_fake_deleted.load(), deleted + 1);
  auto* after = reinterpret_cast<FakeCollection*>(Eng()->Database());
  ASSERT_EQ(g_fakes.count(after), 1u);
  EXPECT_EQ(after->tables, 0);
  // The registered ring is still the engine's own, and its entries survive.
  EXPECT_EQ(GetErrorRing(), &Eng()->Ring());
  EXPECT_EQ(Eng()->Ring().count, ring_count);
  // The old threads have ended, and the next task runs on as many fresh ones.
  EXPECT_EQ(g_threads_ended.load(), ended + Workers());
  Eng()->run_threads_task(Workers(), kTestTask);
  EXPECT_EQ(g_threads_begun.load(), begun + Workers());
  // After restarting, the pool is back to one worker per processor.
  EXPECT_EQ(Eng()->ActiveThreads(), Eng()->ProcessorCount());
}

TEST_F(ReInitializeTest, WithoutThreadsTasksRunOnTheCallingThread) {
  CWorkThread::FailThreadCreationForTest(true);
  Eng()->ReInitialize();
  // With thread creation failing, ReInitialize falls back to a single active worker, and even 1000
  // elements get only one thread.
  EXPECT_EQ(Eng()->ActiveThreads(), 1);
  EXPECT_EQ(Eng()->n_threads_for_elements(1000), 1);
  ASSERT_NE(Eng()->get_thread_param(0), nullptr);
  {
    ScopedTask task(kTestTask, RecordThread);
    Eng()->run_threads_task(1, kTestTask);
    // That single worker is the calling thread itself.
    EXPECT_EQ(g_thread_of[0], std::this_thread::get_id());
  }
  {
    ScopedTask task(kTestTask, CountCall);
    try {
      Eng()->run_threads_task(1, kTestTask);
      ADD_FAILURE() << "no exception";
    } catch (const CQ7Exception& e) {
      // A failure returned by the task is still turned into an exception on the serial path.
      EXPECT_EQ(e.ErrorCode(), Q7_ERROR_OUT_OF_MEMORY);
    }
  }
  // 3 MiB lies above the one-MiB limit, yet with no threads the fill runs serially and must still
  // cover every byte.
  std::vector<unsigned char> big(3 << 20, 0);
  MppMemSet(big.data(), 0x5A, static_cast<long>(big.size()));
  EXPECT_EQ(std::count(big.begin(), big.end(), 0x5A), static_cast<long>(big.size()));

  CWorkThread::FailThreadCreationForTest(false);
  Eng()->ReInitialize();
  EXPECT_EQ(Eng()->ActiveThreads(), Eng()->ProcessorCount());
  ScopedTask task(kTestTask, RecordThread);
  EXPECT_EQ(static_cast<int>(RecordAllThreads().size()), Workers());
}

// ---- Parallel fill and copy ----

constexpr long kMiB = 1048576;

// Wraps the real memory tasks to count how many workers they run on.
std::atomic<int> g_mem_task_calls{0};
// Counts one call per worker the real task runs on, so a serial fill or copy leaves the count at
// 0.
int CountingMemset(void* p) {
  ++g_mem_task_calls;
  return mpp_memset(p);
}
int CountingMemcpy(void* p) {
  ++g_mem_task_calls;
  return mpp_memcpy(p);
}

TEST(MppMemSet, FillsExactlyTheRangeSeriallyBelowOneMiB) {
  ScopedTask count(kMppTaskMemset, CountingMemset);
  const long kSizes[] = {0, 1, kMiB - 1, kMiB, kMiB + 1, 3 * kMiB + 7};
  for (long n : kSizes) {
    SCOPED_TRACE(n);
    std::vector<unsigned char> buf(static_cast<size_t>(n) + 16, 0x11);
    g_mem_task_calls = 0;
    // Only the low byte of 0x1A7 is stored, so the filled bytes read 0xA7, while eight 0x11 guard
    // bytes on each side must stay untouched.
    EXPECT_EQ(MppMemSet(buf.data() + 8, 0x1A7, n), buf.data() + 8);  // only the low byte counts
    for (size_t i = 0; i < buf.size(); ++i) {
      const bool inside = i >= 8 && i < 8 + static_cast<size_t>(n);
      if (buf[i] != (inside ? 0xA7 : 0x11)) {
        ADD_FAILURE() << "byte " << i;
        break;
      }
    }
    // For example, kMiB - 1 bytes expects no task calls, while kMiB bytes on a multi-worker engine
    // expects n_threads_for_elements(kMiB) calls.
    const int want = (n < kMiB || Workers() == 1) ? 0 : Eng()->n_threads_for_elements(n);
    EXPECT_EQ(g_mem_task_calls.load(), want);
  }
}

TEST(MppFillSequence, StoresExactlyTheRunSeriallyBelowOneMiB) {
  ScopedTask count(kMppTaskMemset, CountingMemset);
  // 262144 ints is the element limit checked here, below which the fill runs serially.
  constexpr long kInts = kMiB / 4;
  const long kCounts[] = {0, 1, kInts - 1, kInts, 3 * kInts + 7};
  for (long n : kCounts) {
    for (int first : {1, -3}) {
      SCOPED_TRACE(testing::Message() << n << " from " << first);
      std::vector<int> buf(static_cast<size_t>(n) + 4, 0x11);
      g_mem_task_calls = 0;
      MppFillSequence(buf.data() + 2, n, first);
      for (size_t i = 0; i < buf.size(); ++i) {
        const bool inside = i >= 2 && i < 2 + static_cast<size_t>(n);
        // Element k of the run holds first + k, so a run starting at -3 reads -3, -2, -1, 0 and so
        // on.
        if (buf[i] != (inside ? first + static_cast<int>(i - 2) : 0x11)) {
          ADD_FAILURE() << "element " << i;
          break;
        }
      }
      const int want = (n < kInts || Workers() == 1) ? 0 : Eng()->n_threads_for_elements(n);
      EXPECT_EQ(g_mem_task_calls.load(), want);
    }
  }
}

struct CopyCase {
  // unit is the size of one element in bytes, and count is the number of elements.
  int unit;
  unsigned count;
};
// The cases straddle the limit: 8 x 131077 is 1048616 bytes, 400000 x 3 is large with few
// elements, and a negative unit is expected to copy nothing.
const CopyCase kCopies[] = {
    {1, 0}, {1, 1}, {1, 1048575}, {1, 1048576}, {8, 131072 + 5}, {400000, 3}, {3, 1000003}, {-4, 10},
};

TEST(MppMemCpy, CopiesExactlyTheElementsSeriallyBelowOneMiB) {
  ScopedTask count(kMppTaskMemcpy, CountingMemcpy);
  for (const auto& c : kCopies) {
    SCOPED_TRACE(testing::Message() << c.unit << " x " << c.count);
    const size_t bytes = c.unit > 0 ? static_cast<size_t>(c.unit) * c.count : 0;
    std::vector<unsigned char> src(bytes);
    // The pattern changes from byte to byte, so a copy shifted by even one byte fails the memcmp.
    for (size_t i = 0; i < bytes; ++i) src[i] = static_cast<unsigned char>(i * 7 + i / 251);
    std::vector<unsigned char> dst(bytes + 16, 0xEE);
    g_mem_task_calls = 0;
    EXPECT_EQ(MppMemCpy(dst.data() + 8, src.data(), c.unit, c.count), dst.data() + 8);
    if (bytes != 0) {
      EXPECT_EQ(memcmp(dst.data() + 8, src.data(), bytes), 0);
    }
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(dst[i], 0xEE);
      EXPECT_EQ(dst[8 + bytes + i], 0xEE);
    }
    // The worker count follows the element count, not the byte count, so 400000 x 3 expects
    // n_threads_for_elements(3).
    const int want = (bytes < static_cast<size_t>(kMiB) || Workers() == 1)
                         ? 0
                         : Eng()->n_threads_for_elements(static_cast<long>(c.count));
    EXPECT_EQ(g_mem_task_calls.load(), want);
  }
}

int FailOnLastWorker(void* param) {
  // This is the last worker index for a 4 MiB copy of one-byte units; every other worker does its
  // real copy.
  if (WorkerIndex(param) == CSmpEngine::Instance()->n_threads_for_elements(4 * kMiB) - 1) {
    return Q7_ERROR_OUT_OF_MEMORY;
  }
  return mpp_memcpy(param);
}

TEST(MppMemCpy, RethrowsWorkerFailure) {
  if (Workers() < 2) GTEST_SKIP() << "serial on one worker";
  ScopedTask fail(kMppTaskMemcpy, FailOnLastWorker);
  std::vector<unsigned char> src(4 * kMiB, 1), dst(4 * kMiB, 0);
  EXPECT_EQ(CodeOf([&] { MppMemCpy(dst.data(), src.data(), 1, static_cast<unsigned>(src.size())); }),
            Q7_ERROR_OUT_OF_MEMORY);
}

// Every worker fails, so the split fill must rethrow OUT_OF_MEMORY.
int FailMemset(void*) { return Q7_ERROR_OUT_OF_MEMORY; }

TEST(MppMemSet, RethrowsWorkerFailure) {
  if (Workers() < 2) GTEST_SKIP() << "serial on one worker";
  ScopedTask fail(kMppTaskMemset, FailMemset);
  std::vector<unsigned char> buf(2 * kMiB);
  EXPECT_EQ(CodeOf([&] { MppMemSet(buf.data(), 0, static_cast<long>(buf.size())); }), Q7_ERROR_OUT_OF_MEMORY);
}

}  // namespace
