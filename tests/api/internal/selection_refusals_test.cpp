// The row walks that make sets (Q7SearchCallBack's selection, Q7UniqueRowCallBack's sorted sets)
// refused: at the table's set limit and at each of their engine allocations in turn. The walk fails
// with the refusal's code, never 0, its ring entries carry that code (none says 0), and the table
// keeps the sets and the current set it had.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "database/TRealTable.h"
#include "foundation/zpk_memory.h"
#include "opsets_support.h"
#include "q7api.h"

namespace {

using opsets_test::Entry;

constexpr int kSelectionRows = 3000;
// No walk over these rows takes anywhere near this many engine allocations.
constexpr long kMaxSelectionRefusals = 100000;

int SelectOddRows(int, int, int, int joined_row, int, int, int, _TColumnBuf*) { return joined_row % 2; }
int EveryRun(int, int, int, _TColumnBuf*) { return 0; }

struct Walk {
  const char* name;
  std::function<int(int table, const int* columns)> call;
};

const Walk kWalks[] = {
    {"Q7SearchCallBack", [](int t, const int* c) { return Q7SearchCallBack(0, t, 1, c, SelectOddRows); }},
    {"Q7UniqueRowCallBack", [](int t, const int* c) { return Q7UniqueRowCallBack(0, t, 1, c, EveryRun); }},
};

class SelectionRefusals : public opsets_test::OpTest {
 protected:
  // The table's set IDs, and its current set last.
  std::vector<int> SetState(int table) {
    TRealTable* t = Real(table);
    std::vector<int> state(t->FSetIDs, t->FSetIDs + t->FnSet);
    state.push_back(t->FCurrentSetID);
    return state;
  }
  int KeyTable() {
    std::vector<int> keys(kSelectionRows);
    for (int i = 0; i < kSelectionRows; ++i) keys[i] = (i * 7) % 101;
    const int table = Table(kSelectionRows);
    IntFilter(table, keys, "K");
    return table;
  }
};

TEST_F(SelectionRefusals, AtTheSetLimitTheWalkFailsWithTheLimitsCode) {
  const int table = KeyTable();
  while (Real(table)->FnSet < TRealTable::kMaxSets) AddSet(table, {1, 2});
  ASSERT_EQ(RQ7ChangeCurrentSetID(table, 7), 0);
  Drain();
  const int columns[] = {1, 0};
  const std::vector<int> before = SetState(table);
  constexpr int kFull = Q7_ERROR_SET_COUNT_OVERFLOW;

  EXPECT_EQ(kWalks[0].call(table, columns), kFull);
  EXPECT_EQ(Drain(), (std::vector<Entry>{{"AddSet", kFull, "SetCount overflow"},
                                         {"Q7AddSetReal", kFull, "return of inner call"},
                                         {"Q7SearchCallBack", kFull, "Q7AddSetReal failed!:"}}));
  EXPECT_EQ(SetState(table), before);

  EXPECT_EQ(kWalks[1].call(table, columns), kFull);
  for (const Entry& e : Drain()) EXPECT_NE(e.code, 0) << e;
  EXPECT_EQ(SetState(table), before);
}

TEST_F(SelectionRefusals, EachAllocationRefusedFailsTheWalkAndKeepsTheSets) {
  const int table = KeyTable();
  const int columns[] = {1, 0};
  const opsets_test::RefusalsDisarmed disarm;
  for (const Walk& walk : kWalks) {
    SCOPED_TRACE(walk.name);
    Drain();
    const std::vector<int> before = SetState(table);
    long refused = 0;
    for (long n = 0; n < kMaxSelectionRefusals; ++n) {
      FailAllocationsAfterForTest(n);
      const int code = walk.call(table, columns);
      FailAllocationsAfterForTest(-1);
      const std::vector<Entry> ring = Drain();
      if (code == 0) {
        EXPECT_EQ(ring, std::vector<Entry>{});
        break;
      }
      ++refused;
      EXPECT_EQ(code, Q7_ERROR_OUT_OF_MEMORY) << "allocation " << n;
      EXPECT_FALSE(ring.empty()) << "allocation " << n;
      for (const Entry& e : ring) {
        EXPECT_EQ(e.code, Q7_ERROR_OUT_OF_MEMORY) << "allocation " << n << ": " << e;
        EXPECT_EQ(e.message, "Out of memory") << "allocation " << n << ": " << e;
      }
      EXPECT_EQ(SetState(table), before) << "allocation " << n;
    }
    EXPECT_GT(refused, 0);
  }
  // The search's selection, once it could be made, is the current set.
  std::vector<int> odd_rows;
  for (int r = 1; r <= kSelectionRows; r += 2) odd_rows.push_back(r);
  EXPECT_EQ(SetRows(table, Real(table)->FCurrentSetID), odd_rows);
}

}  // namespace
