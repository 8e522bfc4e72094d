// Every exported call that adds or changes a real table's rows, filters, value lists or sets,
// refused for memory at each of its engine allocations in turn: the host gets
// Q7_ERROR_OUT_OF_MEMORY with exactly one ring entry that says memory ran out, and every table is
// as it was before the call (rows, filters with their values, value numbers and value lists, sets
// and the current set); an ID the refused call took stays spent, no ID counter goes down. Once
// memory is there again the call succeeds and makes the table it makes with memory to spare from
// the same ID counters.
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
#include "values/ArrayFunctions.h"

namespace {

using opsets_test::Entry;

constexpr int kChangeRows = 40;
// No call over these tables takes anywhere near this many engine allocations.
constexpr long kMaxChangeRefusals = 100000;

// The tables a call may touch.
struct Tables {
  int main;        // K INTEGER, D DOUBLE, S STRING, N DECIMAL (scale 2), U; a set of even rows, current
  int categories;  // a category definition over K
  int master;      // a join's master and slave, keyed on their first filters
  int slave;
  int join;
  int summary;      // a summary over the master's id (measure v), open in handle 0, put into a table
  int set;          // the main table's own set
  std::string dir;  // holds "ints.txt" (one INTEGER a line) and "decimals.txt"
};

// How a refusal reads in the ring: one entry, which says memory ran out (a decimal merge refused
// its work arrays names them: kMergeRefused); or, for the calls marked loose, only the code the
// host gets. The calculations keep the write-back's own entry beside the call's (and the first
// formula language's entry for a formula it does not take); the Q7 forms of the category and
// unique-row calls run in frames that record nothing.
enum class RefusalRing { kOne, kLoose };
constexpr char kMergeRefused[] = "Out of memory (ConvArray Area )";

// What a refusal leaves as it was: everything, or, for the condenses, every row's values and the
// sets (a condense refused after some filters were done keeps those lists condensed: they hold
// the same values for every row).
enum class Kept { kAll, kValues };

struct ChangeCall {
  const char* name;
  std::function<int(const Tables&)> run;
  RefusalRing ring = RefusalRing::kOne;
  Kept kept = Kept::kAll;
};

const int kKeys[] = {1, 2, 3, 4};  // filters K, D, S, N of the main table

const ChangeCall kCalls[] = {
    // ---- Filters added ----
    {"RQ7AddRealFilter2 (file)",
     [](const Tables& t) {
       return RQ7AddRealFilter2(t.main, 1024, "F", Q7_TYPE_INTEGER, -1, 4, t.dir.c_str(), "ints.txt");
     }},
    {"RQ7AddRealFilter2 (NULLs)",
     [](const Tables& t) {
       return RQ7AddRealFilter2(t.main, 1, "F", Q7_TYPE_STRING, kChangeRows, 8, nullptr, nullptr);
     }},
    {"Q7AddRealFilter2 (INTEGER)",
     [](const Tables& t) {
       std::vector<int> v(kChangeRows);
       for (int i = 0; i < kChangeRows; ++i) v[i] = i % 5;
       return Q7AddRealFilter2(t.main, 1024, "F", Q7_TYPE_INTEGER, kChangeRows, 4, v.data());
     }},
    {"Q7AddRealFilter2 (STRING)",
     [](const Tables& t) {
       std::vector<std::string> texts(kChangeRows);
       std::vector<const char*> v(kChangeRows);
       for (int i = 0; i < kChangeRows; ++i) v[i] = (texts[i] = "s" + std::to_string(i % 9)).c_str();
       return Q7AddRealFilter2(t.main, 2, "F", Q7_TYPE_STRING, kChangeRows, 8, v.data());
     }},
    {"RQ7AddRealFilter2Numeric (file)",
     [](const Tables& t) {
       return RQ7AddRealFilter2Numeric(t.main, 1024, "F", kChangeRows, 3, Q7_ROUND_HALF_UP, t.dir.c_str(),
                                       "decimals.txt");
     }},
    {"RQ7AddRealFilter2Numeric (NULLs)",
     [](const Tables& t) {
       return RQ7AddRealFilter2Numeric(t.main, 1024, "F", kChangeRows, 3, Q7_ROUND_HALF_UP, nullptr, nullptr);
     }},
    {"Q7DupRealFilter", [](const Tables& t) { return Q7DupRealFilter(t.main, kKeys[2]); }},
    {"Q7DupRealFilterEx",
     [](const Tables& t) { return Q7DupRealFilterEx(t.main, kKeys[0], Q7_TYPE_STRING); }},
    {"RQ7DupRealFilterEx (DECIMAL)",
     [](const Tables& t) { return RQ7DupRealFilterEx(t.main, kKeys[1], Q7_TYPE_DECIMAL); }},
    {"RQ7DupRealFilterExNumeric",
     [](const Tables& t) { return RQ7DupRealFilterExNumeric(t.main, kKeys[3], 4, Q7_ROUND_HALF_UP); }},
    {"RQ7AddCategoryReal",
     [](const Tables& t) { return RQ7AddCategoryReal(t.main, kKeys[0], t.categories); }},
    {"Q7AddCategoryReal", [](const Tables& t) { return Q7AddCategoryReal(t.main, kKeys[0], t.categories); },
     RefusalRing::kLoose},
    {"Q7MoveSlaveFlt2Master", [](const Tables& t) { return Q7MoveSlaveFlt2Master(t.join, 2); }},
    // ---- Filters changed or dropped ----
    {"Q7DeleteRealFilter", [](const Tables& t) { return Q7DeleteRealFilter(t.main, kKeys[2]); }},
    {"Q7MoveRealFilter", [](const Tables& t) { return Q7MoveRealFilter(t.main, 0, 3); }},
    {"Q7SetFilterName", [](const Tables& t) { return Q7SetFilterName(t.main, kKeys[1], "renamed"); }},
    {"RQ7SetNumericInfo",
     [](const Tables& t) {
       const NumericInfo info{5, Q7_ROUND_DOWN};
       return RQ7SetNumericInfo(t.main, kKeys[3], &info, true);
     }},
    {"RQ7CalcReal",
     [](const Tables& t) {
       char message[512];
       return RQ7CalcReal(t.main, 1, kKeys[0], 1, kChangeRows, "@K*3+1", message);
     },
     RefusalRing::kLoose},
    {"Q7CalcReal",
     [](const Tables& t) {
       char* message = nullptr;
       return Q7CalcReal(t.main, t.set, kKeys[1], 1, 10, "@K+0.5", &message);
     },
     RefusalRing::kLoose},
    {"RQ7CalcReal (functions, STRING)",
     [](const Tables& t) {
       char message[512];
       return RQ7CalcReal(t.main, 1, kKeys[2], 1, kChangeRows, "$UPPER($@S)", message);
     },
     RefusalRing::kLoose},
    // ---- Values written ----
    {"Q7OverwriteRealEx (INTEGER)",
     [](const Tables& t) {
       std::vector<int> v(kChangeRows);
       for (int i = 0; i < kChangeRows; ++i) v[i] = 1000 + i;
       return Q7OverwriteRealEx(t.main, 1, kKeys[0], 1, kChangeRows, v.data());
     }},
    {"RQ7OverwriteRealEx (STRING)",
     [](const Tables& t) {
       std::vector<std::string> texts(kChangeRows);
       std::vector<const char*> v(kChangeRows);
       for (int i = 0; i < kChangeRows; ++i) v[i] = (texts[i] = "new" + std::to_string(i)).c_str();
       return RQ7OverwriteRealEx(t.main, 1, kKeys[2], 1, kChangeRows, v.data());
     }},
    {"RQ7OverwriteRealExStr",
     [](const Tables& t) {
       std::vector<std::string> texts(kChangeRows);
       std::vector<const char*> v(kChangeRows);
       for (int i = 0; i < kChangeRows; ++i) v[i] = (texts[i] = "t" + std::to_string(i)).c_str();
       return RQ7OverwriteRealExStr(t.main, 1, kKeys[2], 1, kChangeRows, v.data());
     }},
    {"RQ7OverwriteRealExIntR1",
     [](const Tables& t) { return RQ7OverwriteRealExIntR1(t.main, 1, kKeys[0], 3, 777); }},
    {"RQ7FillRealEx (DOUBLE)",
     [](const Tables& t) {
       double v = 2.25;
       return RQ7FillRealEx(t.main, t.set, kKeys[1], 1, 5, &v);
     }},
    {"RQ7FillRealExIntR1",
     [](const Tables& t) { return RQ7FillRealExIntR1(t.main, 1, kKeys[0], 1, kChangeRows, 99); }},
    // ---- Rows ----
    {"Q7InsertRealRows", [](const Tables& t) { return Q7InsertRealRows(t.main, 5, 3); }},
    {"Q7DeleteRealRows", [](const Tables& t) { return Q7DeleteRealRows(t.main, 3, 4); }},
    {"Q7DeleteRealRowsEx", [](const Tables& t) { return Q7DeleteRealRowsEx(t.main, t.set, 2, 3); }},
    {"Q7CondenseRealTable", [](const Tables& t) { return Q7CondenseRealTable(t.main); }, RefusalRing::kOne,
     Kept::kValues},
    // ---- Sorts and sets ----
    {"Q7SortByField", [](const Tables& t) { return Q7SortByField(t.main, kKeys[0], t.set, 1); }},
    {"RQ7IntegratedSortByField",
     [](const Tables& t) {
       const int filters[] = {kKeys[1], kKeys[0], 0};
       const int dirs[] = {1, 0, 0};
       return RQ7IntegratedSortByField(t.main, 1, filters, dirs);
     }},
    {"Q7AddSetReal",
     [](const Tables& t) {
       const int rows[] = {1, 5, 9};
       return Q7AddSetReal(t.main, 3, rows);
     }},
    {"Q7SearchCallBack",
     [](const Tables& t) {
       const int columns[] = {kKeys[0], 0};
       return Q7SearchCallBack(
           0, t.main, t.set, columns,
           [](int, int, int, int, int record, int, int, _TColumnBuf*) { return record % 2; });
     },
     RefusalRing::kLoose},
    {"Q7SetSetName", [](const Tables& t) { return Q7SetSetName(t.main, t.set, "renamed"); }},
    {"RQ7SortByField", [](const Tables& t) { return RQ7SortByField(t.main, kKeys[2], t.set, 0); }},
    {"Q7SortByRowNo", [](const Tables& t) { return Q7SortByRowNo(t.main, 0, t.set, 1); }},
    {"Q7SetNotReal", [](const Tables& t) { return Q7SetNotReal(t.main, t.set); }},
    {"Q7SetOpeReal", [](const Tables& t) { return Q7SetOpeReal(t.main, 2, 1, t.set); }},
    {"Q7DeleteSet", [](const Tables& t) { return Q7DeleteSet(t.main, t.set); }},
    {"Q7ExtractUniqueReal",
     [](const Tables& t) {
       const int filters[] = {kKeys[0], 0};
       return Q7ExtractUniqueReal(0, t.main, 1, filters, 1);
     },
     RefusalRing::kLoose},
    {"Q7PutJoinSetToParent",
     [](const Tables& t) {
       int table = 0, set = 0;
       return Q7PutJoinSetToParent(t.join, 1, 0, &table, &set);
     }},
    {"Q7ReturnSet2SlaveTable",
     [](const Tables& t) {
       int slave = 0;
       return Q7ReturnSet2SlaveTable(t.join, &slave);
     }},
    {"Q7SortByField (join)", [](const Tables& t) { return Q7SortByField(t.join, 2, 1, 1); }},
    {"RQ7SortByField (join)", [](const Tables& t) { return RQ7SortByField(t.join, 3, 1, 0); }},
    {"RQ7DeleteRealRows", [](const Tables& t) { return RQ7DeleteRealRows(t.main, 10, 5); }},
    {"RQ7DeleteRealRowsEx", [](const Tables& t) { return RQ7DeleteRealRowsEx(t.main, t.set, 4, 6); },
     RefusalRing::kLoose},
    {"RQ7InsertRealRows", [](const Tables& t) { return RQ7InsertRealRows(t.main, 0, 2); }},
    {"RQ7CondenseRealTable", [](const Tables& t) { return RQ7CondenseRealTable(t.main); }, RefusalRing::kOne,
     Kept::kValues},
    {"RQ7DupRealFilter", [](const Tables& t) { return RQ7DupRealFilter(t.main, kKeys[3]); }},
    {"RQ7SetTableName", [](const Tables& t) { return RQ7SetTableName(t.main, "renamed"); }},
    {"RQ7ExtractJoinInOut",
     [](const Tables& t) { return RQ7ExtractJoinInOut(t.master, 1, 1, t.slave, 1, 1, 1); }},
    {"RQ7AppendSummaryToRealTable",
     [](const Tables& t) { return RQ7AppendSummaryToRealTable(0, t.summary, 8, 0); }},
    {"RQ7SummaryIntoRealTable2", [](const Tables&) { return RQ7SummaryIntoRealTable2(0, 2, 0); }},
    // ---- New tables beside the sources (a failure adds none and uses no table ID) ----
    {"Q7DuplicateRealTable", [](const Tables& t) { return Q7DuplicateRealTable("copy", t.main); }},
    {"Q7ExtractRealTableEx",
     [](const Tables& t) { return Q7ExtractRealTableEx("part", t.main, t.set, 1, 1, nullptr); }},
    {"Q7CombineRealTable",
     [](const Tables& t) { return Q7CombineRealTable("both", t.main, 1, nullptr, t.main, t.set, nullptr); }},
    {"Q7ConvertJoinToReal",
     [](const Tables& t) { return Q7ConvertJoinToReal("real", t.join, 1, 1, 1, nullptr, 0); }},
};

// The last issued IDs: of the tables, and of the filters and sets of each table a call may touch.
struct Counters {
  int tables = 0;
  std::vector<int> filters;
  std::vector<int> sets;
  // None of them lower than in `o`.
  bool NoneBelow(const Counters& o) const {
    for (size_t i = 0; i < filters.size(); ++i) {
      if (filters[i] < o.filters[i]) return false;
    }
    for (size_t i = 0; i < sets.size(); ++i) {
      if (sets[i] < o.sets[i]) return false;
    }
    return tables >= o.tables;
  }
};

class TableChangeRefusals : public opsets_test::OpTest {
 protected:
  std::vector<int> Touched(const Tables& t) { return {t.main, t.categories, t.master, t.slave, t.summary}; }

  Counters ReadCounters(const Tables& t) {
    Counters c;
    c.tables = db()->FTblIDIssued;
    for (int id : Touched(t)) {
      c.filters.push_back(Real(id)->FLastFilterID);
      c.sets.push_back(Real(id)->FMaxSetID);
    }
    c.sets.push_back(db()->GetTable(t.join)->FMaxSetID);
    return c;
  }

  // Gives a fresh build the counters that refused calls left behind.
  void WriteCounters(const Tables& t, const Counters& c) {
    db()->FTblIDIssued = c.tables;
    const std::vector<int> ids = Touched(t);
    for (size_t i = 0; i < ids.size(); ++i) {
      Real(ids[i])->FLastFilterID = c.filters[i];
      Real(ids[i])->FMaxSetID = c.sets[i];
    }
    db()->GetTable(t.join)->FMaxSetID = c.sets.back();
  }

  // What a host can see of a real table, and the engine's value numbers and value-list sizes.
  std::string State(int table, Kept kept = Kept::kAll, bool counters = true) {
    std::ostringstream out;
    TRealTable* t = Real(table);
    out << "rows " << t->TotalRecs() << "\n";
    for (int i = 0; i < t->FnFilter; ++i) {
      TFilter* f = t->FFilters[i];
      out << "filter " << f->FFilterID << " '" << f->FFilterName << "' type " << ArrayDataTypeEx(f->VL);
      if (kept == Kept::kAll) out << " values " << f->VL->FArraySize;
      out << "\n ";
      if (ArrayDataTypeEx(f->VL) == Q7_TYPE_DECIMAL) {
        NumericInfo info{};
        RQ7GetNumericInfo(table, f->FFilterID, &info, nullptr, false);
        out << " scale " << info.scale << " mode " << info.roundingMode;
      }
      for (const std::string& bytes : Column(table, f->FFilterID)) {
        out << " ";
        for (unsigned char c : bytes) out << std::hex << static_cast<int>(c) << std::dec;
      }
      out << "\n";
      if (kept == Kept::kAll) {
        out << " numbers";
        for (int r = 1; r < f->PV->FArraySize; ++r) out << " " << f->PV->PIntAr()[r];
        out << "\n";
      }
    }
    for (int i = 0; i < t->FnSet; ++i) {
      char name[256] = {};
      RQ7GetSetName(table, t->FSetIDs[i], name);
      out << "set " << t->FSetIDs[i] << " '" << name << "':";
      for (int r : SetRows(table, t->FSetIDs[i])) out << " " << r;
      out << "\n";
    }
    out << "current " << t->FCurrentSetID;
    if (counters) out << " last set ID " << t->FMaxSetID << " last filter ID " << t->FLastFilterID;
    out << "\n";
    return out.str();
  }

  // A join's sets, its current set and the last set ID it issued.
  std::string JoinState(int join, bool counters) {
    TBaseTable* t = db()->GetTable(join);
    std::ostringstream out;
    out << "join sets";
    for (int i = 0; i < t->FnSet; ++i) out << " " << t->FSetIDs[i];
    out << " current " << t->FCurrentSetID;
    if (counters) out << " last set ID " << t->FMaxSetID;
    out << "\n";
    return out.str();
  }

  // counters: with the last issued set and filter IDs, which a refused call may have raised.
  std::string AllStates(const Tables& t, Kept kept = Kept::kAll, bool counters = true) {
    return "tables " + std::to_string(RQ7GetNTable()) + "\n" + State(t.main, kept, counters) +
           State(t.categories, kept, counters) + State(t.master, kept, counters) +
           State(t.slave, kept, counters) + State(t.summary, kept, counters) + JoinState(t.join, counters);
  }

  Tables Build(const std::string& dir) {
    Tables t;
    std::vector<int> k(kChangeRows);
    std::vector<double> d(kChangeRows);
    std::vector<std::string> texts(kChangeRows);
    std::vector<const char*> s(kChangeRows);
    for (int i = 0; i < kChangeRows; ++i) {
      k[i] = (i * 7) % 11;
      d[i] = i * 0.25;
      s[i] = (texts[i] = "v" + std::to_string(i % 6)).c_str();
    }
    t.main = Table(kChangeRows);
    EXPECT_EQ(IntFilter(t.main, k, "K"), kKeys[0]);
    EXPECT_EQ(DoubleFilter(t.main, d, Q7_TYPE_DOUBLE, "D"), kKeys[1]);
    EXPECT_EQ(StringFilter(t.main, s, "S"), kKeys[2]);
    EXPECT_EQ(RQ7DupRealFilterExNumeric(t.main, kKeys[1], 2, Q7_ROUND_HALF_UP), kKeys[3]);
    std::vector<int> even;
    for (int r = 2; r <= kChangeRows; r += 2) even.push_back(r);
    t.set = AddSet(t.main, even);
    EXPECT_EQ(RQ7ChangeCurrentSetID(t.main, t.set), 0);
    // U: values no record holds any more, for the condense to drop.
    std::vector<int> unique(kChangeRows);
    for (int i = 0; i < kChangeRows; ++i) unique[i] = 100 + i;
    const int u = IntFilter(t.main, unique, "U");
    EXPECT_EQ(RQ7FillRealExIntR1(t.main, 1, u, 1, 4, 5), 4);

    t.categories = Table(3, "C");
    std::vector<const char*> ops = {"LES", "BETWEEN", "GEQ"};
    std::vector<int> p1 = {3, 3, 8}, p2 = {0, 7, 0};
    std::vector<const char*> cats = {"low", "mid", "high"};
    StringFilter(t.categories, ops, "cmd");
    IntFilter(t.categories, p1, "p1");
    IntFilter(t.categories, p2, "p2");
    StringFilter(t.categories, cats, "cat");

    const JoinedPair pair = JoinWithSummary();
    t.master = pair.master;
    t.slave = pair.slave;
    t.join = pair.join;
    t.summary = RQ7SummaryIntoRealTable2(0, 1, 0);
    EXPECT_GT(t.summary, 0);

    t.dir = dir;
    std::ofstream ints(dir + "/ints.txt");
    for (int i = 0; i < kChangeRows; ++i) ints << (i * 3) % 13 << "\n";
    std::ofstream decimals(dir + "/decimals.txt");
    for (int i = 0; i < kChangeRows; ++i) decimals << i << "." << (i * 37) % 1000 << "\n";
    return t;
  }
};

TEST_F(TableChangeRefusals, EachAllocationRefusedLeavesEveryTableAsItWas) {
  const q7test::TempDir work;
  const opsets_test::WorkIn in(work.Dir());
  const opsets_test::RefusalsDisarmed disarm;
  for (const ChangeCall& call : kCalls) {
    SCOPED_TRACE(call.name);
    int code = Q7_ERROR_OUT_OF_MEMORY;
    std::string made;
    Counters before_success;
    {
      RQ7SummaryClose(0);  // the summary of the previous database
      SetUp();
      const q7test::TempDir dir;
      const Tables t = Build(dir.Dir());
      Drain();
      const std::string before = AllStates(t, call.kept, false);
      Counters issued = ReadCounters(t);
      // A call that takes no engine allocation (a rename, a move) succeeds at the first step.
      for (long n = 0; n < kMaxChangeRefusals; ++n) {
        before_success = issued;
        FailAllocationsAfterForTest(n);
        code = call.run(t);
        FailAllocationsAfterForTest(-1);
        const std::vector<Entry> ring = Drain();
        if (code >= 0) break;
        EXPECT_EQ(code, Q7_ERROR_OUT_OF_MEMORY) << "allocation " << n;
        if (call.ring == RefusalRing::kOne) {
          const bool merge = ring.size() == 1 && ring[0].message == kMergeRefused;
          EXPECT_EQ(ring, (std::vector<Entry>{{ring.empty() ? "" : ring[0].api, Q7_ERROR_OUT_OF_MEMORY,
                                               merge ? kMergeRefused : "Out of memory"}}))
              << "allocation " << n;
        }
        const std::string now = AllStates(t, call.kept, false);
        EXPECT_EQ(now, before) << "allocation " << n;
        const Counters after = ReadCounters(t);
        EXPECT_TRUE(after.NoneBelow(issued)) << "allocation " << n << ": an issued ID was taken back";
        issued = after;
        if (now != before) break;  // the rest of this call's steps start from another table
      }
      EXPECT_GE(code, 0) << Drain().size();
      if (code < 0) continue;
      made = AllStates(t);
    }
    // The table the call makes with memory to spare, from the counters the refusals left.
    RQ7SummaryClose(0);
    SetUp();
    const q7test::TempDir dir;
    const Tables t = Build(dir.Dir());
    Drain();
    WriteCounters(t, before_success);
    EXPECT_EQ(call.run(t), code);
    EXPECT_EQ(AllStates(t), made);
  }
  RQ7SummaryClose(0);
}

}  // namespace
