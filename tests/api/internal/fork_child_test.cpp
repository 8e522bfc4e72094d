// A host that forks after loading the engine: the child searches, sorts, imports and summarises on
// the worker pool (whose threads stayed in the parent), also when the fork was made while other
// host threads were inside the engine or from inside a call, and the parent goes on as before.
//
// A child reports through its exit status only (0, or the number of the step that failed) and
// leaves through _exit; the parent kills a child that has not ended in time, so a hang fails the
// test instead of holding it up. The pool seams bring small tables to the pool. (Not a threads
// test: ThreadSanitizer would end every child that starts a thread.)
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <latch>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "database/ValueSelection.h"
#include "foundation/CSmpEngine.h"
#include "foundation/CWorkThread.h"
#include "foundation/mpp_func_map.h"
#include "foundation/mpp_tasks.h"
#include "foundation/zpk_memory.h"
#include "import/CCMultiThreadImport.h"
#include "q7api.h"
#include "tests/api/host_test_support.h"
#include "tests/support/fork_support.h"
#include "tests/support/sanitized.h"

namespace {

constexpr int kRows = 20000;
constexpr int kGroups = 7;
constexpr int kImportRows = 5000;
constexpr auto kChildLimit = std::chrono::seconds(120);

// Runs body in a forked child and returns its exit status (see q7test::WaitForChild). The fork waits until
// the pool is idle, unless the test forks beside calls on other threads on purpose.
int InChild(const std::function<int()>& body, bool beside_calls = false) {
  const pid_t pid = beside_calls ? fork() : q7test::ForkWhenQuiet();
  if (pid == 0) {
    int rc = 255;
    try {
      rc = body();
    } catch (...) {
    }
    _exit(rc);
  }
  if (pid < 0) return -1;
  return q7test::WaitForChild(pid, kChildLimit);
}

// Restores the seams however the test ends.
struct PoolSeams {
  PoolSeams() {
    SetSearchPoolMinRowsForTest(0);
    CCMultiThreadImport::SetWindowSizeForTest(4096);
  }
  ~PoolSeams() {
    SetSearchPoolMinRowsForTest(-1);
    CCMultiThreadImport::SetWindowSizeForTest(0);
  }
};

// A table of kRows records: k INTEGER (501 values), g STRING (kGroups groups), v INTEGER (0..9),
// with the host's copy of every column as the reference.
struct Table {
  int id = 0, k = 0, g = 0, v = 0;
  std::vector<int> keys, values;
  std::vector<std::string> groups;
};

Table MakeTable(const char* name) {
  Table t;
  t.id = q7host::AddTable(name, kRows);
  for (int r = 0; r < kRows; ++r) {
    t.keys.push_back((r * 37) % 501);
    t.groups.push_back("g" + std::to_string(r % kGroups));
    t.values.push_back(r % 10);
  }
  t.k = q7host::AddIntColumn(t.id, "k", t.keys);
  t.g = q7host::AddStringColumn(t.id, "g", t.groups);
  t.v = q7host::AddIntColumn(t.id, "v", t.values);
  return t;
}

// Each check returns 0 when the engine's result matches the reference, else a step number. The
// sets and tables they make are deleted again, so a check can run any number of times.

int CheckSearch(const Table& t) {
  const int from = 100, to = 200;
  std::vector<int> want;
  for (int r = 0; r < kRows; ++r) {
    if (t.keys[r] >= from && t.keys[r] <= to) want.push_back(r + 1);
  }
  const int set = RQ7SearchByField(t.id, t.k, 1, 1, reinterpret_cast<const char*>(&from),
                                   reinterpret_cast<const char*>(&to));
  if (set <= 0) return 10;
  const bool same = q7host::ReadSet(t.id, set) == want;
  RQ7DeleteSet(t.id, set);
  return same ? 0 : 11;
}

int CheckSort(const Table& t) {
  const int set = RQ7SortByField(t.id, t.k, 1, 1);
  if (set <= 0) return 20;
  const std::vector<int> rows = q7host::ReadSet(t.id, set);
  RQ7DeleteSet(t.id, set);
  if (static_cast<int>(rows.size()) != kRows) return 21;
  std::vector<int> seen(kRows + 1, 0);
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i] < 1 || rows[i] > kRows || seen[rows[i]]++ != 0) return 22;
    if (i > 0 && t.keys[rows[i - 1] - 1] < t.keys[rows[i] - 1]) return 23;  // descending
  }
  return 0;
}

int CheckSummary(const Table& t) {
  std::map<std::string, long> want;
  for (int r = 0; r < kRows; ++r) want[t.groups[r]] += t.values[r];
  const int dims[] = {t.g};
  const int measures[] = {t.v};
  const int masks[] = {8};  // SUM
  const int out = RQ7NonCubeSum(t.id, 1, 1, dims, 1, measures, masks, nullptr);
  if (out <= 0) return 30;
  int ids[8] = {};
  const int columns = RQ7GetFilterIDList(out, ids);
  std::map<std::string, long> got;
  for (int r = 1; columns == 2 && r <= RQ7GetTotalRows(out); ++r) {
    got[q7host::CellText(out, ids[0], r)] = std::stol(q7host::CellText(out, ids[1], r));
  }
  RQ7DeleteTable(out);
  if (columns != 2) return 31;
  return got == want ? 0 : 32;
}

// The import source: kImportRows lines "n,text"; many windows with the seam's window size.
struct ImportSource {
  q7host::TempDir dir;
  ImportSource() {
    std::ofstream(dir.File("cat.txt")) << "//CSV\n//ERROR\tSTOP\nI\t8\tN\nA\t12\tTEXT\n";
    std::ofstream source(dir.File("rows.csv"));
    for (int r = 0; r < kImportRows; ++r) source << r * 3 << ",t" << r % 97 << "\n";
  }
};

int CheckImport(const ImportSource& source) {
  const std::string dir = source.dir.path();
  const int table = RQ7AddCatalogFileEx2(dir.c_str(), "cat.txt", dir.c_str(), "rows.csv", "imported");
  if (table <= 0) return 40;
  int ids[4] = {};
  int rc = RQ7GetFilterIDList(table, ids) == 2 && RQ7GetTotalRows(table) == kImportRows ? 0 : 41;
  for (int r = 0; rc == 0 && r < kImportRows; ++r) {
    if (q7host::CellText(table, ids[0], r + 1) != std::to_string(r * 3) ||
        q7host::CellText(table, ids[1], r + 1) != "t" + std::to_string(r % 97)) {
      rc = 42;
    }
  }
  RQ7DeleteTable(table);
  return rc;
}

// A task run on every worker of the pool, each marking its own slot. It takes the place of the
// parallel memset's task, so only children may register it.
std::atomic<int> g_marks[256];
int MarkWorker(void* param) {
  const int index = static_cast<MppThreadParam*>(param)->header.index;
  if (index >= 0 && index < 256) g_marks[index].fetch_add(1);
  return 0;
}

int CheckEveryWorker() {
  CSmpEngine* engine = CSmpEngine::Instance();
  const int workers = std::min(engine->ThreadCount(), 256);
  for (auto& mark : g_marks) mark.store(0);
  RegisterMppTask(kMppTaskMemset, MarkWorker);
  try {
    engine->run_threads_task(workers, kMppTaskMemset);
  } catch (...) {
    return 50;
  }
  for (int i = 0; i < workers; ++i) {
    if (g_marks[i].load() != 1) return 51;
  }
  return 0;
}

int CheckAll(const Table& t) {
  for (const auto& check : {CheckSearch, CheckSort, CheckSummary}) {
    if (const int rc = check(t); rc != 0) return rc;
  }
  return 0;
}

// What a child checks: everything, the direct run on every worker last.
int CheckAllInChild(const Table& t) {
  const int rc = CheckAll(t);
  return rc != 0 ? rc : CheckEveryWorker();
}

class ForkedChild : public ::testing::Test {
 protected:
  void SetUp() override {
    table_ = MakeTable("forked");
    ASSERT_GT(table_.v, 0);
  }
  void TearDown() override { RQ7DeleteTable(table_.id); }

  PoolSeams seams_;
  Table table_;
};

TEST_F(ForkedChild, SearchesSortsImportsAndSummarisesOnThePool) {
  ImportSource source;
  // The parent's pool has run (its threads wait at their gates) before each fork.
  ASSERT_EQ(CheckSort(table_), 0);
  struct Case {
    const char* name;
    std::function<int()> body;
  };
  const Case cases[] = {
      {"search", [&] { return CheckSearch(table_); }},
      {"sort", [&] { return CheckSort(table_); }},
      {"import", [&] { return CheckImport(source); }},
      {"summary", [&] { return CheckSummary(table_); }},
      {"every worker", [] { return CheckEveryWorker(); }},
      {"all in turn, twice",
       [&] {
         for (int round = 0; round < 2; ++round) {
           if (const int rc = CheckAllInChild(table_); rc != 0) return rc;
         }
         return CheckImport(source);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(InChild(c.body), 0);
  }
  // The parent's pool is untouched by its children.
  EXPECT_EQ(CheckAll(table_), 0);
  EXPECT_EQ(CheckImport(source), 0);
}

TEST_F(ForkedChild, AChildOfAChildStillReachesThePool) {
  EXPECT_EQ(InChild([&] {
              if (const int rc = CheckAllInChild(table_); rc != 0) return rc;
              const int grandchild = InChild([&] { return CheckAllInChild(table_); });
              return grandchild == 0 ? 0 : 60;
            }),
            0);
}

// Host threads keep calling the engine (their calls reach the pool) while two other threads fork,
// at the same time: each fork waits for the call under way, and every child finds each lock free
// and the data whole.
TEST_F(ForkedChild, ForkWhileOtherHostThreadsAreInsideTheEngine) {
  if (!q7test::kMallocSurvivesFork)
    GTEST_SKIP() << "the sanitizer's malloc does not survive a fork beside threads";
  constexpr int kThreads = 3;
  constexpr int kForkers = 2;
  constexpr int kForks = 4;
  std::vector<Table> tables;
  for (int i = 0; i < kThreads; ++i) tables.push_back(MakeTable(("busy" + std::to_string(i)).c_str()));
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0};
  std::latch started(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      bool counted = false;
      while (!stop.load()) {
        if (CheckSearch(tables[i]) != 0 || CheckSort(tables[i]) != 0) failures.fetch_add(1);
        if (!counted) started.count_down();
        counted = true;
      }
    });
  }
  started.wait();
  std::vector<int> statuses(kForkers * kForks, -2);
  std::vector<std::thread> forkers;
  for (int f = 0; f < kForkers; ++f) {
    forkers.emplace_back([&, f] {
      for (int n = 0; n < kForks; ++n) {
        statuses[f * kForks + n] = InChild(
            [&] {
              for (const Table& t : tables) {
                if (const int rc = CheckAll(t); rc != 0) return rc;
              }
              return CheckAllInChild(table_);
            },
            /*beside_calls=*/true);
      }
    });
  }
  for (auto& forker : forkers) forker.join();
  stop.store(true);
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(statuses, std::vector<int>(kForkers * kForks, 0));
  EXPECT_EQ(failures.load(), 0);
  for (const Table& t : tables) RQ7DeleteTable(t.id);
}

// A fork from inside a call (a row callback, which runs under the engine lock): the fork does not
// wait for the lock its own thread holds, and in the child the call returns and frees it. The
// forking process is itself a child, so that a fork that waited for good would end as a failure.
pid_t g_callback_child = -1;
int ForkInCallback(int, int, int, int, int, int, int, _TColumnBuf*) {
  g_callback_child = q7test::ForkWhenQuiet();
  return -1;  // stop the walk
}

TEST_F(ForkedChild, ForkFromInsideACallLeavesBothProcessesUsable) {
  EXPECT_EQ(InChild([&] {
              const int columns[] = {table_.k, 0};
              const int walked = Q7RowInfoCallBack(0, table_.id, 1, columns, ForkInCallback);
              if (g_callback_child == 0) _exit(walked != 1 ? 70 : CheckAllInChild(table_));
              if (g_callback_child < 0 || walked != 1) return 71;
              if (const int rc = q7test::WaitForChild(g_callback_child, kChildLimit); rc != 0) return rc;
              return CheckAll(table_);
            }),
            0);
}

// A child that cannot start threads gets the pool's code at once from a call that needs the pool.
TEST_F(ForkedChild, AChildWithoutThreadsGetsACodeNotAHang) {
  EXPECT_EQ(InChild([&] {
              CWorkThread::FailThreadCreationForTest(true);
              if (RQ7SortByField(table_.id, table_.k, 1, 0) != Q7_ERROR_WORKER_DIED) return 80;
              CWorkThread::FailThreadCreationForTest(false);
              return CheckAllInChild(table_);
            }),
            0);
}

// ---- A child's first pool call refused for memory -----------------------------------------------
// A child's first call that reaches the pool starts the workers' threads (a restart starts them all
// at once), handing its task to one worker after the other. With each allocation of that call
// refused alone, the C library's among them (the memory of a thread's state), the call succeeds or
// answers for the refusal, and leaves nothing of its own running: every worker goes back to its
// gate, and the pool's next calls give what they give without refusals. The C library's malloc is
// replaced for this test program in import_refusals_test.cpp; the sanitizers keep theirs, so there
// no thread's state can be refused and the test skips.

// What a child of the sweep answers besides the checks' own step numbers.
constexpr int kMadeUnrefused = 90;  // the call met no refusal: the sweep has passed its allocations
constexpr int kWrongCode = 91;      // the refused call answered neither a result nor a refusal's code
constexpr int kLeftRunning = 92;    // the workers did not all go back to their gates
constexpr long kMaxAllocations = 20000;

#if defined(Q7_TEST_SANITIZED)
constexpr bool kThreadStateRefusable = false;
#else
constexpr bool kThreadStateRefusable = true;
#endif

// The seam refusing the one allocation after n more, the C library's counted too; disarmed however
// the scope ends.
class OneRefusal {
 public:
  explicit OneRefusal(long n) {
    CountCLibraryAllocationsForTest(true);
    FailOneAllocationForTest(n);
  }
  ~OneRefusal() {
    FailAllocationsAfterForTest(-1);
    CountCLibraryAllocationsForTest(false);
  }
  OneRefusal(const OneRefusal&) = delete;
  OneRefusal& operator=(const OneRefusal&) = delete;
};

// Whether this test program's malloc takes part in the seam's sequence.
bool CLibraryAllocationsRefusable() {
  void* volatile block = nullptr;
  {
    const OneRefusal refusal(0);
    block = malloc(16);
  }
  free(block);
  return block == nullptr;
}

// Every worker waits at its gate again; they need only finish the task they were given.
bool WorkersPark() {
  const auto deadline = std::chrono::steady_clock::now() + q7test::kQuietLimit;
  while (!CWorkThread::AllThreadsParked()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

struct FirstPoolCall {
  const char* name;
  // The call, answering its own result (0 or more) or a code.
  std::function<int()> call;
  // The pool's next calls, after `first` was answered: 0, or a step number.
  std::function<int(int first)> then;
};

TEST_F(ForkedChild, ARefusedWorkerStartLeavesNothingRunningAndThePoolUsable) {
  if (!kThreadStateRefusable) GTEST_SKIP() << "the sanitizers' malloc is not refused: no thread's state is";
  ASSERT_TRUE(CLibraryAllocationsRefusable()) << "this test program's malloc is not the seam's";
  // The import's own window size, which the chunks of this source fit: a chunk still goes to each
  // worker, with far fewer allocations to refuse than the seam's small windows take.
  CCMultiThreadImport::SetWindowSizeForTest(0);
  ImportSource source;
  const std::string dir = source.dir.path();
  const int target = RQ7AddCatalogFileEx2(dir.c_str(), "cat.txt", dir.c_str(), "rows.csv", "target");
  ASSERT_GT(target, 0);
  {
    std::ofstream column(source.dir.File("keys.txt"));
    for (const int key : table_.keys) column << key << "\n";
  }
  // The table's k column read again from a file, as a new column: its ID or a code.
  auto add_keys = [&](const char* name) {
    return RQ7AddRealFilter2(table_.id, q7host::kAppendPosition, name, Q7_TYPE_INTEGER, kRows, 4, dir.c_str(),
                             "keys.txt");
  };
  const FirstPoolCall kCalls[] = {
      {"sort (one task on the workers)", [&] { return RQ7SortByField(table_.id, table_.k, 1, 1); },
       [&](int) { return CheckSort(table_); }},
      {"catalog append (the import's parse and merge steps)",
       [&] {
         return RQ7AppendCatalogFileEx2(target, -1, -1, dir.c_str(), "cat.txt", dir.c_str(), "rows.csv");
       },
       [&](int first) {
         const int rows = RQ7GetTotalRows(target);
         if (rows != kImportRows * (first > 0 ? 2 : 1)) return 100;
         const int appended =
             RQ7AppendCatalogFileEx2(target, -1, -1, dir.c_str(), "cat.txt", dir.c_str(), "rows.csv");
         if (appended != kImportRows || RQ7GetTotalRows(target) != rows + kImportRows) return 101;
         return 0;
       }},
      {"column file (the text parser's chunks)", [&] { return add_keys("first"); },
       [&](int) {
         Table again = table_;
         again.k = add_keys("again");
         if (again.k <= 0) return 110;
         return CheckSort(again) == 0 ? 0 : 111;
       }},
      {"restart (every worker started at once)", [] { return RQ7ReInitializeMS(); },
       [](int first) {
         // A refused restart is made again.
         if (first < 0 && RQ7ReInitializeMS() != 0) return 120;
         const Table fresh = MakeTable("fresh");
         if (fresh.v <= 0) return 121;
         return CheckAll(fresh);
       }},
  };
  for (const FirstPoolCall& c : kCalls) {
    SCOPED_TRACE(c.name);
    long refused = 0;
    bool made = false;
    for (long n = 0; n < kMaxAllocations && !made; ++n) {
      const int status = InChild([&] {
        int code = 0;
        bool met = false;
        {
          const OneRefusal refusal(n);
          code = c.call();
          met = AllocationRefusedForTest();
        }
        if (!met) return code >= 0 ? kMadeUnrefused : kWrongCode;
        // Q7_ERROR_WORKER_DIED where the refusal met the system's own part of a thread's start.
        if (code < 0 && code != Q7_ERROR_OUT_OF_MEMORY && code != Q7_ERROR_WORKER_DIED) return kWrongCode;
        if (!WorkersPark()) return kLeftRunning;
        if (const int rc = c.then(code); rc != 0) return rc;
        return CheckEveryWorker();
      });
      made = status == kMadeUnrefused;
      if (made) break;
      ++refused;
      if (status != 0) {
        ADD_FAILURE() << "allocation " << n << ": the child answered " << status;
        break;
      }
    }
    EXPECT_TRUE(made || HasFailure());
    EXPECT_GT(refused, 0);
  }
  RQ7DeleteTable(target);
}

}  // namespace
