// Summary output tables through the interface: the exported writers (all measures, chosen measures,
// appending), the names they keep, their refusals, and the services over marked columns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_test_support.h"
#include "q7api.h"

namespace {

using q7host::CellText;
using q7host::DrainRing;
using q7host::kIntNull;
using q7host::RingEntry;

// Reads a table's name through RQ7GetTableName into a zeroed 256-byte buffer and expects code 0,
// so the returned string ends at the first NUL the engine wrote.
std::string OutputTableName(int table) {
  char name[256] = {};
  EXPECT_EQ(RQ7GetTableName(table, name), 0);
  return name;
}

// Asks for up to 512 filter IDs, then fetches each name in the order the ID list gives them. A
// negative count from the list call leaves the loop unrun and yields an empty vector.
std::vector<std::string> ColumnNames(int table) {
  std::vector<int> ids(512);
  const int n = RQ7GetFilterIDList(table, ids.data());
  std::vector<std::string> names;
  for (int i = 0; i < n; ++i) {
    char name[256] = {};
    RQ7GetFilterName(table, ids[static_cast<size_t>(i)], name);
    names.push_back(name);
  }
  return names;
}

// Rows are numbered from 1 up to RQ7GetTotalRows, so a table of three rows yields three cell texts
// in row order.
std::vector<std::string> Column(int table, int filter) {
  std::vector<std::string> out;
  const int rows = RQ7GetTotalRows(table);
  for (int r = 1; r <= rows; ++r) out.push_back(CellText(table, filter, r));
  return out;
}

// Each test starts from a five-record "sales" table summed on handle 0 by region over qty, with
// all four bits executed in SetUp.
class SummaryOutputApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A second "sales" is named "sales_#1": a name whose "_#" the writers keep.
    decoy_ = q7host::AddTable("sales", 1);
    // The decoy took the plain name, so this table becomes "sales_#1", and the writers' names are
    // built from it.
    table_ = q7host::AddTable("sales", 5);
    ASSERT_GT(table_, 0);
    ASSERT_EQ(OutputTableName(table_), "sales_#1");
    region_ = q7host::AddIntColumn(table_, "region", {1, 2, 1, 2, 1});  // NULL, 1, 2
    // Trace of the cells: region 1 has qty 5, NULL and 2, so COUNT 2, MAX 5, MIN 2, SUM 7 and
    // AVERAGE 3.5. Region 2 has 7 and 1, so COUNT 2, MAX 7, MIN 1, SUM 8 and AVERAGE 4.
    qty_ = q7host::AddIntColumn(table_, "qty", {5, 7, kIntNull, 1, 2});
    ASSERT_GT(qty_, 0);
    _TDimensionDef def{};
    def.column_id = region_;
    ASSERT_EQ(Q7SummaryOpen(0, table_, 1, 1, &def, qty_), 0);
    int computed = 0;
    // Bits 15 ask for COUNT, MAX, MIN and SUM together, which the writers below need.
    ASSERT_EQ(RQ7SummaryExec(0, 15, &computed), 0);
    // Setup entries are discarded so each test sees only the ring entries its own calls leave.
    DrainRing();
  }
  void TearDown() override {
    // The handle is closed first and the writers' tables are deleted before the tables they were
    // summed from.
    RQ7SummaryClose(0);
    for (int id : made_) RQ7DeleteTable(id);
    RQ7DeleteTable(table_);
    RQ7DeleteTable(decoy_);
  }
  // Only positive IDs are kept, so a refused writer's error code is never passed to
  // RQ7DeleteTable.
  int Made(int id) {
    if (id > 0) made_.push_back(id);
    return id;
  }

  int decoy_ = 0, table_ = 0, region_ = 0, qty_ = 0;
  std::vector<int> made_;
};

TEST_F(SummaryOutputApiTest, WritersLayOutCellsAndKeepSharpNames) {
  const int all = Made(RQ7SummaryIntoRealTable(0, 0));
  ASSERT_GT(all, 0);
  // The "_#" of the summed table's name is kept while the writers run.
  EXPECT_EQ(OutputTableName(all), "XTBL_sales_#1");
  EXPECT_EQ(ColumnNames(all), (std::vector<std::string>{"region", "COUNT", "MAX", "MIN", "SUM", "AVERAGE"}));
  // Cells: region NULL (empty), 1 (5, 2), 2 (7, 1).
  EXPECT_EQ(Column(all, 1), (std::vector<std::string>{"NULL", "1", "2"}));
  // No row reaches the NULL category, so its COUNT is 0 and every other measure cell of that row
  // is NULL.
  EXPECT_EQ(Column(all, 2), (std::vector<std::string>{"0", "2", "2"}));
  EXPECT_EQ(Column(all, 3), (std::vector<std::string>{"NULL", "5", "7"}));
  EXPECT_EQ(Column(all, 4), (std::vector<std::string>{"NULL", "2", "1"}));
  EXPECT_EQ(Column(all, 5), (std::vector<std::string>{"NULL", "7", "8"}));
  EXPECT_EQ(Column(all, 6), (std::vector<std::string>{"NULL", "3.5", "4"}));

  // Chosen measures, empty cells skipped; then a further measure appended to that table.
  const int counts = Made(RQ7SummaryIntoRealTable2(0, 1, 1));
  ASSERT_GT(counts, 0);
  EXPECT_EQ(OutputTableName(counts), "XTBL_sales_#1_#1");
  EXPECT_EQ(ColumnNames(counts), (std::vector<std::string>{"region", "COUNT"}));
  EXPECT_EQ(Column(counts, 2), (std::vector<std::string>{"2", "2"}));
  // The SUM column that is appended has the same two rows as the table, 7 then 8, so its width
  // matches.
  ASSERT_EQ(RQ7AppendSummaryToRealTable(0, counts, 8, 1), 0);
  EXPECT_EQ(ColumnNames(counts), (std::vector<std::string>{"region", "COUNT", "SUM"}));
  EXPECT_EQ(Column(counts, 3), (std::vector<std::string>{"7", "8"}));
  // The plain mirror passes its bits through.
  const int mins = Made(Q7SummaryIntoRealTable(0, 4, 0));
  EXPECT_EQ(ColumnNames(mins), (std::vector<std::string>{"region", "MIN"}));
  EXPECT_EQ(DrainRing(), std::vector<RingEntry>{});
}

TEST_F(SummaryOutputApiTest, WriterRefusalsLeaveTheirEntries) {
  const int tables = RQ7GetNTable();
  const std::string handle_text = "Invalid Parameter : SumHandle";
  // Each case pairs a call with the code it must return and the exact ring entries it must leave.
  // An empty list means the refusal records nothing.
  const q7host::RefusalCase cases[] = {
      {"handle 8",
       [] { return RQ7SummaryIntoRealTable(8, 0); },
       Q7_ERROR_INVALID_SUM_HANDLE,
       {{"Q7SummaryIntoRealTable", Q7_ERROR_INVALID_SUM_HANDLE, handle_text}}},
      {"free handle",
       [] { return RQ7SummaryIntoRealTable2(3, 31, 0); },
       Q7_ERROR_NO_SUCH_SUMMARY,
       {{"Q7SummaryIntoRealTable", Q7_ERROR_NO_SUCH_SUMMARY, handle_text}}},
      {"append, free handle",
       [] { return RQ7AppendSummaryToRealTable(3, 1, 31, 0); },
       Q7_ERROR_NO_SUCH_SUMMARY,
       {}},
      // Three cells do not fit a table of five records.
      {"append to a table of other rows",
       [this] { return RQ7AppendSummaryToRealTable(0, table_, 1, 0); },
       Q7_ERROR_INVALID_UNIT_WIDTH,
       {{"AddFilter2", Q7_ERROR_INVALID_UNIT_WIDTH, "Illegal data size"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(), c.code);
    EXPECT_EQ(DrainRing(), c.ring);
  }
  // No refused writer left a table behind, and the failed append added no column to the summed
  // table.
  EXPECT_EQ(RQ7GetNTable(), tables);
  EXPECT_EQ(ColumnNames(table_), (std::vector<std::string>{"region", "qty"}));
}

TEST_F(SummaryOutputApiTest, ServicesReadTheMarksOfColumns) {
  const int out = Made(RQ7SummaryIntoRealTable(0, 1));
  ASSERT_GT(out, 0);
  int dims = -1, measures = -1;
  // The cube writer leaves its columns unmarked.
  EXPECT_EQ(RQ7IsSummaryOutputTable(out, &dims, &measures), 0);
  EXPECT_EQ(RQ7DimNo2FilterID(out, 1, 0), 0);

  // The attribute block is 64 zeroed bytes, with the kind at byte 1, the bit at byte 2 and the
  // ordinal at byte 5. Marking filter 1 as kind 1 and two filters as kind 2 gives the one
  // dimension and two measures checked below.
  auto mark = [&](int filter, int kind, int bit, int ordinal) {
    char block[64] = {};
    block[1] = static_cast<char>(kind);
    block[2] = static_cast<char>(bit);
    block[5] = static_cast<char>(ordinal);
    ASSERT_EQ(RQ7SetSumFilterAttr(out, filter, block), 0);
  };
  mark(1, 1, 0, 0);
  mark(2, 2, 1, 0);
  mark(5, 2, 8, 3);
  EXPECT_EQ(RQ7IsSummaryOutputTable(out, &dims, &measures), 2);
  EXPECT_EQ(dims, 1);
  EXPECT_EQ(measures, 2);
  // Kind 2 with ordinal 3 finds filter 5. No filter carries kind 1 with ordinal 1, so that lookup
  // is refused.
  EXPECT_EQ(RQ7DimNo2FilterID(out, 2, 3), 5);
  EXPECT_EQ(RQ7DimNo2FilterID(out, 1, 1), Q7_ERROR_NO_SUCH_DIMENSION);
  char block[64] = {};
  ASSERT_EQ(RQ7GetSumFilterAttr(out, 5, block), 0);
  EXPECT_EQ(block[2], 8);

  double total = 0;
  // 15 is 7 + 8, the two regions' SUM cells. With the last argument 1, the unmarked column 6
  // totals 3.5 + 4 = 7.5, while the same call with 0 is refused and sets the total to the double
  // NULL.
  EXPECT_EQ(RQ7CalcTotal(out, 1, 5, 0, &total), 0);
  EXPECT_EQ(total, 15);
  EXPECT_EQ(RQ7CalcTotal(out, 1, 6, 0, &total), Q7_ERROR_NOT_SUMMARY_OUTPUT);
  EXPECT_EQ(total, q7host::kDoubleNull);
  EXPECT_EQ(RQ7CalcTotal(out, 1, 6, 1, &total), 0);
  EXPECT_EQ(total, 7.5);
  EXPECT_EQ(RQ7CalcTotal(out, 1, 1, 0, &total), Q7_ERROR_CALC_TOTAL_KIND);
  // Entries from the total calls are dropped so that only the two lookups below are checked.
  DrainRing();
  EXPECT_EQ(RQ7GetSumFilterAttr(out, 77, block), Q7_ERROR_NO_SUCH_FILTER);
  EXPECT_EQ(RQ7DimNo2FilterID(-5, 1, 0), Q7_ERROR_NO_SUCH_TABLE);
  // Only the table lookup leaves an entry; the services record nothing of their own.
  EXPECT_EQ(DrainRing(), (std::vector<RingEntry>{{"GetTable", Q7_ERROR_NO_SUCH_TABLE, "No Such Table: -5"}}));
}

}  // namespace
