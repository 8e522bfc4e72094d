// The IDs a refused call spends. Each call that makes a table, a filter or a set is refused for
// memory at each of its engine allocations in turn: every table, filter, set and value list stays
// as it was, no ID counter ever goes down, and the call that finally succeeds gets the ID after the
// last one issued. A call that took its ID before it was refused thus leaves a gap; the derived
// tables take theirs only once built, so that they leave none.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "database/TFilter.h"
#include "database/TRealTable.h"
#include "foundation/zpk_memory.h"
#include "opsets_support.h"
#include "q7api.h"
#include "tests/support/test_support.h"

namespace {

constexpr int kSpentIdRows = 30;
// No call here takes anywhere near this many engine allocations.
constexpr long kMaxSpentIdRefusals = 100000;

struct Fixture {
  int main;  // K INTEGER, S STRING; a set of even rows, current
  int master;
  int slave;
  int join;         // master and slave, keyed on their first filters
  std::string dir;  // ints.txt, decimals.txt, cat.txt and data.csv
};

// Which counter a call draws from.
enum class Draws {
  kTable,   // the collection's table IDs
  kFilter,  // the main table's filter IDs
  kSet,     // the main table's set IDs
};

// Whether some refusal comes after the call took its ID, leaving a gap, or none does: a derived
// table takes its ID once it stands, a filter of raw values once its arrays are built.
enum class Gap { kLeft, kNone };

struct SpentIdCase {
  const char* name;
  Draws draws;
  Gap gap;
  std::function<int(const Fixture&)> run;
};

const SpentIdCase kCases[] = {
    {"RQ7AddRealTable", Draws::kTable, Gap::kLeft,
     [](const Fixture&) { return RQ7AddRealTable("new", kSpentIdRows); }},
    {"Q7AddJoinTable", Draws::kTable, Gap::kLeft,
     [](const Fixture& f) {
       const int keys[] = {1, 0};
       return Q7AddJoinTable("j", 0, f.master, 1, keys, f.slave, 1, keys);
     }},
    {"RQ7AddJoinTable", Draws::kTable, Gap::kLeft,
     [](const Fixture& f) {
       const int keys[] = {1, 0};
       return RQ7AddJoinTable("j", 1, f.master, 1, keys, f.slave, 1, keys);
     }},
    {"Q7ConvertJoinToReal", Draws::kTable, Gap::kLeft,
     [](const Fixture& f) { return Q7ConvertJoinToReal("real", f.join, 1, 1, 1, nullptr, 0); }},
    {"RQ7ConvertJoinToReal", Draws::kTable, Gap::kLeft,
     [](const Fixture& f) { return RQ7ConvertJoinToReal("real", f.join, 1, 1, 0, nullptr, 1); }},
    {"RQ7SummaryIntoRealTable2", Draws::kTable, Gap::kLeft,
     [](const Fixture&) { return RQ7SummaryIntoRealTable2(0, 2, 0); }},
    {"RQ7NonCubeSum", Draws::kTable, Gap::kLeft,
     [](const Fixture& f) {
       const int dims[] = {1};
       const int measures[] = {1};
       const int masks[] = {8};
       return RQ7NonCubeSum(f.main, 1, 1, dims, 1, measures, masks, nullptr);
     }},
    {"RQ7AddCatalogFileChecker", Draws::kTable, Gap::kLeft,
     [](const Fixture& f) {
       return RQ7AddCatalogFileChecker(f.dir.c_str(), "cat.txt", f.dir.c_str(), "data.csv", "checked");
     }},
    {"Q7DuplicateRealTable", Draws::kTable, Gap::kNone,
     [](const Fixture& f) { return Q7DuplicateRealTable("copy", f.main); }},
    {"Q7ExtractRealTableEx", Draws::kTable, Gap::kNone,
     [](const Fixture& f) { return Q7ExtractRealTableEx("part", f.main, -1, 1, 1, nullptr); }},
    {"Q7CombineRealTable", Draws::kTable, Gap::kNone,
     [](const Fixture& f) { return Q7CombineRealTable("both", f.main, 1, nullptr, f.main, -1, nullptr); }},
    {"RQ7AddRealFilter2 (file)", Draws::kFilter, Gap::kLeft,
     [](const Fixture& f) {
       return RQ7AddRealFilter2(f.main, 1024, "F", Q7_TYPE_INTEGER, -1, 4, f.dir.c_str(), "ints.txt");
     }},
    {"RQ7AddRealFilter2Numeric (file)", Draws::kFilter, Gap::kLeft,
     [](const Fixture& f) {
       return RQ7AddRealFilter2Numeric(f.main, 1024, "F", kSpentIdRows, 3, Q7_ROUND_HALF_UP, f.dir.c_str(),
                                       "decimals.txt");
     }},
    {"RQ7AddRealFilter2Numeric (NULLs)", Draws::kFilter, Gap::kLeft,
     [](const Fixture& f) {
       return RQ7AddRealFilter2Numeric(f.main, 1024, "F", kSpentIdRows, 3, Q7_ROUND_HALF_UP, nullptr,
                                       nullptr);
     }},
    {"Q7AddRealFilter2 (STRING)", Draws::kFilter, Gap::kNone,
     [](const Fixture& f) {
       std::vector<std::string> texts(kSpentIdRows);
       std::vector<const char*> v(kSpentIdRows);
       for (int i = 0; i < kSpentIdRows; ++i) v[i] = (texts[i] = "s" + std::to_string(i % 7)).c_str();
       return Q7AddRealFilter2(f.main, 1024, "F", Q7_TYPE_STRING, kSpentIdRows, 8, v.data());
     }},
    {"Q7SortByField", Draws::kSet, Gap::kLeft,
     [](const Fixture& f) { return Q7SortByField(f.main, 2, -1, 1); }},
};

class SpentIds : public opsets_test::OpTest {
 protected:
  Fixture Build(const std::string& dir) {
    Fixture f;
    std::vector<int> k(kSpentIdRows);
    std::vector<std::string> texts(kSpentIdRows);
    std::vector<const char*> s(kSpentIdRows);
    for (int i = 0; i < kSpentIdRows; ++i) {
      k[i] = (i * 7) % 11;
      s[i] = (texts[i] = "v" + std::to_string(i % 6)).c_str();
    }
    f.main = Table(kSpentIdRows);
    IntFilter(f.main, k, "K");
    StringFilter(f.main, s, "S");
    std::vector<int> even;
    for (int r = 2; r <= kSpentIdRows; r += 2) even.push_back(r);
    EXPECT_EQ(RQ7ChangeCurrentSetID(f.main, AddSet(f.main, even)), 0);

    const JoinedPair pair = JoinWithSummary();
    f.master = pair.master;
    f.slave = pair.slave;
    f.join = pair.join;

    f.dir = dir;
    std::ofstream ints(dir + "/ints.txt");
    for (int i = 0; i < kSpentIdRows; ++i) ints << (i * 3) % 13 << "\n";
    std::ofstream decimals(dir + "/decimals.txt");
    for (int i = 0; i < kSpentIdRows; ++i) decimals << i << "." << (i * 37) % 1000 << "\n";
    std::ofstream(dir + "/cat.txt") << "//CSV\nI\t4\tA\nA\t4\tB\n";
    std::ofstream data(dir + "/data.csv");
    for (int i = 0; i < kSpentIdRows; ++i) data << i << ",t" << i % 4 << "\n";
    return f;
  }

  int Counter(const Fixture& f, Draws draws) {
    switch (draws) {
      case Draws::kFilter:
        return Real(f.main)->FLastFilterID;
      case Draws::kSet:
        return Real(f.main)->FMaxSetID;
      default:
        return db()->FTblIDIssued;
    }
  }

  // Every table with its rows, filters (IDs, names, value numbers, value-list sizes), sets and
  // current set: what a refused call must leave as it was. The ID counters are not in it.
  std::string State() {
    std::ostringstream out;
    for (int p = 0; p < db()->FnTable; ++p) {
      TBaseTable* t = db()->FTables[p];
      out << "table " << t->FTableID << " '" << t->FTableName << "' type " << t->GetType() << "\n";
      out << " sets";
      for (int i = 0; i < t->FnSet; ++i) out << " " << t->FSetIDs[i] << ":" << t->GetSetSize(t->FSetIDs[i]);
      out << " current " << t->FCurrentSetID << "\n";
      if (t->GetType() != TBaseTable::kTypeReal) continue;
      auto* real = static_cast<TRealTable*>(t);
      out << " rows " << real->TotalRecs() << "\n";
      for (int i = 0; i < real->FnFilter; ++i) {
        TFilter* filter = real->FFilters[i];
        out << " filter " << filter->FFilterID << " '" << filter->FFilterName << "' values "
            << filter->VL->FArraySize << ":";
        for (int r = 1; r < filter->PV->FArraySize; ++r) out << " " << filter->PV->PIntAr()[r];
        out << "\n";
      }
    }
    return out.str();
  }
};

TEST_F(SpentIds, RefusedCallLeavesTablesAsTheyWereAndTheNextIdAfterTheLastIssued) {
  const opsets_test::RefusalsDisarmed disarm;
  // The file readers leave their message logs in the working folder: a folder of the test's own.
  const q7test::TempDir work;
  const std::filesystem::path back = std::filesystem::current_path();
  std::filesystem::current_path(work.Dir());
  for (const SpentIdCase& c : kCases) {
    SCOPED_TRACE(c.name);
    RQ7SummaryClose(0);  // the summary of the previous database
    SetUp();
    const q7test::TempDir dir;
    const Fixture f = Build(dir.Dir());
    Drain();
    const std::string before = State();
    const int first = Counter(f, c.draws);
    int issued = first;
    int code = Q7_ERROR_OUT_OF_MEMORY;
    for (long n = 0; n < kMaxSpentIdRefusals && code < 0; ++n) {
      FailAllocationsAfterForTest(n);
      code = c.run(f);
      FailAllocationsAfterForTest(-1);
      Drain();
      const int now = Counter(f, c.draws);
      if (code >= 0) break;
      ASSERT_EQ(code, Q7_ERROR_OUT_OF_MEMORY) << "allocation " << n;
      ASSERT_EQ(State(), before) << "allocation " << n;
      // An ID once issued is never issued again.
      ASSERT_GE(now, issued) << "allocation " << n;
      issued = now;
    }
    ASSERT_GT(code, 0);
    EXPECT_EQ(code, issued + 1);
    if (c.gap == Gap::kNone) {
      EXPECT_EQ(code, first + 1) << "a refusal took an ID";
    } else {
      EXPECT_GT(code, first + 1) << "no refusal spent an ID";
    }
  }
  RQ7SummaryClose(0);
  std::filesystem::current_path(back);
}

}  // namespace
