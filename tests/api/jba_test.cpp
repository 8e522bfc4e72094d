// Join block access and the row callbacks as a host sees them: the handle table, block reads of a
// join, the three walks over inner and outer joins and real tables, and the refusals with their
// codes and ring entries, which leave every handle free and no set behind.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "q7api.h"

namespace {

using q7host::DrainRing;
using q7host::kIntNull;
using q7host::RingEntry;
using Ring = std::vector<RingEntry>;
using Ints = std::vector<int>;

// Copies four bytes out of an untyped data entry instead of dereferencing a cast pointer, so the
// entry's alignment does not matter.
int IntAt(const void* p) {
  int32_t v = 0;
  memcpy(&v, p, sizeof v);
  return v;
}

// Master M (key, name) and slave S (key, val): master 2 has three partners (slaves 1-3), master 3
// one (slave 4); master 1 and slave 5 have none. Join columns: 1 M.key, 2 M.name, 3 S.key, 4 S.val.
class JbaApi : public ::testing::Test {
 protected:
  // Every test starts from an empty database. The asserted column IDs (key 1, name or val 2) are
  // the ones that Join's key list and the tests' column lists rely on. Draining the ring last
  // means each test's ring checks see only its own entries.
  void SetUp() override {
    ASSERT_EQ(RQ7ClearDB(), 0);
    master_ = q7host::AddTable("M", 3);
    ASSERT_EQ(q7host::AddIntColumn(master_, "key", {1, 2, 3}), 1);
    ASSERT_EQ(q7host::AddStringColumn(master_, "name", {"a", "b", "c"}), 2);
    slave_ = q7host::AddTable("S", 5);
    ASSERT_EQ(q7host::AddIntColumn(slave_, "key", {2, 2, 2, 3, 9}), 1);
    ASSERT_EQ(q7host::AddIntColumn(slave_, "val", {10, 20, 30, 40, 50}), 2);
    DrainRing();
  }
  // Closes all eight handles, the count that Q7GetN_JBA reports, so a failing test cannot leave a
  // busy reader for the next one. Closing a free handle returns 0, as the first test shows.
  void TearDown() override {
    for (int h = 0; h < 8; ++h) Q7JBAClose(h);
    RQ7ClearDB();
  }
  // The zero-terminated list {1, 0} names column 1 (key) as the join key on both sides. outer is 0
  // for the inner join and 1 for the outer join. EXPECT rather than ASSERT lets the caller's own
  // checks still run.
  int Join(int outer) {
    const int keys[] = {1, 0};
    const int id = RQ7AddJoinTable("J", outer, master_, -1, keys, slave_, -1, keys);
    EXPECT_GT(id, 0);
    return id;
  }
  // Packs each handle's return and status word into one number as return * 100 + status. A free
  // handle (0, 0) gives 0 and a busy one with status 1 gives 101, so Ints(8, 0) means every handle
  // is free.
  static Ints Statuses() {
    Ints out;
    for (int h = 0; h < 8; ++h) {
      int status = -1;
      out.push_back(Q7JBAStatus(h, &status) * 100 + status);
    }
    return out;
  }

  int master_ = 0;
  int slave_ = 0;
};

// Holds Q7JBARead's outputs in call order. From the tests, result is 1 when more blocks follow, 0
// on the last block and -1 when the read is refused.
struct JoinBlock {
  int result = 0, number = 0, first = 0, last = 0, driving = 0, count = 0, n_columns = 0;
  int* partners = nullptr;
  _TColumnBuf* columns = nullptr;
};

// Each call advances the handle by one block: the first call returns block 1, the next returns the
// block after it.
JoinBlock Read(int handle) {
  JoinBlock b;
  b.result = Q7JBARead(handle, &b.number, &b.first, &b.last, &b.driving, &b.count, &b.partners, &b.n_columns,
                       &b.columns);
  return b;
}

// Handles 0 to 7 exist. 8 and -1 are refused with -1, and a free handle reports 0 with status 0.
TEST_F(JbaApi, AHandleReadsAJoinBlockByBlockUntilClosed) {
  const int join = Join(0);
  EXPECT_EQ(Q7GetN_JBA(), 8);
  int status = -1;
  EXPECT_EQ(Q7JBAStatus(8, &status), -1);
  EXPECT_EQ(Q7JBAStatus(-1, &status), -1);
  EXPECT_EQ(Q7JBAStatus(3, &status), 0);
  EXPECT_EQ(status, 0);

  // Opening set 1 of the join makes handle 3 busy with status word 1.
  ASSERT_EQ(Q7JBAOpen(3, join, 1), 0);
  EXPECT_EQ(Q7JBAStatus(3, &status), 1);
  EXPECT_EQ(status, 1);

  // Master 1 has no partner, so the inner join's first block is driven by master 2. Its three
  // partners (slave rows 1-3) become joined rows 1 to 3.
  const JoinBlock b1 = Read(3);
  EXPECT_EQ(b1.result, 1);
  EXPECT_EQ(b1.number, 1);
  EXPECT_EQ(b1.first, 1);
  EXPECT_EQ(b1.last, 3);
  EXPECT_EQ(b1.driving, 2);
  ASSERT_EQ(b1.count, 3);
  EXPECT_EQ(Ints(b1.partners, b1.partners + 3), (Ints{1, 2, 3}));
  ASSERT_EQ(b1.n_columns, 4);
  // Master columns are direct and carry one value per block (count 1). Slave columns carry one
  // value per partner (count 3 here).
  const int direct[] = {1, 1, 0, 0};
  const int types[] = {Q7_TYPE_INTEGER, Q7_TYPE_STRING, Q7_TYPE_INTEGER, Q7_TYPE_INTEGER};
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(b1.columns[c].columnID, c + 1);
    EXPECT_EQ(b1.columns[c].direct, direct[c]);
    EXPECT_EQ(b1.columns[c].dataType, types[c]);
    EXPECT_EQ(b1.columns[c].count, direct[c] ? 1 : 3);
  }
  // Strings arrive as char pointers and integers as four-byte entries. Slave vals 10, 20, 30 come
  // in partner order.
  EXPECT_EQ(IntAt(b1.columns[0].data[0]), 2);
  EXPECT_STREQ(static_cast<const char*>(b1.columns[1].data[0]), "b");
  EXPECT_EQ(IntAt(b1.columns[3].data[0]), 10);
  EXPECT_EQ(IntAt(b1.columns[3].data[1]), 20);
  EXPECT_EQ(IntAt(b1.columns[3].data[2]), 30);

  // Master 3 and its only partner, slave 4, make joined row 4. result 0 marks this as the last
  // block, and the status word moves from 1 to 3 while the handle stays busy.
  const JoinBlock b2 = Read(3);
  EXPECT_EQ(b2.result, 0);
  EXPECT_EQ(b2.first, 4);
  EXPECT_EQ(b2.last, 4);
  EXPECT_EQ(b2.driving, 3);
  ASSERT_EQ(b2.count, 1);
  EXPECT_EQ(b2.partners[0], 4);
  EXPECT_EQ(b2.columns[3].count, 1);
  EXPECT_EQ(IntAt(b2.columns[3].data[0]), 40);
  EXPECT_EQ(Q7JBAStatus(3, &status), 1);
  EXPECT_EQ(status, 3);

  // A busy handle keeps its reader.
  EXPECT_EQ(Q7JBAOpen(3, master_, 1), -10);
  // The refused open changes neither the status nor the reader and records nothing in the ring.
  EXPECT_EQ(Q7JBAStatus(3, &status), 1);
  EXPECT_EQ(status, 3);
  EXPECT_EQ(DrainRing(), Ring{});

  // A read past the last block fails with -1 and a ReadBlock entry, but it does not free the
  // handle; only Q7JBAClose does.
  EXPECT_EQ(Read(3).result, -1);
  EXPECT_EQ(DrainRing(), (Ring{{"ReadBlock", Q7_ERROR_NO_SUCH_SET, "Invalid Parameter : BlockNo"}}));
  // The second close of the now free handle also returns 0.
  EXPECT_EQ(Q7JBAClose(3), 0);
  EXPECT_EQ(Q7JBAStatus(3, &status), 0);
  EXPECT_EQ(Q7JBAClose(3), 0);
}

// The decimal column is the slave's third, so in the join it is column 5 (two master columns come
// first).
TEST_F(JbaApi, ADecimalColumnIsCarriedWithItsTypeAndNullEntries) {
  ASSERT_EQ(q7host::AddDecimalColumn(slave_, "amount",
                                     {q7host::Decimal(150), q7host::Decimal(250), q7host::Decimal(350),
                                      q7host::Decimal(450), q7host::Decimal(550)},
                                     2),
            3);
  const int join = Join(0);
  // A zero-terminated list picks a subset of the join columns, in the order given.
  const int columns[] = {5, 4, 0};  // slave amount, slave val
  ASSERT_EQ(Q7JBAOpen2(0, join, 1, columns), 0);
  // The inner join has exactly two blocks. In each, the decimal column reports its type and one
  // entry per partner, and every entry is null.
  for (int b = 0; b < 2; ++b) {
    const JoinBlock blk = Read(0);
    ASSERT_GE(blk.result, 0);
    ASSERT_EQ(blk.n_columns, 2);
    EXPECT_EQ(blk.columns[0].dataType, Q7_TYPE_DECIMAL);
    EXPECT_EQ(blk.columns[0].columnID, 5);
    ASSERT_EQ(blk.columns[0].count, blk.count);
    for (int k = 0; k < blk.count; ++k) EXPECT_EQ(blk.columns[0].data[k], nullptr);
  }
}

// A restart frees both a handle that has read a block (1) and one that has not (7).
TEST_F(JbaApi, ARestartFreesEveryHandle) {
  const int join = Join(1);
  ASSERT_EQ(Q7JBAOpen(1, join, 1), 0);
  ASSERT_EQ(Q7JBAOpen(7, master_, 1), 0);
  ASSERT_EQ(Read(1).result, 1);
  ASSERT_EQ(RQ7ReInitializeMS(), 0);
  EXPECT_EQ(Statuses(), Ints(8, 0));
}

// Readers point into the tables they read: dropping the database or deleting the table frees
// their handles instead of leaving them to read freed columns.
TEST_F(JbaApi, DroppingTheDatabaseOrTheTableFreesItsHandles) {
  // Deleting the join frees only handle 0, which reads it. Handle 1 reads the slave and stays
  // busy: 101 is return 1 with status 1. Clearing the database then frees handle 1 too.
  const int join = Join(0);
  ASSERT_EQ(Q7JBAOpen(0, join, 1), 0);
  ASSERT_EQ(Q7JBAOpen(1, slave_, 1), 0);
  ASSERT_EQ(RQ7DeleteTable(join), 0);
  Ints expected(8, 0);
  expected[1] = 101;  // the slave's reader stays, its status word still 1
  EXPECT_EQ(Statuses(), expected);
  ASSERT_EQ(RQ7ClearDB(), 0);
  EXPECT_EQ(Statuses(), Ints(8, 0));
}

// ---- Refusals ----

int NullRowCallback(int, int, int, int, int, int, int, _TColumnBuf*) { return 0; }
// Both callbacks return 0 to whatever calls them, so these cases exercise only the refusals.
int NullUniqueCallback(int, int, int, _TColumnBuf*) { return 0; }

// An empty set and current set 1 are fixed before the cases, so each refusal can be checked to
// leave the set count, the current set and all handles as they were.
TEST_F(JbaApi, RefusalsAreCodedRecordedAndLeaveHandlesAndSetsAsTheyWere) {
  const int join = Join(0);
  const int empty = RQ7AddSetReal(master_, 0, nullptr);
  ASSERT_GT(empty, 0);
  ASSERT_EQ(RQ7ChangeCurrentSetID(master_, 1), 0);
  DrainRing();
  // Filter 9 does not exist. bad_cols + 2 points at the lone terminator, which gives the "no
  // columns" case an empty list.
  const int cols[] = {1, 0};
  const int bad_cols[] = {1, 9, 0};
  int out = 0;
  int* rows = nullptr;
  _TColumnBuf* bufs = nullptr;
  // Each case holds a description, the call, the expected return code and the ring entries
  // expected in order. An empty ring list means the refusal records nothing.
  const std::vector<q7host::RefusalCase> cases = {
      {"open a handle past 7", [&] { return Q7JBAOpen(8, master_, 1); }, -11, {}},
      {"open a negative handle", [&] { return Q7JBAOpen2(-1, master_, 1, cols); }, -11, {}},
      {"open a missing table",
       [&] { return Q7JBAOpen(0, 99, 1); },
       -9,
       {{"GetTable", Q7_ERROR_NO_SUCH_TABLE, "No Such Table: 99"},
        {"Q7GetSetSize", Q7_ERROR_NO_SUCH_TABLE, "No Such Table: 99 "}}},
      {"open an empty set", [&] { return Q7JBAOpen(0, master_, empty); }, -9, {}},
      {"open set -2",
       [&] { return Q7JBAOpen(0, master_, -2); },
       Q7_ERROR_ILLEGAL_SET_ID,
       {{"Q7JBAOpen", Q7_ERROR_ILLEGAL_SET_ID, "Illegal SetID: -2"}}},
      {"open an unknown filter",
       [&] { return Q7JBAOpen2(0, master_, 1, bad_cols); },
       Q7_ERROR_NO_SUCH_FILTER,
       {{"GetFilter", Q7_ERROR_NO_SUCH_FILTER, "No Such Filter: 9"},
        {"Q7JBAOpen", Q7_ERROR_NO_SUCH_FILTER, "No Such Filter: 9"}}},
      {"read a handle past 7",
       [&] { return Q7JBARead(8, &out, &out, &out, &out, &out, &rows, &out, &bufs); },
       -1,
       {{"Q7JBARead", -1, "Invalid Parameter : JBAHandle"}}},
      {"read a free handle",
       [&] { return Q7JBARead(2, &out, &out, &out, &out, &out, &rows, &out, &bufs); },
       -1,
       {{"Q7JBARead", -1, "Invalid Parameter : JBAHandle"}}},
      {"close a handle past 7",
       [&] { return Q7JBAClose(8); },
       -1,
       {{"Q7JBAClose", -1, "Invalid Parameter : JBAHandle"}}},
      {"row info: no table",
       [&] { return Q7RowInfoCallBack(0, 99, 1, cols, NullRowCallback); },
       Q7_ERROR_NO_SUCH_TABLE,
       {{"Q7RowInfoCallBack", Q7_ERROR_NO_SUCH_TABLE, "No Such Table: 99 "}}},
      {"row info: no set",
       [&] { return Q7RowInfoCallBack(0, master_, 77, cols, NullRowCallback); },
       -1,
       {{"Q7RowInfoCallBack", -1, "No Such Set: 77 "}}},
      {"row info: a handle past 7",
       [&] { return Q7RowInfoCallBack(8, master_, 1, cols, NullRowCallback); },
       -11,
       {}},
      {"row info: no callback",
       [&] { return Q7RowInfoCallBack(0, master_, 1, cols, nullptr); },
       Q7_ERROR_INVALID_PARAMETER,
       {{"Q7RowInfoCallBack", Q7_ERROR_INVALID_PARAMETER, "Invalid Parameter : CallBack"}}},
      {"search: a join",
       [&] { return Q7SearchCallBack(0, join, 1, cols, NullRowCallback); },
       -1,
       {{"Q7SearchCallBack", 0, "Join Table not allowed!:"}}},
      {"search: no table",
       [&] { return Q7SearchCallBack(0, 99, 1, cols, NullRowCallback); },
       -1,
       {{"GetTable", Q7_ERROR_NO_SUCH_TABLE, "No Such Table: 99"},
        {"Q7GetTableProperty", Q7_ERROR_NO_SUCH_TABLE, "No Such Table: 99 "},
        {"Q7SearchCallBack", -1, "No Such Table: 99 "}}},
      {"search: an empty set",
       [&] { return Q7SearchCallBack(0, master_, empty, cols, NullRowCallback); },
       -1,
       {{"Q7SearchCallBack", 0, "GetSetSize failed!:"}}},
      {"search: an unknown filter",
       [&] { return Q7SearchCallBack(0, master_, 1, bad_cols, NullRowCallback); },
       Q7_ERROR_NO_SUCH_FILTER,
       {{"GetFilter", Q7_ERROR_NO_SUCH_FILTER, "No Such Filter: 9"},
        {"Q7JBAOpen", Q7_ERROR_NO_SUCH_FILTER, "No Such Filter: 9"}}},
      {"unique: no columns",
       [&] { return Q7UniqueRowCallBack(0, master_, 1, bad_cols + 2, NullUniqueCallback); },
       -1,
       {}},
      {"unique: no table",
       [&] { return Q7UniqueRowCallBack(0, 99, 1, cols, NullUniqueCallback); },
       Q7_ERROR_NO_SUCH_TABLE,
       {{"Q7UniqueRowCallBack", Q7_ERROR_NO_SUCH_TABLE, "No Such Table: 99 "}}},
      {"unique: an empty set",
       [&] { return Q7UniqueRowCallBack(0, master_, empty, cols, NullUniqueCallback); },
       -1,
       {}},
      {"unique: a handle past 7",
       [&] { return Q7UniqueRowCallBack(9, master_, 1, cols, NullUniqueCallback); },
       -11,
       {}},
      {"unique: an unknown filter",
       [&] { return Q7UniqueRowCallBack(0, master_, 1, bad_cols, NullUniqueCallback); },
       Q7_ERROR_SET_COUNT_OVERFLOW,
       {}},
  };
  // Taken once; no case may add a set, not even one that fails midway.
  const int sets_before = RQ7GetNSet(master_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(), c.code);
    // Draining after every call compares each case's entries alone and leaves the ring empty for
    // the next case.
    Ring ring = DrainRing();
    // The sort's own entries are not pinned: only that nothing of this layer is recorded.
    if (c.code == Q7_ERROR_SET_COUNT_OVERFLOW) ring.clear();
    EXPECT_EQ(ring, c.ring);
    // After every refusal all handles are free and the current set is still 1.
    EXPECT_EQ(Statuses(), Ints(8, 0));
    EXPECT_EQ(RQ7GetNSet(master_), sets_before);
    EXPECT_EQ(RQ7GetCurrentSetID(master_), 1);
  }

  // A busy handle is refused by every walk and keeps its reader.
  ASSERT_EQ(Q7JBAOpen(4, master_, 1), 0);
  // All three walks refuse a busy handle with -10, the code Q7JBAOpen gives, and none of them adds
  // a set.
  EXPECT_EQ(Q7RowInfoCallBack(4, master_, 1, cols, NullRowCallback), -10);
  EXPECT_EQ(Q7SearchCallBack(4, master_, 1, cols, NullRowCallback), -10);
  EXPECT_EQ(Q7UniqueRowCallBack(4, master_, 1, cols, NullUniqueCallback), -10);
  EXPECT_EQ(RQ7GetNSet(master_), sets_before);
  int status = 0;
  EXPECT_EQ(Q7JBAStatus(4, &status), 1);
  EXPECT_EQ(status, 1);
  // A null output refuses the read and does not use up a block.
  EXPECT_EQ(Q7JBARead(4, &out, &out, nullptr, &out, &out, &rows, &out, &bufs), Q7_ERROR_INVALID_PARAMETER);
  // The null last-row output is named in the entry. The status word stays 1, so the first block
  // has still not been consumed.
  EXPECT_EQ(DrainRing(), (Ring{{"Q7JBARead", Q7_ERROR_INVALID_PARAMETER, "Invalid Parameter : LastRow"}}));
  EXPECT_EQ(Q7JBAStatus(4, &status), 1);
  EXPECT_EQ(status, 1);
}

// ---- Row walks ----

// What the row callbacks saw: (more, handle, block, joined row, driving, partner, columns, M.name,
// S.val) per call; answers[i] is returned to call i (0 past the list).
struct RowCall {
  // M.name stays empty and val is S.val, or the real table's val column when only one column is
  // passed.
  int more, handle, block, row, driving, partner, n_columns;
  std::string name;
  int val;
  // Lets EXPECT_EQ compare whole vectors of recorded calls.
  bool operator==(const RowCall& o) const {
    return more == o.more && handle == o.handle && block == o.block && row == o.row && driving == o.driving &&
           partner == o.partner && n_columns == o.n_columns && name == o.name && val == o.val;
  }
};
// Lets gtest print a mismatching call field by field.
std::ostream& operator<<(std::ostream& out, const RowCall& c) {
  return out << "{" << c.more << "," << c.handle << "," << c.block << "," << c.row << "," << c.driving << ","
             << c.partner << "," << c.n_columns << ",\"" << c.name << "\"," << c.val << "}";
}
// These are globals because the callback is a plain function pointer with no context argument.
// Each walk must clear both vectors first.
std::vector<RowCall> g_row_calls;
Ints g_answers;

// Columns 2 (M.name) and 4 (S.val) of a join, or one INTEGER column of a real table (val).
int RecordRow(int more, int handle, int block, int row, int driving, int partner, int n_columns,
              _TColumnBuf* columns) {
  // n_columns tells the two shapes apart: two columns for a join walk (name, val) and one for the
  // real-table search.
  RowCall call{more, handle, block, row, driving, partner, n_columns, "", 0};
  if (n_columns == 2) {
    call.name = static_cast<const char*>(columns[0].data[0]);
    call.val = IntAt(columns[1].data[0]);
  } else {
    call.val = IntAt(columns[0].data[0]);
  }
  // The i-th call gets g_answers[i], or 0 past the end. With {-1}, the first row stops the walk.
  const size_t i = g_row_calls.size();
  g_row_calls.push_back(call);
  return i < g_answers.size() ? g_answers[i] : 0;
}

// Columns 2 and 4 are M.name and S.val. n is what a master with no partner reads from S.val in the
// outer join.
TEST_F(JbaApi, RowInfoCallsOncePerJoinedRowWithThatRowsValues) {
  const int cols[] = {2, 4, 0};
  const int n = kIntNull;
  const struct {
    int outer;
    std::vector<RowCall> want;
  } cases[] = {
      {0,
       {{1, 5, 1, 1, 2, 1, 2, "b", 10},
        {1, 5, 1, 2, 2, 2, 2, "b", 20},
        {1, 5, 1, 3, 2, 3, 2, "b", 30},
        {0, 5, 2, 4, 3, 4, 2, "c", 40}}},
      // The slave without partner comes first, under the pseudo driving record 0; the master
      // without partner reads the slave's NULLs.
      {1,
       {{1, 5, 1, 1, 0, 5, 2, "", 50},
        {1, 5, 2, 2, 1, 0, 2, "a", n},
        {1, 5, 3, 3, 2, 1, 2, "b", 10},
        {1, 5, 3, 4, 2, 2, 2, "b", 20},
        {1, 5, 3, 5, 2, 3, 2, "b", 30},
        {0, 5, 4, 6, 3, 4, 2, "c", 40}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.outer ? "outer" : "inner");
    const int join = Join(c.outer);
    g_row_calls.clear();
    g_answers.clear();
    // A finished walk returns 0 and leaves handle 5 free again.
    EXPECT_EQ(Q7RowInfoCallBack(5, join, 1, cols, RecordRow), 0);
    EXPECT_EQ(g_row_calls, c.want);
    EXPECT_EQ(Statuses(), Ints(8, 0));

    // -1 at the first row stops the walk.
    g_row_calls.clear();
    // A stop returns 1 after exactly one call, frees the handle and records nothing in the ring.
    g_answers = {-1};
    EXPECT_EQ(Q7RowInfoCallBack(5, join, 1, cols, RecordRow), 1);
    EXPECT_EQ(g_row_calls.size(), 1u);
    EXPECT_EQ(Statuses(), Ints(8, 0));
    EXPECT_EQ(DrainRing(), Ring{});
    // The join is deleted so that the next case builds its own with a different outer flag. Drain
    // clears the deletion's entries.
    ASSERT_EQ(RQ7DeleteTable(join), 0);
    DrainRing();
  }
}

TEST_F(JbaApi, SearchMakesTheAcceptedRowsTheNewCurrentSet) {
  // Slave column 2 (val) is passed; the set lists slave rows 5, 2, 4, 1 in that order.
  const int val[] = {2, 0};
  const int set = RQ7AddSetReal(slave_, 4, Ints{5, 2, 4, 1}.data());
  ASSERT_GT(set, 0);
  g_row_calls.clear();
  // Rows are called in set order. Row 5 gets 0 and row 4 gets 7, so both are skipped; rows 2 and 1
  // get 1 and are kept.
  g_answers = {0, 1, 7, 1};  // answers other than 1 and -1 skip the row
  EXPECT_EQ(Q7SearchCallBack(6, slave_, set, val, RecordRow), 0);
  ASSERT_EQ(g_row_calls.size(), 4u);
  // The last call is for slave row 1 (val 10): more is 0 and the block number 4 matches its place
  // in the walk.
  EXPECT_EQ(g_row_calls[3], (RowCall{0, 6, 4, 4, 1, 1, 1, "", 10}));
  const int found = RQ7GetCurrentSetID(slave_);
  // The accepted rows form a new set with a higher ID, in walk order {2, 1}, and it becomes the
  // current set.
  EXPECT_GT(found, set);
  EXPECT_EQ(q7host::ReadSet(slave_, found), (Ints{2, 1}));
  EXPECT_EQ(Statuses(), Ints(8, 0));

  // A stop makes no set.
  const int sets = RQ7GetNSet(slave_);
  g_row_calls.clear();
  g_answers = {1, -1};
  // Answers {1, -1} stop at the second row. The call returns 1 and the row already accepted is
  // dropped: no set is added and the current set stays found.
  EXPECT_EQ(Q7SearchCallBack(6, slave_, -1, val, RecordRow), 1);
  EXPECT_EQ(g_row_calls.size(), 2u);
  EXPECT_EQ(RQ7GetNSet(slave_), sets);
  EXPECT_EQ(RQ7GetCurrentSetID(slave_), found);
  EXPECT_EQ(Statuses(), Ints(8, 0));
  EXPECT_EQ(DrainRing(), Ring{});
}

// What the unique callback saw: (more, count, the run's values as text).
struct UniqueCall {
  // values is the run's first row, one entry per column joined by commas.
  int more, count;
  std::string values;
  bool operator==(const UniqueCall& o) const {
    return more == o.more && count == o.count && values == o.values;
  }
};
std::ostream& operator<<(std::ostream& out, const UniqueCall& c) {
  return out << "{" << c.more << "," << c.count << ",\"" << c.values << "\"}";
}
// Every call returns the same g_unique_answer. 1 keeps walking and, from the last test, any answer
// other than 0 and 1 stops.
std::vector<UniqueCall> g_unique_calls;
int g_unique_answer = 0;

// Decimal entries are rendered only as null or set, since their data pointers carry no value.
int RecordRun(int more, int count, int n_columns, _TColumnBuf* columns) {
  std::string values;
  for (int c = 0; c < n_columns; ++c) {
    if (c > 0) values += ",";
    const _TColumnBuf& col = columns[c];
    if (col.dataType == Q7_TYPE_STRING) {
      values += static_cast<const char*>(col.data[0]);
    } else if (col.dataType == Q7_TYPE_INTEGER) {
      values += std::to_string(IntAt(col.data[0]));
    } else {
      values += col.data[0] == nullptr ? "null" : "set";
    }
  }
  g_unique_calls.push_back({more, count, values});
  return g_unique_answer;
}

// Table U's rows are (B,2,200), (A,1,150), (A,1,150), (B,2,250), (A,3,200).
TEST_F(JbaApi, UniqueRowsCallOncePerRunOfEqualValuesInColumnOrder) {
  const int t = q7host::AddTable("U", 5);
  ASSERT_EQ(q7host::AddStringColumn(t, "s", {"B", "A", "A", "B", "A"}), 1);
  ASSERT_EQ(q7host::AddIntColumn(t, "i", {2, 1, 1, 2, 3}), 2);
  ASSERT_EQ(q7host::AddDecimalColumn(t, "d",
                                     {q7host::Decimal(200), q7host::Decimal(150), q7host::Decimal(150),
                                      q7host::Decimal(250), q7host::Decimal(200)},
                                     2),
            3);
  // The set holds rows 1 to 3 only, so two columns give run (A,1) twice and then (B,2) once.
  const int three = RQ7AddSetReal(t, 3, Ints{1, 2, 3}.data());  // (B,2) (A,1) (A,1)
  ASSERT_GT(three, 0);
  const struct {
    const char* what;
    int set;
    Ints columns;
    std::vector<UniqueCall> want;
  } cases[] = {
      {"two columns", three, {1, 2, 0}, {{1, 2, "A,1"}, {0, 1, "B,2"}}},
      {"the second column first", 1, {2, 1, 0}, {{1, 2, "1,A"}, {1, 2, "2,B"}, {0, 1, "3,A"}}},
      // Decimal entries are null, yet runs still follow the values.
      {"a decimal column", 1, {3, 0}, {{1, 2, "null"}, {1, 2, "null"}, {0, 1, "null"}}},
      {"one row", RQ7AddSetReal(t, 1, Ints{4}.data()), {1, 0}, {{0, 1, "B"}}},
  };
  // Current set three must survive every case, including the walks over set 1.
  ASSERT_EQ(RQ7ChangeCurrentSetID(t, three), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int sets = RQ7GetNSet(t);
    g_unique_calls.clear();
    g_unique_answer = 1;
    // Runs come sorted by the listed columns in order. For {2,1} over all rows that is (1,A) ×2,
    // (2,B) ×2, (3,A) ×1. Decimals 150, 150, 200, 200, 250 give counts 2, 2, 1 even though every
    // entry is null.
    EXPECT_EQ(Q7UniqueRowCallBack(7, t, c.set, c.columns.data(), RecordRun), 0);
    EXPECT_EQ(g_unique_calls, c.want);
    EXPECT_EQ(RQ7GetNSet(t), sets);
    EXPECT_EQ(RQ7GetCurrentSetID(t), three);
    EXPECT_EQ(Statuses(), Ints(8, 0));
  }
  // An answer other than 0 and 1 stops the walk.
  g_unique_calls.clear();
  // Answer 2 stops after the first run: over all rows, column s has A three times (rows 2, 3, 5),
  // so one call {1,3,"A"} is made and the walk returns 1.
  g_unique_answer = 2;
  const int sets = RQ7GetNSet(t);
  EXPECT_EQ(Q7UniqueRowCallBack(7, t, 1, Ints{1, 0}.data(), RecordRun), 1);
  EXPECT_EQ(g_unique_calls, (std::vector<UniqueCall>{{1, 3, "A"}}));
  EXPECT_EQ(RQ7GetNSet(t), sets);
  EXPECT_EQ(RQ7GetCurrentSetID(t), three);
  EXPECT_EQ(Statuses(), Ints(8, 0));
}

}  // namespace
