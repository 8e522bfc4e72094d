// What a host's process gets back after a clear: each large workload runs in a fresh process (a
// death-test child that re-executes this binary, so that neither the engine nor the C library's heaps
// carry anything from other tests), and its resident size after RQ7ClearDB, an idle and one small
// call must be back within a margin of what it was before the workload, also after a second round
// of the same work. The margin holds whatever the worker count: what may stay is the free top of
// each worker's heap (a few MiB), while what the workloads left cached before was 80 to 130 MB each.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/CWorkThread.h"
#include "foundation/zpk_memory.h"
#include "host_test_support.h"
#include "q7api.h"
#include "summary/SummaryMethod.h"
#include "tests/support/fork_support.h"

// Under the sanitizers the heap is their allocator's, which counts its own bytes in use.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define Q7_TEST_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define Q7_TEST_SANITIZER_ALLOCATOR 1
#endif
#endif
#if defined(Q7_TEST_SANITIZER_ALLOCATOR)
#include <sanitizer/allocator_interface.h>
#endif

namespace {

constexpr long kMarginKb = 64 * 1024;

// A figure in KiB of /proc/self/status ("VmRSS:", "VmSize:"); -1 when it cannot be read.
long StatusKb(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
  }
  return -1;
}

long ResidentKb() { return StatusKb("VmRSS:"); }

// Deterministic columns: k1 1..1000, k2 1..50, s one of 4096 short texts, x in [0, 1).
int K1(int r) { return 1 + static_cast<int>(static_cast<uint32_t>(r) * 2654435761u % 1000u); }
int K2(int r) { return 1 + r % 50; }
std::string S(int r) {
  const uint32_t v = static_cast<uint32_t>(r) % 4096u;
  return {static_cast<char>('a' + v % 26), static_cast<char>('a' + v / 26 % 26),
          static_cast<char>('a' + v / 676)};
}
double X(int r) { return static_cast<double>(static_cast<uint32_t>(r) * 2654435761u % 1000000007u) / 1e9; }

struct Fact {
  int id = -1, k1 = -1, k2 = -1, s = -1, x = -1;
};

// The fact table from host memory: the numbers written into empty filters, the texts given whole.
Fact BuildFact(int rows) {
  Fact f;
  f.id = q7host::AddTable("fact", rows);
  if (f.id < 0) return f;
  std::vector<int32_t> ints(static_cast<size_t>(rows));
  for (int r = 0; r < rows; ++r) ints[static_cast<size_t>(r)] = K1(r);
  f.k1 = q7host::AddIntColumn(f.id, "k1", ints);
  for (int r = 0; r < rows; ++r) ints[static_cast<size_t>(r)] = K2(r);
  f.k2 = q7host::AddIntColumn(f.id, "k2", ints);
  std::vector<double> doubles(static_cast<size_t>(rows));
  for (int r = 0; r < rows; ++r) doubles[static_cast<size_t>(r)] = X(r);
  f.x = q7host::AddDoubleColumn(f.id, "x", doubles);
  std::vector<std::string> texts;
  for (uint32_t v = 0; v < 4096; ++v) texts.push_back(S(static_cast<int>(v)));
  std::vector<const char*> text_of_row(static_cast<size_t>(rows));
  for (int r = 0; r < rows; ++r)
    text_of_row[static_cast<size_t>(r)] = texts[static_cast<size_t>(r) % 4096].c_str();
  f.s = Q7AddRealFilter2(f.id, q7host::kAppendPosition, "s", Q7_TYPE_STRING, rows, 8, text_of_row.data());
  return f;
}

bool Built(const Fact& f) { return f.id > 0 && f.k1 > 0 && f.k2 > 0 && f.x > 0 && f.s > 0; }

bool Search(const Fact& f) {
  const double low = 0.25, high = 0.5;
  const int seven = 7;
  return RQ7SearchByField(f.id, f.x, 1, 1, reinterpret_cast<const char*>(&low),
                          reinterpret_cast<const char*>(&high)) > 0 &&
         RQ7SearchByField(f.id, f.k2, 1, 0, reinterpret_cast<const char*>(&seven), nullptr) > 0 &&
         RQ7SearchByField(f.id, f.s, 1, 9, "ab", nullptr) > 0;
}

// The catalog import's source: the columns above with an id, as a CSV file and its catalog.
void WriteSource(const std::string& dir, int rows) {
  std::ofstream csv(dir + "/fact.csv");
  csv << "id,k1,k2,s,x\n";
  char line[96];
  for (int r = 0; r < rows; ++r) {
    std::snprintf(line, sizeof line, "%d,%d,%d,%s,%.9f\n", r + 1, K1(r), K2(r), S(r).c_str(), X(r));
    csv << line;
  }
  std::ofstream(dir + "/fact.cat") << "//CSV\n//CUTTOP\nI\t10\tid\nI\t10\tk1\nI\t10\tk2\nA\t8\ts\nF\t20\tx\n";
}

// The source imported (on the workers) as table "fact"; an ID of -1 when the import failed.
Fact ImportSource(const std::string& dir, int rows) {
  Fact f;
  const int table = RQ7AddCatalogFileEx2(dir.c_str(), "fact.cat", dir.c_str(), "fact.csv", "fact");
  if (table <= 0 || RQ7GetTotalRows(table) != rows) return f;
  f.id = table;
  f.k1 = RQ7GetFilterIDFromName(table, "k1");
  f.k2 = RQ7GetFilterIDFromName(table, "k2");
  f.s = RQ7GetFilterIDFromName(table, "s");
  f.x = RQ7GetFilterIDFromName(table, "x");
  return f;
}

// Each workload returns true when every call succeeded.
bool Import(const std::string& dir, int rows) {
  WriteSource(dir, rows);
  return ImportSource(dir, rows).id > 0;
}

// Two rounds of import, sorts and summary, the database cleared after the first (the measure clears
// after the second). The first round's frees are what could move the C library's mapping threshold,
// after which the workers' buffers came from heaps of their own: the second round shows it.
bool ImportSortSummaryTwice(const std::string& dir, int rows) {
  WriteSource(dir, rows);
  for (int round = 0; round < 2; ++round) {
    if (round > 0 && RQ7ClearDB() != 0) return false;
    const Fact f = ImportSource(dir, rows);
    const int keys[] = {f.x, f.s, f.k2, 0}, dirs[] = {0, 0, 0, 0};
    const int dims[] = {f.k1, f.k2}, measures[] = {f.x}, masks[] = {31}, decimals[] = {-1};
    if (!Built(f) || RQ7SortByField(f.id, f.x, 1, 1) <= 0 ||
        RQ7IntegratedSortByField(f.id, 1, keys, dirs) <= 0 ||
        RQ7NonCubeSum(f.id, 1, 2, dims, 1, measures, masks, decimals) <= 0) {
      return false;
    }
  }
  return true;
}

// Half of two columns overwritten, which compiles their value lists anew.
bool OverwriteSearchSaveLoad(const std::string& dir, int rows) {
  const Fact f = BuildFact(rows);
  if (!Built(f)) return false;
  std::vector<double> doubles(static_cast<size_t>(rows / 2));
  for (size_t i = 0; i < doubles.size(); ++i) doubles[i] = 0.5 * static_cast<double>(i);
  std::vector<int32_t> ints(static_cast<size_t>(rows / 2), 7);
  return RQ7OverwriteRealEx(f.id, 1, f.x, 1, rows / 2, doubles.data()) >= 0 &&
         RQ7OverwriteRealEx(f.id, 1, f.k1, 1, rows / 2, ints.data()) >= 0 && Search(f) &&
         RQ7SaveDBAs(dir.c_str(), "idle") == 0 && RQ7ClearDB() == 0 && RQ7LoadDB(dir.c_str(), "idle") == 0;
}

bool SortSearchSummary(const std::string&, int rows) {
  const Fact f = BuildFact(rows);
  const int keys[] = {f.k2, f.k1, 0}, dirs[] = {0, 0, 0};
  const int dims[] = {f.k1, f.k2}, measures[] = {f.x}, masks[] = {31}, decimals[] = {-1};
  return Built(f) && RQ7SortByField(f.id, f.k1, 1, 1) > 0 &&
         RQ7IntegratedSortByField(f.id, 1, keys, dirs) > 0 && Search(f) &&
         RQ7NonCubeSum(f.id, 1, 2, dims, 1, measures, masks, decimals) > 0;
}

bool JoinAndItsSummary(const std::string&, int rows) {
  const Fact f = BuildFact(rows);
  const int dim = q7host::AddTable("dim", 1000);
  std::vector<int32_t> keys(1000), regions(1000);
  for (int i = 0; i < 1000; ++i) {
    keys[static_cast<size_t>(i)] = i + 1;
    regions[static_cast<size_t>(i)] = 1 + i % 20;
  }
  const int dim_k1 = q7host::AddIntColumn(dim, "k1", keys);
  const int region = q7host::AddIntColumn(dim, "region", regions);
  if (!Built(f) || dim_k1 < 0 || region < 0) return false;
  const int master_keys[] = {f.k1, 0}, slave_keys[] = {dim_k1, 0};
  const int join = RQ7AddJoinTable("fact_dim", 0, f.id, 1, master_keys, dim, 1, slave_keys);
  if (join <= 0 || RQ7GetTotalRows(join) != rows) return false;
  // The join's columns: the master's k1, k2, x and s, then the dimension's k1 and region.
  std::vector<int> ids(64);
  const int n = RQ7GetFilterIDList(join, ids.data());
  if (n != 6) return false;
  const int dims[] = {ids[5]}, measures[] = {ids[2]}, masks[] = {8}, decimals[] = {-1};
  return RQ7NonCubeSum(join, 1, 1, dims, 1, measures, masks, decimals) > 0;
}

// Runs the workload, clears the database, idles and makes one small call; exits 0 when the resident
// size came back within the margin, else 1, with the figures on stderr.
[[noreturn]] void RunAndMeasure(const std::function<bool(const std::string&, int)>& workload, int rows) {
  bool within = false;
  {
    q7host::TempDir dir;  // removed before the child leaves through _exit
    const long before = ResidentKb();
    const bool ran = dir.ok() && workload(dir.path(), rows);
    const long loaded = ResidentKb();
    // The clear, a host's idle of more than the five seconds anything is kept (the engine's clock
    // moved on instead of waited on) and one call.
    const bool cleared = RQ7ClearDB() == 0;
    SetKeptClockShiftForTest(int64_t{6} * 1000 * 1000 * 1000);
    const bool called = RQ7GetNTable() == 0;
    const long after = ResidentKb();
    std::fprintf(stderr,
                 "ran %d cleared %d: resident %ld KiB before, %ld KiB loaded, %ld KiB after the clear\n", ran,
                 cleared, before, loaded, after);
    std::fflush(stderr);
    within = ran && cleared && called && before > 0 && after >= 0 && after - before <= kMarginKb;
  }
  _exit(within ? 0 : 1);
}

TEST(IdleMemory, AClearGivesBackWhatEachWorkloadLeft) {
  // The sanitizers' allocator holds freed memory back (quarantine) and has no heaps to trim.
  if (q7host::kUnderSanitizer) GTEST_SKIP() << "the sanitizers' allocator keeps freed memory of its own";
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    std::function<bool(const std::string&, int)> workload;
    int rows;
  };
  const Case cases[] = {
      {"parallel import", Import, 2000000},
      {"built, overwritten, searched, saved and loaded", OverwriteSearchSaveLoad, 2000000},
      {"sorted, searched and summarised", SortSearchSummary, 2000000},
      {"joined, the join summarised", JoinAndItsSummary, 3000000},
      {"imported, sorted and summarised twice", ImportSortSummaryTwice, 3000000},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(RunAndMeasure(c.workload, c.rows), ::testing::ExitedWithCode(0), "") << c.name;
  }
  GTEST_FLAG_SET(death_test_style, style);
}

// ---- What the host's own blocks get beside the engine ----

// A host's blocks of 128 KiB and more that the C library maps for it (its default threshold) stay
// its own mappings, whatever the engine did before: true when a fresh 1 MiB block is one more mapped
// block of the C library's, and so is one of 128 KiB taken once the heap's free top is given back
// (malloc_trim; the C library serves a block from the top whenever it is large enough, and its
// growth leaves 128 KiB spare). The C library's free of a block it mapped raises the threshold to
// that block's size, so the small block shows any such free; the large one is freed last, as its
// own free raises the threshold too.
bool HostBlocksAreMapped() {
  const size_t before = mallinfo2().hblks;
  void* volatile large = malloc(size_t{1} << 20);
  const size_t with_large = mallinfo2().hblks;
  malloc_trim(0);
  void* volatile small = malloc(kMappedBlockMin);
  const size_t with_both = mallinfo2().hblks;
  free(small);
  free(large);
  std::fprintf(
      stderr,
      "the C library's mapped blocks: %zu, %zu with the host's 1 MiB block, %zu with its 128 KiB one\n",
      before, with_large, with_both);
  return with_large == before + 1 && with_both == before + 2;
}

// Four host threads that take, write and free their own blocks of 1 to 64 KiB, 128 MB a thread at
// once, three times over; true when the process's resident size comes back within 16 MB of where it
// was before them.
bool HostThreadsGiveBackTheirBlocks() {
  constexpr size_t kHeld = size_t{128} << 20;
  const long before = ResidentKb();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      uint32_t state = 2654435761u * static_cast<uint32_t>(t + 1);
      for (int round = 0; round < 3; ++round) {
        std::vector<void*> blocks;
        for (size_t held = 0; held < kHeld;) {
          state = state * 1664525u + 1013904223u;
          const size_t size = 1024 + (state >> 8) % (63 * 1024);
          void* p = malloc(size);
          if (p == nullptr) break;
          std::memset(p, 1, size);
          blocks.push_back(p);
          held += size;
        }
        for (void* p : blocks) free(p);
      }
    });
  }
  for (std::thread& th : threads) th.join();
  const long after = ResidentKb();
  std::fprintf(stderr, "resident %ld KiB before the host's threads, %ld KiB after\n", before, after);
  return before > 0 && after >= 0 && after - before <= 16 * 1024;
}

// Every kind of step: import, sort, search, non-cube summary, inner and outer join, value counts,
// save, clear, load, export, clear.
bool EveryKindOfStep(const std::string& dir, int rows) {
  WriteSource(dir, rows);
  Fact f = ImportSource(dir, rows);
  const int keys[] = {f.x, f.s, f.k2, 0}, dirs[] = {0, 0, 0, 0};
  const int dims[] = {f.k1, f.k2}, measures[] = {f.x}, masks[] = {31}, decimals[] = {-1};
  if (!Built(f) || RQ7SortByField(f.id, f.x, 1, 1) <= 0 ||
      RQ7IntegratedSortByField(f.id, 1, keys, dirs) <= 0 || !Search(f) ||
      RQ7NonCubeSum(f.id, 1, 2, dims, 1, measures, masks, decimals) <= 0) {
    return false;
  }
  const int dim = q7host::AddTable("dim", 1000);
  std::vector<int32_t> dim_keys(1000);
  for (int i = 0; i < 1000; ++i) dim_keys[static_cast<size_t>(i)] = 2 * i + 1;  // half the fact's keys
  const int dim_k1 = q7host::AddIntColumn(dim, "k1", dim_keys);
  const int master_keys[] = {f.k1, 0}, slave_keys[] = {dim_k1, 0};
  int counts[64];  // k2's value list: the NULL and 50 values
  if (RQ7AddJoinTable("inner", 0, f.id, 1, master_keys, dim, 1, slave_keys) <= 0 ||
      RQ7AddJoinTable("outer", 1, f.id, 1, master_keys, dim, 1, slave_keys) <= 0 ||
      Q7GetValCount(f.id, f.k2, 1, counts) <= 0 || RQ7SaveDBAs(dir.c_str(), "every") != 0 ||
      RQ7ClearDB() != 0 || RQ7LoadDB(dir.c_str(), "every") != 0) {
    return false;
  }
  f = Fact{};
  f.id = RQ7GetTableIDFromName("fact");
  const int all[] = {RQ7GetFilterIDFromName(f.id, "k1"), RQ7GetFilterIDFromName(f.id, "s"),
                     RQ7GetFilterIDFromName(f.id, "x"), -1};
  return f.id > 0 && RQ7ExportAsCSV(f.id, 1, all, 1, rows, '/', dir.c_str(), "export.csv") == 0 &&
         RQ7ClearDB() == 0;
}

// In a fresh process: the engine's work (none when rows is 0), then the host's check; exits 0 when
// it held, else 1.
[[noreturn]] void WorkThenCheck(int rows, bool (*check)()) {
  bool held = false;
  {
    q7host::TempDir dir;
    const bool ran = rows == 0 || (dir.ok() && EveryKindOfStep(dir.path(), rows));
    held = ran && check();
    std::fprintf(stderr, "ran %d\n", ran);
  }
  _exit(held ? 0 : 1);
}

class HostMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sanitizers replace the C library's allocator, whose settings these tests are about.
    if (q7host::kUnderSanitizer) GTEST_SKIP() << "the sanitizers' allocator is not the C library's";
    style_ = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
  void TearDown() override {
    if (!style_.empty()) GTEST_FLAG_SET(death_test_style, style_);
  }
  std::string style_;
};

TEST_F(HostMemory, TheHostsLargeBlockStaysItsOwnMappingAfterTheEnginesWork) {
  EXPECT_EXIT(WorkThenCheck(0, HostBlocksAreMapped), ::testing::ExitedWithCode(0), "")
      << "the library loaded";
  EXPECT_EXIT(WorkThenCheck(300000, HostBlocksAreMapped), ::testing::ExitedWithCode(0), "")
      << "after the work";
}

TEST_F(HostMemory, TheHostsThreadsGiveBackTheirSmallBlocks) {
  EXPECT_EXIT(WorkThenCheck(0, HostThreadsGiveBackTheirBlocks), ::testing::ExitedWithCode(0), "")
      << "the library loaded";
  EXPECT_EXIT(WorkThenCheck(300000, HostThreadsGiveBackTheirBlocks), ::testing::ExitedWithCode(0), "")
      << "after the work";
}

// ---- Each family of calls whose large blocks came from the C library ----
// A case makes its calls in a fresh process, then the host's 1 MiB block must still be a mapping of
// its own: a block of 128 KiB or more that a call took from the C library and freed would have
// raised the C library's mapping threshold for the whole process. Everything the cases build stays
// below 128 KiB on the host's side, so that only the engine's frees can move it.

// A small table "t" of kSmallTableRows rows: integers k and doubles x. Its ID, or a negative code.
constexpr int kSmallTableRows = 1000;
int SmallTable() {
  std::vector<int32_t> ints(kSmallTableRows);
  std::vector<double> doubles(kSmallTableRows);
  for (int r = 0; r < kSmallTableRows; ++r) {
    ints[static_cast<size_t>(r)] = K1(r);
    doubles[static_cast<size_t>(r)] = X(r);
  }
  const int table = q7host::AddTable("t", kSmallTableRows);
  if (table < 0) return table;
  const int k = q7host::AddIntColumn(table, "k", ints);
  const int x = q7host::AddDoubleColumn(table, "x", doubles);
  return k > 0 && x > 0 ? table : -1;
}

// A search for as many values as the CSV file holds: the reader's list of them.
bool SearchForTheValuesOfACsvFile(const std::string& dir) {
  const int table = SmallTable();
  {
    std::ofstream values(dir + "/values.csv");
    for (int i = 1; i <= 17000; ++i) values << i << (i % 10 == 0 ? '\n' : ',');
  }
  return table > 0 && RQ7SearchByFieldNValuesFromCSV(table, RQ7GetFilterIDFromName(table, "k"), 1,
                                                     dir.c_str(), "values.csv") > 0;
}

// The combined table's table IDs and record numbers: a column each of both tables' rows.
bool CombineWithTableIdsAndRecordNumbers(const std::string&) {
  const int table = q7host::DistinctTable("t", 20000);
  const int ids[] = {RQ7GetFilterIDFromName(table, "k"), -1};
  return table > 0 && RQ7CombineRealTableEx("both", 1, 1, table, 1, ids, table, 1, ids, 0) > 0;
}

// Categories over a target of 40000 distinct values: the category's tables have an entry each.
bool CategoryOverManyValues(const std::string&) {
  const int table = q7host::DistinctTable("t", 40000);
  const int categories = q7host::AddTable("cats", 2);
  const int made[] = {q7host::AddStringColumn(categories, "cmd", {"LES", "GT"}),
                      q7host::AddDoubleColumn(categories, "p1", {1000, 1000}),
                      q7host::AddDoubleColumn(categories, "p2", {0, 0}),
                      q7host::AddStringColumn(categories, "label", {"low", "high"})};
  for (int id : made) {
    if (id < 0) return false;
  }
  return table > 0 && RQ7AddCategoryReal(table, RQ7GetFilterIDFromName(table, "x"), categories) > 0;
}

bool CatalogChecker(const std::string& dir) {
  WriteSource(dir, kSmallTableRows);
  return RQ7AddCatalogFileChecker(dir.c_str(), "fact.cat", dir.c_str(), "fact.csv", "fact") > 0;
}

bool CatalogAppendOnTheCallingThread(const std::string& dir) {
  WriteSource(dir, kSmallTableRows);
  const int table = ImportSource(dir, kSmallTableRows).id;
  return table > 0 && RQ7AppendCatalogFileEx2(table, -1, kSmallTableRows, dir.c_str(), "fact.cat",
                                              dir.c_str(), "fact.csv") == kSmallTableRows;
}

bool ExportToTheNullDevice(const std::string&) {
  const int table = SmallTable();
  const int all[] = {-1};
  return table > 0 && RQ7ExportAsCSV(table, 1, all, -1, -1, '/', "/dev", "null") == 0;
}

bool ColumnFileAppend(const std::string& dir) {
  const int table = SmallTable();
  std::ofstream(dir + "/k.txt") << "1\n2\n3\n";
  return table > 0 && RQ7AppendRealFilter2(table, RQ7GetFilterIDFromName(table, "k"), Q7_TYPE_INTEGER, -1, -1,
                                           dir.c_str(), "k.txt") == 3;
}

bool ExportWithFormat(const std::string& dir) {
  const int table = SmallTable();
  std::ofstream(dir + "/format.txt") << "x\t2\tROUNDHALFUP\n";
  const int all[] = {-1};
  return table > 0 &&
         RQ7ExportAsCSVwithF(table, 1, all, -1, -1, '/', dir.c_str(), "out.csv", "format.txt") == 0;
}

bool SaveCatalogWithFormat(const std::string& dir) {
  const int table = SmallTable();
  std::ofstream(dir + "/format.txt") << "x\t2\tROUNDHALFUP\n";
  int all[] = {-1, -1, -1};
  return table > 0 &&
         RQ7SaveAsCatalogwithF(table, 1, all, 0, -1, -1, '/', dir.c_str(), "out.cat", "format.txt") == 0;
}

// One driving record with kPartners partner records, as a join. The join's ID, or -1.
constexpr int kPartners = 20000;
int OneMasterManyPartners() {
  const int master = q7host::AddTable("master", 1);
  const int slave = q7host::AddTable("slave", kPartners);
  const int master_key = q7host::AddIntColumn(master, "key", {1});
  const int slave_key = q7host::AddIntColumn(slave, "key", std::vector<int32_t>(kPartners, 1));
  const int master_keys[] = {master_key, 0}, slave_keys[] = {slave_key, 0};
  const int join = RQ7AddJoinTable("j", 0, master, 1, master_keys, slave, 1, slave_keys);
  return master_key > 0 && slave_key > 0 && join > 0 ? join : -1;
}

// The reader's column buffers hold a pointer per partner.
bool JoinBlockReader(const std::string&) {
  const int join = OneMasterManyPartners();
  if (join <= 0 || Q7JBAOpen(0, join, 1) != 0) return false;
  int block = 0, first = 0, last = 0, driving = 0, count = 0, n_columns = 0;
  int* partners = nullptr;
  _TColumnBuf* columns = nullptr;
  const int read = Q7JBARead(0, &block, &first, &last, &driving, &count, &partners, &n_columns, &columns);
  return read == 0 && count == kPartners && Q7JBAClose(0) == 0;
}

bool JoinExportWithFormat(const std::string& dir) {
  const int table = SmallTable();
  const int dim = q7host::AddTable("dim", 3);
  const int dim_k = q7host::AddIntColumn(dim, "k", {K1(0), K1(1), K1(2)});
  const int master_keys[] = {RQ7GetFilterIDFromName(table, "k"), 0}, slave_keys[] = {dim_k, 0};
  const int join = RQ7AddJoinTable("j", 1, table, 1, master_keys, dim, 1, slave_keys);
  std::ofstream(dir + "/format.txt") << "x\t2\tROUNDHALFUP\n";
  const int all[] = {-1};
  return join > 0 &&
         RQ7ExportAsCSVwithF(join, 1, all, -1, -1, '/', dir.c_str(), "out.csv", "format.txt") == 0;
}

// An outer join of 20000 distinct master rows (q7host::DistinctTable) with a dimension of three
// keys; its ID and, in *ids, its filters (the master's k and x, then the dimension's k), or -1.
int JoinOfDistinctRows(std::vector<int>* ids) {
  const int table = q7host::DistinctTable("t", 20000);
  const int dim = q7host::AddTable("dim", 3);
  const int dim_k = q7host::AddIntColumn(dim, "k", {1, 2, 3});
  const int master_keys[] = {RQ7GetFilterIDFromName(table, "k"), 0}, slave_keys[] = {dim_k, 0};
  const int join = RQ7AddJoinTable("j", 1, table, 1, master_keys, dim, 1, slave_keys);
  ids->assign(8, 0);
  if (table < 0 || dim_k < 0 || join <= 0 || RQ7GetFilterIDList(join, ids->data()) != 3) return -1;
  return join;
}

// A cube summary over an outer join of 20000 master rows: each side's rows are grouped by key.
bool CubeSummaryOverAJoin(const std::string&) {
  std::vector<int> ids;
  const int join = JoinOfDistinctRows(&ids);
  if (join <= 0) return false;
  _TDimensionDef def = {};
  def.column_id = ids[0];  // the master's k, then its x and the dimension's k
  int computed = 0;
  const bool summed =
      Q7SummaryOpen(0, join, 1, 1, &def, ids[1]) == 0 && RQ7SummaryExec(0, 15, &computed) == 0;
  return RQ7SummaryClose(0) == 0 && summed;
}

// A tree deeper than a thousand directories, removed by the browser.
bool DeepTreeRemoval(const std::string& dir) {
  std::string path = dir + "/deep";
  for (int level = 0; level < 1100; ++level) {
    if (mkdir(path.c_str(), 0700) != 0) return false;
    path += "/d";
  }
  return RQ7BrowserDelDirectory((dir + "/deep").c_str(), 1) == 0;
}

// A function-call formula: the calculator's object is large.
constexpr char kCallFormula[] = "+(@x,1)";
bool CalcIntoAFilter(const std::string&) {
  const int table = SmallTable();
  const int target =
      RQ7AddRealFilter2(table, q7host::kAppendPosition, "y", Q7_TYPE_DOUBLE, kSmallTableRows, 0, "", "");
  char message[1024];
  return table > 0 && target > 0 &&
         RQ7CalcReal(table, 1, target, 1, kSmallTableRows, kCallFormula, message) == 0;
}

bool PlainCalcIntoAFilter(const std::string&) {
  const int table = SmallTable();
  const int target =
      RQ7AddRealFilter2(table, q7host::kAppendPosition, "y", Q7_TYPE_DOUBLE, kSmallTableRows, 0, "", "");
  char* message = nullptr;
  return table > 0 && target > 0 &&
         Q7CalcReal(table, 1, target, 1, kSmallTableRows, kCallFormula, &message) == 0;
}

bool CalcIntoHostMemory(const std::string&) {
  const int table = SmallTable();
  std::vector<double> out(kSmallTableRows);
  char message[1024];
  return table > 0 && RQ7CalcPtr(table, 1, 1, kSmallTableRows, kCallFormula, Q7_TYPE_DOUBLE, out.data(), 0,
                                 nullptr, message) == 0;
}

// The join's column IDs (both sides'), ended by 0; empty when they cannot be read.
std::vector<int> JoinColumns(int join) {
  std::vector<int> ids(8);
  const int n = RQ7GetFilterIDList(join, ids.data());
  if (n < 1) return {};
  ids.resize(static_cast<size_t>(n));
  ids.push_back(0);
  return ids;
}

int CountRow(int, int, int, int, int, int, int, _TColumnBuf*) { return 0; }
int SelectRow(int, int, int, int, int, int, int, _TColumnBuf*) { return 1; }
int CountRun(int, int, int, _TColumnBuf*) { return 0; }

// The walks' work copies of the columns hold a pointer per partner of the block.
bool RowInfoOverManyPartners(const std::string&) {
  const int join = OneMasterManyPartners();
  const std::vector<int> columns = JoinColumns(join);
  return !columns.empty() && Q7RowInfoCallBack(0, join, 1, columns.data(), CountRow) == 0;
}

bool UniqueRowsOverManyPartners(const std::string&) {
  const int join = OneMasterManyPartners();
  const std::vector<int> columns = JoinColumns(join);
  return !columns.empty() && Q7UniqueRowCallBack(0, join, 1, columns.data(), CountRun) == 0;
}

// Every row selected: the selection holds a row number each.
bool SearchCallBackSelectingEveryRow(const std::string&) {
  const int table = q7host::DistinctTable("t", 40000);
  const int columns[] = {RQ7GetFilterIDFromName(table, "k"), 0};
  return table > 0 && Q7SearchCallBack(0, table, 1, columns, SelectRow) == 0 &&
         RQ7GetSetSize(table, RQ7GetCurrentSetID(table)) == 40000;
}

// A chain of one join, each of 20000 records with one partner: a tree of 40000 rows. The tree
// table's ID, or -1.
int RealizedTree() {
  const int a = q7host::DistinctTable("a", 20000);
  const int b = q7host::DistinctTable("b", 20000);
  const int a_keys[] = {RQ7GetFilterIDFromName(a, "k"), 0}, b_keys[] = {RQ7GetFilterIDFromName(b, "k"), 0};
  const int join = RQ7AddJoinTable("ab", 0, a, 1, a_keys, b, 1, b_keys);
  const int joins[] = {join, 0};
  int table_ids[511] = {};
  int sets[2][510] = {};
  const int tree = join > 0 ? RQ7RealizeJoinChain("tree", joins, table_ids, sets) : -1;
  return tree > 0 && RQ7GetTotalRows(tree) == 40000 ? tree : -1;
}

bool RealizeJoinChain(const std::string&) { return RealizedTree() > 0; }

// The first root and its child go; the kept rows get the renumbered node column.
bool DeleteTreeNodes(const std::string&) {
  const int tree = RealizedTree();
  const int nodes[] = {1, 0};
  int new_set = 0, new_filter = 0;
  return tree > 0 && Q7DelTreeNodes(tree, 0, 0, 1, -1, -1, nodes, &new_set, &new_filter) == 2;
}

// Two tables of 20000 rows listed: each column of the result has a row of both.
bool CombineTableList(const std::string&) {
  const int a = q7host::DistinctTable("a", 20000);
  const int b = q7host::DistinctTable("b", 20000);
  const int tables[] = {a, b, 0}, sets[] = {1, 1};
  const int data[] = {RQ7GetFilterIDFromName(a, "k"), RQ7GetFilterIDFromName(b, "k")};
  const int combined = RQ7CombineTableList("both", tables, sets, data, nullptr, nullptr, nullptr);
  return combined > 0 && RQ7GetTotalRows(combined) == 40000;
}

bool ExtractWithTheTableId(const std::string&) {
  const int table = q7host::DistinctTable("t", 40000);
  const int columns[] = {RQ7GetFilterIDFromName(table, "k"), 0};
  const int extract = RQ7ExtractRealTableEx("e", table, 1, 1, 0, columns);
  return extract > 0 && RQ7GetTotalRows(extract) == 40000;
}

// A dimension of 40000 values: the summary maps each of them.
bool CubeSummaryOverManyValues(const std::string&) {
  const int table = q7host::DistinctTable("t", 40000);
  _TDimensionDef def = {};
  def.column_id = RQ7GetFilterIDFromName(table, "k");
  int computed = 0;
  const bool summed = table > 0 &&
                      Q7SummaryOpen(0, table, 1, 1, &def, RQ7GetFilterIDFromName(table, "x")) == 0 &&
                      RQ7SummaryExec(0, 15, &computed) == 0;
  return RQ7SummaryClose(0) == 0 && summed;
}

// The output of a summary whose dimension has 5000 named categories: a text each.
int NameCategory(int, int, int, int, int, int, char** name) {
  static char text[] = "c";
  *name = text;
  return 0;
}
bool SummaryOfManyCategoriesIntoATable(const std::string&) {
  constexpr int kValues = 5000;
  const int table = q7host::DistinctTable("t", kValues);
  static int map[kValues + 1];  // a category per value-list entry, the NULL's included
  for (int v = 0; v <= kValues; ++v) map[v] = v;
  _TDimensionDef def = {};
  def.column_id = RQ7GetFilterIDFromName(table, "k");
  def.category_count = kValues + 1;
  def.category_map = map;
  def.name_callback = NameCategory;
  int computed = 0;
  const bool written = table > 0 &&
                       Q7SummaryOpen(0, table, 1, 1, &def, RQ7GetFilterIDFromName(table, "x")) == 0 &&
                       RQ7SummaryExec(0, 1, &computed) == 0 && RQ7SummaryIntoRealTable(0, 0) > 0;
  return RQ7SummaryClose(0) == 0 && written;
}

// A non-cube summary of a dimension of 40000 values as a dense cube (which method is chosen depends
// on the machine's cache and worker count): the cube maps each value.
bool DenseNonCubeSummaryOverManyValues(const std::string&) {
  const int table = q7host::DistinctTable("t", 40000);
  const int dims[] = {RQ7GetFilterIDFromName(table, "k")}, measures[] = {RQ7GetFilterIDFromName(table, "x")};
  const int masks[] = {31}, decimals[] = {-1};
  SetForcedSumMethod(static_cast<int>(SumMethod::kDenseCube));
  return table > 0 && RQ7NonCubeSum(table, 1, 1, dims, 1, measures, masks, decimals) > 0;
}

// A join's master rows grouped by 20000 distinct values: the summary counts the rows of each.
bool NonCubeSummaryOfAJoinOverManyValues(const std::string&) {
  std::vector<int> ids;
  const int join = JoinOfDistinctRows(&ids);
  if (join <= 0) return false;
  const int dims[] = {ids[0]}, measures[] = {ids[1]}, masks[] = {31}, decimals[] = {-1};
  const int summary = RQ7NonCubeSum(join, 1, 1, dims, 1, measures, masks, decimals);
  return summary > 0 && RQ7GetTotalRows(summary) == 20000;
}

// Each of kManyGroups rows of "t" joined to the one row of a dimension by a constant key, grouped
// by t's k with t's x rounded to 2 decimals: a key value with a group a row, each group a run of its
// own and an output row, with rounded sums.
constexpr int kManyGroups = 200000;
bool NonCubeSummaryOfAJoinOverManyGroups(const std::string&) {
  const int table = q7host::DistinctTable("t", kManyGroups);
  const int c =
      RQ7AddRealFilter2(table, q7host::kAppendPosition, "c", Q7_TYPE_INTEGER, kManyGroups, 0, "", "");
  int one = 1;
  if (table < 0 || c < 0 || RQ7FillRealEx(table, 1, c, 1, kManyGroups, &one) < 0) return false;
  const int dim = q7host::AddTable("dim", 1);
  const int dim_c = q7host::AddIntColumn(dim, "c", {1});
  const int master_keys[] = {c, 0}, slave_keys[] = {dim_c, 0};
  const int join = RQ7AddJoinTable("j", 0, table, 1, master_keys, dim, 1, slave_keys);
  std::vector<int> ids(8);
  if (dim_c < 0 || join <= 0 || RQ7GetFilterIDList(join, ids.data()) != 4) return false;
  // The join's columns: the master's k, x and c, then the dimension's c.
  const int dims[] = {ids[0]}, measures[] = {ids[1]}, masks[] = {31}, decimals[] = {2};
  const int summary = RQ7NonCubeSum(join, 1, 1, dims, 1, measures, masks, decimals);
  return summary > 0 && RQ7GetTotalRows(summary) == kManyGroups;
}

// An inner join of two tables of kManyGroups distinct keys: the slave's first record of each key
// value becomes a set, a byte a key value to find them.
template <int (*kReturnSet)(int, int*)>
bool ReturnSetOfManyKeys(const std::string&) {
  const int a = q7host::DistinctTable("a", kManyGroups);
  const int b = q7host::DistinctTable("b", kManyGroups);
  const int a_keys[] = {RQ7GetFilterIDFromName(a, "k"), 0}, b_keys[] = {RQ7GetFilterIDFromName(b, "k"), 0};
  const int join = RQ7AddJoinTable("ab", 0, a, 1, a_keys, b, 1, b_keys);
  int slave = 0;
  const int set = join > 0 ? kReturnSet(join, &slave) : -1;
  return set > 0 && slave == b && RQ7GetSetSize(b, set) == kManyGroups;
}

// A delete by set positions marks every record of the table: a byte each.
bool DeleteRowsOfASet(const std::string&) {
  const int table = q7host::DistinctTable("t", 140000);
  return table > 0 && RQ7DeleteRealRowsEx(table, 1, 1, 10) == 10 && RQ7GetTotalRows(table) == 139990;
}

// In a fresh process: the calls, then the host's check; exits 0 when both held, else 1.
[[noreturn]] void CallsThenCheck(bool (*calls)(const std::string&)) {
  bool held = false;
  {
    q7host::TempDir dir;
    const bool ran = dir.ok() && calls(dir.path());
    std::fprintf(stderr, "ran %d\n", ran);
    held = ran && HostBlocksAreMapped();
  }
  _exit(held ? 0 : 1);
}

TEST_F(HostMemory, TheHostsLargeBlockStaysItsOwnMappingAfterEachFamilyOfCalls) {
  struct Case {
    const char* name;
    bool (*calls)(const std::string&);
  };
  const Case cases[] = {
      {"RQ7AddCatalogFileChecker", CatalogChecker},
      {"RQ7AppendCatalogFileEx2 on the calling thread", CatalogAppendOnTheCallingThread},
      {"RQ7ExportAsCSV to /dev/null", ExportToTheNullDevice},
      {"RQ7AppendRealFilter2", ColumnFileAppend},
      {"RQ7ExportAsCSVwithF", ExportWithFormat},
      {"RQ7SaveAsCatalogwithF", SaveCatalogWithFormat},
      {"Q7JBAOpen, Q7JBARead, Q7JBAClose", JoinBlockReader},
      {"RQ7BrowserDelDirectory", DeepTreeRemoval},
      {"RQ7CalcReal", CalcIntoAFilter},
      {"Q7CalcReal", PlainCalcIntoAFilter},
      {"RQ7CalcPtr", CalcIntoHostMemory},
      {"RQ7SearchByFieldNValuesFromCSV", SearchForTheValuesOfACsvFile},
      {"RQ7CombineRealTableEx", CombineWithTableIdsAndRecordNumbers},
      {"RQ7AddCategoryReal", CategoryOverManyValues},
      {"RQ7ExportAsCSVwithF of a join", JoinExportWithFormat},
      {"Q7SummaryOpen, RQ7SummaryExec over a join", CubeSummaryOverAJoin},
      {"Q7RowInfoCallBack over a block of many partners", RowInfoOverManyPartners},
      {"Q7UniqueRowCallBack over a block of many partners", UniqueRowsOverManyPartners},
      {"Q7SearchCallBack selecting every row", SearchCallBackSelectingEveryRow},
      {"RQ7RealizeJoinChain", RealizeJoinChain},
      {"Q7DelTreeNodes", DeleteTreeNodes},
      {"RQ7CombineTableList", CombineTableList},
      {"RQ7ExtractRealTableEx with the table ID", ExtractWithTheTableId},
      {"Q7SummaryOpen, RQ7SummaryExec over a dimension of many values", CubeSummaryOverManyValues},
      {"RQ7NonCubeSum over a dimension of many values, a dense cube", DenseNonCubeSummaryOverManyValues},
      {"RQ7NonCubeSum over a join, grouped by many values", NonCubeSummaryOfAJoinOverManyValues},
      {"RQ7NonCubeSum over a join, a key value of many groups", NonCubeSummaryOfAJoinOverManyGroups},
      {"RQ7ReturnSet2SlaveTable of many key values", ReturnSetOfManyKeys<RQ7ReturnSet2SlaveTable>},
      {"Q7ReturnSet2SlaveTable of many key values", ReturnSetOfManyKeys<Q7ReturnSet2SlaveTable>},
      {"RQ7SummaryIntoRealTable of many named categories", SummaryOfManyCategoriesIntoATable},
      {"RQ7DeleteRealRowsEx", DeleteRowsOfASet},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(CallsThenCheck(c.calls), ::testing::ExitedWithCode(0), "") << c.name;
  }
}

// ---- The CSV value search ----
// Each value of the file once took a text slot of 4 KiB of its own, 5 KiB of address space with its
// block's rounding: 100,000 values needed half a GiB, and their emptied blocks stayed resident. The
// search must fit in a budget far below that, and leave little behind.

constexpr int kCsvValues = 100000;
constexpr rlim_t kCsvSearchBudget = rlim_t{256} << 20;
constexpr long kCsvSearchResidentKb = 64 * 1024;

// In a fresh process: the table, then the search for kCsvValues of its values under an address-space
// limit of what the process has mapped and kCsvSearchBudget; exits 0 when the search found every
// row and the resident size came back within kCsvSearchResidentKb of where it was before the search,
// else with the number of the failing check.
[[noreturn]] void CsvSearchUnderALimit() {
  alarm(q7test::kChildSeconds);  // a hang ends the child, which fails the case
  int failed = 0;
  {
    q7host::TempDir dir;
    const int table = q7host::DistinctTable("t", 2 * kCsvValues);
    if (!dir.ok() || table <= 0) _exit(2);
    {
      std::ofstream values(dir.path() + "/values.csv");
      for (int i = 1; i <= kCsvValues; ++i) values << i << (i % 10 == 0 ? '\n' : ',');
    }
    const long resident_before = ResidentKb();
    rlimit unlimited{};
    getrlimit(RLIMIT_AS, &unlimited);
    rlimit limited = unlimited;
    limited.rlim_cur = static_cast<rlim_t>(StatusKb("VmSize:")) * 1024 + kCsvSearchBudget;
    if (setrlimit(RLIMIT_AS, &limited) != 0) _exit(3);
    const int set = RQ7SearchByFieldNValuesFromCSV(table, RQ7GetFilterIDFromName(table, "k"), 1,
                                                   dir.path().c_str(), "values.csv");
    setrlimit(RLIMIT_AS, &unlimited);
    const long resident_after = ResidentKb();
    std::fprintf(stderr, "search: %d (set of %d rows); resident %ld KiB before, %ld KiB after\n", set,
                 set > 0 ? RQ7GetSetSize(table, set) : -1, resident_before, resident_after);
    if (set <= 0 || RQ7GetSetSize(table, set) != kCsvValues) {
      failed = 4;
    } else if (resident_before <= 0 || resident_after - resident_before > kCsvSearchResidentKb) {
      failed = 5;
    }
  }
  _exit(failed);
}

TEST_F(HostMemory, ACsvValueSearchFitsASmallBudgetAndGivesItBack) {
  EXPECT_EXIT(CsvSearchUnderALimit(), ::testing::ExitedWithCode(0), "");
}

// ---- At the process's mapping limit ----

long MappingCount() {
  long used = 0;
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) ++used;
  return used;
}

// Fills the process's mapping count to within `spare` mappings of the system's limit with mappings
// of the host's own: reservations whose pages alternate between two protections, which the system
// can merge none of. Once the engine's workers have all started and parked (their stacks and heaps
// made), and counted again after each fill, topped up or let go a little, in case something else
// in the process mapped or unmapped meanwhile. False when that could not be done.
bool FillMappingsToWithin(long spare) {
  long limit = -1;
  std::ifstream("/proc/sys/vm/max_map_count") >> limit;
  if (limit <= 0 || spare < 2) return false;
  const auto deadline = std::chrono::steady_clock::now() + q7test::kQuietLimit;
  while (!CWorkThread::AllThreadsParked()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  std::vector<std::pair<char*, long>> fills;  // each reservation and its page count
  for (int round = 0; round < 16; ++round) {
    const long missing = limit - spare - MappingCount();
    if (missing >= 0 && missing < spare) return true;
    if (missing < 0) {
      // Over: the last reservation gives back pages from its end, a mapping each.
      if (fills.empty()) return false;
      auto& [region, pages] = fills.back();
      const long drop = std::min(pages - 1, -missing);
      if (drop <= 0 ||
          munmap(region + page * static_cast<size_t>(pages - drop), page * static_cast<size_t>(drop)) != 0) {
        return false;
      }
      pages -= drop;
      continue;
    }
    const long pages = missing;
    char* region = static_cast<char*>(mmap(nullptr, page * static_cast<size_t>(pages), PROT_READ,
                                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0));
    if (region == MAP_FAILED) return false;
    fills.emplace_back(region, pages);
    for (long i = 1; i < pages; i += 2) {
      // Refused at the limit: something else took mappings meanwhile; the count says how many.
      if (mprotect(region + page * static_cast<size_t>(i), page, PROT_NONE) != 0) break;
    }
  }
  return false;
}

// Rows 1..n of set 1 of an INTEGER filter (as numbers) or a STRING filter (as texts); false when a
// read fails.
bool ReadColumn(int table, int filter, int n, std::vector<std::string>* out) {
  constexpr int kChunk = 1000;
  std::vector<int32_t> values(kChunk);
  std::vector<char> texts(64 * 1024);
  out->clear();
  for (int first = 1; first <= n; first += kChunk) {
    const int rows = std::min(kChunk, n - first + 1);
    int type = 0, count = 0;
    if (RQ7GetData1MEx(table, filter, q7host::kAllRowsSet, first, rows, static_cast<int>(texts.size()), &type,
                       &count, values.data(), texts.data()) < 0 ||
        count != rows) {
      return false;
    }
    for (int i = 0; i < rows; ++i) {
      const int32_t v = values[static_cast<size_t>(i)];
      out->push_back(type == Q7_TYPE_STRING ? std::string(texts.data() + v) : std::to_string(v));
    }
  }
  return true;
}

// A table grown by inserts and overwrites of 250 rows at a time to 20,000 rows and shrunk back by
// deletes, beside a model of it; exits with 0 when every call succeeded and every value read back
// as the model says, else with the number of the failing check.
[[noreturn]] void GrowAndShrinkAtTheLimit() {
  alarm(q7test::kChildSeconds);  // a hang ends the child, which fails the case
  constexpr int kStep = 250;
  constexpr int kMost = 20000;
  // A host that has run a while has room in its heap of the C library, which keeps it (a trim
  // threshold of its own): the test's own blocks come from there once nothing can be mapped.
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  {
    std::vector<void*> blocks;
    for (int i = 0; i < 2048; ++i) blocks.push_back(malloc(32 * 1024));
    for (void* block : blocks) free(block);
  }
  if (!FillMappingsToWithin(4)) _exit(2);
  const int table = q7host::AddTable("grown", kStep);
  std::vector<std::string> ints, texts;  // the model, row by row
  int serial = 0;
  auto int_at = [](int s) { return std::to_string(s * 7919 % 100003); };
  auto text_at = [](int s) { return "t" + std::to_string(s % 4999); };
  for (; serial < kStep; ++serial) {
    ints.push_back(int_at(serial));
    texts.push_back(text_at(serial));
  }
  std::vector<int32_t> first_ints;
  for (const std::string& v : ints) first_ints.push_back(std::stoi(v));
  const int v = q7host::AddIntColumn(table, "v", first_ints);
  const int t = q7host::AddStringColumn(table, "t", texts);
  if (table <= 0 || v <= 0 || t <= 0) _exit(3);
  auto matches = [&] {
    std::vector<std::string> got;
    const int n = static_cast<int>(ints.size());
    return ReadColumn(table, v, n, &got) && got == ints && ReadColumn(table, t, n, &got) && got == texts;
  };
  // Rows go in at the end and in the middle by turns.
  for (int round = 0; static_cast<int>(ints.size()) < kMost; ++round) {
    const int n = static_cast<int>(ints.size());
    const int at = round % 2 == 0 ? n + 1 : n / 2;
    if (RQ7InsertRealRows(table, at, kStep) != kStep) _exit(4);
    std::vector<int32_t> new_ints;
    std::vector<std::string> new_texts;
    for (int i = 0; i < kStep; ++i, ++serial) {
      new_ints.push_back(std::stoi(int_at(serial)));
      new_texts.push_back(text_at(serial));
    }
    std::vector<const char*> text_pointers;
    for (const std::string& text : new_texts) text_pointers.push_back(text.c_str());
    if (RQ7OverwriteRealEx(table, q7host::kAllRowsSet, v, at, kStep, new_ints.data()) != kStep ||
        RQ7OverwriteRealEx(table, q7host::kAllRowsSet, t, at, kStep, text_pointers.data()) != kStep) {
      std::fprintf(stderr, "an overwrite at row %d of %d refused\n", at, n + kStep);
      _exit(5);
    }
    for (int i = 0; i < kStep; ++i) {
      ints.insert(ints.begin() + (at - 1) + i, std::to_string(new_ints[static_cast<size_t>(i)]));
      texts.insert(texts.begin() + (at - 1) + i, new_texts[static_cast<size_t>(i)]);
    }
    if (round % 10 == 9 && !matches()) _exit(6);
  }
  if (!matches()) _exit(7);
  while (ints.size() > static_cast<size_t>(kStep)) {
    const int from = static_cast<int>(ints.size()) / 3 + 1;
    if (RQ7DeleteRealRows(table, from, kStep) != kStep) {
      std::fprintf(stderr, "a delete at row %d of %zu refused\n", from, ints.size());
      _exit(8);
    }
    ints.erase(ints.begin() + (from - 1), ints.begin() + (from - 1) + kStep);
    texts.erase(texts.begin() + (from - 1), texts.begin() + (from - 1) + kStep);
  }
  _exit(matches() && RQ7ClearDB() == 0 ? 0 : 9);
}

// The engine at the limit serves what it served before the slabs: its mappings refused, the C
// library's heaps serve its blocks, a worker's included. Its own process, so that the limit is
// reached before any worker has taken a block of the C library's.
TEST_F(HostMemory, AtTheMappingLimitEveryEditSucceedsAndReadsBack) {
  EXPECT_EXIT(GrowAndShrinkAtTheLimit(), ::testing::ExitedWithCode(0), "");
}

// ---- Loading and unloading ----

// The C library's arenas (malloc_info lists one <heap> each), and the address space each reserves
// when it is made (HEAP_MAX_SIZE on 64-bit hosts).
int ArenaCount() {
  char* text = nullptr;
  size_t length = 0;
  FILE* out = open_memstream(&text, &length);
  if (out == nullptr) return -1;
  malloc_info(0, out);
  std::fclose(out);
  int count = 0;
  for (const char* at = text; (at = std::strstr(at, "<heap nr=")) != nullptr; ++at) ++count;
  std::free(text);
  return count;
}
constexpr long kArenaHeapKb = 64 * 1024;

// Whether every worker of this process's own engine (the one linked in) waits at its gate, within
// the bound the forks give them: each has then taken its heap of the C library.
bool OwnWorkersParked() {
  const auto deadline = std::chrono::steady_clock::now() + q7test::kQuietLimit;
  while (!CWorkThread::AllThreadsParked()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Runs 30 load-work-unload cycles after two that give the workers' threads their heaps of the C
// library, which later loads reuse, and bounds what the cycles added to the address space.
void ExpectCyclesKeepTheAddressSpace(const std::function<bool()>& cycle) {
  // On a loaded machine the workers of this process's own engine may still be starting: one that
  // took its heap during the cycles would take an arena that an unloaded copy's worker gave back,
  // and the next load's worker would make a new one. The cycles begin once they have all settled.
  ASSERT_TRUE(OwnWorkersParked()) << "the linked engine's workers did not go idle";
  const int arenas_at_start = ArenaCount();
  ASSERT_TRUE(cycle());
  ASSERT_TRUE(cycle());
  const long before = StatusKb("VmSize:");
  const int arenas_before = ArenaCount();
  constexpr int kCycles = 30;
  for (int i = 0; i < kCycles; ++i) ASSERT_TRUE(cycle()) << "cycle " << i;
  const long after = StatusKb("VmSize:");
  const int new_arenas = ArenaCount() - arenas_before;
  // A load's workers take the arenas its predecessors' workers gave back, and make one only when
  // more of them run at once than ever before: a load returns without waiting for its workers, which
  // start beside its calls, so how many overlap, and in which cycle the most of them first do, is
  // the machine's. However the cycles fall, the C library makes at most one arena per worker of a
  // load (one per configured processor), one for a cycle's own host thread, and now and then one for
  // a thread of its choosing (seen on plain hosts: one or two in 32 cycles, none more in 300). A load
  // that kept its workers' arenas would make one per worker per cycle.
  const long workers = sysconf(_SC_NPROCESSORS_CONF);
  EXPECT_LE(ArenaCount() - arenas_at_start, workers + 3)
      << "the C library's arenas, over " << kCycles + 2 << " cycles of loads with " << workers << " workers";
  // The arenas made during the counted cycles are the C library's: the rest of the address space is
  // what the loads kept.
  EXPECT_LT(after - before - new_arenas * kArenaHeapKb, 16 * 1024)
      << kCycles << " cycles from " << before << " KiB, " << new_arenas << " new arenas of the C library";
}

// Each load of the library reserves address space for its allocator (8 MiB for the slabs' map
// alone) and maps blocks as it works: an unload gives it all back, so that a host may load and
// unload the library as often as it likes.
TEST(LibraryUnload, LoadsAndUnloadsLeaveTheAddressSpaceAsItWas) {
  if (q7host::kUnderSanitizer) GTEST_SKIP() << "the sanitizers reserve and keep address space of their own";
  std::vector<int> values(30000);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<int>(i * 7919 % 10007);
  auto cycle = [&values] {
    void* library = dlopen(Q7_ENGINE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return false;
    using Compile = int (*)(int, int, const int*, int**, int**);
    using Free = int (*)(void**);
    auto compile = reinterpret_cast<Compile>(dlsym(library, "iCompileInt"));
    auto free_mem = reinterpret_cast<Free>(dlsym(library, "Q7FreeMem"));
    int* numbers = nullptr;
    int* distinct = nullptr;
    // Work blocks from slabs, and a result block of the engine's own mapping.
    const bool ran = compile != nullptr && free_mem != nullptr &&
                     compile(static_cast<int>(values.size()), 4, values.data(), &numbers, &distinct) == 10007;
    if (ran) {
      free_mem(reinterpret_cast<void**>(&numbers));
      free_mem(reinterpret_cast<void**>(&distinct));
    }
    return dlclose(library) == 0 && ran;
  };
  ExpectCyclesKeepTheAddressSpace(cycle);
}

// Each load exports twice: to /dev/null on a host thread, and a file in parts. The exporter's lists
// held their blocks after each export, and the exporter was never freed: a load-export-unload
// cycle left 2 MiB (the slab of a small list) behind.
TEST(LibraryUnload, LoadExportUnloadCyclesLeaveTheAddressSpaceAsItWas) {
  if (q7host::kUnderSanitizer) GTEST_SKIP() << "the sanitizers reserve and keep address space of their own";
  q7host::TempDir dir;
  ASSERT_TRUE(dir.ok());
  // Two parts' worth of rows at least (65536 rows a part), whatever the worker count.
  constexpr int kRows = 140000;
  constexpr int kSlice = 8192;
  std::vector<int32_t> slice(kSlice);
  auto cycle = [&] {
    void* library = dlopen(Q7_ENGINE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return false;
    using AddTable = int (*)(const char*, int);
    using AddFilter = int (*)(int, int, const char*, int, int, int, const char*, const char*);
    using Overwrite = int (*)(int, int, int, int, int, void*);
    using Export = int (*)(int, int, const int*, int, int, int, const char*, const char*);
    auto add_table = reinterpret_cast<AddTable>(dlsym(library, "RQ7AddRealTable"));
    auto add_filter = reinterpret_cast<AddFilter>(dlsym(library, "RQ7AddRealFilter2"));
    auto overwrite = reinterpret_cast<Overwrite>(dlsym(library, "RQ7OverwriteRealEx"));
    auto export_csv = reinterpret_cast<Export>(dlsym(library, "RQ7ExportAsCSV"));
    bool ran = add_table != nullptr && add_filter != nullptr && overwrite != nullptr && export_csv != nullptr;
    const int table = ran ? add_table("t", kRows) : -1;
    const int k =
        table > 0 ? add_filter(table, q7host::kAppendPosition, "k", Q7_TYPE_INTEGER, kRows, 0, "", "") : -1;
    ran = k > 0;
    for (int from = 1; ran && from <= kRows; from += kSlice) {
      const int n = std::min(kSlice, kRows - from + 1);
      for (int i = 0; i < n; ++i) slice[static_cast<size_t>(i)] = from + i;
      ran = overwrite(table, 1, k, from, n, slice.data()) == n;
    }
    const int all[] = {-1};
    if (ran) {
      int to_null = -1;
      std::thread host([&] { to_null = export_csv(table, 1, all, 1, 10, '/', "/dev", "null"); });
      host.join();
      ran = to_null == 0 && export_csv(table, 1, all, -1, -1, '/', dir.path().c_str(), "out.csv") == 0;
    }
    return dlclose(library) == 0 && ran;
  };
  ExpectCyclesKeepTheAddressSpace(cycle);
}

// The bytes in use in the C library's heaps, or the sanitizer's.
size_t HeapInUse() {
#if defined(Q7_TEST_SANITIZER_ALLOCATOR)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

// Loads the library, imports the source in `dir` (WriteSource), exports and saves it there, makes a
// compile and unloads the library; false when a step failed.
bool LoadWorkUnload(const std::string& dir, int rows, const std::vector<int>& values) {
  void* library = dlopen(Q7_ENGINE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return false;
  using Import = int (*)(const char*, const char*, const char*, const char*, const char*);
  using Rows = int (*)(int);
  using Export = int (*)(int, int, const int*, int, int, int, const char*, const char*);
  using Save = int (*)(const char*, const char*);
  using Compile = int (*)(int, int, const int*, int**, int**);
  using Free = int (*)(void**);
  auto import = reinterpret_cast<Import>(dlsym(library, "RQ7AddCatalogFileEx2"));
  auto total_rows = reinterpret_cast<Rows>(dlsym(library, "RQ7GetTotalRows"));
  auto export_csv = reinterpret_cast<Export>(dlsym(library, "RQ7ExportAsCSV"));
  auto save = reinterpret_cast<Save>(dlsym(library, "RQ7SaveDBAs"));
  auto compile = reinterpret_cast<Compile>(dlsym(library, "iCompileInt"));
  auto free_mem = reinterpret_cast<Free>(dlsym(library, "Q7FreeMem"));
  bool ran = import != nullptr && total_rows != nullptr && export_csv != nullptr && save != nullptr &&
             compile != nullptr && free_mem != nullptr;
  const char* at = dir.c_str();
  const int table = ran ? import(at, "fact.cat", at, "fact.csv", "fact") : -1;
  const int all[] = {-1};
  ran = table > 0 && total_rows(table) == rows &&
        export_csv(table, 1, all, -1, -1, '/', at, "out.csv") == 0 && save(at, "db") == 0;
  int* numbers = nullptr;
  int* distinct = nullptr;
  if (ran && compile(static_cast<int>(values.size()), 4, values.data(), &numbers, &distinct) > 0) {
    ran = free_mem(reinterpret_cast<void**>(&numbers)) == 0 &&
          free_mem(reinterpret_cast<void**>(&distinct)) == 0;
  } else {
    ran = false;
  }
  return dlclose(library) == 0 && ran;
}

// In a process of its own, where nothing else allocates meanwhile: exits with 0 when 30 cycles
// left the heaps' in-use bytes within a small bound, else with the failing step's number.
[[noreturn]] void CyclesKeepTheHeap() {
  alarm(q7test::kChildSeconds);  // a hang ends the child, which fails the test
  int code = 0;
  {
    q7host::TempDir dir;  // removed before the child leaves through _exit
    constexpr int kRows = 2000;
    std::vector<int> values(30000);
    for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<int>(i * 7919 % 10007);
    if (dir.ok()) WriteSource(dir.path(), kRows);
    auto cycle = [&] { return dir.ok() && LoadWorkUnload(dir.path(), kRows, values); };
    // The first loads leave what the C library keeps for good once made: its loader's lists, and
    // the records of the threads and arenas that later loads reuse.
    for (int i = 0; i < 10 && code == 0; ++i) code = cycle() ? 0 : 2;
    const size_t before = HeapInUse();
    constexpr int kCycles = 30;
    for (int i = 0; i < kCycles && code == 0; ++i) code = cycle() ? 0 : 3;
    const size_t after = HeapInUse();
    // A cycle that left the engine's singletons behind added 6 to 8 KiB. The address checker's
    // runtime keeps about 1 KiB of its own every few loads of any library.
    if (code == 0 && after > before + 32 * 1024) {
      std::fprintf(stderr, "%zu bytes more in use after %d cycles\n", after - before, kCycles);
      code = 4;
    }
  }
  _exit(code);
}

// Whether a mapping of this process covers the address, by /proc/self/maps.
bool AddressMapped(const void* p) {
  const auto at = reinterpret_cast<uintptr_t>(p);
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    unsigned long begin = 0, end = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx", &begin, &end) == 2 && at >= begin && at < end) return true;
  }
  return false;
}

// One load hands the host the two blocks of a compile of 100000 values (400000 bytes each: the
// engine's own mappings) and is unloaded; a later load releases them with Q7FreeMem. Exits with 0
// when both went back to the system, else with the failing step's number; a crash is a death.
[[noreturn]] void FreeAfterAReload() {
  alarm(q7test::kChildSeconds);  // a hang ends the child, which fails the test
  using Compile = int (*)(int, int, const int*, int**, int**);
  using Free = int (*)(void**);
  std::vector<int> values(100000);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<int>(i * 7919 % 100003);
  int* numbers = nullptr;
  int* distinct = nullptr;
  void* library = dlopen(Q7_ENGINE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) _exit(2);
  auto compile = reinterpret_cast<Compile>(dlsym(library, "iCompileInt"));
  if (compile == nullptr ||
      compile(static_cast<int>(values.size()), 4, values.data(), &numbers, &distinct) <= 0) {
    _exit(3);
  }
  if (dlclose(library) != 0) _exit(4);
  if (!AddressMapped(numbers) || !AddressMapped(distinct)) _exit(5);  // the host's, after the unload
  library = dlopen(Q7_ENGINE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) _exit(6);
  auto free_mem = reinterpret_cast<Free>(dlsym(library, "Q7FreeMem"));
  if (free_mem == nullptr) _exit(7);
  void* const numbers_at = numbers;
  void* const distinct_at = distinct;
  if (free_mem(reinterpret_cast<void**>(&numbers)) != 0 ||
      free_mem(reinterpret_cast<void**>(&distinct)) != 0 || numbers != nullptr || distinct != nullptr) {
    _exit(8);
  }
  if (AddressMapped(numbers_at) || AddressMapped(distinct_at)) _exit(9);
  _exit(dlclose(library) == 0 ? 0 : 10);
}

// A block of 131072 bytes or more that a load handed to the host stays the host's after an unload,
// and Q7FreeMem of a later load gives it back to the system.
TEST(LibraryUnload, ABlockHandedOutBeforeAnUnloadIsReleasedByALaterLoad) {
  EXPECT_EXIT(FreeAfterAReload(), ::testing::ExitedWithCode(0), "");
}

// An unload gives back the blocks the load made in the host's heap: the engine, its error log, the
// allocator's state, the importers and the task object live in the library's own storage, and the
// stop gives back what they held.
TEST(LibraryUnload, LoadsAndUnloadsLeaveTheHeapAsItWas) {
  EXPECT_EXIT(CyclesKeepTheHeap(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
