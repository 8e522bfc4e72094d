// The parallel cube sums into a new table (dense per-worker cubes, and bit-packed addresses):
// both give the rows of a group-by computed here from the source values, the same table as each
// other, the same MAX / MIN / SUM as the serial summary, and leave no table behind on a refusal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "database/TFilter.h"
#include "database/TRealTable.h"
#include "database/TSetArray.h"
#include "database/TTableCollection.h"
#include "foundation/CSmpEngine.h"
#include "summary/cube/TSummary.h"
#include "summary/noncube/FastCubeSum.h"
#include "summary/noncube/MppCubeSum.h"
#include "tests/summary/engine_tables_support.h"
#include "values/Numeric.h"
#include "values/TDoubleArray.h"
#include "values/TNumericArray.h"
#include "values/TStrArray.h"

namespace {

// NULL marks as the engine stores them: the smallest int for INTEGER, and here also for a NULL
// cents value, and minus infinity for DOUBLE and DATE. Text prints either as "NULL".
constexpr int kNullInt = std::numeric_limits<int>::min();
constexpr double kNullDouble = -std::numeric_limits<double>::infinity();

using Method = int (*)(int, int, int, const int*, int, const int*, const int*, const int*);
// Pairs a method with the label used in SCOPED_TRACE, so a failure names the method that produced
// it.
struct NamedMethod {
  const char* name;
  Method run;
};
// Both methods share one signature and each test runs them on the same inputs, so every
// expectation must hold for both.
const NamedMethod kMethods[] = {{"dense cubes", MppCubeSum}, {"packed addresses", MppFastCubeSum}};

// The source values, row by row (index 0 is record 1); NULLs as the engine stores them.
struct Source {
  std::vector<std::string> region;  // STRING dimension
  std::vector<int> year;            // INTEGER dimension
  std::vector<int> qty;             // INTEGER measure
  std::vector<double> price;        // DOUBLE measure, exact halves
  std::vector<double> day;          // DATE measure
  std::vector<int64_t> cents;       // DECIMAL measure at scale 2 (kNullInt: NULL)
  std::vector<std::string> name;    // STRING measure
};

// Every value of a row comes from one hash of its index, so the data is the same on every run. Row
// 0 hashes to 0, which every modulus divides, so record 1 is NULL in year, qty, price, day and
// cents and has the empty (NULL) region and name.
Source MakeSource(int rows) {
  Source s;
  const char* regions[] = {"", "east", "north", "south", "west"};
  const char* names[] = {"", "ann", "bob", "cy", "dee", "eve", "fay"};
  for (int r = 0; r < rows; ++r) {
    // The unsigned product wraps modulo 2^32 by the language's rules, and the shifts and moduli
    // below pick from that wrapped value.
    const unsigned h = static_cast<unsigned>(r) * 2654435761u;
    s.region.push_back(regions[(h >> 7) % 5]);
    s.year.push_back(h % 11 == 0 ? kNullInt : 2000 + static_cast<int>((h >> 9) % 7));
    // qty runs from -10 to 39 when not NULL.
    s.qty.push_back(h % 7 == 0 ? kNullInt : static_cast<int>((h >> 13) % 50) - 10);
    // Prices are halves from 0 to 199.5, which sum exactly in a double, so expected and computed
    // SUMs print the same text.
    s.price.push_back(h % 5 == 0 ? kNullDouble : 0.5 * static_cast<double>((h >> 11) % 400));
    s.day.push_back(h % 6 == 0 ? kNullDouble : 19000.0 + static_cast<double>((h >> 5) % 90));
    // Cents run from -20000 to 79999.
    s.cents.push_back(h % 9 == 0 ? kNullInt : static_cast<int64_t>((h >> 15) % 100000) - 20000);
    s.name.push_back(names[(h >> 3) % 7]);
  }
  return s;
}

std::string Text(double v) {
  if (v == kNullDouble) return "NULL";
  char buf[64];
  // The expected and the read tables both print doubles through this, so equal values give equal
  // texts at four decimals.
  std::snprintf(buf, sizeof buf, "%.4f", v);
  return buf;
}
std::string Text(int v) { return v == kNullInt ? "NULL" : std::to_string(v); }
// An empty string stands for NULL, both in the source and in the value lists read back.
std::string Text(const std::string& v) { return v.empty() ? "NULL" : v; }
// A DECIMAL is compared as a double at the column's scale; a NaN Numeric is its NULL.
std::string DecimalText(const Numeric& x, int scale) {
  if (q7num::IsNan(x)) return "NULL";
  NumericInfo info{scale, Q7_ROUND_HALF_UP};
  double d = 0;
  q7num::NumericNum2Dbl(&x, &info, &d);
  return Text(d);
}

// A table: column names with their type, and the rows as texts.
struct CubeTableTexts {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
};

CubeTableTexts ReadCubeTable(TRealTable* t) {
  CubeTableTexts out;
  const int rows = t->TotalRecs();
  // Rows are filled column by column, so each row vector gets one text per column, in the table's
  // column order.
  out.rows.assign(static_cast<size_t>(rows), {});
  for (int c = 0; c < t->FnFilter; ++c) {
    TFilter* f = t->FFilters[c];
    const int type = f->VL->GetDataType();
    // The header tag is name:kind/scale. Kind is the data type, or for a DOUBLE array its extend
    // type; scale is read only for DECIMAL and stays 0 otherwise.
    int kind = type;
    int scale = 0;
    if (type == Q7_TYPE_DOUBLE) kind = static_cast<TDoubleArray*>(f->VL)->GetExtendType();
    if (type == Q7_TYPE_DECIMAL) scale = static_cast<TNumericArray*>(f->VL)->GetScale();
    out.header.push_back(std::string(f->FFilterName) + ":" + std::to_string(kind) + "/" +
                         std::to_string(scale));
    // Record numbers are 1-based. PV maps record r to an index into the value list VL, whose slot
    // holds the value.
    for (int r = 1; r <= rows; ++r) {
      const int v = f->PV->PIntAr()[r];
      void* p = f->VL->GetAddress(v);
      std::string text;
      switch (type) {
        case Q7_TYPE_INTEGER:
          text = Text(*static_cast<int*>(p));
          break;
        case Q7_TYPE_DOUBLE:
          text = Text(*static_cast<double*>(p));
          break;
        case Q7_TYPE_DECIMAL:
          text = DecimalText(*static_cast<Numeric*>(p), scale);
          break;
        // Any other type is read as a NUL-terminated string.
        default:
          text = Text(std::string(static_cast<char*>(p)));
          break;
      }
      out.rows[static_cast<size_t>(r - 1)].push_back(text);
    }
  }
  return out;
}

// Fixture over the engine's tables. Load builds the source table. Run calls a method and keeps any
// table it makes, so each test can read that table after the call.
class CubeMethodsTest : public EngineTablesTest {
 protected:
  // Loads the source into a new table; fills the column IDs.
  int Load(const Source& s) {
    // The row count comes from the year vector; MakeSource gives every vector of a Source the same
    // length.
    const int rows = static_cast<int>(s.year.size());
    const int t = NewTable("sales", rows);
    std::vector<const char*> region, name;
    for (int r = 0; r < rows; ++r) {
      region.push_back(s.region[r].c_str());
      name.push_back(s.name[r].c_str());
    }
    std::vector<Numeric> cents;
    // A NULL cent becomes a NaN Numeric, which DecimalText later prints as NULL.
    for (int64_t c : s.cents) cents.push_back(c == kNullInt ? q7num::NanNumeric() : q7num::FromInt128(c));
    region_ = Add(t, "region", Q7_TYPE_STRING, 8, region.data());
    year_ = Add(t, "year", Q7_TYPE_INTEGER, 4, s.year.data());
    qty_ = Add(t, "qty", Q7_TYPE_INTEGER, 4, s.qty.data());
    price_ = Add(t, "price", Q7_TYPE_DOUBLE, 8, s.price.data());
    day_ = Add(t, "day", Q7_TYPE_DATE, 8, s.day.data());
    amount_ = Add(t, "amount", Q7_TYPE_DECIMAL, 16, cents.data());
    // Scale 2 makes the stored integers read as hundredths, matching the "8/2" amount headers that
    // CubeGroupBy expects.
    static_cast<TNumericArray*>(Table(t)->GetFilter(amount_)->VL)->SetDecimalInfo(2, Q7_ROUND_HALF_UP);
    name_ = Add(t, "name", Q7_TYPE_STRING, 8, name.data());
    return t;
  }

  // Runs a method and keeps its table for the teardown.
  int Run(Method m, int table, int set, std::vector<int> dims, std::vector<int> measures,
          std::vector<int> masks) {
    // Only a positive result is taken as a table ID and kept. Any other result goes back to the
    // caller unchanged.
    const int id = m(table, set, static_cast<int>(dims.size()), dims.data(),
                     static_cast<int>(measures.size()), measures.data(), masks.data(), nullptr);
    if (id > 0) tables_.push_back(id);
    return id;
  }

  // Column IDs in the loaded table, set by Load and passed as dimension and measure IDs.
  int region_ = 0, year_ = 0, qty_ = 0, price_ = 0, day_ = 0, amount_ = 0, name_ = 0;
};

// The expected table of a group-by over region and year of the rows in `rows` (0-based), with
// qty (all five), price (SUM, AVG), day (MAX, MIN), amount (MAX, MIN, SUM, AVG), name (MAX, MIN).
CubeTableTexts CubeGroupBy(const Source& s, const std::vector<int>& rows) {
  struct Acc {
    int count = 0;
    int qmax = kNullInt, qmin = kNullInt;
    double qsum = 0, psum = 0;
    double dmax = kNullDouble, dmin = kNullDouble;
    // any_amount records whether a non-NULL cent was seen, since amax and amin start at 0, which
    // is also a real amount.
    bool any_amount = false;
    int64_t amax = 0, amin = 0, asum = 0;
    std::string nmax, nmin;
  };
  auto region_key = [](const std::string& r) { return r; };  // "" (NULL) sorts first, as in the list
  auto year_key = [](int y) { return y; };                   // INT32_MIN (NULL) sorts first
  std::map<std::pair<std::string, int>, Acc> groups;
  for (int r : rows) {
    Acc& a = groups[{region_key(s.region[r]), year_key(s.year[r])}];
    ++a.count;
    if (s.qty[r] != kNullInt) {
      a.qmax = a.qmax == kNullInt ? s.qty[r] : std::max(a.qmax, s.qty[r]);
      a.qmin = a.qmin == kNullInt ? s.qty[r] : std::min(a.qmin, s.qty[r]);
      a.qsum += s.qty[r];
    }
    if (s.price[r] != kNullDouble) a.psum += s.price[r];
    if (s.day[r] != kNullDouble) {
      a.dmax = a.dmax == kNullDouble ? s.day[r] : std::max(a.dmax, s.day[r]);
      a.dmin = a.dmin == kNullDouble ? s.day[r] : std::min(a.dmin, s.day[r]);
    }
    if (s.cents[r] != kNullInt) {
      a.amax = a.any_amount ? std::max(a.amax, s.cents[r]) : s.cents[r];
      a.amin = a.any_amount ? std::min(a.amin, s.cents[r]) : s.cents[r];
      a.asum += s.cents[r];
      a.any_amount = true;
    }
    if (!s.name[r].empty()) {
      if (a.nmax.empty() || s.name[r] > a.nmax) a.nmax = s.name[r];
      if (a.nmin.empty() || s.name[r] < a.nmin) a.nmin = s.name[r];
    }
  }
  CubeTableTexts t;
  // Header order is the two dimensions, then each measure's chosen aggregates in the order N, MAX,
  // MIN, SUM, AVG.
  t.header = {"region:6/0",    "year:2/0",        "N<qty>:2/0",      "MAX<qty>:2/0",    "MIN<qty>:2/0",
              "SUM<qty>:3/0",  "AVG<qty>:3/0",    "SUM<price>:3/0",  "AVG<price>:3/0",  "MAX<day>:4/0",
              "MIN<day>:4/0",  "MAX<amount>:8/2", "MIN<amount>:8/2", "SUM<amount>:8/2", "AVG<amount>:8/2",
              "MAX<name>:6/0", "MIN<name>:6/0"};
  // The amount AVG is the cent sum as a Numeric, divided by the row count at scale 2 with half-up
  // rounding.
  const NumericInfo cents_info{2, Q7_ROUND_HALF_UP};
  auto money = [&](int64_t c) { return DecimalText(q7num::FromInt128(c), 2); };
  for (const auto& [key, a] : groups) {
    Numeric avg = q7num::FromInt128(a.asum);
    q7num::NumericDiv(&avg, &cents_info, a.count);
    // MAX and MIN of amount are NULL when the group had no amount, while its SUM then prints 0.
    t.rows.push_back({Text(key.first), Text(key.second), Text(a.count), Text(a.qmax), Text(a.qmin),
                      Text(a.qsum), Text(a.qsum / a.count), Text(a.psum), Text(a.psum / a.count),
                      Text(a.dmax), Text(a.dmin), a.any_amount ? money(a.amax) : "NULL",
                      a.any_amount ? money(a.amin) : "NULL", money(a.asum), DecimalText(avg, 2), Text(a.nmax),
                      Text(a.nmin)});
  }
  return t;
}

TEST_F(CubeMethodsTest, EveryMethodGivesTheGroupByOfItsSet) {
  const Source s = MakeSource(5000);
  const int t = Load(s);
  // Every row, and a set of every third row.
  auto rows = std::make_unique<TSetArray>(5000 / 3 + 1, 0);
  std::vector<int> picked;
  for (int r = 0; r < 5000; r += 3) {
    // Set entries are 1-based record numbers, while picked keeps 0-based source indexes for
    // CubeGroupBy.
    rows->PIntAr()[picked.size()] = r + 1;
    picked.push_back(r);
  }
  // release hands the array to the table. Set 1 is the every-row set, so a new set's ID must be
  // above 1.
  const int third = Table(t)->AddSetWithoutCopy(rows.release());
  ASSERT_GT(third, 1);
  std::vector<int> all(5000);
  for (int r = 0; r < 5000; ++r) all[r] = r;

  for (const auto& [set, members] : {std::pair{1, all}, std::pair{third, picked}}) {
    const CubeTableTexts want = CubeGroupBy(s, members);
    for (const NamedMethod& m : kMethods) {
      SCOPED_TRACE(std::string(m.name) + " set " + std::to_string(set));
      const int out =
          Run(m.run, t, set, {region_, year_}, {qty_, price_, day_, amount_, name_}, {31, 24, 6, 30, 6});
      ASSERT_GT(out, 0);
      const CubeTableTexts got = ReadCubeTable(Table(out));
      EXPECT_EQ(got.header, want.header);
      EXPECT_EQ(got.rows, want.rows);
      // rfind at position 0 only checks that the output table's name begins with this prefix.
      EXPECT_EQ(std::string(Table(out)->FTableName).rfind("XTBL_sales", 0), 0u);
    }
  }
}

TEST_F(CubeMethodsTest, MethodsAgreeWithTheSerialSummary) {
  const Source s = MakeSource(3000);
  const int t = Load(s);
  std::vector<CubeTableTexts> outputs;
  for (const NamedMethod& m : kMethods) {
    // Dimensions come in the order year, region. Mask 14 asks MAX, MIN and SUM of qty; mask 6 asks
    // MAX and MIN of day.
    const int out = Run(m.run, t, 1, {year_, region_}, {qty_, day_}, {14, 6});
    ASSERT_GT(out, 0) << m.name;
    outputs.push_back(ReadCubeTable(Table(out)));
  }
  // The two methods must produce the same header and the same rows.
  EXPECT_EQ(outputs[0].header, outputs[1].header);
  EXPECT_EQ(outputs[0].rows, outputs[1].rows);

  // The serial summary, cell by cell over the occurring cells: MAX, MIN and SUM of qty and the
  // date MAX and MIN. (Its COUNT leaves out NULL measure values; the table's counts every row.)
  for (const auto& [measure, bits, first_col] : {std::tuple{qty_, 14, 2}, std::tuple{day_, 6, 5}}) {
    _TDimensionDef defs[2] = {};
    defs[0].column_id = year_;
    defs[1].column_id = region_;
    TSummary serial(0, t, 1, 2, defs, measure);
    int computed = 0;
    // bits is the same mask the methods got, so the serial summary computes the same aggregates.
    ASSERT_EQ(serial.SummaryExec(bits, &computed), 0);
    TRealTable* in = Table(t);
    for (size_t r = 0; r < outputs[0].rows.size(); ++r) {
      const auto& row = outputs[0].rows[r];
      int cats[2] = {0, 0};
      // Each dimension text of the output row is matched back to its index in the source column's
      // value list, the category number SummaryRead takes.
      for (int d = 0; d < 2; ++d) {
        TFilter* f = in->GetFilter(d == 0 ? year_ : region_);
        for (int v = 0; v < f->VL->FArraySize; ++v) {
          void* p = f->VL->GetAddress(v);
          const std::string text =
              d == 0 ? Text(*static_cast<int*>(p)) : Text(std::string(static_cast<char*>(p)));
          if (text == row[d]) cats[d] = v;
        }
      }
      int col = first_col;
      // Walks MAX, MIN, SUM in column order and skips any aggregate not in bits, so col moves only
      // over columns the table has.
      for (int bit : {2, 4, 8}) {
        if ((bits & bit) == 0) continue;
        int rt = 0, vt = 0, count = 0;
        void* value = nullptr;
        ASSERT_EQ(serial.SummaryRead(bit, cats, &rt, &vt, &count, &value), 0);
        // A cell with no non-NULL value reads as NULL. SUM is read as a double; MAX and MIN are
        // read as int for INTEGER results and as double otherwise.
        const std::string serial_text = count == 0              ? "NULL"
                                        : bit == 8              ? Text(*static_cast<double*>(value))
                                        : rt == Q7_TYPE_INTEGER ? Text(*static_cast<int*>(value))
                                                                : Text(*static_cast<double*>(value));
        // The serial count leaves out NULLs, so count 0 means the cell held only NULLs. The table
        // still has that row, and its SUM is 0.
        if (bit == 8 && count == 0) {
          EXPECT_EQ(row[col], Text(0.0)) << "a cell of NULLs sums to 0";
        } else {
          EXPECT_EQ(row[col], serial_text) << "row " << r << " bit " << bit;
        }
        // MAX and MIN of a date must keep the DATE value type.
        if (bit != 8 && measure == day_) {
          EXPECT_EQ(vt, Q7_TYPE_DATE);
        }
        ++col;
      }
    }
  }
}

TEST_F(CubeMethodsTest, EdgeShapes) {
  const Source s = MakeSource(40);
  const int t = Load(s);
  // A set with zero records.
  const int empty_set = Table(t)->AddSetWithoutCopy(new TSetArray(0, 0));
  ASSERT_GT(empty_set, 1);
  for (const NamedMethod& m : kMethods) {
    SCOPED_TRACE(m.name);
    // No dimension: one row; no measure: the COUNT column alone, named "N".
    int out = Run(m.run, t, 1, {}, {}, {});
    ASSERT_GT(out, 0);
    CubeTableTexts got = ReadCubeTable(Table(out));
    EXPECT_EQ(got.header, std::vector<std::string>{"N:2/0"});
    EXPECT_EQ(got.rows, std::vector<std::vector<std::string>>{{"40"}});
    // An empty set: no rows, the dimension and measure columns still made.
    out = Run(m.run, t, empty_set, {year_}, {qty_}, {9});
    ASSERT_GT(out, 0);
    got = ReadCubeTable(Table(out));
    EXPECT_EQ(got.header, (std::vector<std::string>{"year:2/0", "N<qty>:2/0", "SUM<qty>:3/0"}));
    EXPECT_TRUE(got.rows.empty());
    // A text measure has no SUM or AVERAGE to give.
    out = Run(m.run, t, 1, {year_}, {name_}, {31});
    ASSERT_GT(out, 0);
    EXPECT_EQ(ReadCubeTable(Table(out)).header,
              (std::vector<std::string>{"year:2/0", "N<name>:2/0", "MAX<name>:6/0", "MIN<name>:6/0"}));
  }
}

TEST_F(CubeMethodsTest, ValuesStillPendingInTheSourceAreSummed) {
  for (const NamedMethod& m : kMethods) {
    SCOPED_TRACE(m.name);
    // The table is rebuilt for each method, so each one sees a single pending write on fresh data.
    const Source s = MakeSource(300);
    const int t = Load(s);
    int big = 999;  // a new value, written alone: it waits in the column's pending list
    ASSERT_EQ(Table(t)->OverWriteEx(1, qty_, 7, 1, &big), 1);
    // A negative PV entry marks a value that is held in the column's pending list, not yet in VL.
    ASSERT_LT(Table(t)->GetFilter(qty_)->PV->PIntAr()[7], 0);
    // Mask 2 asks MAX with no dimension. qty never exceeds 39 in MakeSource, so a MAX of 999 shows
    // the pending value was read.
    const int out = Run(m.run, t, 1, {}, {qty_}, {2});
    ASSERT_GT(out, 0);
    EXPECT_EQ(ReadCubeTable(Table(out)).rows, std::vector<std::vector<std::string>>{{"999"}});
  }
}

TEST_F(CubeMethodsTest, RefusalsLeaveNoTable) {
  const Source s = MakeSource(40);
  const int t = Load(s);
  std::vector<int> many(33, year_);
  struct Case {
    const char* what;
    int table, set;
    std::vector<int> dims, measures, masks;
    // n_dims is kept apart from dims so that a negative count can be passed with an empty list.
    int n_dims;
    int code;
  };
  const Case cases[] = {
      {"33 dimensions", t, 1, many, {}, {}, 33, Q7_ERROR_OUT_OF_RANGE},
      {"negative dimension count", t, 1, {}, {}, {}, -1, Q7_ERROR_OUT_OF_RANGE},
      {"no such table", t + 1000, 1, {year_}, {}, {}, 1, Q7_ERROR_NO_SUCH_TABLE},
      {"no such set", t, 77, {year_}, {}, {}, 1, Q7_ERROR_NO_SUCH_SET},
      {"no such measure", t, 1, {year_}, {999}, {1}, 1, Q7_ERROR_NO_SUCH_FILTER},
      {"no such dimension", t, 1, {999}, {qty_}, {1}, 1, Q7_ERROR_NO_SUCH_FILTER},
  };
  for (const NamedMethod& m : kMethods) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(m.name) + ": " + c.what);
      // Each refusal must leave the database's table count as it was, so no output table is left
      // over.
      const int tables = db_->TableCount();
      EXPECT_EQ(m.run(c.table, c.set, c.n_dims, c.dims.data(), static_cast<int>(c.measures.size()),
                      c.measures.data(), c.masks.data(), nullptr),
                c.code);
      EXPECT_EQ(db_->TableCount(), tables);
    }
  }
  // A cube past 10,000,000 cells for the dense method; past 30 address bits for the packed one.
  std::vector<int> wide;
  for (int k = 0; k < 40; ++k) wide.push_back(k);
  const int big = Add(t, "big", Q7_TYPE_INTEGER, 4, wide.data());
  const int tables = db_->TableCount();
  // Forty values need 6 bits each (64 ≥ 41). Five such dimensions fill exactly 30 bits, so the
  // packed method needs six (36 bits) to be refused. Meanwhile 41^5 = 115,856,201 cells is already
  // past the dense limit.
  const std::vector<int> dims = {big, big, big, big, big};  // 41^5 cells; 6 bits each
  // No measures, so the measure and mask arrays are null.
  EXPECT_EQ(MppCubeSum(t, 1, 5, dims.data(), 0, nullptr, nullptr, nullptr), Q7_ERROR_SUMMARY_CELLS_OVERFLOW);
  const std::vector<int> dims6 = {big, big, big, big, big, big};
  EXPECT_EQ(MppFastCubeSum(t, 1, 6, dims6.data(), 0, nullptr, nullptr, nullptr),
            Q7_ERROR_SUMMARY_CELLS_OVERFLOW);
  EXPECT_EQ(db_->TableCount(), tables);

  // A measure column the table cannot take (past its filter limit) fails the whole run.
  const std::vector<int> measures(TRealTable::kMaxFilters / 5 + 1, qty_);
  const std::vector<int> masks(measures.size(), 31);
  for (const NamedMethod& m : kMethods) {
    SCOPED_TRACE(m.name);
    EXPECT_EQ(
        m.run(t, 1, 1, &year_, static_cast<int>(measures.size()), measures.data(), masks.data(), nullptr),
        Q7_ERROR_FILTER_COUNT_OVERFLOW);
    // The failed run must leave the table count unchanged.
    EXPECT_EQ(db_->TableCount(), tables);
  }
}

}  // namespace
