// The join key merge on the worker pool: the "#MASTER" and "#SLAVE" columns built in parallel.
#include "join/MppJoinKeyMerge.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "database/SortForMultiItem.h"
#include "database/TFilter.h"
#include "foundation/CQ7Exception.h"
#include "foundation/FailureCode.h"
#include "foundation/mpp_tasks.h"
#include "foundation/zpk_memory.h"
#include "join/JoinKeyMerge.h"
#include "kernels/KernelPool.h"
#include "q7api.h"
#include "values/TIntArray.h"
#include "values/ZpkBlock.h"

namespace {

// Marks an empty range in both slots of a pair. Positions are never negative, so -1 cannot be a
// real start.
constexpr int kEmpty = -1;

// Only the first slot is tested, since SetRange always writes both slots together.
bool Empty(const int* range) { return range[0] == kEmpty; }

void SetRange(int* range, int first, int last) {
  // A reversed span such as 0..-1 becomes the empty marker rather than a range. Callers produce
  // such spans for a missing prefix or suffix.
  if (first > last) {
    range[0] = range[1] = kEmpty;
  } else {
    range[0] = first;
    range[1] = last;
  }
}

// Distinct tuples in positions first..last of a side (0 for an empty span).
int Distinct(const int* groups, int first, int last) {
  // groups holds each sorted position's dense tuple number, rising by one per new tuple, so the
  // count follows from the span's ends. Example: groups 4,4,5,6,6 over positions 0..4 give 6 + 1 -
  // 4 = 3.
  return last < first ? 0 : groups[last] + 1 - groups[first];
}

// The all-NULL tuple sorts before every other one, so a side holds it only at position 0.
bool AllNull(int key_count, int row, int** arrays) {
  for (int k = 0; k < key_count; ++k) {
    if (arrays[k][row] != 0) return false;
  }
  return true;
}

}  // namespace

// ---- Comparisons and searches ----

int jcompare(int keyCount, int* rowsA, int** arraysA, int* rowsB, int** arraysB, int i, int j, int op) {
  // CompArea orders A's tuple at rowsA[i] against B's at rowsB[j] as negative, zero or positive.
  // op then selects equal (0), at most (2), at least (3), below (6) or above (7). Any other op
  // answers 0.
  const int c = CompArea(keyCount, rowsA[i], arraysA, rowsB[j], arraysB);
  switch (op) {
    case 0:
      return c == 0 ? 1 : 0;
    case 2:
      return c <= 0 ? 1 : 0;
    case 3:
      return c >= 0 ? 1 : 0;
    case 6:
      return c < 0 ? 1 : 0;
    case 7:
      return c > 0 ? 1 : 0;
    default:
      return 0;
  }
}

// Returns the last position in lo..hi-1 of side B whose tuple is at most A's tuple at posA, or
// lo-1 when there is none. found tells whether that tuple is equal. Example: B tuples 1,3,3,5 over
// 0..3 and A's tuple 3 give position 2 with found 1; A's 4 gives 2 with found 0; A's 0 gives -1.
int FindHitPosj(int keyCount, int* rowsA, int** arraysA, int* rowsB, int** arraysB, int posA, int lo, int hi,
                int* found) {
  *found = 0;
  // An empty span answers the position just before hi, with found left at 0.
  if (hi <= lo) return hi - 1;
  // Bisection for the first position whose tuple is larger than A's.
  int first = lo;
  int end = hi;
  while (first < end) {
    const int mid = first + (end - first) / 2;
    if (CompArea(keyCount, rowsB[mid], arraysB, rowsA[posA], arraysA) <= 0) {
      first = mid + 1;
    } else {
      end = mid;
    }
  }
  const int pos = first - 1;
  // A position below lo means every tuple in the span is larger, so no equality test is made.
  if (pos >= lo) *found = CompArea(keyCount, rowsB[pos], arraysB, rowsA[posA], arraysA) == 0 ? 1 : 0;
  return pos;
}

// Walks pos to the first (dir 0) or last (dir 1) position of its run of equal tuples within
// 0..n-1. Any other dir leaves pos unchanged.
int move2nextUnique(int keyCount, int* rows, int** arrays, int pos, int n, int dir) {
  if (dir == 0) {
    while (pos > 0 && CompArea(keyCount, rows[pos - 1], arrays, rows[pos], arrays) == 0) --pos;
  } else if (dir == 1) {
    while (pos + 1 < n && CompArea(keyCount, rows[pos + 1], arrays, rows[pos], arrays) == 0) ++pos;
  }
  return pos;
}

// ---- One side ----

CMergeJoinItem::CMergeJoinItem(int keyCount, int count, int* groups, int* rows, int** keyArrays, int* result)
    : keyCount(keyCount), count(count), groups(groups), rows(rows), keyArrays(keyArrays), result(result) {}

CMergeJoinItem::~CMergeJoinItem() {
  zpk_free(ranges);
  zpk_free(rangeCounts);
}

// Counts the overlap's distinct tuples, so lower and upper must be set first.
int CMergeJoinItem::get_merge_recs() const { return Distinct(groups, lower, upper); }

// Builds threadCount+2 range pairs, all starting empty with count 0. Pair 0 holds the positions
// below the overlap, pairs 1..n the workers' ranges, and pair n+1 the positions above it.
void CMergeJoinItem::set_threads_count(int n) {
  const size_t pairs = static_cast<size_t>(n) + 2;
  ZpkBlock<int> new_ranges(pairs * 2);
  ZpkBlock<int> new_counts(pairs);
  std::fill(new_ranges.get(), new_ranges.get() + pairs * 2, kEmpty);
  std::fill(new_counts.get(), new_counts.get() + pairs, 0);
  // Both new blocks are fully built before the old ones are freed, so a failed allocation leaves
  // the item as it was.
  zpk_free(ranges);
  zpk_free(rangeCounts);
  ranges = reinterpret_cast<int(*)[2]>(new_ranges.Release());
  rangeCounts = new_counts.Release();
  threadCount = n;
}

// Returns the last position, not beyond last, of the run holding pos. A run's positions share one
// group number.
int CMergeJoinItem::RunEnd(int pos, int last) const {
  const int g = groups[pos];
  while (pos < last && groups[pos + 1] == g) ++pos;
  return pos;
}

// Splits the overlap into ranges of about `per` distinct tuples, each ending at a run boundary, so
// no run is shared by two workers. The last worker takes what remains. Ranges the loop never
// reaches keep the empty marker from set_threads_count.
void CMergeJoinItem::set_threads_range() {
  SetRange(ranges[0], 0, lower - 1);
  SetRange(ranges[threadCount + 1], upper + 1, count - 1);
  if (upper < lower) return;
  // Example: overlap groups 5,5,6,7,7,8 at positions 0..5 with two workers give per 2. Worker 1's
  // stop group 7 is found at position 3, so it takes 0..2 and worker 2 takes 3..5.
  const int per = std::max(1, get_merge_recs() / threadCount);
  int start = lower;
  for (int t = 1; t <= threadCount && start <= upper; ++t) {
    if (t == threadCount) {
      SetRange(ranges[t], start, upper);
      break;
    }
    // The runs are consecutive group numbers: the range ends before the group `per` runs on.
    const int stop_group = groups[start] + per;
    const int end =
        static_cast<int>(std::lower_bound(groups + start, groups + upper + 1, stop_group) - groups);
    SetRange(ranges[t], start, end - 1);
    start = end;
  }
}

// Gives this side's range t every tuple from start that lies below the first tuple of the other
// side's range t+1. It returns the position where this side's next range begins. A start beyond
// the overlap leaves range t empty.
int CMergeJoinItem::set_thread_range(CMergeJoinItem* other, int otherNextFirst, int start, int t) {
  if (start > upper) return start;
  // With no next range on the other side, the rest of the overlap goes to range t.
  if (otherNextFirst == kEmpty) {
    SetRange(ranges[t], start, upper);
    return upper + 1;
  }
  // This side's start already reaches the other side's next range. Range t stays empty, and the
  // same start is handed on to t+1.
  if (jcompare(keyCount, rows, keyArrays, other->rows, other->keyArrays, start, otherNextFirst, 3) != 0) {
    return start;
  }
  int found = 0;
  int last = FindHitPosj(keyCount, other->rows, other->keyArrays, rows, keyArrays, otherNextFirst, start,
                         upper + 1, &found);
  // An equal tuple belongs with the other side's next range: stop before its run.
  if (found != 0) last = move2nextUnique(keyCount, rows, keyArrays, last, count, 0) - 1;
  SetRange(ranges[t], start, last);
  return last + 1;
}

// Aligns this side's worker ranges to the other side's, which must already be split. Pair t then
// covers the same stretch of tuples on both sides, and no tuple value falls into two pairs.
void CMergeJoinItem::set_threads_range(CMergeJoinItem* other) {
  SetRange(ranges[0], 0, lower - 1);
  SetRange(ranges[threadCount + 1], upper + 1, count - 1);
  int start = lower;
  for (int t = 1; t <= threadCount; ++t) {
    start = set_thread_range(other, other->ranges[t + 1][0], start, t);
  }
}

// Turns the counts the task left at run starts into running totals within range t. Each position
// then holds how many of the other side's tuples precede it in the range. Returns the range's last
// position, or -1 when the range is empty.
int CMergeJoinItem::aggregate(int t) {
  if (Empty(ranges[t])) return -1;
  const int first = ranges[t][0];
  const int last = ranges[t][1];
  for (int r = first + 1; r <= last; ++r) result[r] += result[r - 1];
  return last;
}

// Each position's final number is the sum of four parts: the first number, the distinct tuples of
// all earlier pairs, the other side's tuples before it in its pair, and its own distinct tuples
// before it there. Each side's own count includes the tuples both sides share, so equal tuples on
// the two sides get the same number.
void CMergeJoinItem::apply_unique(int first) {
  int64_t offset = first;
  for (int p = 0; p < threadCount + 2; ++p) {
    if (!Empty(ranges[p])) {
      const int from = ranges[p][0];
      const int base = groups[from];
      for (int r = from; r <= ranges[p][1]; ++r) {
        result[r] = static_cast<int>(result[r] + offset + groups[r] - base);
      }
    }
    // The count is added even for an empty pair, because both sides hold the same counts. A side
    // without a prefix has pair 0 empty, yet its tuples still follow the other side's prefix.
    offset += rangeCounts[p];
  }
}

// ---- The overlap ----

int resolve_join_merge_range(CMergeJoinItem* master, CMergeJoinItem* slave, int nMaster, int nSlave,
                             int* masterLo, int* masterHi, int* slaveLo, int* slaveHi) {
  // Narrows both sides to the overlap of their tuple spans, since outside it a tuple can occur on
  // one side only. Both sides must be non-empty. Returns 1 when the spans do not meet; the low
  // bound of the side lying wholly below is then set to that side's length. Otherwise returns 0.
  const int keys = master->keyCount;
  *masterLo = 0;
  *slaveLo = 0;
  *masterHi = nMaster - 1;
  *slaveHi = nSlave - 1;
  // found is shared by the lambda and the upper-bound searches below, and each FindHitPosj call
  // resets it.
  int found = 0;
  // The first position not below the other side's first tuple.
  auto first_not_below = [&](CMergeJoinItem* side, int n, CMergeJoinItem* other) {
    const int pos =
        FindHitPosj(keys, other->rows, other->keyArrays, side->rows, side->keyArrays, 0, 0, n, &found);
    // When the other side's first tuple is present here, the overlap starts at the first position
    // of its run. Otherwise it starts just after the last smaller tuple.
    return found != 0 ? move2nextUnique(keys, side->rows, side->keyArrays, pos, n, 0) : pos + 1;
  };
  const int first = CompArea(keys, master->rows[0], master->keyArrays, slave->rows[0], slave->keyArrays);
  if (first < 0) {
    *masterLo = first_not_below(master, nMaster, slave);
    if (*masterLo >= nMaster) return 1;
  } else if (first > 0) {
    *slaveLo = first_not_below(slave, nSlave, master);
    if (*slaveLo >= nSlave) return 1;
  }
  const int last =
      CompArea(keys, master->rows[nMaster - 1], master->keyArrays, slave->rows[nSlave - 1], slave->keyArrays);
  // Whichever side ends higher is cut back to its last tuple not above the other side's last
  // tuple.
  if (last < 0) {
    *slaveHi = FindHitPosj(keys, master->rows, master->keyArrays, slave->rows, slave->keyArrays, nMaster - 1,
                           0, nSlave, &found);
  } else if (last > 0) {
    *masterHi = FindHitPosj(keys, slave->rows, slave->keyArrays, master->rows, master->keyArrays, nSlave - 1,
                            0, nMaster, &found);
  }
  return 0;
}

// ---- Task 65 ----

int mpp_join_merge_list(void* param) {
  // Handles one pair on one worker. Its positions belong to no other pair, so its writes to result
  // and rangeCounts never meet another worker's.
  return TaskFrame([&] {
    auto* p = static_cast<JoinMergeParam*>(param);
    CMergeJoinItem* m = p->master;
    CMergeJoinItem* s = p->slave;
    const int pair = p->pair;
    const int* mr = m->ranges[pair];
    const int* sr = s->ranges[pair];
    int c = 0;
    if (Empty(mr) || Empty(sr)) {
      // With one side empty, the pair's distinct tuples are all the other side's.
      c = Empty(mr) ? (Empty(sr) ? 0 : Distinct(s->groups, sr[0], sr[1])) : Distinct(m->groups, mr[0], mr[1]);
    } else {
      int i = mr[0];
      int j = sr[0];
      // At every step i and j stand at the first position of a run; a tuple one side lacks is
      // counted at the other side's current run, which it precedes.
      while (i <= mr[1] && j <= sr[1]) {
        const int cmp = CompArea(m->keyCount, m->rows[i], m->keyArrays, s->rows[j], s->keyArrays);
        // Each step consumes at least one run and counts one merged tuple, with equal tuples
        // counting once. Example: master runs 2,5 and slave runs 3,5 give 2<3, then 5>3, then 5=5,
        // so c is 3.
        ++c;
        if (cmp <= 0) {
          if (cmp < 0) ++s->result[j];
          i = m->RunEnd(i, mr[1]) + 1;
        }
        if (cmp >= 0) {
          if (cmp > 0) ++m->result[i];
          j = s->RunEnd(j, sr[1]) + 1;
        }
      }
      // Runs left on one side after the other side's range ran out are distinct merged tuples as
      // well.
      c += Distinct(m->groups, i, mr[1]) + Distinct(s->groups, j, sr[1]);
    }
    // Both sides store the same pair count, so apply_unique on either side adds the same offsets.
    m->rangeCounts[pair] = c;
    s->rangeCounts[pair] = c;
    m->aggregate(pair);
    s->aggregate(pair);
    return 0;
  });
}

// ---- The merge ----

int DoMppJoinMerge(int keyCount, int nMaster, int nSlave, int* masterGroups, int* slaveGroups,
                   int* masterRows, int* slaveRows, int** masterKeyArrays, int** slaveKeyArrays,
                   int* masterResult, int* slaveResult, int* valueCountOut) {
  if (nMaster < 0 || nSlave < 0) throw CQ7Exception(Q7_ERROR_INVALID_PARAMETER);
  // Zeroed because the task only increments entries, and positions outside worker ranges must
  // start from 0.
  std::fill(masterResult, masterResult + nMaster, 0);
  std::fill(slaveResult, slaveResult + nSlave, 0);
  // Numbers start at 1, unless the all-NULL tuple is present: it takes 0, as in the serial merge.
  const bool null_tuple = (nMaster > 0 && AllNull(keyCount, masterRows[0], masterKeyArrays)) ||
                          (nSlave > 0 && AllNull(keyCount, slaveRows[0], slaveKeyArrays));
  const int first_number = null_tuple ? 0 : 1;
  const int64_t m_distinct = Distinct(masterGroups, 0, nMaster - 1);
  const int64_t s_distinct = Distinct(slaveGroups, 0, nSlave - 1);
  auto check_total = [](int64_t total) {
    // The value count handed back is total + 1, so total must leave room for that one.
    if (total + 1 > INT_MAX) throw CQ7Exception(Q7_ERROR_ROW_SIZE_OVERFLOW);
    return static_cast<int>(total);
  };
  // A side whose tuples all lie below the other side's: numbered by its own groups from `offset`.
  auto number_by_groups = [](int n, const int* groups, int* result, int64_t offset) {
    for (int i = 0; i < n; ++i) result[i] = static_cast<int>(offset + groups[i] - groups[0]);
  };
  // With a side empty there is nothing to merge. The other side is numbered by its groups alone,
  // and the loop for the empty side does nothing.
  if (nMaster == 0 || nSlave == 0) {
    const int total = check_total(m_distinct + s_distinct);
    number_by_groups(nMaster, masterGroups, masterResult, first_number);
    number_by_groups(nSlave, slaveGroups, slaveResult, first_number);
    *valueCountOut = total + 1;
    return 0;
  }

  CMergeJoinItem master(keyCount, nMaster, masterGroups, masterRows, masterKeyArrays, masterResult);
  CMergeJoinItem slave(keyCount, nSlave, slaveGroups, slaveRows, slaveKeyArrays, slaveResult);
  int m_lo = 0;
  int m_hi = 0;
  int s_lo = 0;
  int s_hi = 0;
  if (resolve_join_merge_range(&master, &slave, nMaster, nSlave, &m_lo, &m_hi, &s_lo, &s_hi) == 1) {
    const int total = check_total(m_distinct + s_distinct);
    // m_lo reaches nMaster only when every master tuple lies below the slave's first tuple. The
    // slave's numbers then follow the master's; otherwise the master's follow the slave's.
    const bool master_first = m_lo >= nMaster;
    number_by_groups(nMaster, masterGroups, masterResult, first_number + (master_first ? 0 : s_distinct));
    number_by_groups(nSlave, slaveGroups, slaveResult, first_number + (master_first ? m_distinct : 0));
    *valueCountOut = total + 1;
    return 0;
  }

  master.set_lower_index(m_lo);
  master.set_upper_index(m_hi);
  slave.set_lower_index(s_lo);
  slave.set_upper_index(s_hi);
  // Workers are bounded by each side's overlap count, so every worker pair can hold at least one
  // run.
  const int workers =
      std::max(1, std::min({master.get_merge_recs(), slave.get_merge_recs(), KernelActiveThreads()}));
  master.set_threads_count(workers);
  slave.set_threads_count(workers);
  // Tuples below the other side's first one lie on one side only, and so do those above its last.
  const int below = m_lo != 0 ? Distinct(masterGroups, 0, m_lo - 1) : Distinct(slaveGroups, 0, s_lo - 1);
  const int above = m_hi != nMaster - 1 ? Distinct(masterGroups, m_hi + 1, nMaster - 1)
                                        : Distinct(slaveGroups, s_hi + 1, nSlave - 1);
  // Pairs 0 and workers+1 are counted here rather than by the task, with the same count on both
  // sides.
  master.rangeCounts[0] = slave.rangeCounts[0] = below;
  master.rangeCounts[workers + 1] = slave.rangeCounts[workers + 1] = above;
  // The master splits first, then the slave aligns its ranges to the master's.
  master.set_threads_range();
  slave.set_threads_range(&master);
  for (int t = 0; t < workers; ++t) {
    JoinMergeParam* p = PoolParam<JoinMergeParam>(t);
    // Workers take pairs 1..workers; pairs 0 and workers+1 are the prefix and suffix.
    p->pair = t + 1;
    p->master = &master;
    p->slave = &slave;
  }
  RunKernelTask(workers, kMppTaskJoinMergeList);
  int64_t total = 0;
  // The master's counts, summed over all pairs, cover the whole merged order, since both sides
  // hold the same counts.
  for (int p = 0; p < workers + 2; ++p) total += master.rangeCounts[p];
  *valueCountOut = check_total(total) + 1;
  // Runs only after every worker is done, because the offsets need every pair's count.
  master.apply_unique(first_number);
  slave.apply_unique(first_number);
  return 0;
}

int MppJoinAccommodation(int keyCount, int nMasterSorted, int nSlaveSorted, int nMasterTableRows,
                         int nSlaveTableRows, int* masterGroups, int* slaveGroups, int* masterSortedRows,
                         int* slaveSortedRows, int** masterKeyArrays, int** slaveKeyArrays,
                         int** masterNumbersOut, int** slaveNumbersOut, int* valueCountOut) {
  // At least one element, so an empty sorted set still gets a block.
  ZpkBlock<int> m_merged(static_cast<size_t>(std::max(nMasterSorted, 1)));
  ZpkBlock<int> s_merged(static_cast<size_t>(std::max(nSlaveSorted, 1)));
  DoMppJoinMerge(keyCount, nMasterSorted, nSlaveSorted, masterGroups, slaveGroups, masterSortedRows,
                 slaveSortedRows, masterKeyArrays, slaveKeyArrays, m_merged.get(), s_merged.get(),
                 valueCountOut);
  // Maps each sorted position's number back to its table row. Rows outside the set keep 0.
  auto scatter = [](int length, int n, const int* rows, const int* merged) {
    ZpkBlock<int> numbers(static_cast<size_t>(length));
    std::fill(numbers.get(), numbers.get() + length, 0);
    for (int i = 0; i < n; ++i) numbers[static_cast<size_t>(rows[i])] = merged[i];
    return numbers;
  };
  ZpkBlock<int> m_numbers = scatter(nMasterTableRows, nMasterSorted, masterSortedRows, m_merged.get());
  ZpkBlock<int> s_numbers = scatter(nSlaveTableRows, nSlaveSorted, slaveSortedRows, s_merged.get());
  *masterNumbersOut = m_numbers.Release();
  *slaveNumbersOut = s_numbers.Release();
  return 0;
}

namespace {

// One side sorted by its key tuple, key 1 most significant, with its dense tuple numbers from 1.
struct SortedSet {
  int n = 0;
  ZpkBlock<int> rows;
  ZpkBlock<int> groups;
};

void SortSet(JoinKeyCopies& keys, TFilter** copies, TIntArray* set, SortedSet* out) {
  out->n = set->FArraySize;
  // An empty set leaves rows and groups unallocated. The merge never reads them when n is 0.
  if (out->n == 0) return;
  // The sort takes its least significant key first.
  TFilter* reversed[kJoinMaxKeys];
  int dirs[kJoinMaxKeys] = {};
  const int key_count = keys.KeyCount();
  for (int k = 0; k < key_count; ++k) reversed[k] = copies[key_count - 1 - k];
  // Writes the set's rows in sorted order and each position's group number into out's blocks.
  const int rc = SortForMultiItem(key_count, out->n, set->PIntAr(), reversed, dirs, out->rows.Out(),
                                  out->groups.Out(), 0, 0);
  if (rc < 0) throw FailureOfCode(rc);
}

}  // namespace

// Sorts both sides by their key tuples, numbers the merged tuples in parallel, and builds the key
// filters from those numbers per table row.
void MppConcatJoinFilterEx(int keyCount, TFilter** masterKeys, TIntArray* masterRows, TFilter** slaveKeys,
                           TIntArray* slaveRows, TFilter** masterOut, TFilter** slaveOut) {
  // The outputs are cleared before any work, so a throw leaves both null.
  if (masterOut == nullptr || slaveOut == nullptr) throw CQ7Exception(Q7_ERROR_INVALID_PARAMETER);
  *masterOut = nullptr;
  *slaveOut = nullptr;
  JoinKeyCopies keys(keyCount, masterKeys, masterRows, slaveKeys, slaveRows, true);
  SortedSet m;
  SortedSet s;
  SortSet(keys, keys.MasterCopies(), masterRows, &m);
  SortSet(keys, keys.SlaveCopies(), slaveRows, &s);
  int* m_numbers = nullptr;
  int* s_numbers = nullptr;
  int value_count = 0;
  MppJoinAccommodation(keyCount, m.n, s.n, keys.MasterLength(), keys.SlaveLength(), m.groups.get(),
                       s.groups.get(), m.rows.get(), s.rows.get(), keys.MasterArrays(), keys.SlaveArrays(),
                       &m_numbers, &s_numbers, &value_count);
  BuildJoinKeyFilters(keys.MasterLength(), m_numbers, keys.SlaveLength(), s_numbers, value_count, masterOut,
                      slaveOut);
}
