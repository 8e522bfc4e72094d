// The integrated calculator on a hundred thousand rows: the serial run, the parallel run under
// several worker caps and the run into caller memory all give the column a plain row-by-row
// computation gives, texts included (and the serial text run writes in two batches, its batch made
// smaller than the table).
#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "calc/TIntegratedCalc.h"
#include "integrated_calc_support.h"
#include "tests/support/test_support.h"

namespace {

using icalctest::DecNull;
using icalctest::kDblNull;
using icalctest::kIntNull;
using icalctest::Units;

// Just over one batch of text results; a prime.
constexpr int kCalcRows = 100003;
// With batches of 100000 rows, the 100003-row table is written as one full batch and then a batch
// of 3 rows. That means the serial text run has to carry on across a batch boundary. SetUp
// installs this batch size and TearDown sets it back to 0.
constexpr int kStrBatchRows = 100000;

// Fills one table with four columns of random values. Each column has its own NULLs. Copies of the
// values are kept in a_, b_, d_ and s_, so the reference computation can read them without going
// through the table.
class IntegratedCalcThreadsTest : public icalctest::ICalcTableTest {
 protected:
  void SetUp() override {
    ICalcTableTest::SetUp();
    // The batch size must be set before any calculation runs. TearDown resets it, so later tests
    // do not inherit it.
    TIntegratedCalc::SetStrBatchRowsForTest(kStrBatchRows);
    NewTable(kCalcRows);
    // A fixed seed makes the data, and so any failing row index, the same on every run.
    std::mt19937 gen(20261210);
    // The pool covers the empty text, multibyte UTF-8, a tab, a double quote and a 300-character
    // text. This exercises result sizes well beyond a few bytes.
    const std::vector<std::string> pool = {"",      "a",   "Zz",        "mixed Case", "日本語",
                                           "日本x", "ä-ö", "tab\there", "q\"uote",    std::string(300, 'w')};
    a_.resize(kCalcRows);
    b_.resize(kCalcRows);
    d_.resize(kCalcRows);
    s_.resize(kCalcRows);
    for (int i = 0; i < kCalcRows; ++i) {
      const size_t k = static_cast<size_t>(i);
      // The NULL test and the value each take their own draw, so a NULL row consumes one number
      // and any other row two. Non-NULL values lie in -1000..1000.
      a_[k] = gen() % 11 == 0 ? kIntNull : static_cast<int32_t>(gen() % 2001) - 1000;
      // Values are whole multiples of 1/64 in -781.25..781.25. They are exact in a double, so A +
      // B*2 stays exact and can be compared bit for bit.
      b_[k] = gen() % 13 == 0 ? kDblNull : static_cast<double>(static_cast<int>(gen() % 100001) - 50000) / 64;
      d_[k] = gen() % 7 == 0 ? DecNull() : Units(static_cast<int64_t>(gen() % 2000001) - 1000000);
      // About one text in three gets a suffix 0..99 appended. This gives many distinct results
      // from a ten-entry pool.
      s_[k] = pool[gen() % pool.size()] + (gen() % 3 == 0 ? std::to_string(gen() % 100) : "");
    }
    AddInt("A", a_);
    AddDouble("B", b_);
    AddDecimal("D", d_, 2, Q7_ROUND_HALF_UP);
    AddString("S", s_);
    DrainRing();
  }
  void TearDown() override {
    TIntegratedCalc::SetStrBatchRowsForTest(0);
    ICalcTableTest::TearDown();
  }

  // The column as one text per record (for numbers exact to the last bit).
  std::vector<std::string> Texts(int filter_id) {
    // Called before reading the column. After it, the test reads PV, which maps each 1-based
    // record to an index into the value list VL.
    table_->CheckMergeFilterTVL(false);
    TFilter* f = table_->GetFilter(filter_id);
    std::vector<std::string> out;
    out.reserve(kCalcRows);
    const int type = f->VL->GetDataType();
    NumericInfo info{0, 0};
    // The decimal scale and rounding are read once and then used to format every row.
    if (type == Q7_TYPE_DECIMAL) static_cast<TNumericArray*>(f->VL)->GetDecimalInfo(&info);
    for (int r = 1; r <= kCalcRows; ++r) {
      const int v = f->PV->PIntAr()[r];
      switch (type) {
        case Q7_TYPE_INTEGER:
          out.push_back(icalctest::IntText(static_cast<TIntArray*>(f->VL)->PIntAr()[v]));
          break;
        case Q7_TYPE_DECIMAL: {
          Numeric x;
          static_cast<TNumericArray*>(f->VL)->GetDecimal(v, &x);
          out.push_back(icalctest::DecText(x, info));
          break;
        }
        case Q7_TYPE_STRING:
          out.push_back(static_cast<TStrArray*>(f->VL)->GetPChar(v));
          break;
        default:
          // Doubles, and any type not listed, go through Exact.
          out.push_back(Exact(static_cast<TDoubleArray*>(f->VL)->GetDouble(v)));
      }
    }
    return out;
  }
  // Seventeen significant digits make two texts equal only when the doubles are equal. The NULL
  // double prints as "NULL".
  static std::string Exact(double v) {
    if (v == kDblNull) return "NULL";
    char buf[64];
    snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
  }

  std::vector<int32_t> a_;
  std::vector<double> b_;
  std::vector<Numeric> d_;
  std::vector<std::string> s_;
};

// The first differing row, if any (one expectation instead of a million).
void ExpectSame(const std::vector<std::string>& got, const std::vector<std::string>& want) {
  // A size mismatch stops the test here, before the loop could read past the shorter vector.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    if (got[i] != want[i]) {
      ADD_FAILURE() << "row index " << i << ": got [" << got[i] << "] want [" << want[i] << "]";
      return;
    }
  }
}

// One formula with the type and scale of the column it is computed into.
struct ThreadCase {
  const char* formula;
  int type;
  int scale;
};

TEST_F(IntegratedCalcThreadsTest, EveryRunEqualsRowByRow) {
  const ThreadCase cases[] = {
      {"IF(ISNULL(@A),-1,+(@A,*(@B,2)))", Q7_TYPE_DOUBLE, 0},
      {"$IF(>(@A,0),$&($@S,$INTTOSTR(@A)),$UPPER($@S))", Q7_TYPE_STRING, 0},
      {"NVL(*(@D,2),-1)", Q7_TYPE_DECIMAL, 2},
      {"+(*(RECNO,3),ROWNO)", Q7_TYPE_INTEGER, 0},
  };
  // The reference, record by record (r is 1-based; the set is every record in order).
  auto reference = [&](int which, int r) -> std::string {
    // r is a 1-based record number; k is its index in the kept values.
    const size_t k = static_cast<size_t>(r - 1);
    switch (which) {
      case 0:
        // A NULL A gives -1 whatever B holds. A present A with a NULL B gives NULL. Example: a =
        // 5, b = 1.5 gives 5 + 3 = 8.
        if (a_[k] == kIntNull) return Exact(-1);
        if (b_[k] == kDblNull) return "NULL";
        return Exact(static_cast<double>(a_[k]) + b_[k] * 2);
      case 1: {
        // A positive A appends its decimal digits, e.g. "Zz" and 12 give "Zz12". Otherwise only
        // ASCII a-z are raised, so multibyte bytes pass through unchanged.
        if (a_[k] != kIntNull && a_[k] > 0) return s_[k] + std::to_string(a_[k]);
        std::string up = s_[k];
        for (char& ch : up) {
          if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
        }
        return up;
      }
      case 2:
        // This is the NULL pattern DecNull uses in the table. NVL turns it into -1 at scale 2.
        if (d_[k].high == INT64_MIN && d_[k].low == 0) return "-1.00";
        // The low word cast back to int64 recovers the drawn value, negatives included, because
        // draws stay within ±1000000. Doubling it cannot overflow.
        return icalctest::DecText(Units(static_cast<int64_t>(d_[k].low) * 2),
                                  NumericInfo{2, Q7_ROUND_HALF_UP});
      default:
        // When the set is every record in order, RECNO and ROWNO are both r, so the result is 4r.
        // Example: r = 10 gives 40.
        return std::to_string(3 * r + r);
    }
  };
  for (int which = 0; which < 4; ++which) {
    const ThreadCase& c = cases[which];
    SCOPED_TRACE(c.formula);
    std::vector<std::string> want;
    want.reserve(kCalcRows);
    for (int r = 1; r <= kCalcRows; ++r) want.push_back(reference(which, r));
    // -1: the serial run; 0: every worker. kCalcRows is prime, so any split leaves a remainder.
    for (int cap : {-1, 1, 0}) {
      SCOPED_TRACE(cap);
      // The name is made from the formula index and cap + 1, e.g. R0_0, R0_2 and R0_1, so each run
      // gets a distinct target.
      const int target = AddTarget("R" + std::to_string(which) + "_" + std::to_string(cap + 1), c.type,
                                   c.scale, Q7_ROUND_HALF_UP);
      // The cap lasts only for this iteration's scope.
      q7test::WorkerCap workers(cap < 0 ? 0 : cap);
      const int rc = cap < 0 ? table_->IntegratedCalc(1, target, 1, kCalcRows, c.formula)
                             : table_->MppIntegratedCalc(1, target, 1, kCalcRows, c.formula);
      ASSERT_EQ(rc, 0) << ::testing::PrintToString(DrainRing());
      ExpectSame(Texts(target), want);
      // Dropping the target keeps columns from piling up across the twelve runs.
      ASSERT_TRUE(table_->DropFilter(target) == 0);
    }
  }
}

// The set lists records in reverse, so a position in the set and its record number differ. This
// exposes any mix-up between ROWNO and the record.
TEST_F(IntegratedCalcThreadsTest, PartOfAReversedSetIntoCallerMemory) {
  std::vector<int> rows(kCalcRows);
  // Position p holds record kCalcRows - p + 1, e.g. position 2 holds record 100002.
  for (int i = 0; i < kCalcRows; ++i) rows[static_cast<size_t>(i)] = kCalcRows - i;
  const int set = table_->AddSetFromRows(kCalcRows, rows.data());
  ASSERT_GT(set, 1);
  const int start = 2;
  // Starting at position 2 and taking kCalcRows - 3 rows leaves out position 1 and the last two
  // positions.
  const int count = kCalcRows - 3;
  const char* formula = "$IF(ISNULL(@A),$\"-\",$&($INTTOSTR(ROWNO),$@S))";
  std::vector<std::string> want;
  size_t need = 0;
  for (int i = 0; i < count; ++i) {
    const int position = start + i;
    // Position 2 reads rows[1] = 100002, so k = 100001, the last-but-one kept value.
    const size_t k = static_cast<size_t>(rows[static_cast<size_t>(position - 1)] - 1);
    want.push_back(a_[k] == kIntNull ? "-" : std::to_string(position) + s_[k]);
    // Each text plus its terminating NUL is counted, so area is exactly as large as all results
    // together.
    need += want.back().size() + 1;
  }
  std::vector<char> area(need);
  // Receives one pointer per result, each pointing into area.
  std::vector<char*> out(static_cast<size_t>(count));
  for (int cap : {1, 0}) {
    SCOPED_TRACE(cap);
    q7test::WorkerCap workers(cap);
    // Clearing area before each cap keeps a second run from passing on text left by the first.
    std::fill(area.begin(), area.end(), '\0');
    ASSERT_EQ(table_->MppIntegratedCalcPtr(set, start, count, formula, Q7_TYPE_STRING, out.data(), need,
                                           area.data()),
              0);
    // Each char* is copied into a std::string up to its NUL for the comparison.
    ExpectSame(std::vector<std::string>(out.begin(), out.end()), want);
  }
}

}  // namespace
