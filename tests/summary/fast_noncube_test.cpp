// The sorted-address non-cube sums (row payload carrying every measure, or only the row): the rows
// of a group-by computed here from the source values, for 1 to 5 dimensions of every kind and every
// measure mask, the same table as the dense and packed cube sums, and no table left on a refusal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "database/TFilter.h"
#include "database/TRealTable.h"
#include "database/TSetArray.h"
#include "database/TTableCollection.h"
#include "foundation/CSmpEngine.h"
#include "kernels/KernelPool.h"
#include "summary/SummaryBits.h"
#include "summary/noncube/FastCubeSum.h"
#include "summary/noncube/FastNonCubeSum.h"
#include "summary/noncube/MppCubeSum.h"
#include "values/Numeric.h"
#include "values/TDoubleArray.h"
#include "values/TNumericArray.h"

namespace {

// The engine's NULL for an INTEGER list. Load turns kFastNull into it, and ReadFastTable shows it
// as "NULL".
constexpr int kFastNullInt = std::numeric_limits<int>::min();
// The NULL of a numeric Column. Minus infinity sorts below every double, so a NULL key comes first
// in FastGroupBy's std::map, matching the output order.
constexpr double kFastNull = -std::numeric_limits<double>::infinity();

using FastMethod = int (*)(int, int, int, const int*, int, const int*, const int*, const int*);
// Adapts MppFastNonCubeSum to the FastMethod signature, with 1 as the last argument (the "measures
// carried" road).
int CarryMeasures(int t, int s, int nd, const int* d, int nm, const int* m, const int* k, const int* u) {
  return MppFastNonCubeSum(t, s, nd, d, nm, m, k, u, 1);
}
// The same call with 0 as the last argument, the "row carried" road.
int CarryRow(int t, int s, int nd, const int* d, int nm, const int* m, const int* k, const int* u) {
  return MppFastNonCubeSum(t, s, nd, d, nm, m, k, u, 0);
}
struct NamedFastMethod {
  const char* name;
  FastMethod run;
};
// kSorted holds the two roads under test. kCubes holds the two cube methods whose output each
// sorted road must equal.
const NamedFastMethod kSorted[] = {{"measures carried", CarryMeasures}, {"row carried", CarryRow}};
const NamedFastMethod kCubes[] = {{"dense cubes", MppCubeSum}, {"packed addresses", MppFastCubeSum}};

// One source column: numbers (INTEGER, DOUBLE, DATE; DECIMAL in cents) with kFastNull for NULL, or
// texts with "" for NULL. Either order sorts NULL first, as the value lists do.
struct Column {
  const char* name;
  // A Q7_TYPE_* code. A STRING column fills only text and any other kind only num; FastGroupBy
  // reads 0 or "" from the empty vector.
  int type;
  std::vector<double> num;
  std::vector<std::string> text;
};

// Builds the rows from a hash of the row index: multiplying by a fixed odd constant wraps modulo
// 2^32. Each column takes its own shift and modulus, and a modulus test picks its NULLs. Row 0
// hashes to 0, so every column of row 0 is NULL (region "").
std::vector<Column> MakeColumns(int rows) {
  std::vector<Column> c = {{"region", Q7_TYPE_STRING, {}, {}},
                           {"year", Q7_TYPE_INTEGER, {}, {}},
                           {"price", Q7_TYPE_DOUBLE, {}, {}},
                           {"day", Q7_TYPE_DATE, {}, {}},
                           {"amount", Q7_TYPE_DECIMAL, {}, {}}};
  // Six names, "" included as the NULL region, chosen by (h >> 7) % 6.
  const char* regions[] = {"", "east", "north", "south", "west", "x"};
  for (int r = 0; r < rows; ++r) {
    const unsigned h = static_cast<unsigned>(r) * 2654435761u;
    c[0].text.push_back(regions[(h >> 7) % 6]);
    // Years 2000 to 2006, or NULL when h % 11 == 0.
    c[1].num.push_back(h % 11 == 0 ? kFastNull : 2000 + static_cast<double>((h >> 9) % 7));
    // Prices in halves from 0 to 9.0.
    c[2].num.push_back(h % 5 == 0 ? kFastNull : 0.5 * static_cast<double>((h >> 11) % 19));
    // Days 19000 to 19028.
    c[3].num.push_back(h % 6 == 0 ? kFastNull : 19000.0 + static_cast<double>((h >> 5) % 29));
    // Cents from -2000 to 2500, that is -20.00 to 25.00 once the list gets scale 2.
    c[4].num.push_back(h % 9 == 0 ? kFastNull : static_cast<double>((h >> 15) % 37) * 125 - 2000);
  }
  return c;
}

// Four digits after the point, so 2.5 reads "2.5000". Every double cell on both sides of a
// comparison goes through this text.
std::string Fixed(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4f", v);
  return buf;
}
// A NaN Numeric is NULL. Otherwise the value is turned into a double at scale 2 and printed like
// any double.
std::string FastDecimalText(const Numeric& x) {
  if (q7num::IsNan(x)) return "NULL";
  NumericInfo info{2, Q7_ROUND_HALF_UP};
  double d = 0;
  q7num::NumericNum2Dbl(&x, &info, &d);
  return Fixed(d);
}
// The text of a source value as ReadFastTable shows it.
std::string FastValueText(int type, double num, const std::string& text) {
  // For texts the empty string stands for NULL, as in MakeColumns.
  if (type == Q7_TYPE_STRING) return text.empty() ? "NULL" : text;
  if (num == kFastNull) return "NULL";
  if (type == Q7_TYPE_INTEGER) return std::to_string(static_cast<int>(num));
  // Source decimals are held as cents, so they are rebuilt as Numerics before printing.
  if (type == Q7_TYPE_DECIMAL) return FastDecimalText(q7num::FromInt128(static_cast<int64_t>(num)));
  return Fixed(num);
}

// Header entries are "name:kind/scale", and rows hold cell texts in column order. Whole tables
// compare with one EXPECT_EQ.
struct FastTableTexts {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
};

// Reads an output table column by column. For each row the column's PV gives a value number, and
// the VL list holds the value at that number.
FastTableTexts ReadFastTable(TRealTable* t) {
  FastTableTexts out;
  const int rows = t->TotalRecs();
  // Rows are sized first because each column appends one cell to every row.
  out.rows.assign(static_cast<size_t>(rows), {});
  for (int c = 0; c < t->FnFilter; ++c) {
    TFilter* f = t->FFilters[c];
    const int type = f->VL->GetDataType();
    int kind = type;
    int scale = 0;
    // A double list reports its extend type as the kind, so DATE columns show their own kind
    // rather than the double kind.
    if (type == Q7_TYPE_DOUBLE) kind = static_cast<TDoubleArray*>(f->VL)->GetExtendType();
    // Only decimals carry a scale. Every other header ends in "/0".
    if (type == Q7_TYPE_DECIMAL) scale = static_cast<TNumericArray*>(f->VL)->GetScale();
    out.header.push_back(std::string(f->FFilterName) + ":" + std::to_string(kind) + "/" +
                         std::to_string(scale));
    // PV rows are 1-based, so row r of the table fills out.rows[r - 1].
    for (int r = 1; r <= rows; ++r) {
      void* p = f->VL->GetAddress(f->PV->PIntAr()[r]);
      std::string text;
      switch (type) {
        case Q7_TYPE_INTEGER:
          text = *static_cast<int*>(p) == kFastNullInt ? "NULL" : std::to_string(*static_cast<int*>(p));
          break;
        case Q7_TYPE_DOUBLE:
          text = *static_cast<double*>(p) == kFastNull ? "NULL" : Fixed(*static_cast<double*>(p));
          break;
        case Q7_TYPE_DECIMAL:
          text = FastDecimalText(*static_cast<Numeric*>(p));
          break;
        default:
          // Anything else is a text. It goes through FastValueText so that "" reads "NULL".
          text = FastValueText(Q7_TYPE_STRING, 0, static_cast<char*>(p));
          break;
      }
      out.rows[static_cast<size_t>(r - 1)].push_back(text);
    }
  }
  return out;
}

// The expected table of a group-by over columns `dims` of the rows `rows` (0-based), with the
// measures `measures` under `masks`: COUNT every row; MAX and MIN the greatest and least non-NULL
// value (NULL for a group of NULLs, the date kind kept); SUM of the non-NULL values (none for a
// text); AVG = SUM / COUNT, decimals rounded half up at the measure's scale.
FastTableTexts FastGroupBy(const std::vector<Column>& cols, const std::vector<int>& dims,
                           const std::vector<int>& measures, const std::vector<int>& masks,
                           const std::vector<int>& rows) {
  using Value = std::pair<double, std::string>;
  // Per-measure state. count counts every row, NULL or not, and any records that a non-NULL value
  // was seen. max and min compare whole Value pairs, so numbers order by first and texts by
  // second.
  struct Acc {
    int count = 0;
    bool any = false;
    Value max, min;
    double sum = 0;
  };
  // count serves the no-measure table, whose lone "N" column counts the group's rows.
  struct Group {
    int count = 0;
    std::vector<Acc> accs;
  };
  // std::map keeps the groups in ascending key order, NULL first, which is the row order the
  // methods produce.
  std::map<std::vector<Value>, Group> groups;
  for (int r : rows) {
    std::vector<Value> key;
    for (int d : dims)
      key.emplace_back(cols[d].num.empty() ? 0 : cols[d].num[r], cols[d].text.empty() ? "" : cols[d].text[r]);
    // The first row of a key creates its group with zero counts.
    Group& group = groups[key];
    ++group.count;
    auto& accs = group.accs;
    // Sized on every row, so a group's first row creates its accumulators and later rows leave
    // them unchanged.
    accs.resize(measures.size());
    for (size_t m = 0; m < measures.size(); ++m) {
      const Column& c = cols[measures[m]];
      Acc& a = accs[m];
      // COUNT includes NULL rows, which AVG later divides by as well.
      ++a.count;
      const Value v{c.num.empty() ? 0 : c.num[r], c.text.empty() ? "" : c.text[r]};
      // NULL values stop here, so they never reach MAX, MIN or SUM.
      if (c.type == Q7_TYPE_STRING ? v.second.empty() : v.first == kFastNull) continue;
      // The first non-NULL value seeds both MAX and MIN.
      a.max = a.any ? std::max(a.max, v) : v;
      a.min = a.any ? std::min(a.min, v) : v;
      a.sum += v.first;
      a.any = true;
    }
  }
  FastTableTexts t;
  // A dimension column copies its source list, the decimal scale included.
  for (int d : dims) {
    t.header.push_back(std::string(cols[d].name) + ":" + std::to_string(cols[d].type) +
                       (cols[d].type == Q7_TYPE_DECIMAL ? "/2" : "/0"));
  }
  for (size_t m = 0; m < measures.size(); ++m) {
    const Column& c = cols[measures[m]];
    const bool number = c.type != Q7_TYPE_STRING;
    const std::string kind = std::to_string(c.type) + (c.type == Q7_TYPE_DECIMAL ? "/2" : "/0");
    // A decimal's SUM and AVG stay decimal at scale 2. Every other number's SUM and AVG take one
    // fixed kind.
    const std::string sum_kind = c.type == Q7_TYPE_DECIMAL ? "8/2" : "3/0";
    const std::string n = std::string("<") + c.name + ">:";
    // Per measure the columns run N, MAX, MIN, SUM, AVG, each present only when its bit is set.
    // Texts never get SUM or AVG, so a mask such as 31 on region yields three columns.
    if (masks[m] & kSumCount) t.header.push_back("N" + n + "2/0");
    if (masks[m] & kSumMax) t.header.push_back("MAX" + n + kind);
    if (masks[m] & kSumMin) t.header.push_back("MIN" + n + kind);
    if (number && (masks[m] & kSumSum)) t.header.push_back("SUM" + n + sum_kind);
    if (number && (masks[m] & kSumAverage)) t.header.push_back("AVG" + n + sum_kind);
  }
  // Without measures the table ends in one "N" column holding each group's row count.
  if (measures.empty()) t.header.push_back("N:2/0");
  // Rows come out in map order, so they match the sorted output without any reordering.
  for (const auto& [key, group] : groups) {
    const auto& accs = group.accs;
    std::vector<std::string> row;
    for (size_t d = 0; d < dims.size(); ++d)
      row.push_back(FastValueText(cols[dims[d]].type, key[d].first, key[d].second));
    for (size_t m = 0; m < measures.size(); ++m) {
      const Column& c = cols[measures[m]];
      const Acc& a = accs[m];
      const auto text = [&](const Value& v) {
        // A group whose values are all NULL shows NULL for MAX and MIN.
        return a.any ? FastValueText(c.type, v.first, v.second) : "NULL";
      };
      if (masks[m] & kSumCount) row.push_back(std::to_string(a.count));
      if (masks[m] & kSumMax) row.push_back(text(a.max));
      if (masks[m] & kSumMin) row.push_back(text(a.min));
      // Texts end after COUNT, MAX and MIN.
      if (c.type == Q7_TYPE_STRING) continue;
      // The decimal AVG divides the cents sum by count, rounding half up at scale 2. For example,
      // 250 cents over 3 rows is 2.50 / 3 = 0.8333, which reads "0.8300".
      Numeric avg = q7num::FromInt128(static_cast<int64_t>(a.sum));
      const NumericInfo cents{2, Q7_ROUND_HALF_UP};
      q7num::NumericDiv(&avg, &cents, a.count);
      if (masks[m] & kSumSum) {
        row.push_back(c.type == Q7_TYPE_DECIMAL
                          ? FastDecimalText(q7num::FromInt128(static_cast<int64_t>(a.sum)))
                          : Fixed(a.sum));
      }
      if (masks[m] & kSumAverage)
        row.push_back(c.type == Q7_TYPE_DECIMAL ? FastDecimalText(avg) : Fixed(a.sum / a.count));
    }
    // The no-measure count column.
    if (measures.empty()) row.push_back(std::to_string(group.count));
    t.rows.push_back(row);
  }
  return t;
}

// Every table made here, loaded or produced, is recorded in tables_ and deleted in TearDown.
class FastNonCubeSumTest : public ::testing::Test {
 protected:
  // All tests share the engine's one table collection.
  void SetUp() override { db_ = CSmpEngine::Instance()->Database(); }
  void TearDown() override {
    for (int id : tables_) db_->DelTable(id);
  }

  TRealTable* Table(int id) { return static_cast<TRealTable*>(db_->GetTable(id)); }

  // Loads the columns into a new table "sales"; fills ids_ in column order.
  int Load(const std::vector<Column>& cols) {
    // The row count comes from column 0's texts, so cols[0] must be a STRING column.
    const int rows = static_cast<int>(cols[0].text.size());
    char name[] = "sales";
    const int t = db_->AddRealTable(name, rows);
    EXPECT_GT(t, 0);
    tables_.push_back(t);
    // ids_ is cleared so that a column index always refers to the latest load.
    ids_.clear();
    for (const Column& c : cols) {
      std::vector<const char*> texts;
      std::vector<int> ints;
      std::vector<Numeric> decimals;
      // A copy of num serves DOUBLE and DATE as-is with width 8.
      std::vector<double> doubles = c.num;
      const void* data = doubles.data();
      int width = 8;
      if (c.type == Q7_TYPE_STRING) {
        // The char pointers point into cols, which outlives the AddFilter2 call below.
        for (const std::string& s : c.text) texts.push_back(s.c_str());
        data = texts.data();
      } else if (c.type == Q7_TYPE_INTEGER) {
        // Integers are 4 wide, and kFastNull becomes the engine's INTEGER NULL.
        for (double v : c.num) ints.push_back(v == kFastNull ? kFastNullInt : static_cast<int>(v));
        data = ints.data();
        width = 4;
      } else if (c.type == Q7_TYPE_DECIMAL) {
        for (double v : c.num) {
          // Decimals are 16 wide, with a NaN Numeric as NULL.
          decimals.push_back(v == kFastNull ? q7num::NanNumeric()
                                            : q7num::FromInt128(static_cast<int64_t>(v)));
        }
        data = decimals.data();
        width = 16;
      }
      // A writable copy of the name, since AddFilter2 takes a non-const char*.
      std::vector<char> col(c.name, c.name + std::strlen(c.name) + 1);
      const int id =
          Table(t)->AddFilter2(1024, col.data(), c.type, rows, width, const_cast<void*>(data), t, -1);
      EXPECT_GT(id, 0) << c.name;
      // The scale is set after the column is made. The expected header's "/2" depends on it.
      if (c.type == Q7_TYPE_DECIMAL) {
        static_cast<TNumericArray*>(Table(t)->GetFilter(id)->VL)->SetDecimalInfo(2, Q7_ROUND_HALF_UP);
      }
      // ids_[k] is the filter ID of cols[k].
      ids_.push_back(id);
    }
    return t;
  }

  // Runs a method over column indexes; keeps its table for the teardown.
  int Run(FastMethod m, int table, int set, const std::vector<int>& dims, const std::vector<int>& measures,
          const std::vector<int>& masks) {
    std::vector<int> dim_ids, measure_ids;
    // Column indexes are turned into filter IDs, so shapes can be written as indexes into cols.
    for (int d : dims) dim_ids.push_back(ids_[d]);
    for (int c : measures) measure_ids.push_back(ids_[c]);
    const int id = m(table, set, static_cast<int>(dim_ids.size()), dim_ids.data(),
                     static_cast<int>(measure_ids.size()), measure_ids.data(), masks.data(), nullptr);
    // Only a positive result is a table. A negative one is an error code and leaves nothing to
    // delete.
    if (id > 0) tables_.push_back(id);
    return id;
  }

  TTableCollection* db_ = nullptr;
  std::vector<int> tables_;
  std::vector<int> ids_;
};

TEST_F(FastNonCubeSumTest, EveryShapeGivesTheGroupByAndTheCubeMethodsTable) {
  // 4000 rows give groups large and many enough for both the dense and the packed cube paths.
  const int n = 4000;
  const std::vector<Column> cols = MakeColumns(n);
  const int t = Load(cols);
  // Rows 0, 3, ..., 3999 are 1334 rows, which is exactly n / 3 + 1 slots.
  auto third = std::make_unique<TSetArray>(n / 3 + 1, 0);
  std::vector<int> picked;
  for (int r = 0; r < n; r += 3) {
    // The set stores 1-based row numbers, while picked keeps the 0-based indexes FastGroupBy
    // reads.
    third->PIntAr()[picked.size()] = r + 1;
    picked.push_back(r);
  }
  // The table takes the set, so the unique_ptr gives it up.
  const int third_id = Table(t)->AddSetWithoutCopy(third.release());
  // Set 1 is the whole table, so an added set must get a higher ID.
  ASSERT_GT(third_id, 1);
  std::vector<int> all(n);
  for (int r = 0; r < n; ++r) all[r] = r;

  // Every kind as a dimension, in 1 to 5 dimensions (the widest passes 16 address bits, so the
  // two-digit sort runs too); every mask 1 .. 31 on some measure of some run.
  const std::vector<std::vector<int>> shapes = {{1}, {0}, {4, 2}, {3, 1, 0}, {2, 4, 0, 3}, {0, 1, 2, 3, 4}};
  // Every kind serves as a measure, with the STRING column last.
  const std::vector<int> measures = {1, 2, 3, 4, 0};
  int next_mask = 0;
  for (const auto& [set, members] : {std::pair{1, all}, std::pair{third_id, picked}}) {
    for (const auto& dims : shapes) {
      std::vector<int> masks;
      // Masks cycle 1 to 31 across the runs. Two sets × six shapes × five measures hand out 60
      // masks, so each value occurs.
      for (size_t m = 0; m < measures.size(); ++m) masks.push_back(next_mask++ % 31 + 1);
      // The expected table is computed once per set and shape and shared by all four methods.
      const FastTableTexts want = FastGroupBy(cols, dims, measures, masks, members);
      FastTableTexts cube;
      // Both cube methods must succeed, but only the last one's table is kept in cube for the
      // comparison.
      for (const NamedFastMethod& m : kCubes) {
        const int out = Run(m.run, t, set, dims, measures, masks);
        ASSERT_GT(out, 0) << m.name;
        cube = ReadFastTable(Table(out));
      }
      for (const NamedFastMethod& m : kSorted) {
        SCOPED_TRACE(std::string(m.name) + ", set " + std::to_string(set) + ", " +
                     std::to_string(dims.size()) + " dimensions");
        const int out = Run(m.run, t, set, dims, measures, masks);
        ASSERT_GT(out, 0);
        const FastTableTexts got = ReadFastTable(Table(out));
        EXPECT_EQ(got.header, want.header);
        EXPECT_EQ(got.rows, want.rows);
        EXPECT_EQ(got.header, cube.header);
        EXPECT_EQ(got.rows, cube.rows);
        // Output names start with "XTBL_" followed by the source table's name.
        EXPECT_EQ(std::string(Table(out)->FTableName).rfind("XTBL_sales", 0), 0u);
      }
    }
  }
  // Confirms that at least 31 masks, and so every mask 1 to 31, were handed out.
  EXPECT_GE(next_mask, 31);
}

TEST_F(FastNonCubeSumTest, EdgeShapes) {
  const std::vector<Column> cols = MakeColumns(40);
  const int t = Load(cols);
  // A set with no rows, added after set 1.
  const int empty_set = Table(t)->AddSetWithoutCopy(new TSetArray(0, 0));
  ASSERT_GT(empty_set, 1);
  for (const NamedFastMethod& m : kSorted) {
    SCOPED_TRACE(m.name);
    // No dimension and no measure: one row holding the set's size in "N".
    int out = Run(m.run, t, 1, {}, {}, {});
    ASSERT_GT(out, 0);
    FastTableTexts got = ReadFastTable(Table(out));
    EXPECT_EQ(got.header, std::vector<std::string>{"N:2/0"});
    EXPECT_EQ(got.rows, std::vector<std::vector<std::string>>{{"40"}});
    // An empty set: no rows, every column still made.
    out = Run(m.run, t, empty_set, {1, 0}, {2, 0}, {31, 31});
    ASSERT_GT(out, 0);
    got = ReadFastTable(Table(out));
    EXPECT_EQ(got.header,
              (std::vector<std::string>{"year:2/0", "region:6/0", "N<price>:2/0", "MAX<price>:3/0",
                                        "MIN<price>:3/0", "SUM<price>:3/0", "AVG<price>:3/0", "N<region>:2/0",
                                        "MAX<region>:6/0", "MIN<region>:6/0"}));
    EXPECT_TRUE(got.rows.empty());
    // Several COUNT columns, one per measure, each named after its measure; the same measure twice
    // gets a unique second name.
    out = Run(m.run, t, 1, {1}, {2, 3, 2}, {1, 1, 1});
    ASSERT_GT(out, 0);
    got = ReadFastTable(Table(out));
    ASSERT_EQ(got.header.size(), 4u);
    EXPECT_EQ(got.header[1], "N<price>:2/0");
    EXPECT_EQ(got.header[2], "N<day>:2/0");
    // The repeated measure's COUNT column must not reuse the name "N<price>".
    EXPECT_NE(got.header[3], got.header[1]);
    // COUNT counts NULL rows too, so all three counts agree on every row.
    for (const auto& row : got.rows) EXPECT_TRUE(row[1] == row[2] && row[2] == row[3]);
  }
}

TEST_F(FastNonCubeSumTest, RefusalsLeaveNoTable) {
  const std::vector<Column> cols = MakeColumns(40);
  const int t = Load(cols);
  const int year = ids_[1];
  const int price = ids_[2];
  // 33 dimension IDs, one more than the largest accepted count.
  std::vector<int> many(33, year);
  struct Case {
    const char* what;
    int table, set;
    std::vector<int> dims, measures, masks;
    int n_dims;
    int code;
  };
  const Case cases[] = {
      {"33 dimensions", t, 1, many, {}, {}, 33, Q7_ERROR_OUT_OF_RANGE},
      {"negative dimension count", t, 1, {}, {}, {}, -1, Q7_ERROR_OUT_OF_RANGE},
      {"no such table", t + 1000, 1, {year}, {}, {}, 1, Q7_ERROR_NO_SUCH_TABLE},
      {"no such set", t, 77, {year}, {}, {}, 1, Q7_ERROR_NO_SUCH_SET},
      {"no such measure", t, 1, {year}, {999}, {1}, 1, Q7_ERROR_NO_SUCH_FILTER},
      {"no such dimension", t, 1, {999}, {price}, {1}, 1, Q7_ERROR_NO_SUCH_FILTER},
  };
  // A cube past 30 address bits: six dimensions of 41 values take 6 bits each.
  std::vector<int> wide;
  // 40 distinct integers. Six such dimensions need 6 × 6 = 36 address bits, past the limit of 30.
  for (int k = 0; k < 40; ++k) wide.push_back(k);
  char big_name[] = "big";
  const int big = Table(t)->AddFilter2(1024, big_name, Q7_TYPE_INTEGER, 40, 4, wide.data(), t, -1);
  ASSERT_GT(big, 0);
  // A measure column the output cannot take (past its filter limit) fails the whole run.
  const std::vector<int> overflow(TRealTable::kMaxFilters / 5 + 1, price);
  const std::vector<int> overflow_masks(overflow.size(), 31);
  for (const NamedFastMethod& m : kSorted) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(m.name) + ": " + c.what);
      // The table count before the call. It must be unchanged after a refusal.
      const int tables = db_->TableCount();
      EXPECT_EQ(m.run(c.table, c.set, c.n_dims, c.dims.data(), static_cast<int>(c.measures.size()),
                      c.measures.data(), c.masks.data(), nullptr),
                c.code);
      EXPECT_EQ(db_->TableCount(), tables);
    }
    SCOPED_TRACE(m.name);
    const int tables = db_->TableCount();
    const std::vector<int> dims6(6, big);
    // No measures, so the measure, mask and last pointers may all be null.
    EXPECT_EQ(m.run(t, 1, 6, dims6.data(), 0, nullptr, nullptr, nullptr), Q7_ERROR_SUMMARY_CELLS_OVERFLOW);
    EXPECT_EQ(m.run(t, 1, 1, &year, static_cast<int>(overflow.size()), overflow.data(), overflow_masks.data(),
                    nullptr),
              Q7_ERROR_FILTER_COUNT_OVERFLOW);
    EXPECT_EQ(db_->TableCount(), tables);
  }
}

// The plan of the per-group passes: whole groups per range, ranges in order, each range's group
// numbers continuing the previous one's.
TEST(FastNonCubeSumPlan, RenumberingKeepsGroupsWhole) {
  struct Case {
    const char* what;
    std::vector<int> sizes;
    // (no extra comment)
    int workers;  // at most the engine's active workers are asked for
  };
  const Case cases[] = {
      {"no groups", {}, 3},
      {"one group", {7}, 3},
      {"even groups", {2, 2, 2, 2, 2, 2}, 3},
      {"a big group first", {9, 1, 1, 1}, 3},
      {"a big group last", {1, 1, 1, 9}, 3},
      {"more workers than rows", {1, 2}, 8},
      {"one worker", {3, 1, 4, 1, 5}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int> addr;
    std::vector<int> want_groups;
    for (size_t g = 0; g < c.sizes.size(); ++g) {
      for (int k = 0; k < c.sizes[g]; ++k) {
        // Every row of group g gets the address 10g + 3, so addresses rise but are not
        // consecutive.
        addr.push_back(static_cast<int>(10 * g + 3));  // sparse addresses, ascending
        want_groups.push_back(static_cast<int>(g));
      }
    }
    const int n = static_cast<int>(addr.size());
    const int g = static_cast<int>(c.sizes.size());
    // Workers are capped at the active thread count, so a machine with fewer threads still checks
    // a valid plan.
    const int workers = std::min(c.workers, KernelActiveThreads());
    // Filled with -1, so a range count the plan leaves unwritten fails the checks below.
    std::vector<int> counts(static_cast<size_t>(workers), -1);
    std::vector<int> group_addr(static_cast<size_t>(g) + 1, -1);
    // The call rewrites addr in place from addresses to group numbers 0 to g - 1. It records each
    // group's address in group_addr and each range's row count in counts, and returns the number
    // of ranges.
    const int ranges =
        MppCellAddrReNumber(n, g, workers, c.sizes.data(), addr.data(), counts.data(), group_addr.data());
    EXPECT_LE(ranges, workers);
    // No groups give no ranges, and any group gives at least one.
    EXPECT_EQ(ranges > 0, g > 0);
    EXPECT_EQ(addr, want_groups);
    // group_addr maps group number k back to its address 10k + 3.
    for (int k = 0; k < g; ++k) EXPECT_EQ(group_addr[k], 10 * k + 3);
    int start = 0;
    for (int r = 0; r < ranges; ++r) {
      EXPECT_GT(counts[r], 0);
      // Only the last range may fall short of an even share.
      if (r + 1 < ranges) {
        EXPECT_GE(counts[r], n / workers) << "range " << r;
      }
      // A range begins where a group begins.
      EXPECT_TRUE(start == 0 || want_groups[start] != want_groups[start - 1]) << "range " << r;
      // start walks the range boundaries, which must together cover all n rows.
      start += counts[r];
    }
    EXPECT_EQ(start, n);
  }
}

}  // namespace
