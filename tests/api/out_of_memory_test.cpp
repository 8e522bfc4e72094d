// A host whose process runs short of memory while it builds a join: every call still answers with a
// code that says so, and leaves a ring entry that says so.
//
// A child process lowers its address-space limit to a little above what it uses, step by step, and
// builds a join at each step, serially and on the worker pool. The child is started afresh (the
// threadsafe death-test style runs it from a new exec), as memory left free in this process's heap
// by earlier tests would serve the join whatever the limit. The sanitizers reserve far more address
// space than the limit leaves, so the test runs in the plain builds only.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/zpk_memory.h"
#include "host_test_support.h"
#include "q7api.h"

namespace {

constexpr bool kMemoryLimitWorks = !q7host::kUnderSanitizer;

constexpr int kJoinRows = 60000;
constexpr long kStep = 24 * 1024;         // address space added per step
constexpr long kMaxJoinBudget = 8 << 20;  // a join of these tables fits in far less
constexpr int kMmapThresholdBytes = 64 * 1024;

using AddJoinFn = int (*)(const char*, int, int, int, const int*, int, int, const int*);

// What one join call gave, as the test allows it: "" when allowed, else why not.
std::string Judge(int code, const std::vector<q7host::RingEntry>& ring) {
  auto has_entry = [&](int entry_code, const char* message) {
    for (const auto& e : ring) {
      if (e.code == entry_code && (message == nullptr || e.message == message)) return true;
    }
    return false;
  };
  if (code > 0) return "";
  if (code == Q7_ERROR_OUT_OF_MEMORY) {
    return has_entry(Q7_ERROR_OUT_OF_MEMORY, nullptr) ? "" : "out of memory without a ring entry";
  }
  char text[64];
  snprintf(text, sizeof text, "code 0x%08x", static_cast<unsigned>(code));
  return text;
}

// In the child: builds the join under ever larger limits until one is made. Writes one line per
// call, and a summary line "failures N" (the calls not allowed) to stderr, and ends.
[[noreturn]] void BuildUnderLimits(AddJoinFn add_join) {
  // Every large block a fresh mapping, given back when freed.
  mallopt(M_MMAP_THRESHOLD, kMmapThresholdBytes);
  const int master = q7host::AddTable("master", kJoinRows);
  const int slave = q7host::AddTable("slave", kJoinRows);
  std::vector<int> keys(kJoinRows), slave_keys(kJoinRows);
  for (int r = 0; r < kJoinRows; ++r) {
    keys[r] = r % 5000;
    slave_keys[r] = r;
  }
  const int master_key[] = {q7host::AddIntColumn(master, "k", keys), 0};
  const int slave_key[] = {q7host::AddIntColumn(slave, "k", slave_keys), 0};
  q7host::AddIntColumn(slave, "v", slave_keys);
  // A first join starts the workers and settles the allocator's arenas. The engine keeps the large
  // blocks it freed for the next step; a save gives them back, so that the joins below need address
  // space of their own.
  RQ7DeleteTable(add_join("warm", 0, master, 1, master_key, slave, 1, slave_key));
  {
    q7host::TempDir dir;
    if (!dir.ok() || RQ7SaveRealTable(dir.path().c_str(), master) != 0) _exit(3);
  }
  q7host::TouchStack();
  q7host::DrainRing();

  rlimit unlimited{};
  getrlimit(RLIMIT_AS, &unlimited);
  int failures = 0;
  for (long budget = 0; budget <= kMaxJoinBudget; budget += kStep) {
    rlimit limited = unlimited;
    limited.rlim_cur = static_cast<rlim_t>(q7host::AddressSpaceInUse() + budget);
    setrlimit(RLIMIT_AS, &limited);
    const int code = add_join("j", 0, master, 1, master_key, slave, 1, slave_key);
    const auto ring = q7host::DrainRing();
    setrlimit(RLIMIT_AS, &unlimited);
    const std::string verdict = Judge(code, ring);
    if (!verdict.empty()) {
      ++failures;
      fprintf(stderr, "budget %ld: %s\n", budget, verdict.c_str());
    }
    if (code > 0) {
      fprintf(stderr, "made at budget %ld\n", budget);
      break;
    }
    fprintf(stderr, "refused at budget %ld: 0x%08x\n", budget, static_cast<unsigned>(code));
  }
  fprintf(stderr, "failures %d\n", failures);
  _exit(0);
}

int SerialJoin(const char* name, int outer, int mt, int ms, const int* mk, int st, int ss, const int* sk) {
  return Q7AddJoinTable(name, outer, mt, ms, mk, st, ss, sk);
}
int PoolJoin(const char* name, int outer, int mt, int ms, const int* mk, int st, int ss, const int* sk) {
  return RQ7AddJoinTable(name, outer, mt, ms, mk, st, ss, sk);
}

TEST(OutOfMemoryDeathTest, JoinBuildSaysSoWithCodeAndRingEntry) {
  if (!kMemoryLimitWorks) GTEST_SKIP() << "an address-space limit does not work under the sanitizers";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Some call was refused before the join could be made, and every call was allowed.
  const char* kReport = "refused at budget(.|\n)*made at budget(.|\n)*failures 0\n";
  EXPECT_EXIT(BuildUnderLimits(SerialJoin), ::testing::ExitedWithCode(0), kReport) << "Q7AddJoinTable";
  EXPECT_EXIT(BuildUnderLimits(PoolJoin), ::testing::ExitedWithCode(0), kReport) << "RQ7AddJoinTable";
}

// ---- A release where memory has run out --------------------------------------------------------
// A summary of a join whose road is refused frees its work arrays on the way out, and the engine
// keeps large freed blocks for the next step, giving back those kept too long as it keeps another:
// neither may take memory, or the free itself fails where nothing is left. Under a limit at the
// process's size, and 16 and 64 MiB below it, the call answers that memory ran out (or succeeds)
// and the host lives.

constexpr int kSummaryMasters = 250000;
constexpr int kSummarySlaveRows = 1000000;

// In the child: one line per limit, "<n> MiB below: <code>", then "failures N" (the answers that
// are neither a table nor Q7_ERROR_OUT_OF_MEMORY) on stderr, and ends.
[[noreturn]] void JoinSummaryBelowTheProcessSize() {
  std::vector<int> master_keys(kSummaryMasters), slave_keys(kSummarySlaveRows);
  for (int r = 0; r < kSummaryMasters; ++r) master_keys[static_cast<size_t>(r)] = r;
  for (int r = 0; r < kSummarySlaveRows; ++r) slave_keys[static_cast<size_t>(r)] = r % kSummaryMasters;
  const int master = q7host::AddTable("master", kSummaryMasters);
  const int slave = q7host::AddTable("slave", kSummarySlaveRows);
  const int mk = q7host::AddIntColumn(master, "mk", master_keys);
  const int sk = q7host::AddIntColumn(slave, "sk", slave_keys);
  const int v = q7host::AddIntColumn(slave, "v", slave_keys);
  if (mk < 0 || sk < 0 || v < 0) _exit(3);
  const int master_key[] = {mk, 0}, slave_key[] = {sk, 0};
  const int join = RQ7AddJoinTable("j", 0, master, 1, master_key, slave, 1, slave_key);
  std::vector<int> ids(8);
  if (join <= 0 || RQ7GetFilterIDList(join, ids.data()) != 3) _exit(3);
  // The join's columns: the master's mk, then the slave's sk and v.
  const int dims[] = {ids[0]}, measures[] = {ids[2]}, masks[] = {31}, decimals[] = {-1};
  q7host::TouchStack();
  q7host::DrainRing();

  rlimit unlimited{};
  getrlimit(RLIMIT_AS, &unlimited);
  int failures = 0;
  int64_t age = 0;
  for (const long below : {0L, 16L << 20, 64L << 20}) {
    // As for a host that called last a while ago: the blocks the engine kept are old enough to go
    // at its next free, and the C library's heaps have given their free pages back.
    age += int64_t{6} * 1000 * 1000 * 1000;
    SetKeptClockShiftForTest(age);
    malloc_trim(0);
    rlimit limited = unlimited;
    limited.rlim_cur = static_cast<rlim_t>(q7host::AddressSpaceInUse() - below);
    setrlimit(RLIMIT_AS, &limited);
    const int code = RQ7NonCubeSum(join, 1, 1, dims, 1, measures, masks, decimals);
    setrlimit(RLIMIT_AS, &unlimited);
    q7host::DrainRing();
    if (code > 0) RQ7DeleteTable(code);
    if (code <= 0 && code != Q7_ERROR_OUT_OF_MEMORY) ++failures;
    fprintf(stderr, "%ld MiB below: 0x%08x\n", below >> 20, static_cast<unsigned>(code));
  }
  fprintf(stderr, "failures %d\n", failures);
  _exit(0);
}

TEST(OutOfMemoryDeathTest, JoinSummaryAtAndBelowTheProcessSizeLivesAndSaysSo) {
  if (!kMemoryLimitWorks) GTEST_SKIP() << "an address-space limit does not work under the sanitizers";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(JoinSummaryBelowTheProcessSize(), ::testing::ExitedWithCode(0),
              "0 MiB below(.|\n)*16 MiB below(.|\n)*64 MiB below(.|\n)*failures 0\n");
}

// ---- Calls whose large blocks come from the engine's allocator ---------------------------------
// Each call below takes blocks of the engine's allocator (the calculator's objects, a combine's
// added columns, the block reader's partner lists, a cube summary's groups over a join). When that
// allocator refuses, the host is told as when the C library's did: Q7_ERROR_OUT_OF_MEMORY, with one
// "Out of memory" entry under the ring name the call records its failures with.

using Ring = std::vector<q7host::RingEntry>;

// The call under test, made under ever larger limits; `undo`, run after each call, frees what the
// call holds (or, for a summary, opens it afresh). `table` is saved once beforehand, which gives back the
// blocks the engine kept.
// What a setup holds for its call (a folder of files) lives in `call`: the child ends through _exit,
// without static destructors, after letting go of it.
struct LimitedCall {
  std::function<int()> call;
  std::function<void()> undo;
  int table;
};

constexpr int kCalcRows = 20000;
// A function-call formula: the four-operation language refuses it first.
constexpr char kFunctionCallFormula[] = "+(@x,1)";

LimitedCall CalcSetup(bool parallel) {
  const int table = q7host::DistinctTable("t", kCalcRows);
  const int target =
      RQ7AddRealFilter2(table, q7host::kAppendPosition, "y", Q7_TYPE_DOUBLE, kCalcRows, 0, "", "");
  if (table < 0 || target < 0) _exit(3);
  if (parallel) {
    return {[=] {
              char message[512];
              return RQ7CalcReal(table, 1, target, 1, kCalcRows, kFunctionCallFormula, message);
            },
            [] {}, table};
  }
  return {[=] {
            char* message = nullptr;
            return Q7CalcReal(table, 1, target, 1, kCalcRows, kFunctionCallFormula, &message);
          },
          [] {}, table};
}

LimitedCall CombineSetup() {
  const int table = q7host::DistinctTable("t", 20000);
  const int k = RQ7GetFilterIDFromName(table, "k");
  if (table < 0 || k < 0) _exit(3);
  return {[=] {
            const int ids[] = {k, -1};
            return RQ7CombineRealTableEx("both", 1, 1, table, 1, ids, table, 1, ids, 0);
          },
          [] { RQ7DeleteTable(RQ7GetTableIDFromName("both")); }, table};
}

// One driving record with the largest block of partners a reader takes: the join's ID, and in
// *master its master table's.
constexpr int kManyPartners = 1000000;
int OneMasterManyPartnersJoin(int* master_out) {
  const int master = q7host::AddTable("master", 1);
  const int slave = q7host::AddTable("slave", kManyPartners);
  const int master_key = q7host::AddIntColumn(master, "key", {1});
  const int slave_key =
      RQ7AddRealFilter2(slave, q7host::kAppendPosition, "key", Q7_TYPE_INTEGER, kManyPartners, 0, "", "");
  int one = 1;
  if (master_key < 0 || slave_key < 0 || RQ7FillRealEx(slave, 1, slave_key, 1, kManyPartners, &one) < 0)
    _exit(3);
  const int master_keys[] = {master_key, 0}, slave_keys[] = {slave_key, 0};
  const int join = RQ7AddJoinTable("j", 0, master, 1, master_keys, slave, 1, slave_keys);
  if (join <= 0) _exit(3);
  *master_out = master;
  return join;
}

LimitedCall BlockReaderSetup() {
  int master = 0;
  const int join = OneMasterManyPartnersJoin(&master);
  return {[=] { return Q7JBAOpen(0, join, 1); }, [] { Q7JBAClose(0); }, master};
}

// The join's columns (both sides'), ended by 0.
std::vector<int> AllJoinColumns(int join) {
  std::vector<int> ids(8);
  const int n = RQ7GetFilterIDList(join, ids.data());
  if (n < 1) _exit(3);
  ids.resize(static_cast<size_t>(n));
  ids.push_back(0);
  return ids;
}

int OnJoinedRow(int, int, int, int, int, int, int, _TColumnBuf*) { return 0; }
int OnUniqueRun(int, int, int, _TColumnBuf*) { return 0; }

// The walks over the block of many partners: their work copies of the columns; the unique walk
// sorts the join's set by each column first.
LimitedCall RowInfoSetup() {
  int master = 0;
  const int join = OneMasterManyPartnersJoin(&master);
  const std::vector<int> columns = AllJoinColumns(join);
  return {[=] { return Q7RowInfoCallBack(0, join, 1, columns.data(), OnJoinedRow); }, [] {}, master};
}

LimitedCall UniqueRowSetup() {
  int master = 0;
  const int join = OneMasterManyPartnersJoin(&master);
  const std::vector<int> columns = AllJoinColumns(join);
  return {[=] { return Q7UniqueRowCallBack(0, join, 1, columns.data(), OnUniqueRun); }, [] {}, master};
}

// A search for the 100000 values of a CSV file: the reader's values and the search's sets.
constexpr int kCsvSearchValues = 100000;
LimitedCall CsvValueSearchSetup() {
  auto dir = std::make_shared<q7host::TempDir>();
  const int table = q7host::DistinctTable("t", 2 * kCsvSearchValues);
  if (!dir->ok() || table < 0) {
    dir.reset();
    _exit(3);
  }
  {
    std::ofstream values(dir->path() + "/values.csv");
    for (int i = 1; i <= kCsvSearchValues; ++i) values << i << (i % 10 == 0 ? '\n' : ',');
  }
  const int k = RQ7GetFilterIDFromName(table, "k");
  return {[=] { return RQ7SearchByFieldNValuesFromCSV(table, k, 1, dir->path().c_str(), "values.csv"); },
          [] {}, table};
}

// A sort of 200000 rows by a column of as many values.
LimitedCall SortSetup() {
  const int table = q7host::DistinctTable("t", 200000);
  const int k = RQ7GetFilterIDFromName(table, "k");
  if (table < 0 || k < 0) _exit(3);
  return {[=] { return RQ7SortByField(table, k, 1, 0); }, [] {}, table};
}

// An outer join of a table of `rows` distinct rows (its key k and measure x) with a dimension of
// three keys; the join's filter IDs go to `ids`. Returns the table and the join.
std::pair<int, int> OuterJoinOfDistinctRows(int rows, int (&ids)[8]) {
  const int table = q7host::DistinctTable("t", rows);
  const int dim = q7host::AddTable("dim", 3);
  const int dim_k = q7host::AddIntColumn(dim, "k", {1, 2, 3});
  const int master_keys[] = {RQ7GetFilterIDFromName(table, "k"), 0}, slave_keys[] = {dim_k, 0};
  const int join = RQ7AddJoinTable("j", 1, table, 1, master_keys, dim, 1, slave_keys);
  if (table < 0 || dim_k < 0 || join <= 0 || RQ7GetFilterIDList(join, ids) != 3) _exit(3);
  return {table, join};
}

// A non-cube summary of an outer join of 20000 distinct master rows with a dimension of three keys,
// grouped by the master's key.
LimitedCall NonCubeOverJoinSetup() {
  int ids[8] = {};
  const std::pair<int, int> made = OuterJoinOfDistinctRows(20000, ids);
  const int table = made.first, join = made.second;
  return {[=] {
            const int dims[] = {ids[0]}, measures[] = {ids[1]}, masks[] = {31}, decimals[] = {-1};
            return RQ7NonCubeSum(join, 1, 1, dims, 1, measures, masks, decimals);
          },
          [] {}, table};
}

// The output of a cube summary over a real table's dimension of 40000 values: a table of a row per
// value, its columns each a block of the engine's.
LimitedCall CubeIntoRealTableSetup() {
  const int table = q7host::DistinctTable("t", 40000);
  _TDimensionDef def = {};
  def.column_id = RQ7GetFilterIDFromName(table, "k");
  int computed = 0;
  if (table < 0 || Q7SummaryOpen(0, table, 1, 1, &def, RQ7GetFilterIDFromName(table, "x")) != 0 ||
      RQ7SummaryExec(0, 15, &computed) != 0) {
    _exit(3);
  }
  return {[] { return RQ7SummaryIntoRealTable(0, 0); }, [] {}, table};
}

// A cube summary over an outer join: each side's rows are grouped by key.
LimitedCall CubeOverJoinSetup() {
  int ids[8] = {};
  const std::pair<int, int> made = OuterJoinOfDistinctRows(20000, ids);
  const int table = made.first, join = made.second;
  // The master's k as the dimension, its x as the measure.
  const auto open = [=] {
    _TDimensionDef def = {};
    def.column_id = ids[0];
    return Q7SummaryOpen(0, join, 1, 1, &def, ids[1]);
  };
  if (open() != 0) _exit(3);
  return {[] {
            int computed = 0;
            return RQ7SummaryExec(0, 15, &computed);
          },
          // Each call gets a summary opened afresh.
          [=] {
            if (RQ7SummaryClose(0) != 0 || open() != 0) _exit(3);
          },
          table};
}

struct RefusedCallCase {
  const char* name;
  std::function<LimitedCall()> setup;
  long step;                   // address space added per step
  long max_budget;             // the call fits in far less
  std::vector<Ring> refusals;  // the ring a refusal may leave, one of these
  // Or, where the levels a refusal passes through depend on where it happens: one or more entries,
  // each (one of these names, Q7_ERROR_OUT_OF_MEMORY, "Out of memory").
  std::vector<std::string> memory_entry_names = {};
};

// Whether a refusal that left `ring` is allowed by the case.
bool AllowedRing(const RefusedCallCase& c, const Ring& ring) {
  if (std::find(c.refusals.begin(), c.refusals.end(), ring) != c.refusals.end()) return true;
  if (c.memory_entry_names.empty() || ring.empty()) return false;
  return std::all_of(ring.begin(), ring.end(), [&](const q7host::RingEntry& e) {
    const auto& names = c.memory_entry_names;
    return e.code == Q7_ERROR_OUT_OF_MEMORY && e.message == "Out of memory" &&
           std::find(names.begin(), names.end(), e.api) != names.end();
  });
}

// Ends the child after letting go of what the setup holds, which _exit would leave behind.
[[noreturn]] void EndChild(LimitedCall& limited, int code) {
  limited = LimitedCall{};
  _exit(code);
}

// In the child: makes the call under ever larger limits until it succeeds. Writes one line per
// call, and a summary line "failures N" (the refusals not allowed) to stderr, and ends.
[[noreturn]] void RefuseUnderLimits(const RefusedCallCase& c) {
  mallopt(M_MMAP_THRESHOLD, kMmapThresholdBytes);
  LimitedCall limited = c.setup();
  // A first call starts the workers and settles the allocator's arenas.
  if (limited.call() < 0) EndChild(limited, 4);
  limited.undo();
  bool saved = false;
  {
    q7host::TempDir dir;
    saved = dir.ok() && RQ7SaveRealTable(dir.path().c_str(), limited.table) == 0;
  }
  if (!saved) EndChild(limited, 3);
  q7host::TouchStack();
  q7host::DrainRing();
  rlimit unlimited{};
  getrlimit(RLIMIT_AS, &unlimited);
  int failures = 0;
  for (long budget = 0; budget <= c.max_budget; budget += c.step) {
    rlimit limited_as = unlimited;
    limited_as.rlim_cur = static_cast<rlim_t>(q7host::AddressSpaceInUse() + budget);
    setrlimit(RLIMIT_AS, &limited_as);
    const int code = limited.call();
    const Ring ring = q7host::DrainRing();
    setrlimit(RLIMIT_AS, &unlimited);
    if (code >= 0) {
      fprintf(stderr, "made at budget %ld\n", budget);
      break;
    }
    // What a refusal leaves: its code and one of the case's rings.
    if (code != Q7_ERROR_OUT_OF_MEMORY || !AllowedRing(c, ring)) {
      ++failures;
      fprintf(stderr, "budget %ld: code 0x%08x, ring", budget, static_cast<unsigned>(code));
      for (const auto& e : ring) {
        fprintf(stderr, " {%s, 0x%08x, \"%s\"}", e.api.c_str(), static_cast<unsigned>(e.code),
                e.message.c_str());
      }
      fprintf(stderr, "\n");
    } else {
      fprintf(stderr, "refused at budget %ld\n", budget);
    }
    limited.undo();
    q7host::DrainRing();
  }
  fprintf(stderr, "failures %d\n", failures);
  EndChild(limited, 0);
}

TEST(OutOfMemoryDeathTest, EngineAllocatorRefusalSaysSoInTheRing) {
  if (!kMemoryLimitWorks) GTEST_SKIP() << "an address-space limit does not work under the sanitizers";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  constexpr int kNoMemory = Q7_ERROR_OUT_OF_MEMORY;
  // The four-operation language's refusal of the function-call formula comes first.
  const q7host::RingEntry syntax{"Compiler1", Q7_ERROR_CALC_SYNTAX,
                                 "Calc Syntax Error ( Illegal TokenCode )"};
  const RefusedCallCase cases[] = {
      // The pool's calculation also records its negative result, which says what ran out: alone
      // where the run returned the refusal unrecorded.
      {"RQ7CalcReal",
       [] { return CalcSetup(true); },
       16 << 10,
       8 << 20,
       {{syntax, {"RQ7CalcReal", kNoMemory, "Out of memory"}, {"RQ7CalcReal", kNoMemory, "Out of memory"}},
        {syntax, {"MppRun", kNoMemory, "Out of memory"}, {"RQ7CalcReal", kNoMemory, "Out of memory"}},
        {syntax, {"RQ7CalcReal", kNoMemory, "Out of memory"}}}},
      // The serial one records what its run returns in place of "return of inner call": alone for a
      // block of the run refused, after the write-back's own entry for a block of the write-back.
      {"Q7CalcReal",
       [] { return CalcSetup(false); },
       16 << 10,
       8 << 20,
       {{syntax, {"Q7CalcReal", kNoMemory, "Out of memory"}},
        {syntax,
         {"RQ7OverwriteRealEx", kNoMemory, "Out of memory"},
         {"Q7CalcReal", kNoMemory, "Out of memory"}}}},
      {"RQ7CombineRealTableEx",
       CombineSetup,
       32 << 10,
       8 << 20,
       {{{"Q7CombineRealTable", kNoMemory, "Out of memory"}}}},
      {"Q7JBAOpen", BlockReaderSetup, 256 << 10, 64 << 20, {{{"Q7JBAOpen", kNoMemory, "Out of memory"}}}},
      {"RQ7SummaryExec",
       CubeOverJoinSetup,
       32 << 10,
       8 << 20,
       {{{"Q7SummaryExec", kNoMemory, "Out of memory"}}}},
      {"Q7RowInfoCallBack",
       RowInfoSetup,
       256 << 10,
       64 << 20,
       {},
       {"Q7JBAOpen", "Q7JBARead", "Q7RowInfoCallBack"}},
      {"Q7UniqueRowCallBack",
       UniqueRowSetup,
       256 << 10,
       64 << 20,
       {},
       {"Q7JBAOpen", "Q7JBARead", "Q7UniqueRowCallBack"}},
      {"RQ7SearchByFieldNValuesFromCSV",
       CsvValueSearchSetup,
       128 << 10,
       32 << 20,
       {},
       {"RQ7SearchByFieldNValuesFromCSV", "RQ7SearchByFieldNValues"}},
      {"RQ7SortByField", SortSetup, 64 << 10, 16 << 20, {}, {"RQ7SortByField"}},
      {"RQ7NonCubeSum of a join", NonCubeOverJoinSetup, 32 << 10, 16 << 20, {}, {"RQ7NonCubeSum"}},
      {"RQ7SummaryIntoRealTable",
       CubeIntoRealTableSetup,
       32 << 10,
       16 << 20,
       {},
       {"SummaryIntoRealTable", "AppendSummaryToRealTable"}},
  };
  const char* kReport = "refused at budget(.|\n)*made at budget(.|\n)*failures 0\n";
  for (const auto& c : cases) {
    EXPECT_EXIT(RefuseUnderLimits(c), ::testing::ExitedWithCode(0), kReport) << c.name;
  }
}

}  // namespace
