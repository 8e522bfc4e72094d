// Every catalog append and import, on the parallel road and the serial one, refused for memory at
// each of its engine allocations in turn: a refused append leaves the table exactly as it was (rows,
// every set, every filter's value numbers and value list with its attributes), a refused import
// leaves no table behind, and the retry that finally gets its memory gives the table a call without
// refusals gives. Every import and append refused one allocation alone, the C library's among them:
// it answers Q7_ERROR_OUT_OF_MEMORY and says so once in the error ring, and the catalog message
// log is left usable.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "database/TFilter.h"
#include "database/TRealTable.h"
#include "database/TSetArray.h"
#include "database/TTableCollection.h"
#include "foundation/zpk_memory.h"
#include "opsets_support.h"
#include "q7api.h"
#include "tests/support/sanitized.h"
#include "tests/support/test_support.h"
#include "values/TBaseArray.h"
#include "values/TIntArray.h"

#if !defined(Q7_TEST_SANITIZED)
// The C library's allocations (operator new's, a stdio stream's, the C library's own), counted in
// the refusal seam's sequence while a test asks for it (CountCLibraryAllocationsForTest). The
// sanitizers' malloc stays theirs: there the engine's allocations alone are refused.
extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void* __libc_realloc(void* p, size_t size);

extern "C" void* malloc(size_t size) noexcept {
  if (CLibraryAllocationRefusedForTest()) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_malloc(size);
}

extern "C" void* calloc(size_t count, size_t size) noexcept {
  if (CLibraryAllocationRefusedForTest()) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_calloc(count, size);
}

extern "C" void* realloc(void* p, size_t size) noexcept {
  if (size != 0 && CLibraryAllocationRefusedForTest()) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_realloc(p, size);
}
#endif

namespace {

// No form takes anywhere near this many engine allocations.
constexpr long kMaxImportRefusals = 100000;

// The table the appends go to: every column type the issue names, the decimal at scale 2.
constexpr char kTableCatalog[] =
    "//CSV\n"
    "I\t4\tCODE\n"
    "F\t8\tRATE\n"
    "N\t12\tPRICE\t2\tROUNDHALFUP\n"
    "A\t10\tNAME\n";
constexpr char kTableRows[] =
    "1,0.5,12.34,apple\n"
    "2,,1.5,pear\n"
    ",-1.25,,apple\n"
    "4,8,0.01,\n";
// The rows appended: the decimal declared at scale 6, new values and old ones in every column.
constexpr char kAppendCatalog[] =
    "//CSV\n"
    "I\t4\tCODE\n"
    "F\t8\tRATE\n"
    "N\t12\tPRICE\t6\tROUNDHALFUP\n"
    "A\t10\tNAME\n";
constexpr char kAppendRows[] =
    "7,0.5,3.141593,kiwi\n"
    "1,2.75,12.34,apple\n"
    ",,,\n"
    "9,-1.25,0.000001,fig\n"
    "2,0.5,99.5,pear\n";
constexpr int kAppendCount = 5;

void WriteFile(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Everything of a table a refused call must leave as it was.
struct TableState {
  int rows = 0;
  std::vector<int> filter_ids;
  // Per filter: the value numbers of records 0 .. n, the list's entries as bytes, its attribute
  // block (a decimal's scale and mode), and the values of the rows as text.
  std::vector<std::vector<int>> numbers;
  std::vector<std::vector<std::string>> lists;
  std::vector<std::string> attributes;
  std::vector<int> pending;  // entries waiting for the list
  std::vector<std::vector<std::string>> columns;
  std::vector<int> set_ids;
  std::vector<std::vector<int>> sets;
  int current_set = 0;
  bool operator==(const TableState&) const = default;
};

void PrintTo(const TableState& s, std::ostream* os) {
  *os << "{rows " << s.rows << ", filters " << s.filter_ids.size() << ", sets " << s.set_ids.size() << "}";
}

std::vector<std::string> ListEntries(TBaseArray* list) {
  std::vector<std::string> out;
  for (int i = 0; i < list->FArraySize; ++i) {
    char buf[4096] = {};
    const int size = list->GetData(i, buf);
    out.emplace_back(buf, static_cast<size_t>(size < 0 ? 0 : size));
  }
  return out;
}

class ImportRefusals : public opsets_test::OpTest {
 protected:
  void SetUp() override {
    OpTest::SetUp();
    base_ = dir_.Dir() + "/base";
    add_ = dir_.Dir() + "/add";
    WriteFile(base_ + "/cat.txt", kTableCatalog);
    WriteFile(base_ + "/SrcData.dat", kTableRows);
    WriteFile(add_ + "/cat.txt", kAppendCatalog);
    WriteFile(add_ + "/SrcData.dat", kAppendRows);
    // Two rows, to write records inside the table and leave the last as it is.
    WriteFile(add_ + "/two.dat", "7,0.5,3.141593,kiwi\n,,,\n");
    WriteFile(add_ + "/codes.txt", "7\n1\n\n9\n2\n");
    WriteFile(add_ + "/prices.txt", "3.14\n12.34\n\n0.01\n99.5\n");
    std::string names;
    for (const std::string text : {"kiwi", "apple", "", "fig", "pear"}) {
      names += std::string{'\0', '\0', '\0', static_cast<char>(text.size())} + text;
    }
    WriteFile(add_ + "/names.bin", names);
    Drain();
  }

  // A fresh target table, with a set of its own beside set 1.
  int Target() {
    const int id = RQ7AddCatalogFileEx2(base_.c_str(), "cat.txt", base_.c_str(), "SrcData.dat", "target");
    EXPECT_GT(id, 0);
    if (id > 0) AddSet(id, {2, 4});
    Drain();
    return id;
  }

  // Refuses each allocation of call(table) in turn until the call succeeds: each refusal answers
  // Q7_ERROR_OUT_OF_MEMORY and leaves the table as it was, and the call that succeeds answers
  // `appended` and leaves `want`. Deletes the table.
  void SweepRefusals(int table, int appended, const TableState& want, const std::function<int(int)>& call) {
    const TableState before = State(table);
    long refused = 0;
    for (long n = 0; n < kMaxImportRefusals; ++n) {
      FailAllocationsAfterForTest(n);
      const int code = call(table);
      FailAllocationsAfterForTest(-1);
      Drain();
      if (code >= 0) {
        EXPECT_EQ(code, appended) << "allocation " << n;
        break;
      }
      ++refused;
      EXPECT_EQ(code, Q7_ERROR_OUT_OF_MEMORY) << "allocation " << n;
      // The first difference is the form's fault: the rest of its sweep would only repeat it.
      const bool kept = State(table) == before;
      EXPECT_TRUE(kept) << "allocation " << n;
      if (!kept) break;
    }
    EXPECT_GT(refused, 0);
    if (!HasFailure()) {
      EXPECT_EQ(State(table), want);
    }
    ASSERT_EQ(RQ7DeleteTable(table), 0);
    Drain();
  }

  TableState State(int table) {
    TableState s;
    TRealTable* t = Real(table);
    s.rows = t->TotalRecs();
    for (int f = 0; f < t->FnFilter; ++f) {
      TFilter* filter = t->FFilters[f];
      s.filter_ids.push_back(filter->FFilterID);
      s.numbers.emplace_back(filter->PV->PIntAr(), filter->PV->PIntAr() + filter->PV->FArraySize);
      s.lists.push_back(ListEntries(filter->VL));
      s.attributes.emplace_back(reinterpret_cast<const char*>(filter->VL->FUserArea),
                                sizeof filter->VL->FUserArea);
      s.pending.push_back(filter->TVLCount);
      s.columns.push_back(Column(table, filter->FFilterID));
    }
    for (int i = 0; i < t->FnSet; ++i) {
      s.set_ids.push_back(t->FSetIDs[i]);
      s.sets.push_back(SetRows(table, t->FSetIDs[i]));
    }
    s.current_set = t->FCurrentSetID;
    return s;
  }

  std::vector<int> TableIDs() {
    std::vector<int> ids;
    for (int i = 0; i < db()->TableCount(); ++i) ids.push_back(db()->TableAt(i)->FTableID);
    return ids;
  }

  q7test::TempDir dir_;
  std::string base_;
  std::string add_;
};

struct AppendForm {
  const char* name;
  // The call on table t; answers the rows appended.
  std::function<int(int t, const std::string& dir)> call;
};

// Both entries, both roads (-1: the parallel import; a row count: the serial one), after the last
// record, from inside the table (overwriting records and growing it), and within it (overwriting
// records between others).
const AppendForm kAppends[] = {
    {"RQ7AppendCatalogFile parallel",
     [](int t, const std::string& d) { return RQ7AppendCatalogFile(t, -1, -1, d.c_str(), "cat.txt"); }},
    {"RQ7AppendCatalogFile serial",
     [](int t, const std::string& d) {
       return RQ7AppendCatalogFile(t, -1, kAppendCount, d.c_str(), "cat.txt");
     }},
    {"RQ7AppendCatalogFile parallel from record 3",
     [](int t, const std::string& d) { return RQ7AppendCatalogFile(t, 3, -1, d.c_str(), "cat.txt"); }},
    {"RQ7AppendCatalogFile serial from record 3",
     [](int t, const std::string& d) {
       return RQ7AppendCatalogFile(t, 3, kAppendCount, d.c_str(), "cat.txt");
     }},
    {"RQ7AppendCatalogFileEx2 parallel",
     [](int t, const std::string& d) {
       return RQ7AppendCatalogFileEx2(t, -1, -1, d.c_str(), "cat.txt", d.c_str(), "SrcData.dat");
     }},
    {"RQ7AppendCatalogFileEx2 serial",
     [](int t, const std::string& d) {
       return RQ7AppendCatalogFileEx2(t, -1, kAppendCount, d.c_str(), "cat.txt", d.c_str(), "SrcData.dat");
     }},
    {"RQ7AppendCatalogFileEx2 parallel from record 3",
     [](int t, const std::string& d) {
       return RQ7AppendCatalogFileEx2(t, 3, -1, d.c_str(), "cat.txt", d.c_str(), "SrcData.dat");
     }},
    {"RQ7AppendCatalogFileEx2 serial from record 3",
     [](int t, const std::string& d) {
       return RQ7AppendCatalogFileEx2(t, 3, kAppendCount, d.c_str(), "cat.txt", d.c_str(), "SrcData.dat");
     }},
    {"RQ7AppendCatalogFile serial records 2 and 3",
     [](int t, const std::string& d) { return RQ7AppendCatalogFile(t, 2, 2, d.c_str(), "cat.txt"); }},
    {"RQ7AppendCatalogFileEx2 parallel records 2 and 3",
     [](int t, const std::string& d) {
       return RQ7AppendCatalogFileEx2(t, 2, -1, d.c_str(), "cat.txt", d.c_str(), "two.dat");
     }},
    {"RQ7AppendCatalogFileEx2 serial records 1 and 2",
     [](int t, const std::string& d) {
       return RQ7AppendCatalogFileEx2(t, 1, 2, d.c_str(), "cat.txt", d.c_str(), "two.dat");
     }},
    // One column from a file: the rows past the end are added to the whole table.
    {"RQ7AppendRealFilter2 INTEGER",
     [](int t, const std::string& d) {
       return RQ7AppendRealFilter2(t, RQ7GetFilterIDFromName(t, "CODE"), Q7_TYPE_INTEGER, -1, -1, d.c_str(),
                                   "codes.txt");
     }},
    {"RQ7AppendRealFilter2 INTEGER from record 3",
     [](int t, const std::string& d) {
       return RQ7AppendRealFilter2(t, RQ7GetFilterIDFromName(t, "CODE"), Q7_TYPE_INTEGER, 3, -1, d.c_str(),
                                   "codes.txt");
     }},
    {"RQ7AppendRealFilter2 DECIMAL",
     [](int t, const std::string& d) {
       return RQ7AppendRealFilter2(t, RQ7GetFilterIDFromName(t, "PRICE"), Q7_TYPE_DECIMAL, -1, -1, d.c_str(),
                                   "prices.txt");
     }},
    {"RQ7AppendRealFilter2 STRING",
     [](int t, const std::string& d) {
       return RQ7AppendRealFilter2(t, RQ7GetFilterIDFromName(t, "NAME"), Q7_TYPE_STRING, -1, kAppendCount,
                                   d.c_str(), "names.bin");
     }},
};

TEST_F(ImportRefusals, ARefusedAppendLeavesTheTableAsItWas) {
  const opsets_test::RefusalsDisarmed disarm;
  for (const AppendForm& form : kAppends) {
    SCOPED_TRACE(form.name);
    // What the call gives without refusals, on a table of its own.
    const int reference = Target();
    ASSERT_GT(reference, 0);
    const int appended = form.call(reference, add_);
    ASSERT_GT(appended, 0);
    const TableState want = State(reference);
    ASSERT_EQ(RQ7DeleteTable(reference), 0);
    Drain();

    const int table = Target();
    ASSERT_GT(table, 0);
    SweepRefusals(table, appended, want, [&](int t) { return form.call(t, add_); });
  }
}

// A table large enough to keep pending values (tests/database: the pending list), and one whose
// value numbers are far larger than anything an append of a few rows needs.
class AppendCost : public ImportRefusals {
 public:
  // `rows` records of two low-cardinality columns, then one column append to each, which leaves
  // new values pending; and the written CODE column again from record 3.
  int PendingTarget(int rows) {
    std::string source;
    for (int r = 0; r < rows; ++r) source += std::to_string(r % 50) + ",n" + std::to_string(r % 40) + "\n";
    WriteFile(big_ + "/cat.txt", "//CSV\nI\t4\tCODE\nA\t10\tNAME\n");
    WriteFile(big_ + "/SrcData.dat", source);
    const int id = RQ7AddCatalogFileEx2(big_.c_str(), "cat.txt", big_.c_str(), "SrcData.dat", "big");
    EXPECT_GT(id, 0);
    if (id <= 0) return id;
    AddSet(id, {2, 4});
    EXPECT_EQ(AppendCodes(id, -1, "fresh.txt"), kAppendCount);
    EXPECT_EQ(AppendNames(id, -1), kAppendCount);
    EXPECT_EQ(AppendCodes(id, 3, "fresh.txt"), kAppendCount);
    Drain();
    return id;
  }

  int AppendCodes(int t, int position, const char* file) {
    return RQ7AppendRealFilter2(t, RQ7GetFilterIDFromName(t, "CODE"), Q7_TYPE_INTEGER, position, -1,
                                add_.c_str(), file);
  }
  int AppendNames(int t, int position) {
    return RQ7AppendRealFilter2(t, RQ7GetFilterIDFromName(t, "NAME"), Q7_TYPE_STRING, position, kAppendCount,
                                add_.c_str(), "names.bin");
  }
  int AppendCatalog(int t, int position, int mode) {
    WriteFile(big_ + "/add/cat.txt", "//CSV\nI\t4\tCODE\nA\t10\tNAME\n");
    WriteFile(big_ + "/add/SrcData.dat", "7,kiwi\n1,n3\n,\n9,fig\n2,n7\n");
    const std::string d = big_ + "/add";
    return RQ7AppendCatalogFile(t, position, mode, d.c_str(), "cat.txt");
  }

  void SetUp() override {
    ImportRefusals::SetUp();
    big_ = dir_.Dir() + "/big";
    // More codes than the pending list of a 300-record column holds: the append merges the pending
    // values into the list and renumbers every record.
    std::string many;
    for (int i = 0; i < 400; ++i) many += std::to_string(1000 + i) + "\n";
    WriteFile(add_ + "/many.txt", many);
    WriteFile(add_ + "/fresh.txt", "70\n1\n\n90\n2\n");
  }

  std::string big_;
};

struct CostForm {
  const char* name;
  std::function<int(AppendCost& test, int t)> call;
};

// The append roads, after the last record and over records inside the table. The serial catalog
// road reads its source through a block of its own (twice a line's limit), far above the bound
// (tests/api/append_under_limits_test.cpp bounds it).
const CostForm kCostForms[] = {
    {"RQ7AppendCatalogFile parallel", [](AppendCost& c, int t) { return c.AppendCatalog(t, -1, -1); }},
    {"RQ7AppendCatalogFile parallel from record 1",
     [](AppendCost& c, int t) { return c.AppendCatalog(t, 1, -1); }},
    {"RQ7AppendRealFilter2 INTEGER", [](AppendCost& c, int t) { return c.AppendCodes(t, -1, "fresh.txt"); }},
    {"RQ7AppendRealFilter2 INTEGER from record 3",
     [](AppendCost& c, int t) { return c.AppendCodes(t, 3, "fresh.txt"); }},
    {"RQ7AppendRealFilter2 STRING", [](AppendCost& c, int t) { return c.AppendNames(t, -1); }},
};

// What an append notes to give a refused call back grows with what it writes, not with the table: no
// block the size of a column's value numbers (a quarter of them here) is taken, and the values left
// pending by earlier appends stay pending (a merge renumbers every record and copies the list).
TEST_F(AppendCost, AnAppendTakesNoBlockInProportionToTheTable) {
  const opsets_test::RefusalsDisarmed disarm;
  constexpr int kRecords = 200000;
  constexpr size_t kBound = kRecords;  // bytes: a quarter of a column's value numbers
  for (const CostForm& form : kCostForms) {
    SCOPED_TRACE(form.name);
    const int table = PendingTarget(kRecords);
    ASSERT_GT(table, 0);
    TFilter* names = Real(table)->GetFilter(RQ7GetFilterIDFromName(table, "NAME"));
    const TBaseArray* list = names->VL;
    const int pending = names->TVLCount;
    ASSERT_GT(pending, 0);
    FailBlocksAboveForTest(kBound);
    const int code = form.call(*this, table);
    FailBlocksAboveForTest(0);
    Drain();
    EXPECT_EQ(code, kAppendCount);
    if (std::string(form.name).find("Catalog") == std::string::npos) {
      EXPECT_EQ(names->VL, list);
      EXPECT_GE(names->TVLCount, pending);
    }
    ASSERT_EQ(RQ7DeleteTable(table), 0);
    Drain();
  }
}

// Appends to a table with values pending, refused at each engine allocation in turn: the records, the
// value numbers (a pending entry's included) and the values read come back as they were, also when
// the append merged the pending values into the list on its way.
TEST_F(AppendCost, ARefusedAppendGivesPendingValuesBack) {
  const opsets_test::RefusalsDisarmed disarm;
  const CostForm forms[] = {
      {"INTEGER after the last", [](AppendCost& c, int t) { return c.AppendCodes(t, -1, "fresh.txt"); }},
      {"INTEGER from record 3", [](AppendCost& c, int t) { return c.AppendCodes(t, 3, "fresh.txt"); }},
      {"STRING from record 2", [](AppendCost& c, int t) { return c.AppendNames(t, 2); }},
      {"INTEGER merging the pending values",
       [](AppendCost& c, int t) { return c.AppendCodes(t, -1, "many.txt"); }},
      {"INTEGER merging them from record 2",
       [](AppendCost& c, int t) { return c.AppendCodes(t, 2, "many.txt"); }},
  };
  for (const CostForm& form : forms) {
    SCOPED_TRACE(form.name);
    const int reference = PendingTarget(300);
    ASSERT_GT(reference, 0);
    const int appended = form.call(*this, reference);
    ASSERT_GT(appended, 0);
    const TableState want = State(reference);
    ASSERT_EQ(RQ7DeleteTable(reference), 0);
    Drain();

    const int table = PendingTarget(300);
    ASSERT_GT(table, 0);
    const TableState before = State(table);
    ASSERT_GT(before.pending[0] + before.pending[1], 0);
    SweepRefusals(table, appended, want, [&](int t) { return form.call(*this, t); });
  }
}

struct AddForm {
  const char* name;
  std::function<int(const std::string& dir)> call;
};

const AddForm kAdds[] = {
    {"RQ7AddCatalogFile", [](const std::string& d) { return RQ7AddCatalogFile(d.c_str(), "cat.txt"); }},
    {"RQ7AddCatalogFileEx2",
     [](const std::string& d) {
       return RQ7AddCatalogFileEx2(d.c_str(), "cat.txt", d.c_str(), "SrcData.dat", "added");
     }},
    {"RQ7AddCatalogFileChecker",
     [](const std::string& d) {
       return RQ7AddCatalogFileChecker(d.c_str(), "cat.txt", d.c_str(), "SrcData.dat", "checked");
     }},
};

TEST_F(ImportRefusals, ARefusedImportLeavesNoTableBehind) {
  const opsets_test::RefusalsDisarmed disarm;
  for (const AddForm& form : kAdds) {
    SCOPED_TRACE(form.name);
    const int reference = form.call(add_);
    ASSERT_GT(reference, 0);
    TableState want = State(reference);
    ASSERT_EQ(RQ7DeleteTable(reference), 0);
    Drain();

    const int other = Target();
    ASSERT_GT(other, 0);
    const TableState other_before = State(other);
    const std::vector<int> tables_before = TableIDs();
    long refused = 0;
    int made = 0;
    for (long n = 0; n < kMaxImportRefusals; ++n) {
      FailAllocationsAfterForTest(n);
      made = form.call(add_);
      FailAllocationsAfterForTest(-1);
      Drain();
      if (made >= 0) break;
      ++refused;
      EXPECT_EQ(made, Q7_ERROR_OUT_OF_MEMORY) << "allocation " << n;
      ASSERT_EQ(TableIDs(), tables_before) << "allocation " << n;
      ASSERT_EQ(State(other), other_before) << "allocation " << n;
    }
    EXPECT_GT(refused, 0);
    ASSERT_GT(made, 0);
    EXPECT_EQ(State(made), want);
    ASSERT_EQ(RQ7DeleteTable(made), 0);
    ASSERT_EQ(RQ7DeleteTable(other), 0);
    Drain();
  }
}

// The search for the values of a CSV file reads its file through the import's reader: refused, it
// makes no set and leaves the current one.
TEST_F(ImportRefusals, ARefusedSearchFromAFileAddsNoSet) {
  const opsets_test::RefusalsDisarmed disarm;
  WriteFile(add_ + "/wanted.csv", "1,4,9\n");
  const int table = Target();
  ASSERT_GT(table, 0);
  const int code_filter = RQ7GetFilterIDFromName(table, "CODE");
  const TableState before = State(table);
  long refused = 0;
  int found = 0;
  for (long n = 0; n < kMaxImportRefusals; ++n) {
    FailAllocationsAfterForTest(n);
    found = RQ7SearchByFieldNValuesFromCSV(table, code_filter, 1, add_.c_str(), "wanted.csv");
    FailAllocationsAfterForTest(-1);
    Drain();
    if (found >= 0) break;
    ++refused;
    EXPECT_EQ(found, Q7_ERROR_OUT_OF_MEMORY) << "allocation " << n;
    const bool kept = State(table) == before;
    EXPECT_TRUE(kept) << "allocation " << n;
    if (!kept) break;
  }
  EXPECT_GT(refused, 0);
  EXPECT_GT(found, 0);
  EXPECT_EQ(SetRows(table, Real(table)->FCurrentSetID), (std::vector<int>{1, 4}));
  ASSERT_EQ(RQ7DeleteTable(table), 0);
}

// The refusal seam counting the C library's allocations too, for the scope; disarmed on every way out.
class CLibraryCounted {
 public:
  CLibraryCounted() { CountCLibraryAllocationsForTest(true); }
  ~CLibraryCounted() {
    FailAllocationsAfterForTest(-1);
    CountCLibraryAllocationsForTest(false);
  }
  CLibraryCounted(const CLibraryCounted&) = delete;
  CLibraryCounted& operator=(const CLibraryCounted&) = delete;
};

// A call that waits on a lock left held (a refused call on its own way out, or the call after it)
// fails its case instead of holding up the test program.
constexpr unsigned kHangSeconds = 120;

void ReportHang(int) {
  static const char kText[] = "a call after a refused one did not return: a lock was left held\n";
  (void)!write(2, kText, sizeof kText - 1);
  _exit(3);
}

class HangAlarm {
 public:
  HangAlarm() {
    struct sigaction action = {};
    action.sa_handler = ReportHang;
    sigaction(SIGALRM, &action, &old_);
    alarm(kHangSeconds);
  }
  ~HangAlarm() {
    alarm(0);
    sigaction(SIGALRM, &old_, nullptr);
  }
  HangAlarm(const HangAlarm&) = delete;
  HangAlarm& operator=(const HangAlarm&) = delete;

 private:
  struct sigaction old_ = {};
};

struct RefusalForm {
  const char* name;
  // The call on the fresh target table t, with the files of the append's directory d; answers as
  // the call does.
  std::function<int(int t, const std::string& d)> call;
  // The "Out of memory" entries a refusal leaves: the checked import reports in its correction logs
  // alone, never in the ring.
  int ring_entries = 1;
};

void PrintTo(const RefusalForm& form, std::ostream* os) { *os << form.name; }

// Every call of the header that imports or appends: the catalog imports, the appends on both roads,
// the single-column files, and the search for the values of a CSV file.
const RefusalForm kRefusalForms[] = {
    {"RQ7AddCatalogFile", [](int, const std::string& d) { return RQ7AddCatalogFile(d.c_str(), "cat.txt"); }},
    {"RQ7AddCatalogFileEx2",
     [](int, const std::string& d) {
       return RQ7AddCatalogFileEx2(d.c_str(), "cat.txt", d.c_str(), "SrcData.dat", "added");
     }},
    {"RQ7AddCatalogFileChecker",
     [](int, const std::string& d) {
       return RQ7AddCatalogFileChecker(d.c_str(), "cat.txt", d.c_str(), "SrcData.dat", "checked");
     },
     0},
    {"RQ7AppendCatalogFile parallel",
     [](int t, const std::string& d) { return RQ7AppendCatalogFile(t, -1, -1, d.c_str(), "cat.txt"); }},
    {"RQ7AppendCatalogFile serial",
     [](int t, const std::string& d) {
       return RQ7AppendCatalogFile(t, -1, kAppendCount, d.c_str(), "cat.txt");
     }},
    {"RQ7AppendCatalogFileEx2 parallel",
     [](int t, const std::string& d) {
       return RQ7AppendCatalogFileEx2(t, 3, -1, d.c_str(), "cat.txt", d.c_str(), "SrcData.dat");
     }},
    {"RQ7AppendCatalogFileEx2 serial",
     [](int t, const std::string& d) {
       return RQ7AppendCatalogFileEx2(t, 3, kAppendCount, d.c_str(), "cat.txt", d.c_str(), "SrcData.dat");
     }},
    {"RQ7AppendRealFilter2 INTEGER",
     [](int t, const std::string& d) {
       return RQ7AppendRealFilter2(t, RQ7GetFilterIDFromName(t, "CODE"), Q7_TYPE_INTEGER, -1, -1, d.c_str(),
                                   "codes.txt");
     }},
    {"RQ7AppendRealFilter2 DECIMAL from record 3",
     [](int t, const std::string& d) {
       return RQ7AppendRealFilter2(t, RQ7GetFilterIDFromName(t, "PRICE"), Q7_TYPE_DECIMAL, 3, -1, d.c_str(),
                                   "prices.txt");
     }},
    {"RQ7AppendRealFilter2 STRING",
     [](int t, const std::string& d) {
       return RQ7AppendRealFilter2(t, RQ7GetFilterIDFromName(t, "NAME"), Q7_TYPE_STRING, -1, kAppendCount,
                                   d.c_str(), "names.bin");
     }},
    {"RQ7AddRealFilter2",
     [](int t, const std::string& d) {
       return RQ7AddRealFilter2(t, 1024, "EXTRA", Q7_TYPE_INTEGER, 4, 4, d.c_str(), "codes.txt");
     }},
    {"RQ7AddRealFilter2Numeric",
     [](int t, const std::string& d) {
       return RQ7AddRealFilter2Numeric(t, 1024, "EXTRA", 4, 2, 0, d.c_str(), "prices.txt");
     }},
    {"RQ7SearchByFieldNValuesFromCSV",
     [](int t, const std::string& d) {
       return RQ7SearchByFieldNValuesFromCSV(t, RQ7GetFilterIDFromName(t, "CODE"), 1, d.c_str(),
                                             "wanted.csv");
     }},
};

class SingleRefusals : public ImportRefusals {
 protected:
  void SetUp() override {
    ImportRefusals::SetUp();
    WriteFile(add_ + "/wanted.csv", "1,4,9\n");
  }

  // A call that writes the catalog message log (a missing file's line) after a refused one: it
  // answers for the missing file, under the alarm.
  void ExpectLogUsable(int table) {
    const HangAlarm alarm;
    EXPECT_EQ(RQ7AppendRealFilter2(table, RQ7GetFilterIDFromName(table, "CODE"), Q7_TYPE_INTEGER, -1, -1,
                                   add_.c_str(), "missing.txt"),
              Q7_ERROR_ILLEGAL_FILE_NAME);
    Drain();
  }

  static int OutOfMemoryEntries(const std::vector<tasktest::RingEntry>& entries) {
    int n = 0;
    for (const tasktest::RingEntry& e : entries) n += e.message.rfind("Out of memory", 0) == 0 ? 1 : 0;
    return n;
  }
};

// Each allocation of each form refused alone, the C library's among them (not in the sanitizers'
// builds), until the form runs without meeting its refusal: a refused call answers
// Q7_ERROR_OUT_OF_MEMORY with one "Out of memory" entry (none for the checked import, whose reports
// are its logs), leaves the tables as they were, and the catalog message log answers the next call.
class EachRefusal : public SingleRefusals, public testing::WithParamInterface<RefusalForm> {};

TEST_P(EachRefusal, FailsTheCallForMemoryOnceAndLeavesTheLogFree) {
  const opsets_test::RefusalsDisarmed disarm;
  const RefusalForm& form = GetParam();
  int table = Target();
  ASSERT_GT(table, 0);
  long refused = 0;
  bool done = false;
  for (long n = 0; n < kMaxImportRefusals && !done && !HasFailure(); ++n) {
    const std::vector<int> tables = TableIDs();
    const TableState before = State(table);
    int code = 0;
    bool met = false;
    {
      const HangAlarm alarm;
      const CLibraryCounted counted;
      FailOneAllocationForTest(n);
      code = form.call(table, add_);
      met = AllocationRefusedForTest();
    }
    const std::vector<tasktest::RingEntry> entries = Drain();
    if (code < 0) {
      ++refused;
      EXPECT_TRUE(met) << "allocation " << n << " code " << code;
      EXPECT_EQ(code, Q7_ERROR_OUT_OF_MEMORY) << "allocation " << n;
      EXPECT_EQ(OutOfMemoryEntries(entries), form.ring_entries)
          << "allocation " << n << ": " << testing::PrintToString(entries);
      EXPECT_EQ(TableIDs(), tables) << "allocation " << n;
      EXPECT_TRUE(State(table) == before) << "allocation " << n;
      ExpectLogUsable(table);
      continue;
    }
    ExpectLogUsable(table);
    done = !met;
    // A call that got its memory after all changed the tables: the next one starts afresh.
    for (const int id : TableIDs()) ASSERT_EQ(RQ7DeleteTable(id), 0);
    Drain();
    table = Target();
    ASSERT_GT(table, 0);
  }
  EXPECT_TRUE(done || HasFailure());
  EXPECT_GT(refused, 0);
  for (const int id : TableIDs()) ASSERT_EQ(RQ7DeleteTable(id), 0);
  Drain();
}

INSTANTIATE_TEST_SUITE_P(Forms, EachRefusal, testing::ValuesIn(kRefusalForms),
                         [](const testing::TestParamInfo<RefusalForm>& info) {
                           std::string name;
                           for (const char* c = info.param.name; *c != '\0'; ++c) {
                             if (isalnum(static_cast<unsigned char>(*c))) name += *c;
                           }
                           return name;
                         });

// Every allocation refused from the n-th on, while the catalog message log may be held: the call
// fails for memory and the log is free for the next call.
TEST_F(SingleRefusals, RefusalsFromAnAllocationOnLeaveTheLogFree) {
  const opsets_test::RefusalsDisarmed disarm;
  const std::string big = dir_.Dir() + "/big";
  std::string rows;
  for (int r = 0; r < 5000; ++r) rows += std::to_string(r % 97) + "\n";
  WriteFile(big + "/cat.txt", "//CSV\nI\t4\tCODE\n");
  WriteFile(big + "/SrcData.dat", rows);
  std::string values;
  for (int r = 0; r < 3000; ++r) values += std::to_string(r) + "\n";
  WriteFile(big + "/values.txt", values);
  for (long n = 0; n < 40; ++n) {
    SCOPED_TRACE(n);
    const int table = RQ7AddCatalogFileEx2(big.c_str(), "cat.txt", big.c_str(), "SrcData.dat", "big");
    ASSERT_GT(table, 0);
    Drain();
    const TableState before = State(table);
    int code = 0;
    {
      const HangAlarm alarm;
      const CLibraryCounted counted;
      FailAllocationsAfterForTest(n);
      code = RQ7AppendRealFilter2(table, RQ7GetFilterIDFromName(table, "CODE"), Q7_TYPE_INTEGER, -1, -1,
                                  big.c_str(), "values.txt");
    }
    const std::vector<tasktest::RingEntry> entries = Drain();
    if (code < 0) {
      EXPECT_EQ(code, Q7_ERROR_OUT_OF_MEMORY);
      EXPECT_EQ(OutOfMemoryEntries(entries), 1) << testing::PrintToString(entries);
      EXPECT_TRUE(State(table) == before);
    }
    ExpectLogUsable(table);
    ASSERT_EQ(RQ7DeleteTable(table), 0);
    Drain();
  }
}

}  // namespace
