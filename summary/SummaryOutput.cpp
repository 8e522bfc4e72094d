// Summary output tables: a handle's summary written into real tables, and the services over them.
#include "summary/SummaryOutput.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "database/TBaseTable.h"
#include "database/TFilter.h"
#include "database/TRealTable.h"
#include "database/TSetArray.h"
#include "database/TTableCollection.h"
#include "foundation/CQ7Exception.h"
#include "foundation/CSmpEngine.h"
#include "foundation/ErrorRing.h"
#include "foundation/FailureCode.h"
#include "summary/SummaryCatch.h"
#include "summary/cube/SummaryHandles.h"
#include "summary/cube/TSummary.h"
#include "values/Numeric.h"
#include "values/TBaseArray.h"
#include "values/TDoubleArray.h"
#include "values/TIntArray.h"
#include "values/TNumericArray.h"

namespace {

// Every refusal of OutputSummary is recorded with this one text, whichever of its three checks
// failed.
constexpr char kSumHandleText[] = "Invalid Parameter : SumHandle";
// Get and set copy this many bytes of a row array's user area, whole and unchanged, in one memcpy.
constexpr int kBlockSize = TBaseArray::kUserAreaSize;

// Stores the four bytes least significant first, whatever the host's byte order, so the block
// reads the same everywhere. For example, 0x01020304 is stored as 04 03 02 01. A negative value is
// stored as its two's-complement pattern through the unsigned cast.
void PutLE32(uint8_t* at, int value) {
  const auto v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The summary of a handle that may be written out, or the refusal's code (recorded under log_name
// when `record`).
int OutputSummary(const char* log_name, bool record, int handle, TSummary** out) {
  // The checks run in a fixed order: the handle's range, then an occupied slot, then a summary
  // with something computed (non-zero ComputedBits). *out is written only when all three pass.
  int code = 0;
  if (handle < 0 || handle >= kSummaryHandles) {
    code = Q7_ERROR_INVALID_SUM_HANDLE;
  } else if (Summaries[handle] == nullptr) {
    code = Q7_ERROR_NO_SUCH_SUMMARY;
  } else if (Summaries[handle]->ComputedBits() == 0) {
    code = Q7_ERROR_INVALID_OUTPUT_PARAMETER;
  }
  if (code != 0) {
    if (record) PutErrorLog(log_name, code, kSumHandleText);
    return code;
  }
  *out = Summaries[handle];
  return 0;
}

// With entry code 0 and a null text, a thrown CQ7Exception is recorded under log_name with its own
// code and message.
template <class Op>
int Guarded(const char* log_name, Op&& op) noexcept {
  return SummaryCaught(log_name, 0, nullptr, op);
}

// The services' own catch: refusals are returned, anything thrown is Q7_ERROR_UNKNOWN, unrecorded.
template <class Op>
int Swallowed(Op&& op) noexcept {
  // Unlike Guarded, nothing is entered in the error ring here, so a refusal the service returns is
  // its only trace.
  try {
    return op();
  } catch (...) {
    return Q7_ERROR_UNKNOWN;
  }
}

// The checks every service starts with: the table, or null with *code set.
TRealTable* FindRealTable(int table_id, int* code) {
  // A missing database is reported the same way as a missing table, as Q7_ERROR_NO_SUCH_TABLE.
  TTableCollection* db = CSmpEngine::Instance()->Database();
  TBaseTable* table = db != nullptr ? db->GetTable(table_id) : nullptr;
  if (table == nullptr) {
    *code = Q7_ERROR_NO_SUCH_TABLE;
    return nullptr;
  }
  if (table->GetType() != TBaseTable::kTypeReal) {
    *code = Q7_ERROR_NOT_REAL_TABLE;
    return nullptr;
  }
  return static_cast<TRealTable*>(table);
}

// The column's row array, or null when the table has no such column (looked up without an entry).
TIntArray* RowArrayOf(TRealTable* table, int column_id) {
  // The position check comes first, so an unknown ID returns null here and never reaches
  // GetFilter.
  if (table->FilterID2Pos(column_id) < 0) return nullptr;
  TFilter* filter = table->GetFilter(column_id);
  return filter != nullptr ? filter->PV : nullptr;
}

// A column without a row array has no user area, so it counts as kind 0, which is not a summary
// column.
uint8_t ColumnKindOf(const TFilter* filter) {
  return filter->PV != nullptr ? filter->PV->FUserArea[sum_attr::kColumnKind] : 0;
}

}  // namespace

// The name is copied into a local buffer bounded by kNameSize before it is handed to AddFilter, so
// an over-long name is cut.
int AppendFreeColumn(TRealTable* out, TFilter* column) {
  char name[TFilter::kNameSize];
  qz7_strlcpy(name, column->FFilterName, sizeof name);
  const int id = out->AddFilter(TRealTable::kAppendPosition, name, column->PV, column->VL, false, 0, -1);
  // On a refusal the column still owns PV and VL, because they are cleared only after AddFilter
  // has succeeded.
  if (id < 0) throw FailureOfCode(id);
  // The table holds the arrays now (and the list's one hold).
  column->PV = nullptr;
  column->VL = nullptr;
  return id;
}

// The kind and measure-bit checks throw before any byte is written, so a refused call leaves the
// block and the counters unchanged. Values stored in one byte keep only their low eight bits.
void WriteSummaryColumnInfo(TRealTable* out, int column_id, int summary_kind, bool join_source, int dim_count,
                            int table_id, int set_id, int source_column_id, int column_kind, int measure_bit,
                            SummaryInfoCounters* counters) {
  using namespace sum_attr;
  if (column_kind != kDimension && column_kind != kMeasure) throw CQ7Exception(Q7_ERROR_INVALID_PARAMETER);
  if (column_kind == kMeasure && measure_bit != kSumCount && measure_bit != kSumMax &&
      measure_bit != kSumMin && measure_bit != kSumSum && measure_bit != kSumAverage) {
    throw CQ7Exception(Q7_ERROR_INVALID_PARAMETER);
  }
  TIntArray* rows = RowArrayOf(out, column_id);
  if (rows == nullptr) throw CQ7Exception(Q7_ERROR_NO_SUCH_FILTER);
  uint8_t* block = rows->FUserArea;
  // A join source is marked 2 and any other source 1.
  block[kSourceKind] = static_cast<uint8_t>(join_source ? 2 : 1);
  block[kColumnKind] = static_cast<uint8_t>(column_kind);
  // Only measures get a measure bit. A dimension's byte at kMeasureBit is left as it was.
  if (column_kind == kMeasure) block[kMeasureBit] = static_cast<uint8_t>(measure_bit);
  block[kSummaryKind] = static_cast<uint8_t>(summary_kind);
  // Dimensions and measures are numbered separately, and the ordinal is the count before the
  // increment. The first dimension gets 0 and the second 1, and the first measure again gets 0.
  int& counter = column_kind == kDimension ? counters->dims : counters->measures;
  block[kOrdinal] = static_cast<uint8_t>(counter);
  ++counter;
  block[kDimCount] = static_cast<uint8_t>(dim_count);
  // Each ID takes four little-endian bytes (PutLE32), so a negative set ID keeps its sign bits.
  PutLE32(block + kTableID, table_id);
  PutLE32(block + kSetID, set_id);
  PutLE32(block + kSourceColumn, source_column_id);
  // Every column set up before this one learns the measure count so far, so that after the last
  // measure all of them hold the final count.
  for (int i = 0; i < out->FnFilter; ++i) {
    TFilter* filter = out->FFilters[i];
    if (filter->FFilterID >= 1 && filter->FFilterID <= column_id && filter->PV != nullptr) {
      filter->PV->FUserArea[kMeasureCount] = static_cast<uint8_t>(counters->measures);
    }
  }
}

int innerQ7SummaryIntoRealTable(int handle, int bits, int skip_empty) {
  constexpr char kLog[] = "Q7SummaryIntoRealTable";
  TSummary* s = nullptr;
  // A refusal of the handle is recorded here under the call's name before it is returned.
  if (const int code = OutputSummary(kLog, true, handle, &s)) return code;
  return Guarded(kLog, [&] { return s->SummaryIntoRealTable(bits, skip_empty); });
}

int innerQ7AppendSummaryToRealTable(int handle, int table_id, int bits, int skip_empty) {
  constexpr char kLog[] = "Q7AppendSummaryToRealTable";
  TSummary* s = nullptr;
  // Here a refused handle is returned without a ring entry. Failures thrown by the append are
  // still recorded by Guarded.
  if (const int code = OutputSummary(kLog, false, handle, &s)) return code;
  return Guarded(kLog, [&] { return s->AppendSummaryToRealTable(table_id, bits, skip_empty); });
}

// attr must hold kBlockSize bytes. A missing or non-real table is reported before a null attr.
int innerQ7GetSumFilterAttr(int table_id, int column_id, char* attr) {
  return Swallowed([&] {
    int code = 0;
    TRealTable* table = FindRealTable(table_id, &code);
    if (table == nullptr) return code;
    if (attr == nullptr) return static_cast<int>(Q7_ERROR_INVALID_PARAMETER);
    TIntArray* rows = RowArrayOf(table, column_id);
    if (rows == nullptr) return static_cast<int>(Q7_ERROR_NO_SUCH_FILTER);
    std::memcpy(attr, rows->FUserArea, kBlockSize);
    return 0;
  });
}

// A shared table is refused before attr is even looked at, so a null attr on a shared table gives
// Q7_ERROR_SHARED_READ_ONLY.
int innerQ7SetSumFilterAttr(int table_id, int column_id, const char* attr) {
  return Swallowed([&] {
    int code = 0;
    TRealTable* table = FindRealTable(table_id, &code);
    if (table == nullptr) return code;
    // The arrays of a shared table lie in memory other processes read.
    if (table->FShmImage != 0 || table->isQ7TShared()) return static_cast<int>(Q7_ERROR_SHARED_READ_ONLY);
    if (attr == nullptr) return static_cast<int>(Q7_ERROR_INVALID_PARAMETER);
    TIntArray* rows = RowArrayOf(table, column_id);
    if (rows == nullptr) return static_cast<int>(Q7_ERROR_NO_SUCH_FILTER);
    std::memcpy(rows->FUserArea, attr, kBlockSize);
    return 0;
  });
}

int innerQ7IsSummaryOutputTable(int table_id, int* dims, int* measures) {
  // Both outputs are zeroed before the lookup, so every failure, and every non-real table, reads
  // back as 0 dimensions and 0 measures.
  if (dims == nullptr || measures == nullptr) return Q7_ERROR_INVALID_PARAMETER;
  *dims = 0;
  *measures = 0;
  return Swallowed([&] {
    TTableCollection* db = CSmpEngine::Instance()->Database();
    TBaseTable* base = db != nullptr ? db->GetTable(table_id) : nullptr;
    if (base == nullptr) return static_cast<int>(Q7_ERROR_NO_SUCH_TABLE);
    // A table of another type is simply not a summary output: the result is 0, not a refusal.
    if (base->GetType() != TBaseTable::kTypeReal) return 0;
    auto* table = static_cast<TRealTable*>(base);
    int dim_count = 0;
    int measure_count = 0;
    for (int i = 0; i < table->FnFilter; ++i) {
      switch (ColumnKindOf(table->FFilters[i])) {
        case 0:
          break;
        case sum_attr::kDimension:
          ++dim_count;
          break;
        case sum_attr::kMeasure:
          ++measure_count;
          break;
        // Any other kind byte refuses the whole table, and the outputs keep their zeros because
        // they are written only after the loop.
        default:
          return static_cast<int>(Q7_ERROR_NOT_SUMMARY_OUTPUT);
      }
    }
    *dims = dim_count;
    *measures = measure_count;
    // The result is 0 when no column is a summary column, 1 when every column is one, and 2 when
    // they are mixed. For example, one dimension, one measure and one plain column give 2.
    if (dim_count + measure_count == 0) return 0;
    return dim_count + measure_count == table->FnFilter ? 1 : 2;
  });
}

int IsSummaryOutputTable(int table_id, int* dims, int* measures) {
  return innerQ7IsSummaryOutputTable(table_id, dims, measures);
}

// A table without a single dimension or measure column answers 0. Otherwise the result is the ID
// of the first column, in filter order, whose kind and ordinal byte both match; no match gives
// Q7_ERROR_NO_SUCH_DIMENSION.
int innerQ7DimNo2FilterID(int table_id, int kind, int ordinal) {
  return Swallowed([&] {
    int code = 0;
    TRealTable* table = FindRealTable(table_id, &code);
    if (table == nullptr) return code;
    bool any = false;
    for (int i = 0; i < table->FnFilter; ++i) {
      const uint8_t k = ColumnKindOf(table->FFilters[i]);
      any = any || k == sum_attr::kDimension || k == sum_attr::kMeasure;
    }
    if (!any) return 0;
    for (int i = 0; i < table->FnFilter; ++i) {
      const TFilter* filter = table->FFilters[i];
      if (ColumnKindOf(filter) == kind && filter->PV->FUserArea[sum_attr::kOrdinal] == ordinal) {
        return static_cast<int>(filter->FFilterID);
      }
    }
    return static_cast<int>(Q7_ERROR_NO_SUCH_DIMENSION);
  });
}

// *total is set to minus infinity first, so every early refusal leaves that value. Mode 0 totals
// only a measure of count or sum, while mode 1 totals any numeric column. Decimals are accepted
// only with with_decimals. Range failures inside the loop throw rather than return.
int SummaryColumnTotal(int table_id, int set_id, int column_id, int mode, bool with_decimals, double* total) {
  if (total == nullptr) return Q7_ERROR_INVALID_PARAMETER;
  *total = -std::numeric_limits<double>::infinity();
  int code = 0;
  TRealTable* table = FindRealTable(table_id, &code);
  if (table == nullptr) return code;
  TSetArray* set = table->GetSet(set_id);
  if (set == nullptr) return Q7_ERROR_NO_SUCH_SET;
  if (table->FilterID2Pos(column_id) < 0) return Q7_ERROR_NO_SUCH_FILTER;
  TFilter* filter = table->GetFilter(column_id);
  if (filter == nullptr || filter->PV == nullptr || filter->VL == nullptr) return Q7_ERROR_NO_SUCH_FILTER;
  const int type = filter->VL->GetDataType();
  if (type != Q7_TYPE_INTEGER && type != Q7_TYPE_DOUBLE && !(with_decimals && type == Q7_TYPE_DECIMAL)) {
    return Q7_ERROR_CALC_TYPE;
  }
  if (mode != 0 && mode != 1) return Q7_ERROR_INVALID_PARAMETER;
  if (mode == 0) {
    const uint8_t* block = filter->PV->FUserArea;
    if (block[sum_attr::kColumnKind] == sum_attr::kDimension) return Q7_ERROR_CALC_TOTAL_KIND;
    if (block[sum_attr::kColumnKind] != sum_attr::kMeasure) return Q7_ERROR_NOT_SUMMARY_OUTPUT;
    if (block[sum_attr::kMeasureBit] != kSumCount && block[sum_attr::kMeasureBit] != kSumSum) {
      return Q7_ERROR_CALC_TOTAL_TYPE;
    }
  }

  TIntArray* pv = filter->PV;
  TBaseArray* values = filter->VL;
  const int n = set->FArraySize;
  const int* rows = set->PIntAr();
  double sum = 0;
  Numeric exact{};
  q7num::NumericSetZero(&exact);
  // The set lists row numbers. Value number 0 (the NULL) and any negative value number are
  // skipped, so NULLs add nothing.
  for (int i = 0; i < n; ++i) {
    const int row = rows[i];
    if (row < 0 || row >= pv->FArraySize) throw CQ7Exception(Q7_ERROR_INDEX_OUT_OF_RANGE);
    const int v = pv->PIntAr()[row];
    if (v <= 0) continue;
    if (v >= values->FArraySize) throw CQ7Exception(Q7_ERROR_INDEX_OUT_OF_RANGE);
    switch (type) {
      case Q7_TYPE_INTEGER:
        sum += static_cast<double>(static_cast<TIntArray*>(values)->PIntAr()[v]);
        break;
      case Q7_TYPE_DOUBLE:
        sum += static_cast<TDoubleArray*>(values)->GetDouble(v);
        break;
      default:
        q7num::NumericAdd(&exact, static_cast<const Numeric*>(values->GetAddress(v)), &exact);
        break;
    }
  }
  // Decimals are added exactly and converted to a double once, under the list's own decimal info,
  // so no rounding builds up row by row.
  if (type == Q7_TYPE_DECIMAL) {
    NumericInfo info{};
    static_cast<TNumericArray*>(values)->GetDecimalInfo(&info);
    q7num::NumericNum2Dbl(&exact, &info, &sum);
  }
  *total = sum;
  return 0;
}

// with_decimals is false here, so a decimal column gives Q7_ERROR_CALC_TYPE. A throw from the
// total becomes Q7_ERROR_UNKNOWN.
int innerQ7CalcTotal(int table_id, int set_id, int column_id, int mode, double* total) {
  const int code =
      Swallowed([&] { return SummaryColumnTotal(table_id, set_id, column_id, mode, false, total); });
  // This also covers a failure thrown in the middle of the loop, so every negative result leaves
  // minus infinity in *total.
  if (code < 0 && total != nullptr) *total = -std::numeric_limits<double>::infinity();
  return code;
}

// modf gives both parts the sign of x, and the fraction is scaled and rounded half up. For
// example, 2.75 at scale 100 gives 2 and 75, and -2.75 gives -2 and floor(-74.5) = -75. The result
// is always 0.
int FP2Int(double x, double scale, long long* integer, long long* fraction) {
  double whole = 0;
  const double part = std::modf(x, &whole);
  *integer = static_cast<long long>(whole);
  *fraction = static_cast<long long>(std::floor(part * scale + 0.5));
  return 0;
}

// This is the inverse of FP2Int: 75 / 100 + 2 = 2.75.
int Int2FP(long long integer, long long fraction, double scale, double* out) {
  *out = static_cast<double>(fraction) / scale + static_cast<double>(integer);
  return 0;
}

namespace {

// Modulo 2^64, so that a sum comes out the same in any order.
long long WrapAdd64(long long a, long long b) {
  // Adding as unsigned wraps modulo 2^64 and avoids the undefined overflow of a signed addition.
  return static_cast<long long>(static_cast<unsigned long long>(a) + static_cast<unsigned long long>(b));
}

}  // namespace

// A NaN or an infinity also fails the test, so it goes to `beyond` and never reaches the integer
// conversion. Only the fraction wraps; the whole part is a plain addition.
void AddRounded(double x, double scale, RoundedSum* sum) {
  // Past 2^63 a double has no fraction, and its whole part no 64-bit integer.
  if (!(std::fabs(x) < 0x1p63)) {
    sum->beyond += x;
    return;
  }
  long long whole = 0;
  long long fraction = 0;
  FP2Int(x, scale, &whole, &fraction);
  sum->whole += whole;
  sum->fraction = WrapAdd64(sum->fraction, fraction);
}

// The fraction's product is also taken modulo 2^64. `beyond` is skipped for a count of 0, so an
// infinite part adds nothing instead of producing infinity times 0 = NaN.
void AddRoundedTimes(const RoundedSum& part, long long times, RoundedSum* sum) {
  sum->whole += part.whole * times;
  sum->fraction =
      WrapAdd64(sum->fraction, static_cast<long long>(static_cast<unsigned long long>(part.fraction) *
                                                      static_cast<unsigned long long>(times)));
  if (times != 0) sum->beyond += part.beyond * static_cast<double>(times);
}

// For example, AddRounded of 2.75 twice at scale 100 gives whole 4 and fraction 150, so the result
// is 150 / 100 + 4 = 5.5.
double RoundedValue(const RoundedSum& sum, double scale) {
  // The order of Int2FP; adding a `beyond` of +0 leaves any sum as it is.
  return static_cast<double>(sum.fraction) / scale + static_cast<double>(sum.whole) + sum.beyond;
}
