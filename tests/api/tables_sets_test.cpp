// The table and set calls as a host sees them: creating, naming, describing and deleting tables, every
// set operation returning a set the host then reads, the bounded set copy, and the ring entries that
// failures of each frame kind leave.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "q7api.h"

namespace {

using q7host::DrainRing;
using q7host::ReadSet;
using q7host::RingEntry;
using SetRows = std::vector<int>;
using Ring = std::vector<RingEntry>;

// The size and offset checks pin the layouts of the two structs that the header hands to hosts, so
// a resized or moved field fails the build instead of letting a host read the wrong bytes.
static_assert(sizeof(_TTableInfo) == 276);
static_assert(offsetof(_TTableInfo, name) == 20);
static_assert(sizeof(_TSetDescript) == 16);
static_assert(offsetof(_TSetDescript, rows) == 8);

// Operation codes for the op argument of RQ7SetOpeReal, Q7SetOpeReal and Q7SetOpe2; the
// expectations below show 0 keeps rows in both sets, 1 rows in either, and 2 rows of the first set
// that are not in the second.
constexpr int kAnd = 0, kOr = 1, kAndNot = 2;

// Every test starts from an emptied database holding one ten-row table with an integer and a
// string column, and from an empty ring, so ring expectations see only the test's own calls.
class TablesSetsApi : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clearing first means no table or set from an earlier test is left, so counts such as the
    // three tables and four sets below hold.
    ASSERT_EQ(RQ7ClearDB(), 0);
    // Ten rows; "grp" repeats with period 3, "tag" with period 2.
    table_ = q7host::AddTable("people", 10);
    ASSERT_GT(table_, 0);
    grp_ = q7host::AddIntColumn(table_, "grp", {0, 1, 2, 0, 1, 2, 0, 1, 2, 0});
    tag_ = q7host::AddStringColumn(table_, "tag", {"a", "b", "a", "b", "a", "b", "a", "b", "a", "b"});
    ASSERT_GT(grp_, 0);
    ASSERT_GT(tag_, 0);
    // The entries left by building the table and columns are dropped here so they do not show up
    // in a test's ring expectations.
    DrainRing();
  }
  void TearDown() override {
    // Runs even when an assertion ended the test early, so the next test's SetUp starts from a
    // cleared database and ring.
    RQ7ClearDB();
    DrainRing();
  }

  // Registers a set of the given 1-based row numbers on the fixture table and returns its new ID
  // or a negative code; an empty vector registers an empty set.
  int AddSet(const SetRows& rows) {
    return RQ7AddSetReal(table_, static_cast<int>(rows.size()), rows.data());
  }

  int table_ = 0;
  int grp_ = 0;
  int tag_ = 0;
};

TEST_F(TablesSetsApi, TablesAreCreatedNamedDescribedAndDeleted) {
  const int second = RQ7AddRealTable("people", 3);
  // Table IDs grow with each table made: the second is above table_, and the third is above the
  // second.
  ASSERT_GT(second, table_);
  const int third = Q7AddRealTable("other", 0);
  ASSERT_GT(third, second);
  EXPECT_EQ(RQ7GetNTable(), 3);
  int ids[3] = {};
  // The ID list comes back in creation order, and the return value is the count written, which
  // matches the three-slot array.
  EXPECT_EQ(RQ7GetTableIDList(ids), 3);
  EXPECT_EQ(SetRows(ids, ids + 3), (SetRows{table_, second, third}));

  char name[256];
  ASSERT_EQ(RQ7GetTableName(second, name), 0);
  // "people" is already taken by table_, so the engine stores a suffixed name instead of refusing
  // the call.
  EXPECT_STREQ(name, "people_#1");
  // Renaming to a taken name succeeds, and the engine stores the next free suffix: "people_#1" is
  // held by the second table, so the third becomes "people_#2".
  ASSERT_EQ(RQ7SetTableName(third, "people"), 0);
  ASSERT_EQ(Q7GetTableName(third, name), 0);
  EXPECT_STREQ(name, "people_#2");

  _TTableInfo info;
  ASSERT_EQ(RQ7GetTableProperty(table_, &info), 0);
  EXPECT_EQ(info.tableID, table_);
  EXPECT_EQ(info.kind, 0);
  EXPECT_EQ(info.nFilter, 2);
  // One set, the table's all-rows set with ID 1, exists before any test adds its own; nFilter
  // counts the two columns from SetUp.
  EXPECT_EQ(info.nSet, 1);
  EXPECT_EQ(info.totalRecs, 10);
  EXPECT_STREQ(info.name, "people");

  // Deleting both added tables leaves only table_, and these successful calls add no ring entry.
  EXPECT_EQ(RQ7DeleteTable(second), 0);
  EXPECT_EQ(Q7DeleteTable(third), 0);
  EXPECT_EQ(RQ7GetNTable(), 1);
  EXPECT_EQ(DrainRing(), Ring{});
}

TEST_F(TablesSetsApi, GeneratedNamesAreCopiedOnlyOnSuccess) {
  char name[256] = "untouched";
  // RQ7GenTableName copies a free name into the host's buffer, while Q7GenTableName hands back a
  // pointer to the engine's text; "fresh" is unused, so it comes back unchanged.
  ASSERT_EQ(RQ7GenTableName("people", name), 0);
  EXPECT_STREQ(name, "people_#1");
  char* engine_name = nullptr;
  ASSERT_EQ(Q7GenTableName("fresh", &engine_name), 0);
  ASSERT_NE(engine_name, nullptr);
  EXPECT_STREQ(engine_name, "fresh");

  // An empty seed is refused; the host's buffer keeps its text.
  strcpy(name, "untouched");
  EXPECT_EQ(RQ7GenTableName("", name), Q7_ERROR_ILLEGAL_TABLE_NAME);
  EXPECT_STREQ(name, "untouched");
  // The refusal's ring entries are dropped unchecked so that TearDown and later tests start clean.
  DrainRing();
}

// These calls hand their result only through the out-argument: without one, a success would tell
// the host nothing, so a null one is refused before anything runs.
TEST_F(TablesSetsApi, NullOutputsOfNameAndEditCallsAreRefused) {
  struct Case {
    const char* ring;
    std::function<int()> call;
    const char* message;
  };
  const Case cases[] = {
      {"RQ7GenTableName", [] { return RQ7GenTableName("people", nullptr); }, "Invalid Parameter : TableName"},
      {"Q7GenTableName", [] { return Q7GenTableName("people", nullptr); }, "Invalid Parameter : TableName"},
      {"Q7TableCanEdit", [&] { return Q7TableCanEdit(table_, nullptr); }, "Invalid Parameter : IDList"},
  };
  // Each null out-argument call returns the invalid-parameter code and leaves exactly one entry,
  // under the name of the call made and with the message naming the refused argument.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ring);
    EXPECT_EQ(c.call(), Q7_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DrainRing(), (Ring{{c.ring, Q7_ERROR_INVALID_PARAMETER, c.message}}));
  }
  // The same call with a place to write succeeds and stores a non-null list pointer there.
  int* referrers = nullptr;
  EXPECT_EQ(Q7TableCanEdit(table_, &referrers), 0);
  EXPECT_NE(referrers, nullptr);
  EXPECT_EQ(DrainRing(), Ring{});
}

TEST_F(TablesSetsApi, EverySetOperationReturnsASetTheHostReads) {
  // Row 2 is given twice but kept once, and rows keep the order of their first appearance, {7, 2,
  // 9, 4}; the new set also becomes current.
  const int picked = AddSet({7, 2, 9, 2, 4});
  // ID 1 is the all-rows set, so any set made here must have a larger ID.
  ASSERT_GT(picked, 1);
  EXPECT_EQ(ReadSet(table_, picked), (SetRows{7, 2, 9, 4}));
  EXPECT_EQ(RQ7GetCurrentSetID(table_), picked);

  // The complement is taken against all ten rows: {7, 2, 9, 4} leaves {1, 3, 5, 6, 8, 10},
  // ascending.
  const int rest = RQ7SetNotReal(table_, picked);
  ASSERT_GT(rest, picked);
  EXPECT_EQ(ReadSet(table_, rest), (SetRows{1, 3, 5, 6, 8, 10}));

  const int low = AddSet({1, 2, 3, 4});
  struct OpCase {
    int op;
    int a;
    SetRows want;
  };
  // Against low {1, 2, 3, 4}: picked AND low is {2, 4}, picked OR low is {1, 2, 3, 4, 7, 9},
  // picked AND NOT low is {7, 9}, and rest AND NOT low is {5, 6, 8, 10}; every result is
  // ascending.
  const OpCase kOps[] = {
      {kAnd, picked, {2, 4}},
      {kOr, picked, {1, 2, 3, 4, 7, 9}},
      {kAndNot, picked, {7, 9}},
      {kAndNot, rest, {5, 6, 8, 10}},
  };
  // Each operation makes a new set, makes it current, and reports a size equal to the number of
  // rows read back.
  for (const OpCase& c : kOps) {
    SCOPED_TRACE(c.op);
    const int made = RQ7SetOpeReal(table_, c.op, c.a, low);
    ASSERT_GT(made, 0);
    EXPECT_EQ(RQ7GetCurrentSetID(table_), made);
    EXPECT_EQ(ReadSet(table_, made), c.want);
    EXPECT_EQ(RQ7GetSetSize(table_, made), static_cast<int>(c.want.size()));
  }
  // picked and rest are complements, so their intersection is empty, yet the mirror still returns
  // a set ID that reads back as no rows.
  const int mirror = Q7SetOpeReal(table_, kAnd, picked, rest);
  EXPECT_EQ(ReadSet(table_, mirror), SetRows{});

  // One row of each (grp, tag) pair, first in the set; ordered by the last listed filter, then the
  // one before it, unless the set's order is kept.
  const int filters[] = {tag_, grp_, 0};
  // Filter list ends at 0. Rows 1 to 6 give the six (grp, tag) pairs first; sorted by grp, then
  // tag: grp 0 gives 1 (a), 4 (b); grp 1 gives 5 (a), 2 (b); grp 2 gives 3 (a), 6 (b).
  const int unique_sorted = RQ7ExtractUniqueReal(0, table_, 1, filters, 0);
  EXPECT_EQ(ReadSet(table_, unique_sorted), (SetRows{1, 4, 5, 2, 3, 6}));
  const int reversed = AddSet({10, 9, 8, 7, 6, 5, 4, 3, 2, 1});
  // Last argument 1 keeps the source order: in the reversed set, rows 10, 9, 8, 7, 6 and 5 carry
  // the six distinct pairs first, so they come back as they stand.
  const int unique_kept = Q7ExtractUniqueReal(0, table_, reversed, filters, 1);
  EXPECT_EQ(ReadSet(table_, unique_kept), (SetRows{10, 9, 8, 7, 6, 5}));
  EXPECT_EQ(DrainRing(), Ring{});
}

TEST_F(TablesSetsApi, SetsAreListedMadeCurrentDeletedAndPurged) {
  const int a = AddSet({1});
  const int b = Q7AddSetReal(table_, 2, SetRows{3, 4}.data());
  // A zero-row set is accepted and reads back empty; the count of 4 includes it and the all-rows
  // set.
  const int c = AddSet({});
  EXPECT_EQ(ReadSet(table_, c), SetRows{});
  EXPECT_EQ(RQ7GetNSet(table_), 4);
  EXPECT_EQ(Q7GetNSet(table_), 4);
  EXPECT_EQ(RQ7GetTotalRows(table_), 10);

  int ids[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  // With room for two IDs the call still returns the total of 4 but writes only two, so ids[2]
  // keeps its 0.
  EXPECT_EQ(RQ7GetSetList(table_, 2, ids), 4);
  EXPECT_EQ(SetRows(ids, ids + 3), (SetRows{1, a, 0}));
  EXPECT_EQ(RQ7GetSetIDList(table_, 8, ids), 4);
  EXPECT_EQ(SetRows(ids, ids + 4), (SetRows{1, a, b, c}));

  EXPECT_EQ(RQ7ChangeCurrentSetID(table_, a), 0);
  EXPECT_EQ(Q7GetCurrentSetID(table_), a);
  // After a is made current, ID -1 reads the current set, here {1}.
  EXPECT_EQ(ReadSet(table_, -1), SetRows{1});
  EXPECT_EQ(RQ7DeleteSet(table_, b), 0);
  EXPECT_EQ(RQ7GetNSet(table_), 3);
  // Purging leaves only the all-rows set and makes it current again.
  EXPECT_EQ(RQ7PurgeSubsets(table_), 0);
  EXPECT_EQ(RQ7GetNSet(table_), 1);
  EXPECT_EQ(RQ7GetCurrentSetID(table_), 1);
  EXPECT_EQ(DrainRing(), Ring{});
}

TEST_F(TablesSetsApi, GetSetCopiesAtMostTheCapacity) {
  int count = -1;
  int buffer[12];
  // The fill gives each int a value that no row number equals; untouched records it to show which
  // slots were never written.
  memset(buffer, 0x7f, sizeof buffer);
  const int untouched = buffer[0];

  // A capacity of 0 still returns and stores the full count of 10, but writes no row.
  EXPECT_EQ(RQ7GetSet(table_, 1, &count, 0, buffer), 10);
  EXPECT_EQ(count, 10);
  EXPECT_EQ(buffer[0], untouched);

  // Only three rows are copied; buffer[3] keeps the fill, so the copy stops at the capacity.
  EXPECT_EQ(RQ7GetSet(table_, 1, &count, 3, buffer), 10);
  EXPECT_EQ(SetRows(buffer, buffer + 4), (SetRows{1, 2, 3, untouched}));

  // With room for 12 only the 10 existing rows are written, and buffer[10] keeps the fill.
  EXPECT_EQ(RQ7GetSet(table_, 1, &count, 12, buffer), 10);
  EXPECT_EQ(SetRows(buffer, buffer + 11), (SetRows{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, untouched}));

  int* engine_rows = nullptr;
  // The mirror hands back a pointer to the engine's rows, which match what the bounded copy wrote.
  EXPECT_EQ(Q7GetSet(table_, 1, &engine_rows), 10);
  ASSERT_NE(engine_rows, nullptr);
  EXPECT_EQ(SetRows(engine_rows, engine_rows + 10), SetRows(buffer, buffer + 10));
  EXPECT_EQ(DrainRing(), Ring{});
}

TEST_F(TablesSetsApi, GetSetRefusalsRecordUnderItsOwnName) {
  struct Case {
    const char* what;
    int table_offset;
    int set;
    int capacity;
    bool null_rows;
    int code;
    Ring ring;
  };
  // No table has this ID: the fixture made a single table after clearing the database.
  const int missing = table_ + 50;
  const Case kCases[] = {
      {"negative capacity",
       0,
       1,
       -1,
       false,
       Q7_ERROR_INVALID_PARAMETER,
       {{"RQ7GetSet", Q7_ERROR_NO_SUCH_TABLE, "Illegal Buffer size: -1"}}},
      {"null buffer",
       0,
       1,
       4,
       true,
       Q7_ERROR_INVALID_PARAMETER,
       {{"RQ7GetSet", Q7_ERROR_INVALID_PARAMETER, "Invalid Parameter : Buffer"}}},
      {"no table",
       50,
       1,
       4,
       false,
       Q7_ERROR_NO_SUCH_TABLE,
       {{"GetTable", Q7_ERROR_NO_SUCH_TABLE, "No Such Table: " + std::to_string(missing)},
        {"RQ7GetSet", Q7_ERROR_NO_SUCH_TABLE, "No Such Table: " + std::to_string(missing) + " "}}},
      {"no set",
       0,
       99,
       4,
       false,
       Q7_ERROR_NO_SUCH_SET,
       {{"RQ7GetSet", Q7_ERROR_NO_SUCH_TABLE, "No Such Set: 99 "}}},
  };
  // Every refusal sets the count to 0 and writes no row, whichever check failed; a missing table
  // adds the lookup's "GetTable" entry ahead of the call's own.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    int count = 77;
    int buffer[4] = {-5, -5, -5, -5};
    EXPECT_EQ(RQ7GetSet(table_ + c.table_offset, c.set, &count, c.capacity, c.null_rows ? nullptr : buffer),
              c.code);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(buffer[0], -5);
    EXPECT_EQ(DrainRing(), c.ring);
  }
  // A mirror failure leaves the operation's entry only.
  int sentinel = 0;
  // The pointer starts non-null so that the test can see the failure reset it.
  int* rows = &sentinel;
  EXPECT_EQ(Q7GetSet(table_, 99, &rows), Q7_ERROR_NO_SUCH_SET);
  EXPECT_EQ(rows, nullptr);
  EXPECT_EQ(DrainRing(), (Ring{{"Q7GetSet", Q7_ERROR_NO_SUCH_TABLE, "No Such Set: 99 "}}));
}

// A full frame with result check adds an entry with an empty message after the operation's own; the
// plain mirror and the light frame leave the operation's entries only.
TEST_F(TablesSetsApi, ResultCheckedFramesRecordANegativeResultOnceMore) {
  // The inner operation itself records two entries for a missing set, both under the Q7 name.
  const Ring op_entries = {{"Q7ChangeCurrentSetID", Q7_ERROR_ILLEGAL_SET_ID, "No Such Set: 99 "},
                           {"Q7ChangeCurrentSetID", Q7_ERROR_ILLEGAL_SET_ID, "return of inner call"}};
  EXPECT_EQ(Q7ChangeCurrentSetID(table_, 99), Q7_ERROR_ILLEGAL_SET_ID);
  EXPECT_EQ(DrainRing(), op_entries);

  EXPECT_EQ(RQ7ChangeCurrentSetID(table_, 99), Q7_ERROR_ILLEGAL_SET_ID);
  // The full frame of the RQ7 form adds a third entry under its own name with an empty message.
  Ring with_frame = op_entries;
  with_frame.push_back({"RQ7ChangeCurrentSetID", Q7_ERROR_ILLEGAL_SET_ID, ""});
  EXPECT_EQ(DrainRing(), with_frame);

  const int bad_row[] = {11};
  // Row 11 is past the ten rows, so the set is refused and no set is added: the count stays at the
  // all-rows set alone.
  EXPECT_EQ(RQ7AddSetReal(table_, 1, bad_row), Q7_ERROR_INVALID_ROW_POSITION);
  EXPECT_EQ(DrainRing(),
            (Ring{{"Q7AddSetReal", Q7_ERROR_INVALID_ROW_POSITION, "Invalid Parameter : PSetArray"},
                  {"RQ7AddSetReal", Q7_ERROR_INVALID_ROW_POSITION, ""}}));
  EXPECT_EQ(RQ7GetNSet(table_), 1);

  const std::string missing = std::to_string(table_ + 1);
  // This light frame leaves only the table lookup's entry and the operation's, with no entry of
  // its own.
  EXPECT_EQ(RQ7GetCurrentSetID(table_ + 1), Q7_ERROR_NO_SUCH_TABLE);
  EXPECT_EQ(DrainRing(), (Ring{{"GetTable", Q7_ERROR_NO_SUCH_TABLE, "No Such Table: " + missing},
                               {"Q7GetCurrentSetID", Q7_ERROR_NO_SUCH_TABLE, "No Such Table: " + missing}}));

  // A full frame passes a returned code on without an entry of its own.
  EXPECT_EQ(RQ7GetTableName(table_, nullptr), Q7_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DrainRing(),
            (Ring{{"Q7GetTableName", Q7_ERROR_INVALID_PARAMETER, "Invalid Parameter : TableName"}}));
}

TEST_F(TablesSetsApi, JoinDescriptionsOfARealTableAreRefused) {
  char name[256] = "untouched";
  int v[8];
  int master_keys[32], slave_keys[32];
  const std::string id = std::to_string(table_);
  EXPECT_EQ(RQ7GetJoinInfo(table_, name, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]), Q7_ERROR_NOT_JOIN_TABLE);
  // The light frame of RQ7GetJoinInfo records only under the Q7 name, so only the entry count and
  // its name are checked.
  const Ring light = DrainRing();
  ASSERT_EQ(light.size(), 1u);
  EXPECT_EQ(light[0].api, "Q7GetJoinInfo");

  EXPECT_EQ(RQ7GetJoinInfoEx(table_, name, &v[0], &v[1], &v[2], &v[3], master_keys, &v[4], &v[5], slave_keys),
            Q7_ERROR_NOT_JOIN_TABLE);
  // The Ex form's full frame adds its own empty-message entry after the inner call's.
  EXPECT_EQ(DrainRing(), (Ring{{"Q7GetJoinInfoEx", Q7_ERROR_NO_SUCH_TABLE, "No Such Table: " + id + " "},
                               {"RQ7GetJoinInfoEx", Q7_ERROR_NOT_JOIN_TABLE, ""}}));
  // Both refusals leave the host's name buffer as it was.
  EXPECT_STREQ(name, "untouched");
}

TEST_F(TablesSetsApi, CondenseDropsUnusedValuesAndKeepsTheRows) {
  _TRFilterInfo info;
  ASSERT_EQ(RQ7GetFilterInfo(table_, grp_, &info), 0);
  const int values_before = info.valueCount;
  int seven = 7;
  // Writing 7 into rows 1 to 10 through set 1 leaves the grp values 0, 1 and 2 unused, which gives
  // condensing something to drop.
  ASSERT_EQ(RQ7FillRealEx(table_, 1, grp_, 1, 10, &seven), 10);
  // Unlike Q7TableCanEdit, this RQ7 form accepts a null out pointer and succeeds.
  EXPECT_EQ(RQ7TableCanEdit(table_, nullptr), 0);
  ASSERT_EQ(RQ7CondenseRealTable(table_), 0);
  ASSERT_EQ(RQ7GetFilterInfo(table_, grp_, &info), 0);
  EXPECT_LT(info.valueCount, values_before);
  // A second condense, with nothing left to drop, still succeeds.
  EXPECT_EQ(Q7CondenseRealTable(table_), 0);
  for (int row = 1; row <= 10; ++row) {
    int type = 0;
    int value = 0;
    // Condensing must not change any row: every one still reads 7.
    ASSERT_EQ(RQ7GetData1(table_, grp_, 1, row, &type, &value), 4);
    EXPECT_EQ(value, 7);
  }
  EXPECT_EQ(DrainRing(), Ring{});
}

TEST_F(TablesSetsApi, HostRowListsCombineWithoutATable) {
  const int a_rows[] = {5, 1, 3};
  const int b_rows[] = {3, 4, 5};
  struct Case {
    int op;
    SetRows want;
  };
  const Case kCases[] = {{kAnd, {3, 5}}, {kOr, {1, 3, 4, 5}}, {kAndNot, {1}}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.op);
    _TSetDescript result{};
    // The lists are passed as count and pointer descriptors against a table of 5 rows; the
    // descriptor holds a non-const pointer, hence the casts. The return value is the number of
    // rows in the result.
    ASSERT_EQ(Q7SetOpe2(c.op, 5, {3, const_cast<int*>(a_rows)}, {3, const_cast<int*>(b_rows)}, &result),
              static_cast<int>(c.want.size()));
    EXPECT_EQ(SetRows(result.rows, result.rows + result.count), c.want);
    // The result rows belong to the host until freed through Q7FreeMem, which also sets the
    // pointer to null.
    EXPECT_EQ(Q7FreeMem(reinterpret_cast<void**>(&result.rows)), 0);
    EXPECT_EQ(result.rows, nullptr);
  }
  // A row outside the table: nothing handed out.
  _TSetDescript result{};
  // Both lists name row 5, which is past a 4-row table, so the call fails with the count set to -1
  // and no rows handed out.
  EXPECT_EQ(Q7SetOpe2(kAnd, 4, {3, const_cast<int*>(a_rows)}, {3, const_cast<int*>(b_rows)}, &result),
            Q7_ERROR_INVALID_ROW_POSITION);
  EXPECT_EQ(result.count, -1);
  EXPECT_EQ(result.rows, nullptr);
  DrainRing();
}

TEST_F(TablesSetsApi, MaxJoinChainAcceptsItsRangeOnly) {
  // The accepted range is 16 to 510 inclusive; 15 and 511, the values just outside it, are
  // refused.
  EXPECT_EQ(RQ7SetMaxJoinChain(16), 0);
  EXPECT_EQ(Q7SetMaxJoinChain(510), 0);
  EXPECT_EQ(RQ7SetMaxJoinChain(15), Q7_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RQ7SetMaxJoinChain(511), Q7_ERROR_INVALID_PARAMETER);
  // The refusal is recorded by the collection; the frame passes the returned code through.
  EXPECT_EQ(DrainRing(),
            (Ring{{"SetMaxJoinChain", Q7_ERROR_INVALID_PARAMETER, "Invalid Parameter : MaxJoinChain(15)"},
                  {"SetMaxJoinChain", Q7_ERROR_INVALID_PARAMETER, "Invalid Parameter : MaxJoinChain(511)"}}));
}

}  // namespace
