// A join whose construction is refused for memory at each of its engine allocations in turn, the set
// copies included, on the serial road (Q7AddJoinTable) and the worker pool's (RQ7AddJoinTable): the
// host gets Q7_ERROR_OUT_OF_MEMORY, never a missing set's code, with one ring entry under the call's
// name that says memory ran out, and no table is added.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/zpk_memory.h"
#include "opsets_support.h"
#include "q7api.h"

namespace {

using opsets_test::Entry;

constexpr int kJoinRows = 3000;
// No join of these tables takes anywhere near this many engine allocations.
constexpr long kMaxJoinRefusals = 100000;

using AddJoinFn = int (*)(const char*, int, int, int, const int*, int, int, const int*);

class JoinRefusals : public opsets_test::OpTest {};

TEST_F(JoinRefusals, EachAllocationRefusedSaysMemoryRanOutNotNoSet) {
  std::vector<int> keys(kJoinRows), slave_keys(kJoinRows);
  for (int i = 0; i < kJoinRows; ++i) {
    keys[i] = i % 700;
    slave_keys[i] = i;
  }
  const int master = Table(kJoinRows, "M");
  const int slave = Table(kJoinRows, "S");
  const int master_key[] = {IntFilter(master, keys, "K"), 0};
  const int slave_key[] = {IntFilter(slave, slave_keys, "K"), 0};
  IntFilter(slave, slave_keys, "V");
  // A set of each side other than the whole table, so that the copies of both sides are the
  // join's own.
  std::vector<int> odd_rows;
  for (int r = 1; r <= kJoinRows; r += 2) odd_rows.push_back(r);
  const int master_set = AddSet(master, odd_rows);
  const int slave_set = AddSet(slave, odd_rows);
  Drain();

  const struct {
    const char* name;
    AddJoinFn add;
  } roads[] = {{"Q7AddJoinTable", Q7AddJoinTable}, {"RQ7AddJoinTable", RQ7AddJoinTable}};
  const opsets_test::RefusalsDisarmed disarm;
  for (const auto& road : roads) {
    for (const int outer : {0, 1}) {
      SCOPED_TRACE(std::string(road.name) + (outer != 0 ? ", outer" : ", inner"));
      const int tables = RQ7GetNTable();
      long refused = 0;
      for (long n = 0; n < kMaxJoinRefusals; ++n) {
        FailAllocationsAfterForTest(n);
        const int made = road.add("j", outer, master, master_set, master_key, slave, slave_set, slave_key);
        FailAllocationsAfterForTest(-1);
        const std::vector<Entry> ring = Drain();
        if (made > 0) {
          EXPECT_EQ(ring, std::vector<Entry>{});
          EXPECT_EQ(RQ7DeleteTable(made), 0);
          break;
        }
        ++refused;
        EXPECT_EQ(made, Q7_ERROR_OUT_OF_MEMORY) << "allocation " << n;
        EXPECT_EQ(ring, (std::vector<Entry>{{road.name, Q7_ERROR_OUT_OF_MEMORY, "Out of memory"}}))
            << "allocation " << n;
        EXPECT_EQ(RQ7GetNTable(), tables) << "allocation " << n;
      }
      EXPECT_GT(refused, 0);
    }
  }
}

}  // namespace
