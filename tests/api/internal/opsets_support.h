// The ground the set, filter, unique-row and row-edit operation tests stand on: the task tests'
// fresh database and ring (task_test_support.h), with the saved flags reset and a few builders and
// readers more.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "api/ops/OpCommon.h"
#include "database/TFilter.h"
#include "foundation/zpk_memory.h"
#include "q7api.h"
#include "task_test_support.h"

namespace opsets_test {

using Entry = tasktest::RingEntry;

class OpTest : public tasktest::TaskTest {
 protected:
  void SetUp() override {
    TaskTest::SetUp();
    MarkAllSaved();
  }

  // The ring's entries made under one name (the others are dropped).
  std::vector<Entry> DrainFor(const std::string& api) {
    std::vector<Entry> mine;
    for (const Entry& e : Drain()) {
      if (e.api == api) mine.push_back(e);
    }
    return mine;
  }

  int Table(int rows, const char* name = "T") { return NewTable(name, rows); }
  // Filters holding values[i] in record i + 1 (the table has values.size() records); their IDs.
  int IntFilter(int table, std::vector<int> values, const char* name = "K") {
    return AddFilter(table, name, Q7_TYPE_INTEGER, 4, values.data());
  }
  int DoubleFilter(int table, std::vector<double> values, int type = Q7_TYPE_DOUBLE, const char* name = "D") {
    return AddFilter(table, name, type, 8, values.data());
  }
  int StringFilter(int table, std::vector<const char*> values, const char* name = "S") {
    return AddFilter(table, name, Q7_TYPE_STRING, 8, values.data());
  }
  // A master of six ids and a value, a slave of four ids (every other master's, and one of its own)
  // and a name, and their join; and the master's summary over its first column, computed in slot 0.
  struct JoinedPair {
    int master = 0;
    int slave = 0;
    int join = 0;
  };
  JoinedPair JoinWithSummary() {
    JoinedPair p;
    p.master = Table(6, "M");
    IntFilter(p.master, {1, 2, 3, 4, 5, 6}, "id");
    IntFilter(p.master, {10, 20, 30, 40, 50, 60}, "v");
    p.slave = Table(4, "L");
    IntFilter(p.slave, {2, 4, 6, 8}, "id");
    StringFilter(p.slave, {"b", "d", "f", "h"}, "name");
    p.join = Join(p.master, p.slave);
    _TDimensionDef dim{};
    dim.column_id = 1;
    EXPECT_EQ(Q7SummaryOpen(0, p.master, 1, 1, &dim, 2), 0);
    int computed = 0;
    EXPECT_EQ(RQ7SummaryExec(0, 15, &computed), 0);
    return p;
  }
  // A set of the table made of the given rows; its ID.
  int AddSet(int table, const std::vector<int>& rows) {
    const int id = Real(table)->AddSetFromRows(static_cast<int>(rows.size()), rows.data());
    EXPECT_GT(id, 0);
    return id;
  }
  std::vector<int> Rows(int table, int set) { return SetRows(table, set); }
  // The value numbers of the filter for records 1 .. n.
  std::vector<int> ValueNumbers(int table, int filter) {
    TFilter* f = Real(table)->GetFilter(filter);
    return std::vector<int>(f->PV->PIntAr() + 1, f->PV->PIntAr() + f->PV->FArraySize);
  }
};

// Runs a test in a folder of its own, where the file readers leave their message log (the working
// directory's), and goes back to the old one on every way out.
class WorkIn {
 public:
  explicit WorkIn(const std::string& dir) : back_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~WorkIn() { std::filesystem::current_path(back_); }
  WorkIn(const WorkIn&) = delete;
  WorkIn& operator=(const WorkIn&) = delete;

 private:
  std::filesystem::path back_;
};

// Disarms the allocator's refusal on every way out of a case, so that a failed assertion leaves
// the next case an allocator that answers.
struct RefusalsDisarmed {
  ~RefusalsDisarmed() { FailAllocationsAfterForTest(-1); }
};

}  // namespace opsets_test
