// Categories, serial road: a category table read as ordered conditions, and the marking of rows.
#include "summary/category/TCatDef.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "database/TFilter.h"
#include "database/TRealTable.h"
#include "database/TTableCollection.h"
#include "foundation/CQ7Exception.h"
#include "foundation/CSmpEngine.h"
#include "foundation/ErrorRing.h"
#include "foundation/FailureCode.h"
#include "foundation/ZpkAllocator.h"
#include "foundation/mpp_tasks.h"
#include "kernels/KernelPool.h"
#include "summary/category/CategoryOperators.h"
#include "values/Numeric.h"
#include "values/TBaseArray.h"
#include "values/TDoubleArray.h"
#include "values/TIntArray.h"
#include "values/TNumericArray.h"
#include "values/TStrArray.h"

namespace {

// Refusals raised while building a TCatTarget are recorded under this name, and those of TCatDef's
// constructor under the next.
constexpr char kTargetLog[] = "Constructor of TCatTarget";
constexpr char kDefLog[] = "Constructor of TCatDef";

// Above this many elements the rows of the new column are filled on the pool.
constexpr int kSerialRowLimit = 99999;

// Records the entry, then throws FailureOfCode(code). [[noreturn]] lets callers go on as if the
// lookup had succeeded.
[[noreturn]] void Refuse(const char* log_name, int code, const char* text) {
  PutErrorLog(log_name, code, text);
  throw FailureOfCode(code);
}

// The filter with that ID, without a ring entry of the lookup's own.
TFilter* FindFilter(TRealTable* table, int filter_id) {
  const int pos = table->FilterID2Pos(filter_id);
  return pos < 0 ? nullptr : table->FFilters[pos];
}

// A filter without a value list has no data type and is refused as Q7_ERROR_ILLEGAL_FILTER_TYPE.
int ListType(const TFilter* filter) {
  if (filter->VL == nullptr) throw CQ7Exception(Q7_ERROR_ILLEGAL_FILTER_TYPE);
  return filter->VL->GetDataType();
}

// Called only once the list's type is known to be Q7_TYPE_DECIMAL, because the cast is not
// checked.
NumericInfo DecimalInfo(TFilter* filter) {
  NumericInfo info{};
  static_cast<TNumericArray*>(filter->VL)->GetDecimalInfo(&info);
  return info;
}

// Every row of the category table needs a value number (rows + 1 elements).
const int* RowValueNumbers(const TFilter* filter, int rows) {
  // Rows are numbered from 1, so the array needs rows + 1 elements, and element 0 belongs to no
  // row.
  if (filter->PV == nullptr || filter->PV->FArraySize < rows + 1)
    throw CQ7Exception(Q7_ERROR_ILLEGAL_ARRAY_DATA);
  return static_cast<const int*>(filter->PV->FData);
}

// Decimals in value-list order: NaN (the NULL) below every number and equal to itself, also
// across scales. The rescaling compare returns +1 when a < b.
int CompareDecimals(const NumericInfo* ia, const Numeric* a, const NumericInfo* ib, const Numeric* b) {
  const bool nan_a = q7num::IsNan(*a);
  const bool nan_b = q7num::IsNan(*b);
  // Two NULLs compare equal, and a NULL against a number gives -1 when it is a, +1 when it is b.
  if (nan_a || nan_b) return nan_a == nan_b ? 0 : (nan_a ? -1 : 1);
  const int c = q7num::NumericRescalingCmp(ia, ib, a, b);
  if (c == Q7_NUMERIC_INVALID_MODE) throw CQ7Exception(Q7_ERROR_INNER_ENGINE, "Illegal rounding mode");
  // Negating turns the rescaling compare's +1 for a < b into the usual sign, -1 for a < b.
  return -c;
}

void CheckBufSize(int n) {
  if (n == 0) throw CQ7Exception(Q7_ERROR_INNER_ENGINE, "BufSize == 0");
  if (n < 0) throw CQ7Exception(Q7_ERROR_INNER_ENGINE, "BufSize < 0 or too large");
}

// The common search over entries 0 .. n - 1; cmp(i) is the sign of entry i against the key.
template <class Cmp>
int BiSection(int n, Cmp cmp, int* lo, int* hi) {
  // Entries must be ascending. A key below entry 0 gives -1 with lo = hi = -1, and a key above the
  // last entry gives +1 with lo = hi = n. Otherwise the result is 0, lo is the last entry not
  // above the key, and hi equals lo on a match, else lo + 1. For example, with {10, 20, 30} and
  // key 25, the result is lo 1, hi 2; with key 20 it is lo = hi = 1.
  CheckBufSize(n);
  if (cmp(0) > 0) {
    *lo = *hi = -1;
    return -1;
  }
  if (cmp(n - 1) < 0) {
    *lo = *hi = n;
    return 1;
  }
  // The step starts at the smallest power of two not below n, and is 64-bit so that at + step
  // cannot overflow an int.
  int64_t step = 1;
  while (step < n) step <<= 1;
  int at = 0;  // entry 0 <= key
  for (; step > 0; step >>= 1) {
    const int64_t next = at + step;
    if (next < n && cmp(static_cast<int>(next)) <= 0) at = static_cast<int>(next);
  }
  *lo = at;
  *hi = cmp(at) == 0 ? at : at + 1;
  return 0;
}

// A double key: a NaN key is below every entry (it compares with nothing).
template <class T>
int DoubleCmp(T entry, double key) {
  // A NaN key compares above every entry, so BiSection answers -1 and no entry can match it.
  const double e = static_cast<double>(entry);
  if (std::isnan(key)) return 1;
  return e < key ? -1 : (e > key ? 1 : 0);
}

}  // namespace

// ---- Searches ----

int iBiSectionI(const int* list, int n, double key, int* lo, int* hi) {
  // Integer lists are searched with the double key that convDataType writes into `d`, and every
  // 32-bit entry converts to it exactly.
  return BiSection(
      n, [&](int i) { return DoubleCmp(list[i], key); }, lo, hi);
}

int iBiSectionD(const double* list, int n, double key, int* lo, int* hi) {
  return BiSection(
      n, [&](int i) { return DoubleCmp(list[i], key); }, lo, hi);
}

// Entry i is the zero-terminated text at area + offsets[i], compared by strcmp in byte order.
int iBiSectionS(const uint64_t* offsets, const char* area, int n, const char* key, int* lo, int* hi) {
  return BiSection(
      n,
      [&](int i) {
        const int c = std::strcmp(area + offsets[i], key);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
      },
      lo, hi);
}

int iBiSectionN(const Numeric* list, int n, const NumericInfo* list_info, const Numeric* key,
                const NumericInfo* key_info, int* lo, int* hi) {
  return BiSection(
      n, [&](int i) { return CompareDecimals(list_info, &list[i], key_info, key); }, lo, hi);
}

// ---- Key conversion ----

static bool IsNullParam(int param_type, const TCatKey& value) {
  // A double NULL is minus infinity. A text parameter never counts as NULL here.
  switch (param_type) {
    case Q7_TYPE_INTEGER:
      return value.i == Q7_NULL_INTEGER;
    case Q7_TYPE_DOUBLE:
      return value.d <= -std::numeric_limits<double>::infinity();
    case Q7_TYPE_DECIMAL:
      return q7num::IsNan(value.n);
    default:
      return false;  // a text NULL is the empty text, the same in every text list
  }
}

// Text against text passes unchanged, and any other mix of text with a number is refused. Integer
// and double targets get a double key in `d`, and decimal targets a Numeric in `n`. For example,
// an integer 7 for an integer target becomes 7.0, and a double 2.5 for a decimal target is rebuilt
// under the target's info.
void convDataType(int target_type, const NumericInfo* target_info, int param_type,
                  const NumericInfo* param_info, TCatKey* value) {
  const bool number_param =
      param_type == Q7_TYPE_INTEGER || param_type == Q7_TYPE_DOUBLE || param_type == Q7_TYPE_DECIMAL;
  const bool double_target = target_type == Q7_TYPE_INTEGER || target_type == Q7_TYPE_DOUBLE;
  if (target_type == Q7_TYPE_STRING && param_type == Q7_TYPE_STRING) return;
  if (!number_param || !(double_target || target_type == Q7_TYPE_DECIMAL)) {
    throw CQ7Exception(Q7_ERROR_INNER_ENGINE, "Illegal data type pair ( target %d, param %d )", target_type,
                       param_type);
  }
  // A NULL parameter keys as the target's own NULL, whatever its type: the NULL entry of the
  // value list is then found by equality, and nothing lies below it.
  if (IsNullParam(param_type, *value)) {
    // An integer NULL becomes Q7_NULL_INTEGER as a double, so equality still finds the list's NULL
    // entry.
    if (target_type == Q7_TYPE_INTEGER) {
      value->d = static_cast<double>(Q7_NULL_INTEGER);
    } else if (target_type == Q7_TYPE_DOUBLE) {
      value->d = -std::numeric_limits<double>::infinity();
    } else {
      value->n = q7num::NanNumeric();
    }
    return;
  }
  if (double_target) {
    if (param_type == Q7_TYPE_INTEGER) {
      value->d = static_cast<double>(value->i);
    } else if (param_type == Q7_TYPE_DECIMAL) {
      double d = 0;
      const int status = q7num::NumericNum2Dbl(&value->n, param_info, &d);
      // A status at or above positive overflow, or any negative status, refuses the conversion
      // rather than keep an out-of-range key.
      if (status >= Q7_NUMERIC_OVERFLOW_POSITIVE || status < 0)
        throw CQ7Exception(Q7_ERROR_INNER_ENGINE, "Failed to convert param ( decimal to double )");
      value->d = d;
    }
    return;
  }
  if (param_type == Q7_TYPE_DECIMAL) return;  // compared under its own info
  // Integers and doubles are rebuilt under the target's decimal info, so they are then compared on
  // the target's scale.
  const double d = param_type == Q7_TYPE_INTEGER ? static_cast<double>(value->i) : value->d;
  Numeric out{};
  const int status = q7num::NumericDbl2Num(target_info, &out, d);
  if (status >= Q7_NUMERIC_OVERFLOW_POSITIVE || status < 0)
    throw CQ7Exception(Q7_ERROR_INNER_ENGINE, "Failed to convert param ( to decimal )");
  value->n = out;
}

// ---- TCatTarget ----

TCatTarget::TCatTarget(TRealTable* table, int filterID)
    : FTable(table), FFilterID(filterID), FFilter(nullptr), FnVL(0), FDataType(0), FNumInfo{} {
  // A missing filter is recorded under the target's log name with its ID. FnVL is the size of the
  // value list, and the decimal info is read only for decimal lists.
  FFilter = FindFilter(table, filterID);
  if (FFilter == nullptr)
    Refuse(kTargetLog, Q7_ERROR_NO_SUCH_FILTER, getString("No Such Filter: %d", filterID));
  FDataType = ListType(FFilter);
  FnVL = FFilter->VL->FArraySize;
  if (FDataType == Q7_TYPE_DECIMAL) FNumInfo = DecimalInfo(FFilter);
}

// ---- TCatDef ----

TCatDef::TCatDef(int categoryTableID, TFilter* target, TTableCollection* tables) : FTargetFilter(target) {
  FTargetType = ListType(target);
  if (FTargetType == Q7_TYPE_DECIMAL) FTargetInfo = DecimalInfo(target);
  FnTarget = target->VL->FArraySize;
  // n / 2 + 4 interval nodes are enough for any split of n values (see TakeNode).
  FNodeCap = FnTarget / 2 + 4;

  // Without a collection, the engine's own database is searched.
  if (tables == nullptr) tables = CSmpEngine::Instance()->Database();
  const int loc = tables == nullptr ? -1 : tables->ID2Loc(categoryTableID);
  if (loc < 0) Refuse(kDefLog, Q7_ERROR_NO_SUCH_TABLE, getString("No Such Table: %d ", categoryTableID));
  TBaseTable* table = tables->TableAt(loc);
  if (table->GetType() != TBaseTable::kTypeReal)
    Refuse(kDefLog, Q7_ERROR_NOT_REAL_TYPE, "Illegal table type ( Not REAL )");
  FCatTable = static_cast<TRealTable*>(table);
  const int rows = FCatTable->TotalRecs();
  if (rows <= 0) Refuse(kDefLog, Q7_ERROR_CATEGORY_DEFINITION, "no definition in category table");

  int ids[TRealTable::kMaxFilters];
  const int count = FCatTable->GetFilterIDList(ids);
  // The ring entry says Q7_ERROR_CATEGORY_DEFINITION, but what is thrown carries the lookup's own
  // negative code.
  if (count < 0) {
    PutErrorLog(kDefLog, Q7_ERROR_CATEGORY_DEFINITION, "GetFilterIDList failed");
    throw FailureOfCode(count);
  }
  // The first four IDs of the list are read as command, param1, param2 and category value, in that
  // order; more columns are ignored.
  if (count < 4) Refuse(kDefLog, Q7_ERROR_CATEGORY_DEFINITION, "Illegal data table");

  auto filter_at = [&](int k) {
    TFilter* f = FindFilter(FCatTable, ids[k]);
    if (f == nullptr) Refuse(kDefLog, Q7_ERROR_NO_SUCH_FILTER, getString("No Such Filter: %d", ids[k]));
    return f;
  };
  FCmdFilter = filter_at(0);
  if (ListType(FCmdFilter) != Q7_TYPE_STRING)
    Refuse(kDefLog, Q7_ERROR_CATEGORY_DEFINITION, "Illegal data type ( command is Not STRING )");
  FParam1Filter = filter_at(1);
  FParam2Filter = filter_at(2);
  FParamType = ListType(FParam1Filter);
  // Both parameters must share one type, because one FParamType governs how iGet1Line reads both.
  if (ListType(FParam2Filter) != FParamType)
    Refuse(kDefLog, Q7_ERROR_CATEGORY_DEFINITION, "data type differs between param1 and param2");
  if (FParamType == Q7_TYPE_DECIMAL) {
    FP1Info = DecimalInfo(FParam1Filter);
    FP2Info = DecimalInfo(FParam2Filter);
  }
  FCatValFilter = filter_at(3);

  // Condensing drops the command texts and category values no row uses. A shared table (a memory
  // image or another process's registry view) is never written to: its value numbers are used as
  // they are, and only the commands its rows use are read.
  if (FCatTable->FShmImage == 0 && !FCatTable->isQ7TShared()) {
    // Only the command column (ID 0 of the list) and the category-value column (ID 3) are
    // condensed; the parameter columns keep their value numbers.
    for (int k : {0, 3}) {
      const int rc = FCatTable->CondenseFilter(ids[k]);
      if (rc < 0) {
        PutErrorLog(kDefLog, Q7_ERROR_NO_SUCH_FILTER, getString("Failed to condense: FilterID[%d]", ids[k]));
        throw FailureOfCode(rc);
      }
    }
  }

  FCmdVNo = RowValueNumbers(FCmdFilter, rows);
  // iGet1Line stops after row FCmdVNoLen - 1, that is after the last row.
  FCmdVNoLen = rows + 1;
  FCatValVNo = RowValueNumbers(FCatValFilter, rows);
  // The parameter columns are only checked for a long enough array here; their pointers are read
  // afresh on each row.
  RowValueNumbers(FParam1Filter, rows);
  RowValueNumbers(FParam2Filter, rows);

  const int commands = FCmdFilter->VL->FArraySize;
  for (int r = 1; r <= rows; ++r) {
    // Value number 0 is the blank command and is refused as a definition error, while an
    // out-of-range number is refused as bad array data.
    if (FCmdVNo[r] == 0) Refuse(kDefLog, Q7_ERROR_CATEGORY_DEFINITION, "blank command/operator not allowed");
    if (FCmdVNo[r] < 0 || FCmdVNo[r] >= commands) throw CQ7Exception(Q7_ERROR_ILLEGAL_ARRAY_DATA);
  }
  FOpeCode = TryMakeZpkArray<int>(static_cast<size_t>(commands), false);
  // A refusal for memory passes on unrecorded: the call's own entry says so, once.
  if (FOpeCode == nullptr) throw FailureOfCode(Q7_ERROR_OUT_OF_MEMORY);
  auto* texts = static_cast<TStrArray*>(FCmdFilter->VL);
  FOpeCode[0] = 0;
  // Each command text is mapped once, by value number, so rows share the work. A negative code
  // marks a text Str2OpeCode does not know.
  for (int k = 1; k < commands; ++k) FOpeCode[k] = Str2OpeCode(texts->GetPChar(k));
  for (int r = 1; r <= rows; ++r) {
    // Only unknown commands that some row uses are refused, so an unused one left in an
    // uncondensed shared list passes.
    if (FOpeCode[FCmdVNo[r]] < 0) Refuse(kDefLog, Q7_ERROR_CATEGORY_DEFINITION, "Illegal data");
  }

  // The target may be a filter of the category table itself, which the condense renumbers.
  FnTarget = target->VL->FArraySize;
  FNodeCap = FnTarget / 2 + 4;
  const size_t n = static_cast<size_t>(FnTarget);
  const size_t m = static_cast<size_t>(FNodeCap);
  // piCatNo has one element per target value, and the three node arrays have FNodeCap elements
  // each.
  piCatNo = TryMakeZpkArray<int>(n);
  FStart = TryMakeZpkArray<int>(m, false);
  FLength = TryMakeZpkArray<int>(m, false);
  FNext = TryMakeZpkArray<int>(m, false);
  // If any of the four allocations fails, all four are released before the unrecorded throw.
  if (piCatNo == nullptr || FStart == nullptr || FLength == nullptr || FNext == nullptr) {
    piCatNo.reset();
    FStart.reset();
    FLength.reset();
    FNext.reset();
    throw FailureOfCode(Q7_ERROR_OUT_OF_MEMORY);
  }
  // At first node 0 covers every target value, [0, n - 1], as one open interval. For example, with
  // n = 10 the capacity is 9, node 0 is start 0 and length 10, and the free list runs 1, 2, ...,
  // 8.
  FStart[0] = 0;
  FLength[0] = FnTarget;
  FNext[0] = -1;
  FListHead = FnTarget > 0 ? 0 : -1;
  for (int k = 1; k < FNodeCap; ++k) {
    FStart[k] = 0;
    FLength[k] = 0;
    FNext[k] = k + 1 < FNodeCap ? k + 1 : -1;
  }
  FFreeHead = FNodeCap > 1 ? 1 : -1;
  // With no target values, node 0 is not needed and goes to the front of the free list.
  if (FListHead < 0) {
    FNext[0] = FFreeHead;
    FFreeHead = 0;
  }
}

TCatDef::~TCatDef() = default;

void TCatDef::MapCategory() {
  // Integer or double parameters against a decimal target are converted under the target's info,
  // so they are also searched with that info.
  if (FTargetType == Q7_TYPE_DECIMAL && FParamType != Q7_TYPE_DECIMAL) {
    FP1Info = FTargetInfo;
    FP2Info = FTargetInfo;
  }
  int op = 0;
  TCatKey p1{};
  TCatKey p2{};
  // Rows run in order until every target value has a row or the rows run out. A value keeps the
  // first row that matches it, because later rows reach only intervals that are still open.
  while (FAssigned < FnTarget && iGet1Line(&op, &p1, &p2)) {
    convDataType(FTargetType, &FTargetInfo, FParamType, &FP1Info, &p1);
    // param2 means nothing to the single-parameter codes: it is not converted for them, so that a
    // value it holds can never refuse their row.
    if (op == kOpeBetween || op == kOpeWithin)
      convDataType(FTargetType, &FTargetInfo, FParamType, &FP2Info, &p2);
    if (MarkUp(op, &p1, &p2)) break;
  }
}

bool TCatDef::iGet1Line(int* op, void* p1, void* p2) {
  if (FCurRow >= FCmdVNoLen - 1) return false;
  // FCurRow is advanced before the reads, so the row read and FCurRow stay equal for AssignRange.
  ++FCurRow;
  *op = FOpeCode[FCmdVNo[FCurRow]];
  auto read = [this](TFilter* filter, void* out) {
    const int vno = static_cast<const int*>(filter->PV->FData)[FCurRow];
    // The value number is checked against the list's size before its address is taken.
    if (vno < 0 || vno >= filter->VL->FArraySize) throw CQ7Exception(Q7_ERROR_ILLEGAL_ARRAY_DATA);
    auto* key = static_cast<TCatKey*>(out);
    void* at = filter->VL->GetAddress(vno);
    switch (FParamType) {
      case Q7_TYPE_INTEGER:
        std::memcpy(&key->i, at, sizeof key->i);
        break;
      case Q7_TYPE_DOUBLE:
        std::memcpy(&key->d, at, sizeof key->d);
        break;
      case Q7_TYPE_DECIMAL:
        std::memcpy(&key->n, at, sizeof key->n);
        break;
      case Q7_TYPE_STRING:
        // A text key points into the parameter list's own storage, so it stays valid only while
        // that list is unchanged.
        key->s = static_cast<const char*>(at);
        break;
      default:
        throw CQ7Exception(Q7_ERROR_INNER_ENGINE, "Illegal param data type %d", FParamType);
    }
  };
  read(FParam1Filter, p1);
  read(FParam2Filter, p2);
  return true;
}

bool TCatDef::MarkUp(int op, void* p1, void* p2) {
  if (IsSingleParamOpe(op)) {
    CaseSingle(op, p1);
  } else if (op == kOpeBetween || op == kOpeWithin) {
    CaseDouble(op, p1, p2);
  } else {
    throw CQ7Exception(Q7_ERROR_INNER_ENGINE, "Illegal operator code %d", op);
  }
  // true once every target value has a row, which ends MapCategory's loop early.
  return FAssigned >= FnTarget;
}

int TCatDef::Search(const void* key, const NumericInfo* key_info, int* lo, int* hi) {
  const auto* k = static_cast<const TCatKey*>(key);
  TBaseArray* list = FTargetFilter->VL;
  switch (FTargetType) {
    case Q7_TYPE_INTEGER:
      // Integer and double lists use the double key from convDataType, a text list its offsets and
      // text area, and a decimal list compares under both infos.
      return iBiSectionI(static_cast<const int*>(list->FData), FnTarget, k->d, lo, hi);
    case Q7_TYPE_DOUBLE:
      return iBiSectionD(static_cast<const double*>(list->FData), FnTarget, k->d, lo, hi);
    case Q7_TYPE_STRING: {
      auto* texts = static_cast<TStrArray*>(list);
      return iBiSectionS(texts->Offsets(), texts->FStrArea, FnTarget, k->s, lo, hi);
    }
    case Q7_TYPE_DECIMAL:
      return iBiSectionN(static_cast<const Numeric*>(list->FData), FnTarget, &FTargetInfo, &k->n, key_info,
                         lo, hi);
    default:
      throw CQ7Exception(Q7_ERROR_INNER_ENGINE, "Illegal target data type %d", FTargetType);
  }
}

void TCatDef::CaseSingle(int op, void* key) {
  int lo = 0;
  int hi = 0;
  // Single-parameter operators compare with param1's info.
  const int where = Search(key, &FP1Info, &lo, &hi);
  Mark1(where, op, lo, hi);
}

void TCatDef::CaseDouble(int op, void* key1, void* key2) {
  if (op != kOpeBetween && op != kOpeWithin)
    throw CQ7Exception(Q7_ERROR_INNER_ENGINE, "Illegal operator code %d", op);
  int lo1 = 0;
  int hi1 = 0;
  int lo2 = 0;
  int hi2 = 0;
  const int f1 = Search(key1, &FP1Info, &lo1, &hi1);
  const int f2 = Search(key2, &FP2Info, &lo2, &hi2);
  // An upper bound below every value leaves nothing; a lower bound below every value starts the
  // range at entry 0 (lo1 = -1 below); a lower bound above every value leaves nothing.
  if (f2 < 0 || f1 > 0) return;
  // A bound is exact only when it equals an entry. Between includes both bounds, and Within
  // excludes both. For example, with {10, 20, 30, 40} and bounds 20 and 40, Between assigns
  // entries 1..3 (20..40) and Within assigns entry 2 (30).
  const bool exact1 = f1 == 0 && lo1 == hi1;
  const bool exact2 = f2 == 0 && lo2 == hi2;
  int a = lo1;
  int b = lo2;
  if (op == kOpeWithin) {
    a = lo1 + 1;
    if (exact2) b = lo2 - 1;
  } else if (!exact1) {
    a = lo1 + 1;
  }
  // An upper bound above every value runs the range to the last entry.
  if (f2 > 0) b = FnTarget - 1;
  if (a > b) return;
  // A lower bound below every value gives lo1 = -1, and then a = 0 under either operator; the
  // clamp keeps a inside the list.
  a = std::max(0, std::min(a, FnTarget - 1));
  b = std::min(b, FnTarget - 1);
  AssignRange(a, b);
}

void TCatDef::Mark1(int where, int op, int lo, int hi) {
  const int last = FnTarget - 1;
  switch (op) {
    case kOpeEQ:
      // Equality assigns only on an exact match; a key that falls between entries assigns nothing.
      if (where == 0 && lo == hi) AssignRange(lo, lo);
      return;
    case kOpeLEQ:
    case kOpeLES: {
      if (where < 0) return;
      int u = lo;
      // Strictly less drops the matched entry itself. For example, with {10, 20, 30}, "less than
      // 20" gives lo = hi = 1, so u = 0 and only entry 0 is assigned.
      if (op == kOpeLES && lo == hi) --u;
      // A bound above every value has lo = n: the range ends at the last entry.
      u = std::min(u, last);
      if (u >= 0) AssignRange(0, u);
      return;
    }
    case kOpeGEQ:
    case kOpeGT: {
      if (where > 0) return;
      int s = 0;
      // A key below every value starts at entry 0. Otherwise ">= on a match" starts at the match
      // and the rest start after lo. For example, with {10, 20, 30}, "greater than 20" starts at
      // entry 2.
      if (where == 0) s = (op == kOpeGEQ && lo == hi) ? lo : lo + 1;
      if (s <= last) AssignRange(s, last);
      return;
    }
    case kOpeNEQ:
      // Every open value except an exact match is assigned, so a key matching no entry assigns
      // them all.
      AssignAllBut(where == 0 && lo == hi ? lo : -1);
      return;
    default:
      throw CQ7Exception(Q7_ERROR_INNER_ENGINE, "Illegal operator code %d", op);
  }
}

// Meant to run after MapCategory: each value's row number becomes that row's category value
// number. Value 0 stays 0, marking a value that no row matched.
void TCatDef::Fix_piCatNo() {
  for (int v = 0; v < FnTarget; ++v) {
    const int row = piCatNo[v];
    piCatNo[v] = row == 0 ? 0 : FCatValVNo[row];
  }
}

// ---- The interval list ----

int TCatDef::TakeNode() {
  // m = n / 2 + 4 nodes always suffice: n indexes hold at most n / 2 + 1 disjoint gapped intervals.
  if (FFreeHead < 0) throw CQ7Exception(Q7_ERROR_INNER_ENGINE, "No free interval node");
  // Nodes are taken from the head of the free list, and FreeNode pushes them back there.
  const int node = FFreeHead;
  FFreeHead = FNext[node];
  return node;
}

void TCatDef::FreeNode(int node) {
  FNext[node] = FFreeHead;
  FFreeHead = node;
}

// Open intervals are kept ascending and disjoint. Each overlap gets the current row and adds to
// FAssigned. A whole covered node is unlinked and freed. A covered front shrinks the node and ends
// the walk, because the range stops inside it. A covered back shrinks the node and the walk goes
// on. A covered middle splits the node. For example, open [0, 9] with [3, 5] assigned leaves [0,
// 2] and a new node [6, 9].
void TCatDef::AssignRange(int lo, int hi) {
  const int row = FCurRow;
  int prev = -1;
  int cur = FListHead;
  while (cur >= 0) {
    const int s = FStart[cur];
    const int e = s + FLength[cur] - 1;
    if (e < lo) {
      prev = cur;
      cur = FNext[cur];
      continue;
    }
    // The nodes are ascending, so the first one starting past hi ends the walk.
    if (s > hi) break;
    const int os = std::max(s, lo);
    const int oe = std::min(e, hi);
    for (int v = os; v <= oe; ++v) piCatNo[v] = row;
    FAssigned += oe - os + 1;
    const int next = FNext[cur];
    if (os == s && oe == e) {
      if (prev < 0) {
        FListHead = next;
      } else {
        FNext[prev] = next;
      }
      FreeNode(cur);
      cur = next;
    } else if (os == s) {
      FStart[cur] = oe + 1;
      FLength[cur] = e - oe;
      return;
    } else if (oe == e) {
      FLength[cur] = os - s;
      prev = cur;
      cur = next;
    } else {
      const int tail = TakeNode();
      FStart[tail] = oe + 1;
      FLength[tail] = e - oe;
      FNext[tail] = next;
      FLength[cur] = os - s;
      FNext[cur] = tail;
      return;
    }
  }
}

// Every open value except keep gets the current row. After that at most keep is still open, so the
// whole node pool can be rebuilt rather than freed node by node.
void TCatDef::AssignAllBut(int keep) {
  const int row = FCurRow;
  bool keep_open = false;
  for (int cur = FListHead; cur >= 0; cur = FNext[cur]) {
    const int s = FStart[cur];
    const int e = s + FLength[cur] - 1;
    for (int v = s; v <= e; ++v) {
      if (v == keep) {
        keep_open = true;
        continue;
      }
      piCatNo[v] = row;
      ++FAssigned;
    }
  }
  // The list shrinks to the one kept index (when it is still open); every other node is free again,
  // in ascending order.
  int first_free = 0;
  // keep_open is set only when keep lay in an open interval. An index assigned earlier, or -1,
  // leaves the list empty.
  if (keep_open) {
    FStart[0] = keep;
    FLength[0] = 1;
    FNext[0] = -1;
    FListHead = 0;
    first_free = 1;
  } else {
    FListHead = -1;
  }
  for (int k = first_free; k < FNodeCap; ++k) FNext[k] = k + 1 < FNodeCap ? k + 1 : -1;
  FFreeHead = first_free < FNodeCap ? first_free : -1;
}

// ---- Rows of the new column (task 38) ----

namespace {

// One pool slice's arguments, read by mpp_categorize from the pool's parameter slot.
struct CategorizeParam {
  MppParamHeader header;
  const int* map;
  int nMap;
  const int* vno;
  int* out;
  int first;  // rows [first, last]
  int last;
};

// Writes out[r] = map[vno[r]] for rows first..last. It stops at the first value number outside the
// map, and the rows before it stay written.
int CategorizeSlice(const int* map, int n_map, const int* vno, int* out, int first, int last) {
  for (int r = first; r <= last; ++r) {
    const int v = vno[r];
    if (v < 0 || v >= n_map) return Q7_ERROR_ILLEGAL_ARRAY_DATA;
    out[r] = map[v];
  }
  return 0;
}

}  // namespace

int mpp_categorize(void* param) {
  // The pool task's entry point: it runs one slice inside TaskFrame.
  return TaskFrame([&] {
    auto* p = static_cast<CategorizeParam*>(param);
    return CategorizeSlice(p->map, p->nMap, p->vno, p->out, p->first, p->last);
  });
}

void CategorizeRows(const int* map, int n_map, const int* vno, int* out, int rows) {
  if (rows <= 0) return;
  // Small tables are filled serially from row 1. A failing slice is thrown as its own code.
  if (rows + 1 <= kSerialRowLimit) {
    const int rc = CategorizeSlice(map, n_map, vno, out, 1, rows);
    if (rc < 0) throw FailureOfCode(rc);
    return;
  }
  const int workers = std::max(1, KernelActiveThreads());
  // Each worker gets share = (rows + 1) / workers rows, and the last worker takes the rest up to
  // rows. For example, 200000 rows on 4 workers give [1, 50000], [50001, 100000], [100001, 150000]
  // and [150001, 200000].
  const int share = (rows + 1) / workers;
  for (int t = 0; t < workers; ++t) {
    auto* p = PoolParam<CategorizeParam>(t);
    p->map = map;
    p->nMap = n_map;
    p->vno = vno;
    p->out = out;
    p->first = 1 + t * share;
    p->last = t == workers - 1 ? rows : p->first + share - 1;
  }
  RunKernelTask(workers, kMppTaskCategorize);
}
