// The join record kernels against references written from the join's rules: nested loops over
// small random sides with repeated values and NULLs (value number 0), the worked inner join, and
// the failure codes and error-ring entries the callers rely on.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "foundation/CQ7Exception.h"
#include "join/JoinRecordKernels.h"
#include "tests/support/test_support.h"
#include "values/TIntArray.h"

namespace {

using q7test::CodeOf;
using q7test::RingTest;

// Copies v into a new TIntArray sized to v, so FArraySize starts at v.size(); the kernels below
// take these arrays both as row lists and as value-number arrays indexed by record.
std::unique_ptr<TIntArray> Array(const std::vector<int>& v) {
  auto a = std::make_unique<TIntArray>(static_cast<int>(v.size()), 0);
  std::copy(v.begin(), v.end(), a->PIntAr());
  return a;
}

// Reads only the first FArraySize elements, so it shows the list a kernel left behind after
// shrinking it, not any unused capacity.
std::vector<int> Contents(TIntArray& a) { return std::vector<int>(a.PIntAr(), a.PIntAr() + a.FArraySize); }

// One side of a join: value numbers by record (element 0 is record 0 and holds 0) and a row list.
struct RecordSide {
  // Element r holds the value number of record r; element 0 stays 0 and is never listed in rows.
  std::vector<int> vno;
  // Distinct record numbers from 1 to records, in shuffled order.
  std::vector<int> rows;
};

// `records` records with values drawn from 0 .. n_values-1 (0, the NULL, about one in `null_every`
// when that is non-zero), and `n_rows` distinct records of them in a shuffled order.
RecordSide RandomRecordSide(int records, int n_values, int n_rows, int null_every, uint32_t seed) {
  // Seeded generator, so a failing seed reproduces the same side.
  std::mt19937 rng(seed);
  RecordSide s;
  s.vno.assign(static_cast<size_t>(records) + 1, 0);
  // Non-NULL values run from 1 to n_values - 1; the max keeps the range non-empty, so with
  // n_values 2 every non-NULL record gets value 1.
  std::uniform_int_distribution<int> value(1, std::max(1, n_values - 1));
  // A draw of 1 makes the record NULL, so null_every 5 gives about one NULL in five.
  std::uniform_int_distribution<int> one_in(1, std::max(1, null_every));
  for (int r = 1; r <= records; ++r) s.vno[r] = (null_every != 0 && one_in(rng) == 1) ? 0 : value(rng);
  // Every record is listed, shuffled and then cut to n_rows, which keeps rows distinct but needs
  // n_rows no larger than records.
  for (int r = 1; r <= records; ++r) s.rows.push_back(r);
  std::shuffle(s.rows.begin(), s.rows.end(), rng);
  s.rows.resize(static_cast<size_t>(n_rows));
  return s;
}

// Brute-force partner test: any partner row with the same value number counts, value 0 included,
// so a NULL row is kept when the partner side also lists a NULL row.
bool HasPartner(const RecordSide& side, int row, const RecordSide& partner) {
  for (int p : partner.rows) {
    if (partner.vno[p] == side.vno[row]) return true;
  }
  return false;
}

// ---- Cutting rows without partner ----

struct CutCase {
  const char* name;
  // partnerRows of 0 leaves the partner side empty, and rows of 0 leaves the side itself empty.
  int records, values, rows, partnerRecords, partnerRows, nullEvery;
};
const CutCase kCutCases[] = {
    {"repeats and nulls", 60, 8, 45, 50, 30, 5},
    {"few partner values", 80, 20, 80, 40, 6, 0},
    {"nulls only on one side", 40, 5, 40, 40, 40, 2},
    {"no partner rows: every row is cut", 30, 6, 30, 10, 0, 4},
    {"no rows", 30, 6, 0, 30, 20, 4},
    {"one value everywhere", 20, 2, 20, 20, 20, 0},
};

using CutFn = void (*)(TIntArray*, TIntArray*, int, TIntArray*, TIntArray*, TIntArray*);
// Adapts the parallel hit and non-hit kernel to the cut signature; the table below expects mode 0
// to keep the row list whole.
void ParallelExtract(TIntArray* a, TIntArray* b, int n, TIntArray* c, TIntArray* d, TIntArray* e) {
  MppExtractJoinHitAndNonHitRecs(0, a, b, n, c, d, e);
}
// Same adapter with mode 7, which the table expects to cut the row list like the cut kernels.
void ParallelCutByMode(TIntArray* a, TIntArray* b, int n, TIntArray* c, TIntArray* d, TIntArray* e) {
  MppExtractJoinHitAndNonHitRecs(7, a, b, n, c, d, e);
}
struct CutKernel {
  const char* name;
  CutFn fn;
  // When false the row list must come back unchanged, and only the cut list is checked for the
  // partnerless rows.
  bool cuts;  // the row list keeps only the rows with a partner
};
// Every kernel runs on the same sides and must put the same partnerless rows, in set order, into
// the cut list.
const CutKernel kCutKernels[] = {
    {"CutUnUsedJoinRec", CutUnUsedJoinRec, true},
    {"ExtractUnUsedJoinRec", ExtractUnUsedJoinRec, false},
    {"MppCutUnUsedJoinRec", MppCutUnUsedJoinRec, true},
    {"MppExtractJoinHitAndNonHitRecs mode 0", ParallelExtract, false},
    {"MppExtractJoinHitAndNonHitRecs mode 7", ParallelCutByMode, true},
};

TEST(CutUnUsedJoinRec, KeepsRowsWithPartnerAndCutsTheRestInOrder) {
  uint32_t seed = 1;
  for (const CutCase& c : kCutCases) {
    // The seed grows on each round, so every case and round draws fresh sides; the partner adds
    // 1000 to keep its draws apart from the side's.
    for (int round = 0; round < 4; ++round, ++seed) {
      const RecordSide side = RandomRecordSide(c.records, c.values, c.rows, c.nullEvery, seed);
      const RecordSide partner =
          RandomRecordSide(c.partnerRecords, c.values, c.partnerRows, c.nullEvery, seed + 1000);
      std::vector<int> want_kept, want_cut;
      // Splits the rows in their set order, so both expected lists keep the order the kernels must
      // preserve.
      for (int r : side.rows) (HasPartner(side, r, partner) ? want_kept : want_cut).push_back(r);
      for (const CutKernel& k : kCutKernels) {
        SCOPED_TRACE(testing::Message() << c.name << ", seed " << seed << ", " << k.name);
        auto rows = Array(side.rows), vno = Array(side.vno);
        auto partner_rows = Array(partner.rows), partner_vno = Array(partner.vno);
        // A cut-out list with old contents and a larger count: the kernel replaces them.
        auto cut = Array(std::vector<int>(static_cast<size_t>(c.rows) + 7, -5));
        // Arguments run partner rows, partner value numbers, value count, then the rows to cut,
        // their value numbers and the cut list.
        k.fn(partner_rows.get(), partner_vno.get(), c.values, rows.get(), vno.get(), cut.get());
        EXPECT_EQ(Contents(*rows), k.cuts ? want_kept : side.rows);
        EXPECT_EQ(Contents(*cut), want_cut);
        // The trimmed capacity is checked only when something was cut.
        if (cut->FArraySize > 0) {
          EXPECT_EQ(cut->FAllocSize, cut->FArraySize) << "the capacity is trimmed";
        }
        // The partner side is only read: its row list must come back as it went in.
        EXPECT_EQ(Contents(*partner_rows), partner.rows);
      }
    }
  }
}

// The worked inner join: master keys 1, 2, 2, 3 against slave keys 2, 2, 4 (records 1.. in
// order). The slave side is cut against the master first, then the master against the cut slave.
TEST(CutUnUsedJoinRec, WorkedInnerJoinPairsTheTwoKeyTwoRows) {
  // Value numbers by record, element 0 for record 0; a value count of 5 leaves room for slave
  // value 4.
  auto master_vno = Array({0, 1, 2, 2, 3}), slave_vno = Array({0, 2, 2, 4});
  auto master_rows = Array({1, 2, 3, 4}), slave_rows = Array({1, 2, 3});
  TIntArray master_cut, slave_cut;
  const int n_values = 5;
  // Cuts the slave against the master first: slave record 3 (value 4) has no master partner and
  // moves to slave_cut.
  CutUnUsedJoinRec(master_rows.get(), master_vno.get(), n_values, slave_rows.get(), slave_vno.get(),
                   &slave_cut);
  // Then cuts the master against the already cut slave list: records 1 (value 1) and 4 (value 3)
  // drop.
  CutUnUsedJoinRec(slave_rows.get(), slave_vno.get(), n_values, master_rows.get(), master_vno.get(),
                   &master_cut);
  EXPECT_EQ(Contents(*master_rows), (std::vector<int>{2, 3}));
  EXPECT_EQ(Contents(master_cut), (std::vector<int>{1, 4}));
  EXPECT_EQ(Contents(*slave_rows), (std::vector<int>{1, 2}));
  EXPECT_EQ(Contents(slave_cut), (std::vector<int>{3}));

  // Pairing: two slave rows carry value 2, which starts at slave position 0.
  std::vector<int> count(n_values, 0), group_start(n_values + 1, 0);
  // Every other value count stays 0, so only master rows with value 2 make joined rows.
  count[2] = 2;
  // Filled with -1 so a start that is never written shows up.
  int starts[2] = {-1, -1};
  int total = -1;
  // Each master row adds count[its value number]: records 2 and 3 each add 2, giving 4 joined
  // rows.
  SetupMainN(master_rows.get(), master_vno.get(), count.data(), starts, &total);
  ASSERT_EQ(total, 4);
  // Joined rows ordered by master row, then by slave row within it.
  const int want[4][2] = {{2, 1}, {2, 2}, {3, 1}, {3, 2}};
  for (int j = 0; j < total; ++j) {
    int m = 0, s = 0;
    // The return value is the slave record as well as the value written to s.
    EXPECT_EQ(DesolveJoinRecNo(j, master_rows.get(), starts, master_vno.get(), slave_rows.get(),
                               group_start.data(), &m, &s),
              want[j][1]);
    EXPECT_EQ(m, want[j][0]) << j;
    EXPECT_EQ(s, want[j][1]) << j;
  }
}

TEST(CutUnUsedJoinRec, NullKeyRowsStayWhenThePartnerSideHasANullKey) {
  // Records 1 and 3 are NULL and record 2 holds 3; partner record 2 is NULL, so the NULL rows 3
  // and 1 keep a partner and only record 2 is cut.
  auto vno = Array({0, 0, 3, 0}), partner_vno = Array({0, 1, 0});
  for (const CutKernel& k : kCutKernels) {
    SCOPED_TRACE(k.name);
    auto rows = Array({3, 2, 1}), partner_rows = Array({1, 2});
    TIntArray cut;
    k.fn(partner_rows.get(), partner_vno.get(), 4, rows.get(), vno.get(), &cut);
    EXPECT_EQ(Contents(*rows), k.cuts ? (std::vector<int>{3, 1}) : (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(Contents(cut), (std::vector<int>{2}));
  }
}

// RingTest supplies ring_scope_, through which each test takes the error-ring entries logged since
// the last take.
class JoinKernelFailures : public RingTest {};

TEST_F(JoinKernelFailures, NullCutOutListIsRefusedAndLoggedOnlyBySerialForms) {
  // The ring entry expected after the kernel's own name.
  const std::string logged = "|E000008C|Invalid Parameter : CutOutSet";
  for (const CutKernel& k : kCutKernels) {
    SCOPED_TRACE(k.name);
    auto vno = Array({0, 1}), rows = Array({1});
    // All five forms refuse a null cut list with the same code; only the logging differs.
    EXPECT_EQ(CodeOf([&] { k.fn(rows.get(), vno.get(), 2, rows.get(), vno.get(), nullptr); }),
              static_cast<int>(Q7_ERROR_INVALID_CUTOUT_SET));
    const std::string name = k.name;
    // Prefix test on the name: kernels whose names begin with Mpp, the mode 0 and 7 adapters
    // included, must log nothing.
    if (name.rfind("Mpp", 0) == 0) {
      EXPECT_EQ(ring_scope_.TakeCoded(), "");
    } else {
      EXPECT_EQ(ring_scope_.TakeCoded(), name + logged);
    }
  }
}

// Rows outside their value-number array and value numbers outside the value count fail instead of
// being read or flagged past the arrays.
TEST_F(JoinKernelFailures, RowsAndValuesOutsideTheArraysAreRefused) {
  struct Bad {
    const char* name;
    std::vector<int> rows, partnerRows;
    int nValues;
  };
  // vno below covers records 0 to 3 with values up to 2, so row 4, row -1 and partner row 9 fall
  // outside it, and a value count of 2 leaves record 2's value 2 out of range.
  const Bad kBad[] = {
      {"row past the value numbers", {1, 4}, {1}, 3},
      {"negative row", {-1}, {1}, 3},
      {"partner row past the value numbers", {1}, {9}, 3},
      {"value number at the value count", {1, 2}, {1}, 2},
  };
  auto vno = Array({0, 1, 2, 1});
  for (const Bad& b : kBad) {
    for (const CutKernel& k : kCutKernels) {
      SCOPED_TRACE(testing::Message() << b.name << ", " << k.name);
      auto rows = Array(b.rows), partner_rows = Array(b.partnerRows);
      TIntArray cut;
      EXPECT_EQ(CodeOf([&] { k.fn(partner_rows.get(), vno.get(), b.nValues, rows.get(), vno.get(), &cut); }),
                static_cast<int>(Q7_ERROR_INDEX_OUT_OF_RANGE));
    }
  }
  // Counts for value numbers 0 to 2; row 7 lies past the four value numbers, so both setup forms
  // must refuse it.
  std::vector<int> counts(3, 1), starts(2);
  int total = 0;
  auto rows = Array({1, 7});
  EXPECT_EQ(CodeOf([&] { SetupMainN(rows.get(), vno.get(), counts.data(), starts.data(), &total); }),
            static_cast<int>(Q7_ERROR_INDEX_OUT_OF_RANGE));
  EXPECT_EQ(CodeOf([&] { MppSetupMainN(rows.get(), vno.get(), counts.data(), starts.data(), &total); }),
            static_cast<int>(Q7_ERROR_INDEX_OUT_OF_RANGE));
}

// ---- The inner-join row space ----

using SetupFn = void (*)(TIntArray*, TIntArray*, const int*, int*, int*);
struct SetupKernel {
  const char* name;
  SetupFn fn;
};
const SetupKernel kSetupKernels[] = {{"SetupMainN", SetupMainN}, {"MppSetupMainN", MppSetupMainN}};

// Driving rows that keep their partnerless rows too, so that blocks of length 0 sit between the
// others and joined rows at block borders must go to the next row that has partners.
TEST(DesolveJoinRecNo, ResolvesEveryJoinedRowAsTheNestedLoopJoinOrdersThem) {
  // Values run from 3 to 9; every third seed has no NULLs on the driving side, and seeds with seed
  // % 30 of 0 give an empty partner side and no joined rows.
  for (uint32_t seed = 1; seed <= 24; ++seed) {
    const int values = 3 + static_cast<int>(seed % 7);
    const RecordSide side =
        RandomRecordSide(40, values, 10 + static_cast<int>(seed % 25), seed % 3 == 0 ? 0 : 4, seed);
    const RecordSide partner = RandomRecordSide(50, values, static_cast<int>(seed % 30), 4, seed + 500);
    // Reference order is the nested loop: driving rows in set order, partner rows in set order
    // within each, NULL matching NULL.
    std::vector<std::pair<int, int>> want;
    for (int r : side.rows) {
      for (int p : partner.rows) {
        if (partner.vno[p] == side.vno[r]) want.emplace_back(r, p);
      }
    }
    // The other side's projection: partner rows grouped by value in set order, and where each
    // value's group begins.
    std::vector<int> grouped = partner.rows;
    // A stable sort keeps set order inside each value, matching the inner loop's order in the
    // reference.
    std::stable_sort(grouped.begin(), grouped.end(),
                     [&](int a, int b) { return partner.vno[a] < partner.vno[b]; });
    std::vector<int> count(static_cast<size_t>(values), 0), group_start(static_cast<size_t>(values) + 1, 0);
    for (int p : grouped) ++count[static_cast<size_t>(partner.vno[p])];
    // Prefix sums of the counts: counts {1, 0, 2} give group starts {0, 1, 1, 3}.
    for (int v = 0; v < values; ++v) group_start[v + 1] = group_start[v] + count[v];

    auto rows = Array(side.rows), vno = Array(side.vno), partner_rows = Array(grouped);
    for (const SetupKernel& k : kSetupKernels) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << ", " << k.name);
      // One entry more than there are driving rows, left at -1 to catch a write past the last.
      std::vector<int> starts(side.rows.size() + 1, -1);
      int total = -1;
      k.fn(rows.get(), vno.get(), count.data(), starts.data(), &total);
      ASSERT_EQ(total, static_cast<int>(want.size()));
      EXPECT_EQ(starts.back(), -1) << "one start per driving row, no more";
      for (int j = 0; j < total; ++j) {
        int d = 0, p = 0;
        const int returned = DesolveJoinRecNo(j, rows.get(), starts.data(), vno.get(), partner_rows.get(),
                                              group_start.data(), &d, &p);
        ASSERT_EQ(std::make_pair(d, p), want[static_cast<size_t>(j)]) << "joined row " << j;
        // The returned value must be the partner record just resolved.
        EXPECT_EQ(returned, p);
      }
    }
  }
}

TEST(DesolveJoinRecNo, NoDrivingRowsFailsAsAnIndexOutOfRange) {
  TIntArray rows, partner_rows;
  auto vno = Array({0});
  int group_start[2] = {0, 0};
  int d = 0, p = 0;
  // An empty driving list leaves joined row 0 without an owner, which must fail rather than read
  // the null starts.
  EXPECT_EQ(
      CodeOf([&] { DesolveJoinRecNo(0, &rows, nullptr, vno.get(), &partner_rows, group_start, &d, &p); }),
      static_cast<int>(Q7_ERROR_INDEX_OUT_OF_RANGE));
}

struct FindLocCase {
  std::vector<int> starts;
  int target, want;
};
// Expected: the index of the last start not above the target, and 0 when there is none or the list
// is empty.
const FindLocCase kFindLoc[] = {
    {{}, 5, 0},
    {{0}, 0, 0},
    {{3, 4}, 1, 0},        // none is <= target
    {{0, 0, 0, 3}, 0, 2},  // equal starts: the last
    {{0, 0, 0, 3}, 2, 2},
    {{0, 0, 0, 3}, 3, 3},
    {{0, 0, 0, 3}, 99, 3},
    {{0, 2, 2, 2, 2, 7}, 6, 4},
    {{0, 1, 2, 3, 4, 5, 6, 7}, 7, 7},  // n a power of two
    {{0, 1, 2, 3, 4, 5, 6, 7, 8}, 8, 8},
};

TEST(FindLoc, FindsTheLastStartNotAboveTheTarget) {
  for (const FindLocCase& c : kFindLoc) {
    SCOPED_TRACE(testing::Message() << "target " << c.target << ", n " << c.starts.size());
    EXPECT_EQ(FindLoc(c.target, static_cast<int>(c.starts.size()), c.starts.data()), c.want);
  }
  // Every length across several powers of two, every target, against a linear scan.
  std::mt19937 rng(7);
  // Lengths 1 to 70 cross every power of two up to 64.
  for (int n = 1; n <= 70; ++n) {
    std::vector<int> starts(static_cast<size_t>(n));
    int at = static_cast<int>(rng() % 3);
    // Steps of 0, 1 or 2 keep the starts non-decreasing and make runs of equal starts.
    for (int& s : starts) s = (at += static_cast<int>(rng() % 3));
    // Targets run from below the first start to above the last.
    for (int target = -1; target <= starts.back() + 1; ++target) {
      int want = 0;
      for (int i = 0; i < n; ++i) {
        if (starts[i] <= target) want = i;
      }
      ASSERT_EQ(FindLoc(target, n, starts.data()), want) << "n " << n << ", target " << target;
    }
  }
}

struct OverflowCase {
  const char* name;
  std::vector<int> counts;  // driving row i carries value i
  int wantCode;
  int wantTotal;
};
// A total of exactly INT_MAX passes; anything above fails with total left at -7, its value before
// the call. The last case sums past 2^32.
const OverflowCase kOverflow[] = {
    {"exactly the int maximum", {INT_MAX}, 0, INT_MAX},
    {"maximum reached in two steps", {INT_MAX - 1, 1}, 0, INT_MAX},
    {"maximum then empty rows", {INT_MAX, 0, 0}, 0, INT_MAX},
    {"one past the maximum", {INT_MAX, 1}, static_cast<int>(Q7_ERROR_OVERFLOW_JOIN), -7},
    {"two halves", {1 << 30, 1 << 30}, static_cast<int>(Q7_ERROR_OVERFLOW_JOIN), -7},
    {"a sum past 2^32", {INT_MAX, INT_MAX, INT_MAX, 5}, static_cast<int>(Q7_ERROR_OVERFLOW_JOIN), -7},
};

TEST_F(JoinKernelFailures, JoinedRowCountAboveTheIntMaximumFails) {
  for (const OverflowCase& c : kOverflow) {
    const int n = static_cast<int>(c.counts.size());
    std::vector<int> rows_v, vno_v(static_cast<size_t>(n) + 1, 0);
    // Driving record i + 1 carries value number i, so counts[i] is the number of joined rows that
    // record makes.
    for (int i = 0; i < n; ++i) {
      rows_v.push_back(i + 1);
      vno_v[static_cast<size_t>(i) + 1] = i;
    }
    auto rows = Array(rows_v), vno = Array(vno_v);
    for (const SetupKernel& k : kSetupKernels) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << k.name);
      std::vector<int> starts(static_cast<size_t>(n));
      int total = -7;
      // Stdout is captured because the parallel form prints the failure code's name there.
      testing::internal::CaptureStdout();
      const int code = CodeOf([&] { k.fn(rows.get(), vno.get(), c.counts.data(), starts.data(), &total); });
      const std::string out = testing::internal::GetCapturedStdout();
      EXPECT_EQ(code, c.wantCode);
      EXPECT_EQ(total, c.wantTotal);
      const bool parallel = std::string(k.name) == "MppSetupMainN";
      const bool failed = c.wantCode != 0;
      // On failure the parallel form only prints and the serial form only logs to the ring; on
      // success neither writes anything.
      EXPECT_EQ(out, failed && parallel ? "Q7_ERROR_OVERFLOW_JOIN \n" : "");
      EXPECT_EQ(ring_scope_.TakeCoded(),
                failed && !parallel ? "SetupMainN|E0000065|JoinTable size overflow" : "");
    }
  }
}

// ---- Runs of equal key tuples ----

TEST(MppExtractJoinUnique, FlagsEveryNewTupleOnOneTwoAndThirtyTwoKeys) {
  for (int key_count : {1, 2, 32}) {
    for (uint32_t seed = 1; seed <= 6; ++seed) {
      SCOPED_TRACE(testing::Message() << key_count << " keys, seed " << seed);
      // The seed mixes in the key count, so each key count gets its own tables.
      std::mt19937 rng(seed * 31 + static_cast<uint32_t>(key_count));
      const int records = 10 + static_cast<int>(rng() % 60);
      // Few values per key, so tuples repeat; value number 0 stands for NULL.
      const int values = 1 + static_cast<int>(rng() % 3);
      std::vector<std::vector<int>> columns(static_cast<size_t>(key_count),
                                            std::vector<int>(static_cast<size_t>(records) + 1, 0));
      for (auto& col : columns) {
        for (int r = 1; r <= records; ++r) col[r] = static_cast<int>(rng() % static_cast<uint32_t>(values));
      }
      auto tuple = [&](int row) {
        std::vector<int> t;
        for (const auto& col : columns) t.push_back(col[row]);
        return t;
      };
      std::vector<int> sorted;
      for (int r = 1; r <= records; ++r) {
        // Keeps about three records in four, so the input rows need not be contiguous.
        if (rng() % 4 != 0) sorted.push_back(r);
      }
      // Vector comparison orders tuples by key 1 first, the same sorted order the kernel expects
      // of its rows.
      std::stable_sort(sorted.begin(), sorted.end(), [&](int a, int b) { return tuple(a) < tuple(b); });
      std::vector<int> want_flags;
      std::set<std::vector<int>> distinct;
      for (size_t i = 0; i < sorted.size(); ++i) {
        // Flag 1 where a run of equal tuples starts, 0 inside a run; the run count equals the
        // number of distinct tuples.
        want_flags.push_back(i == 0 || tuple(sorted[i]) != tuple(sorted[i - 1]) ? 1 : 0);
        distinct.insert(tuple(sorted[i]));
      }

      std::vector<int*> keys;
      for (auto& col : columns) keys.push_back(col.data());
      const int n = static_cast<int>(sorted.size());
      // Filled with -1 so an unwritten flag shows up.
      std::vector<int> flags(sorted.size(), -1);
      int runs = -1;
      MppExtractJoinUnique(n, key_count, sorted.data(), keys.data(), flags.data(), &runs);
      EXPECT_EQ(flags, want_flags);
      EXPECT_EQ(runs, static_cast<int>(distinct.size()));
    }
  }
}

TEST(MppExtractJoinUnique, NoRowsMakeNoRunsAndWriteNothing) {
  int flag = -1, runs = -1;
  int* keys[1] = {nullptr};
  // With no rows the null row list is never read, the flag keeps its -1, and the run count is 0.
  MppExtractJoinUnique(0, 1, nullptr, keys, &flag, &runs);
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(flag, -1);
}

}  // namespace
