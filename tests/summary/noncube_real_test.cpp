// The serial non-cube summary of a real table: group-bys of 1 to 5 dimensions of every kind with
// every measure mask against a hash-map group-by over the rows, the edge shapes, the request
// refusals, the attribute blocks and display digits of the output, and cleanup after a failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "database/TFilter.h"
#include "database/TRealTable.h"
#include "database/TSetArray.h"
#include "database/TTableCollection.h"
#include "foundation/CQ7Exception.h"
#include "foundation/CSmpEngine.h"
#include "summary/SummaryOutput.h"
#include "summary/noncube/TNonCubeSum.h"
#include "tests/summary/engine_tables_support.h"
#include "values/Numeric.h"
#include "values/TDoubleArray.h"
#include "values/TNumericArray.h"

namespace {

// The engine's INTEGER NULL, used both when loading and when printing.
constexpr int kRealNullInt = std::numeric_limits<int>::min();
// The NULL of DOUBLE, DATE and DATETIME values.
constexpr double kRealNullDouble = -std::numeric_limits<double>::infinity();

// Four digits after the point for every double cell, so both sides of a comparison print alike.
std::string CellText(double v) {
  if (v == kRealNullDouble) return "NULL";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4f", v);
  return buf;
}
std::string CellText(int v) { return v == kRealNullInt ? "NULL" : std::to_string(v); }
// A NaN Numeric is NULL. Otherwise the value is converted at the list's own scale.
std::string DecimalCellText(const Numeric& x, int scale) {
  if (q7num::IsNan(x)) return "NULL";
  NumericInfo info{scale, Q7_ROUND_HALF_UP};
  double d = 0;
  q7num::NumericNum2Dbl(&x, &info, &d);
  return CellText(d);
}

// Value v of a column's list as text.
std::string ListValueText(TFilter* f, int v) {
  void* p = f->VL->GetAddress(v);
  switch (f->VL->GetDataType()) {
    case Q7_TYPE_INTEGER:
      return CellText(*static_cast<int*>(p));
    case Q7_TYPE_DOUBLE:
      return CellText(*static_cast<double*>(p));
    case Q7_TYPE_DECIMAL:
      return DecimalCellText(*static_cast<Numeric*>(p), static_cast<TNumericArray*>(f->VL)->GetScale());
    default: {
      // A text list stores the empty string as its NULL.
      const std::string s(static_cast<char*>(p));
      return s.empty() ? "NULL" : s;
    }
  }
}

// "name:kind/scale" of a column.
std::string Header(TFilter* f) {
  const int type = f->VL->GetDataType();
  int kind = type;
  int scale = 0;
  if (type == Q7_TYPE_DOUBLE) kind = static_cast<TDoubleArray*>(f->VL)->GetExtendType();
  if (type == Q7_TYPE_DECIMAL) scale = static_cast<TNumericArray*>(f->VL)->GetScale();
  return std::string(f->FFilterName) + ":" + std::to_string(kind) + "/" + std::to_string(scale);
}

struct RealTableTexts {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
};

// Reads each column through its PV row-to-value-number vector, with rows numbered from 1.
RealTableTexts ReadRealTable(TRealTable* t) {
  RealTableTexts out;
  const int rows = t->TotalRecs();
  out.rows.assign(static_cast<size_t>(rows), {});
  for (int c = 0; c < t->FnFilter; ++c) {
    TFilter* f = t->FFilters[c];
    out.header.push_back(Header(f));
    for (int r = 1; r <= rows; ++r) out.rows[r - 1].push_back(ListValueText(f, f->PV->PIntAr()[r]));
  }
  return out;
}

// The using-declarations make Add and NewTable public, so the free function LoadSales can call
// them.
class NonCubeRealTest : public EngineTablesTest {
 public:
  // The loaders below build their tables through the fixture.
  using EngineTablesTest::Add;
  using EngineTablesTest::NewTable;

  int AddStrings(int table, const char* name, const std::vector<std::string>& values) {
    std::vector<const char*> p;
    // The pointers point into values, which outlives the Add call.
    for (const std::string& s : values) p.push_back(s.c_str());
    return Add(table, name, Q7_TYPE_STRING, 8, p.data());
  }
  // DECIMAL at scale 2 from cents (kRealNullInt: NULL).
  int AddCents(int table, const char* name, const std::vector<int>& cents) {
    std::vector<Numeric> values;
    // Values are integers read as cents, at scale 2 once SetDecimalInfo below runs.
    for (int c : cents) values.push_back(c == kRealNullInt ? q7num::NanNumeric() : q7num::FromInt128(c));
    const int id = Add(table, name, Q7_TYPE_DECIMAL, 16, values.data());
    static_cast<TNumericArray*>(Table(table)->GetFilter(id)->VL)->SetDecimalInfo(2, Q7_ROUND_HALF_UP);
    return id;
  }

  // Runs the serial summary; the new table's ID or the code it ended with.
  int Run(int table, int set, std::vector<int> dims, std::vector<int> measures, std::vector<int> masks,
          std::vector<int> decimals = {}, int n_dims = -100) {
    // By default every measure gets decimals -1.
    if (decimals.empty()) decimals.assign(measures.size(), -1);
    // -100 means "use the size of dims". Refusal cases pass a count that does not match the
    // vector, such as 33 or -1.
    if (n_dims == -100) n_dims = static_cast<int>(dims.size());
    try {
      // The constructor does all the work, and Result is the new table's ID.
      TNonCubeSum sum(table, set, n_dims, dims.data(), static_cast<int>(measures.size()), measures.data(),
                      masks.data(), decimals.data());
      if (sum.Result() > 0) tables_.push_back(sum.Result());
      return sum.Result();
    } catch (const CQ7Exception& e) {
      return e.ErrorCode();
    }
  }
};

// A table of every dimension and measure kind, with NULLs, repeats and exact halves.
struct Sales {
  int table = 0;
  int rows = 0;
  std::vector<int> dims;      // INTEGER, DOUBLE, DATE, STRING, DECIMAL
  std::vector<int> measures;  // INTEGER, DOUBLE, DATETIME, DECIMAL, STRING
};

Sales LoadSales(NonCubeRealTest* test, int rows) {
  Sales s;
  s.rows = rows;
  s.table = test->NewTable("sales", rows);
  std::vector<int> ik, qi, am_dim, am;
  std::vector<double> dk, tk, pd, dt;
  std::vector<std::string> sk, nm;
  const char* regions[] = {"", "east", "north", "south", "west"};
  const char* names[] = {"", "ann", "bob", "cy", "dee"};
  for (int r = 0; r < rows; ++r) {
    const unsigned h = static_cast<unsigned>(r) * 2654435761u;
    // -1 to 2, or NULL when h % 11 == 0.
    ik.push_back(h % 11 == 0 ? kRealNullInt : static_cast<int>((h >> 9) % 4) - 1);
    // 0, 0.5 or 1.0, so the double dimension holds exact halves.
    dk.push_back(h % 13 == 0 ? kRealNullDouble : 0.5 * static_cast<double>((h >> 12) % 3));
    tk.push_back(h % 17 == 0 ? kRealNullDouble : 19000.0 + static_cast<double>((h >> 14) % 3));
    sk.push_back(regions[(h >> 7) % 5]);
    // 0 or 150 cents (0.00 or 1.50) as a DECIMAL dimension.
    am_dim.push_back(h % 19 == 0 ? kRealNullInt : static_cast<int>((h >> 16) % 2) * 150);
    qi.push_back(h % 7 == 0 ? kRealNullInt : static_cast<int>((h >> 13) % 50) - 10);
    // Halves from -20.0 to 179.5.
    pd.push_back(h % 5 == 0 ? kRealNullDouble : 0.5 * static_cast<double>((h >> 11) % 400) - 20.0);
    // A base plus whole hours, 0 to 89 of them.
    dt.push_back(h % 6 == 0 ? kRealNullDouble : 1.7e9 + static_cast<double>((h >> 5) % 90) * 3600.0);
    // Cents from -20000 to 79999.
    am.push_back(h % 9 == 0 ? kRealNullInt : static_cast<int>((h >> 15) % 100000) - 20000);
    nm.push_back(names[(h >> 3) % 5]);
  }
  // The order of the pushes fixes the meaning of dims[k] and measures[k] given in Sales.
  s.dims.push_back(test->Add(s.table, "ik", Q7_TYPE_INTEGER, 4, ik.data()));
  s.dims.push_back(test->Add(s.table, "dk", Q7_TYPE_DOUBLE, 8, dk.data()));
  s.dims.push_back(test->Add(s.table, "tk", Q7_TYPE_DATE, 8, tk.data()));
  s.dims.push_back(test->AddStrings(s.table, "sk", sk));
  s.dims.push_back(test->AddCents(s.table, "nk", am_dim));
  s.measures.push_back(test->Add(s.table, "qi", Q7_TYPE_INTEGER, 4, qi.data()));
  s.measures.push_back(test->Add(s.table, "pd", Q7_TYPE_DOUBLE, 8, pd.data()));
  s.measures.push_back(test->Add(s.table, "dt", Q7_TYPE_DATETIME, 8, dt.data()));
  s.measures.push_back(test->AddCents(s.table, "am", am));
  s.measures.push_back(test->AddStrings(s.table, "nm", nm));
  return s;
}

// The expected table of a request, from a hash map over the set's rows keyed by the dimensions'
// value numbers (a list is sorted, so value-number order is value order, NULL first).
RealTableTexts RealGroupBy(TRealTable* t, const std::vector<int>& rows, const std::vector<int>& dims,
                           const std::vector<int>& measures, const std::vector<int>& masks) {
  // MAX and MIN are kept as value numbers. Sorted lists make number order value order, and 0 is
  // NULL.
  struct Acc {
    int count = 0;
    std::vector<int> max, min;  // value numbers; min -1 until a value
    std::vector<double> sum;
    std::vector<__int128> dsum;
  };
  struct KeyHash {
    // std::vector<int> has no std::hash, so the key values are folded into one size_t.
    size_t operator()(const std::vector<int>& k) const {
      size_t h = 0;
      for (int v : k) h = h * 1000003u + static_cast<size_t>(v);
      return h;
    }
  };
  const size_t nm = measures.size();
  std::unordered_map<std::vector<int>, Acc, KeyHash> groups;
  for (int row : rows) {
    std::vector<int> key;
    // Set rows are 1-based, and PV gives each row's value number in the dimension's list.
    for (int d : dims) key.push_back(t->GetFilter(d)->PV->PIntAr()[row]);
    Acc& a = groups[key];
    // A group's first row sets up its accumulators. max starts at 0 (NULL) so any value beats it,
    // and min starts at -1, meaning no value yet.
    if (a.count++ == 0) {
      a.max.assign(nm, 0);
      a.min.assign(nm, -1);
      a.sum.assign(nm, 0.0);
      a.dsum.assign(nm, 0);
    }
    for (size_t m = 0; m < nm; ++m) {
      TFilter* f = t->GetFilter(measures[m]);
      const int v = f->PV->PIntAr()[row];
      const int type = f->VL->GetDataType();
      // NULL is 0 and never exceeds a real value, so MAX stays NULL only for a group of NULLs.
      a.max[m] = std::max(a.max[m], v);
      // MIN skips number 0, so NULL is never a minimum.
      if (v != 0 && (a.min[m] < 0 || v < a.min[m])) a.min[m] = v;
      // NULL adds nothing to a sum.
      if (v == 0) continue;
      if (type == Q7_TYPE_INTEGER) a.sum[m] += *static_cast<int*>(f->VL->GetAddress(v));
      if (type == Q7_TYPE_DOUBLE) a.sum[m] += *static_cast<double*>(f->VL->GetAddress(v));
      // Decimal sums are kept exactly as 128-bit integers of the list's raw values. A list whose
      // data type is none of these three adds nothing.
      if (type == Q7_TYPE_DECIMAL) a.dsum[m] += q7num::ToInt128(*static_cast<Numeric*>(f->VL->GetAddress(v)));
    }
  }
  // Ordering the keys by value numbers gives value order with NULL first, which is the output's
  // row order.
  std::map<std::vector<int>, const Acc*> ordered;
  for (const auto& [key, acc] : groups) ordered[key] = &acc;

  RealTableTexts out;
  for (int d : dims) out.header.push_back(Header(t->GetFilter(d)));
  for (size_t m = 0; m < nm; ++m) {
    TFilter* f = t->GetFilter(measures[m]);
    const std::string name = f->FFilterName;
    const int type = f->VL->GetDataType();
    const bool decimal = type == Q7_TYPE_DECIMAL;
    // The ":kind/scale" tail of the measure's own header.
    const std::string own = Header(f).substr(name.size());
    // A decimal's SUM and AVG keep its own kind and scale. Any other measure takes one fixed kind.
    const std::string sum_kind = decimal ? own : ":3/0";
    // Mask bits 1, 2, 4, 8 and 16 give N, MAX, MIN, SUM and AVG, in that column order.
    if (masks[m] & 1) out.header.push_back("N<" + name + ">:2/0");
    if (masks[m] & 2) out.header.push_back("MAX<" + name + ">" + own);
    if (masks[m] & 4) out.header.push_back("MIN<" + name + ">" + own);
    if (masks[m] & 8) out.header.push_back("SUM<" + name + ">" + sum_kind);
    if (masks[m] & 16) out.header.push_back("AVG<" + name + ">" + sum_kind);
  }
  if (measures.empty()) out.header.push_back("N:2/0");
  const NumericInfo cents{2, Q7_ROUND_HALF_UP};
  for (const auto& [key, a] : ordered) {
    std::vector<std::string> row;
    for (size_t d = 0; d < dims.size(); ++d) row.push_back(ListValueText(t->GetFilter(dims[d]), key[d]));
    for (size_t m = 0; m < nm; ++m) {
      TFilter* f = t->GetFilter(measures[m]);
      const bool decimal = f->VL->GetDataType() == Q7_TYPE_DECIMAL;
      if (masks[m] & 1) row.push_back(CellText(a->count));
      if (masks[m] & 2) row.push_back(ListValueText(f, a->max[m]));
      // A min of -1 means no value was seen, so the NULL slot is printed.
      if (masks[m] & 4) row.push_back(ListValueText(f, a->min[m] < 0 ? 0 : a->min[m]));
      for (int bit : {8, 16}) {
        if ((masks[m] & bit) == 0) continue;
        if (decimal) {
          Numeric x = q7num::FromInt128(a->dsum[m]);
          // AVG divides the exact decimal sum by every row of the group, rounded half up at scale
          // 2.
          if (bit == 16) q7num::NumericDiv(&x, &cents, a->count);
          row.push_back(DecimalCellText(x, 2));
        } else {
          // For other kinds, SUM is the double sum and AVG divides it by every row, NULLs
          // included.
          row.push_back(CellText(bit == 8 ? a->sum[m] : a->sum[m] / a->count));
        }
      }
    }
    if (measures.empty()) row.push_back(CellText(a->count));
    out.rows.push_back(row);
  }
  return out;
}

TEST_F(NonCubeRealTest, GroupByOfEveryShapeAndMask) {
  const Sales s = LoadSales(this, 1500);
  TRealTable* t = Table(s.table);
  // Every row, and every third row in reverse order (equal keys far apart in the set).
  std::vector<int> all(s.rows), picked;
  // 1-based row numbers, as RealGroupBy and the sets use.
  for (int r = 0; r < s.rows; ++r) all[r] = r + 1;
  // Every third row from the last one down, so equal keys sit far apart and out of order in the
  // set.
  for (int r = s.rows; r >= 1; r -= 3) picked.push_back(r);
  const int subset = t->AddSetFromRows(static_cast<int>(picked.size()), picked.data());
  ASSERT_GT(subset, 1);
  const std::vector<int>& d = s.dims;
  const std::vector<std::vector<int>> shapes = {
      {d[0]}, {d[3], d[0]}, {d[1], d[4], d[2]}, {d[4], d[3], d[2], d[0]}, {d[0], d[1], d[2], d[3], d[4]}};
  for (const auto& [set, members] : {std::pair{1, all}, std::pair{subset, picked}}) {
    for (const auto& dims : shapes) {
      // Each shape runs every mask 0 to 31 on all five measures at once.
      for (int mask = 0; mask <= 31; ++mask) {
        SCOPED_TRACE("set " + std::to_string(set) + ", " + std::to_string(dims.size()) + " dims, mask " +
                     std::to_string(mask));
        // Mask 0 stands for the request without measures.
        std::vector<int> measures, masks;
        if (mask != 0) {
          measures = s.measures;
          // The text measure accepts only bits 1, 2 and 4. For example, mask 24 has no such bit
          // and falls back to 7, since an empty mask is refused.
          masks = {mask, mask, mask, mask, (mask & 7) != 0 ? mask & 7 : 7};
        }
        const int out = Run(s.table, set, dims, measures, masks);
        ASSERT_GT(out, 0);
        const RealTableTexts got = ReadRealTable(Table(out));
        const RealTableTexts want = RealGroupBy(t, members, dims, measures, masks);
        // ASSERT stops at the first mismatch, before 32 × 5 × 2 runs repeat the same failure.
        ASSERT_EQ(got.header, want.header);
        ASSERT_EQ(got.rows, want.rows);
        EXPECT_EQ(std::string(Table(out)->FTableName).rfind("XTBL_sales", 0), 0u);
        // The summarised set is current again; no temporary set is left.
        EXPECT_EQ(t->GetCurrentSetID(), set);
        // Set 1 and the subset only, so nothing temporary is left behind.
        EXPECT_EQ(t->FnSet, 2);
        db_->DelTable(out);
        // The table is already deleted, so it is dropped from tables_ to keep TearDown from
        // deleting it again.
        tables_.pop_back();
      }
    }
  }
}

TEST_F(NonCubeRealTest, EdgeShapes) {
  const int t = NewTable("edge", 6);
  // Groups 1 (rows 1, 2, 6), 2 (rows 3, 4) and 3 (row 5). Group 2's v values are both NULL.
  const std::vector<int> grp = {1, 1, 2, 2, 3, 1};
  const std::vector<double> x = {0.25, 0.25, kRealNullDouble, kRealNullDouble, 1.5, 0.25};
  const int g = Add(t, "g", Q7_TYPE_INTEGER, 4, grp.data());
  const int v = Add(t, "v", Q7_TYPE_DOUBLE, 8, x.data());
  const int s = AddStrings(t, "s", {"b", "", "a", "c", "d", "a"});
  const int empty = Table(t)->AddSetFromRows(0, nullptr);
  // Rows 1 and 2, where v is 0.25 twice and s is "b" and "".
  const int first_two = Table(t)->AddSetFromRows(2, std::vector<int>{1, 2}.data());
  using Rows = std::vector<std::vector<std::string>>;
  using Names = std::vector<std::string>;
  struct Case {
    const char* what;
    int set;
    std::vector<int> dims, measures, masks, decimals;
    Names header;
    Rows rows;
  };
  // Worked values: with decimals 1, each 0.25 rounds half up to 0.3, giving sum 0.6 and average
  // 0.3, while decimals -5 leaves the sum at 0.5. The whole table's v sum is 3 × 0.25 + 1.5 =
  // 2.25.
  const Case cases[] = {
      {"empty set, no measures", empty, {g}, {}, {}, {}, {"g:2/0", "N:2/0"}, {}},
      {"empty set, measures",
       empty,
       {g},
       {v},
       {31},
       {-1},
       {"g:2/0", "N<v>:2/0", "MAX<v>:3/0", "MIN<v>:3/0", "SUM<v>:3/0", "AVG<v>:3/0"},
       {}},
      {"no dimensions: one row", 1, {}, {v}, {9}, {-1}, {"N<v>:2/0", "SUM<v>:3/0"}, {{"6", "2.2500"}}},
      {"no dimensions, no measures", 1, {}, {}, {}, {}, {"N:2/0"}, {{"6"}}},
      {"a group of NULLs: MAX, MIN NULL, SUM and AVG 0, COUNT its rows",
       1,
       {g},
       {v},
       {31},
       {-1},
       {"g:2/0", "N<v>:2/0", "MAX<v>:3/0", "MIN<v>:3/0", "SUM<v>:3/0", "AVG<v>:3/0"},
       {{"1", "3", "0.2500", "0.2500", "0.7500", "0.2500"},
        {"2", "2", "NULL", "NULL", "0.0000", "0.0000"},
        {"3", "1", "1.5000", "1.5000", "1.5000", "1.5000"}}},
      {"fractions rounded half up before adding",
       first_two,
       {},
       {v},
       {24},
       {1},
       {"SUM<v>:3/0", "AVG<v>:3/0"},
       {{"0.6000", "0.3000"}}},
      {"no decimals: the plain sum", first_two, {}, {v}, {8}, {-5}, {"SUM<v>:3/0"}, {{"0.5000"}}},
      {"the empty text (NULL) is no STRING group's MIN",
       first_two,
       {},
       {s},
       {6},
       {-1},
       {"MAX<s>:6/0", "MIN<s>:6/0"},
       {{"b", "b"}}},
      {"AVERAGE alone",
       1,
       {g},
       {v},
       {16},
       {-1},
       {"g:2/0", "AVG<v>:3/0"},
       {{"1", "0.2500"}, {"2", "0.0000"}, {"3", "1.5000"}}},
      {"two COUNTs, each after its measure's columns",
       1,
       {g},
       {v, s},
       {3, 5},
       {-1, -1},
       {"g:2/0", "N<v>:2/0", "MAX<v>:3/0", "N<s>:2/0", "MIN<s>:6/0"},
       {{"1", "3", "0.2500", "3", "a"}, {"2", "2", "NULL", "2", "a"}, {"3", "1", "1.5000", "1", "d"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gives its own decimals, and Run passes dims.size() as the count.
    const int out = Run(t, c.set, c.dims, c.measures, c.masks, c.decimals);
    ASSERT_GT(out, 0);
    const RealTableTexts got = ReadRealTable(Table(out));
    EXPECT_EQ(got.header, c.header);
    EXPECT_EQ(got.rows, c.rows);
  }
}

TEST_F(NonCubeRealTest, RefusalsLeaveNoTable) {
  const int t = NewTable("refused", 3);
  const std::vector<int> n = {1, 2, 3};
  const std::vector<double> x = {1, 2, 3};
  const int i = Add(t, "i", Q7_TYPE_INTEGER, 4, n.data());
  const int d = Add(t, "d", Q7_TYPE_DATE, 8, x.data());
  const int s = AddStrings(t, "s", {"a", "b", "c"});
  const int m = AddCents(t, "m", {1, 2, 3});
  // 33 copies serve both as too many dimensions and as too many measures.
  const std::vector<int> many(33, i);
  struct Case {
    const char* what;
    int table, set, n_dims;
    std::vector<int> dims, measures, masks, decimals;
    int code;
  };
  const int big = 33;
  const Case cases[] = {
      {"33 dimensions", t, 1, 33, many, {}, {}, {}, Q7_ERROR_OUT_OF_RANGE},
      {"negative dimension count", t, 1, -1, {}, {}, {}, {}, Q7_ERROR_OUT_OF_RANGE},
      {"33 measures",
       t,
       1,
       1,
       {i},
       many,
       std::vector<int>(big, 1),
       std::vector<int>(big, 0),
       Q7_ERROR_OUT_OF_RANGE},
      {"no such table", t + 1000, 1, 1, {i}, {}, {}, {}, Q7_ERROR_NO_SUCH_TABLE},
      {"no such set", t, 77, 1, {i}, {}, {}, {}, Q7_ERROR_NO_SUCH_SET},
      {"no such dimension", t, 1, 1, {999}, {}, {}, {}, Q7_ERROR_NO_SUCH_FILTER},
      {"no such measure", t, 1, 1, {i}, {999}, {1}, {0}, Q7_ERROR_NO_SUCH_FILTER},
      {"empty mask", t, 1, 1, {i}, {d}, {0}, {0}, Q7_ERROR_INVALID_PARAMETER},
      {"bit 32", t, 1, 1, {i}, {i}, {33}, {0}, Q7_ERROR_INVALID_PARAMETER},
      {"SUM of a STRING", t, 1, 1, {i}, {s}, {8}, {0}, Q7_ERROR_INVALID_PARAMETER},
      {"AVERAGE of a STRING", t, 1, 1, {i}, {s}, {17}, {0}, Q7_ERROR_INVALID_PARAMETER},
      {"decimals 11", t, 1, 1, {i}, {d}, {8}, {11}, Q7_ERROR_OUT_OF_RANGE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int tables = db_->TableCount();
    EXPECT_EQ(Run(c.table, c.set, c.dims, c.measures, c.masks, c.decimals, c.n_dims), c.code);
    // A refusal must leave the table count where it was.
    EXPECT_EQ(db_->TableCount(), tables);
  }
  // Accepted: decimals 10; decimals 11 on STRING and DECIMAL measures, which take none.
  EXPECT_GT(Run(t, 1, {i}, {d, s, m}, {8, 7, 31}, {10, 11, 11}), 0);
}

TEST_F(NonCubeRealTest, FailedOutputLeavesNoTableNorSet) {
  const int t = NewTable("fails", 4);
  const std::vector<int> n = {1, 2, 1, 2};
  const int i = Add(t, "i", Q7_TYPE_INTEGER, 4, n.data());
  // A measure name of 255 bytes: the table is built, then "N<...>" is too long for a column.
  const std::string long_name(255, 'q');
  const int q = Add(t, long_name.c_str(), Q7_TYPE_INTEGER, 4, n.data());
  const int subset = Table(t)->AddSetFromRows(3, std::vector<int>{1, 2, 3}.data());
  const int tables = db_->TableCount();
  // The set count and the current set are checked after the failure, so any temporary set must be
  // removed again.
  const int sets = Table(t)->FnSet;
  // Any negative code will do. The point is what is left afterwards.
  EXPECT_LT(Run(t, subset, {i}, {q}, {1}), 0);
  EXPECT_EQ(db_->TableCount(), tables);
  EXPECT_EQ(Table(t)->FnSet, sets);
  // The summarised set stays current after the failure.
  EXPECT_EQ(Table(t)->GetCurrentSetID(), subset);
}

TEST_F(NonCubeRealTest, AttributeBlocksAndDisplayDigits) {
  const int t = NewTable("marked", 4);
  const std::vector<int> n = {1, 2, 1, 2};
  const std::vector<double> x = {0.5, 1.5, 2.5, 3.5};
  const int i = Add(t, "i", Q7_TYPE_INTEGER, 4, n.data());
  const int s = AddStrings(t, "s", {"a", "a", "b", "b"});
  const int d = Add(t, "d", Q7_TYPE_DOUBLE, 8, x.data());
  const int m = AddCents(t, "m", {1, 2, 3, 4});
  // Dimensions s and i. Measure i has mask 25 (N, SUM, AVG), d has mask 6 (MAX, MIN) and m has
  // mask 8 (SUM), which makes 6 measure columns and 8 in all.
  const int out = Run(t, 1, {s, i}, {i, d, m}, {25, 6, 8}, {2, 1, -1});
  ASSERT_GT(out, 0);
  TRealTable* o = Table(out);
  // name, kind, bit, ordinal, source column, display digits (-100: none written)
  struct Want {
    const char* name;
    int kind, bit, ordinal, source, digits;
  };
  const Want want[] = {
      {"s", 1, 0, 0, s, -100},   {"i", 1, 0, 1, i, -100},    {"N<i>", 2, 1, 0, i, -100},
      {"SUM<i>", 2, 8, 1, i, 2}, {"AVG<i>", 2, 16, 2, i, 2}, {"MAX<d>", 2, 2, 3, d, 1},
      {"MIN<d>", 2, 4, 4, d, 1}, {"SUM<m>", 2, 8, 5, m, 0},
  };
  ASSERT_EQ(o->FnFilter, 8);
  for (int c = 0; c < 8; ++c) {
    TFilter* f = o->FFilters[c];
    SCOPED_TRACE(f->FFilterName);
    EXPECT_STREQ(f->FFilterName, want[c].name);
    // The PV user area is read as bytes. Byte 1 is 1 for a dimension and 2 for a measure, byte 2
    // the mask bit, byte 5 the ordinal, and bytes 8, 12 and 16 hold the table, set and source
    // column.
    const uint8_t* b = f->PV->FUserArea;
    int32_t table = 0, set = 0, source = 0;
    // memcpy reads the 32-bit fields without assuming the buffer is aligned.
    std::memcpy(&table, b + 8, 4);
    std::memcpy(&set, b + 12, 4);
    std::memcpy(&source, b + 16, 4);
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(b[1], want[c].kind);
    EXPECT_EQ(b[2], want[c].bit);
    EXPECT_EQ(b[3], 2);
    // The ordinal counts dimensions and measure columns separately: s and i are 0 and 1, and the
    // measures run 0 to 5.
    EXPECT_EQ(b[5], want[c].ordinal);
    EXPECT_EQ(b[6], 2);
    EXPECT_EQ(b[7], 6);  // every column ends with the number of measure columns
    EXPECT_EQ(table, t);
    EXPECT_EQ(set, 1);
    EXPECT_EQ(source, want[c].source);
    // Display digits are stored as a signed byte minus 3. Digits 2 are stored as -1 and digits 0
    // as -3, while 0 means none, so that case checks the raw byte.
    const int digits = static_cast<int8_t>(f->VL->FUserArea[5]) + 3;
    if (want[c].digits != -100) {
      EXPECT_EQ(digits, want[c].digits);
    } else {
      EXPECT_EQ(f->VL->FUserArea[5], 0);
    }
  }
  int dims = 0, measures = 0;
  // The attribute blocks let the output be recognised as a summary of 2 dimensions and 6 measure
  // columns.
  EXPECT_EQ(IsSummaryOutputTable(out, &dims, &measures), 1);
  EXPECT_EQ(dims, 2);
  EXPECT_EQ(measures, 6);

  // Without measures the lone "N" is a COUNT measure column of source 0.
  const int plain = Run(t, 1, {i}, {}, {});
  ASSERT_GT(plain, 0);
  // Column 1 is the lone "N", right after dimension i.
  const uint8_t* b = Table(plain)->FFilters[1]->PV->FUserArea;
  EXPECT_EQ(b[1], 2);
  EXPECT_EQ(b[2], 1);
  EXPECT_EQ(b[16], 0);
}

TEST_F(NonCubeRealTest, MaxMinBuildersKeepOnlyUsedValues) {
  const int t = NewTable("mm", 5);
  const std::vector<double> x = {19001, 19003, 19002, kRealNullDouble, 19005};
  const int d = Add(t, "d", Q7_TYPE_DATE, 8, x.data());
  // The list is sorted with NULL at 0. The row order 19001, 19003, 19002 does not change the
  // numbering.
  TFilter* f = Table(t)->GetFilter(d);  // values 0 NULL, 1 19001, 2 19002, 3 19003, 4 19005
  // Value numbers per row: 19003, NULL, 19003, 19001.
  int picks[] = {3, 0, 3, 1};
  TFilter* built = nullptr;
  // The first argument 4 names the column MIN, as the header check shows. The new list keeps only
  // NULL, 19001 and 19003, so it holds 3 values.
  ASSERT_EQ(TNonCubeSum::PutMaxMinFilter(4, 2, 4, picks, f, &built), 0);
  // The built filter belongs to no table, so the test owns and frees it.
  std::unique_ptr<TFilter> own(built);
  EXPECT_EQ(Header(built), "MIN<d>:4/0");
  EXPECT_EQ(built->FFilterID, TNonCubeSum::kFreeFilterID);
  EXPECT_EQ(built->VL->FArraySize, 3);
  std::vector<std::string> rows;
  for (int r = 1; r <= 4; ++r) rows.push_back(ListValueText(built, built->PV->PIntAr()[r]));
  // The rows keep their values under the new, smaller numbering.
  EXPECT_EQ(rows, (std::vector<std::string>{"19003.0000", "NULL", "19003.0000", "19001.0000"}));

  // One row against five values takes the builder's sorted road instead of flagging the list:
  // the same numbering.
  int one[] = {4};
  // One row picking value 4 (19005) gives a list of NULL and 19005, so the row's number becomes 1.
  ASSERT_EQ(TNonCubeSum::PutMaxMinFilter(2, 0, 1, one, f, &built), 0);
  own.reset(built);
  EXPECT_EQ(built->VL->FArraySize, 2);
  EXPECT_EQ(built->PV->PIntAr()[1], 1);
  EXPECT_EQ(ListValueText(built, 1), "19005.0000");
  EXPECT_EQ(ListValueText(built, 0), "NULL");

  char jname[] = "jd";
  // This variant takes the output name directly, and with first argument 2 it names the column
  // MAX<jd>.
  ASSERT_EQ(TNonCubeSum::PutJTableMaxMinFilter(2, 0, 4, picks, jname, f, &built), 0);
  own.reset(built);
  EXPECT_STREQ(built->FFilterName, "MAX<jd>");
  // Another kind creates nothing.
  built = nullptr;
  // The inner-engine code is returned, and built stays null, so nothing is left to free.
  EXPECT_EQ(TNonCubeSum::PutMaxMinFilter(3, 0, 4, picks, f, &built), Q7_ERROR_INNER_ENGINE);
  EXPECT_EQ(built, nullptr);
}

}  // namespace
