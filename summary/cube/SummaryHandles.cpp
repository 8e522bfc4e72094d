// The eight summary handles and the operations on the cube summaries they hold.
#include "summary/cube/SummaryHandles.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "database/TTableCollection.h"
#include "foundation/CQ7Exception.h"
#include "foundation/CSmpEngine.h"
#include "foundation/ErrorRing.h"
#include "foundation/FailureCode.h"
#include "foundation/TextHelpers.h"
#include "summary/DetailDisplay.h"
#include "summary/SummaryCatch.h"
#include "summary/cube/TSummary.h"
#include "values/DateTime.h"
#include "values/NumericText.h"
#include "values/TDoubleArray.h"
#include "values/TIntArray.h"
#include "values/TNumericArray.h"

TSummary* Summaries[kSummaryHandles] = {};

namespace {

constexpr char kSumHandleText[] = "Invalid Parameter : SumHandle";
constexpr char kFailedToOpen[] = "Failed to open";
constexpr int kNameBufferSize = 256;
// The longest text a value list holds, without its zero byte.
constexpr size_t kLongestText = 4095;

SummaryExtractFn g_extract = nullptr;
SummaryDropFn g_drop = nullptr;

bool ValidHandle(int handle) { return handle >= 0 && handle < kSummaryHandles; }

// The range check every operation but Status starts with: 0, or the recorded refusal's code.
int CheckHandle(const char* log_name, int handle) {
  if (!ValidHandle(handle)) {
    PutErrorLog(log_name, Q7_ERROR_INVALID_SUM_HANDLE, kSumHandleText);
    return Q7_ERROR_INVALID_SUM_HANDLE;
  }
  return 0;
}

int RefuseFree(const char* log_name) {
  PutErrorLog(log_name, Q7_ERROR_NO_SUCH_SUMMARY, kSumHandleText);
  return Q7_ERROR_NO_SUCH_SUMMARY;
}

// Runs one summary operation: a CQ7Exception is recorded under log_name (with `text`, or its own
// message when text is null) and its code returned; anything else is Q7_ERROR_UNKNOWN.
template <class Op>
int Guarded(const char* log_name, const char* text, Op&& op) noexcept {
  return SummaryCaught(log_name, 0, text, op);
}

}  // namespace

// Out-of-range and free handles answer 0 here, so each caller's own checks decide those; only a
// held summary whose Current() is false is refused. Current() also refreshes a join summary's set
// position, so this check runs before anything is read from the summary.
int StaleSummaryRefusal(const char* log_name, int handle) {
  if (!ValidHandle(handle) || Summaries[handle] == nullptr || Summaries[handle]->Current()) return 0;
  if (log_name != nullptr) PutErrorLog(log_name, Q7_ERROR_INVALID_SUM_HANDLE, kSumHandleText);
  return Q7_ERROR_INVALID_SUM_HANDLE;
}

// Only nulls the slots: the summaries they pointed at are not deleted here, which is why
// re-initialisation runs PurgeSummaries first.
void initializeSummaries() {
  for (TSummary*& s : Summaries) s = nullptr;
  ForgetDetailDisp();
}

void PurgeSummaries() {
  PurgeDetailDisp();
  for (TSummary*& s : Summaries) {
    // Deleting a null slot does nothing, so free handles need no test; each destructor tries to
    // drop its summary's temporary table.
    delete s;
    s = nullptr;
  }
}

void SetSummaryExtract(SummaryExtractFn fn) { g_extract = fn; }

// Both paths end at the same check: a negative result, from the hook or from MppExtractRealTable,
// is thrown as a failure, so a caller only ever receives an ID of 0 or more.
int RunSummaryExtract(char* name, int table_id, int set_id, int* filter_ids) {
  int result = 0;
  if (g_extract != nullptr) {
    result = g_extract(name, table_id, set_id, filter_ids);
  } else {
    TTableCollection* db = CSmpEngine::Instance()->Database();
    // Without a database only the collection path fails; a hook installed with SetSummaryExtract
    // still runs.
    if (db == nullptr) throw CQ7Exception(Q7_ERROR_NO_SUCH_TABLE);
    result = db->MppExtractRealTable(name, table_id, set_id, 0, 0, filter_ids);
  }
  if (result < 0) throw FailureOfCode(result);
  return result;
}

void SetSummaryDrop(SummaryDropFn fn) { g_drop = fn; }

int RunSummaryDrop(int table_id) {
  TTableCollection* db = CSmpEngine::Instance()->Database();
  // The temporary table went with the database, so 0 lets Close and the destructor finish.
  if (db == nullptr) return 0;
  return g_drop != nullptr ? g_drop(db, table_id) : db->DelTable(table_id);
}

int DefaultDimName(int handle, int /*table*/, int dim, int /*column*/, int count, int category, char** name) {
  static char buffer[kNameBufferSize];
  // The category is checked against the count the caller passes before the handle is looked at;
  // even on this refusal the name is pointed at a literal, so a host that prints it sees text.
  if (category < 0 || category >= count) {
    PutErrorLog("DefaultDimName", Q7_ERROR_UNKNOWN, "Invalid Parameter : CategoryNo");
    *name = const_cast<char*>("Out of Range");
    return Q7_ERROR_UNKNOWN;
  }
  // Handle, dimension and list are checked here with codes rather than exceptions, because this
  // runs as a dimension's name callback and its code goes back to the caller as a result.
  TSummary* summary = ValidHandle(handle) ? Summaries[handle] : nullptr;
  // The held list, not the column's: the column may be gone.
  TBaseArray* list =
      summary != nullptr && dim >= 0 && dim < summary->DimCount() ? summary->DimList(dim) : nullptr;
  // Checked against the held list's own size as well, since count comes from the caller and not
  // from the list.
  if (list == nullptr || category >= list->FArraySize) {
    PutErrorLog("DefaultDimName", Q7_ERROR_INVALID_PARAMETER, "Invalid Parameter : DimVL");
    return Q7_ERROR_INVALID_PARAMETER;
  }
  switch (list->GetDataType()) {
    case Q7_TYPE_INTEGER:
      *name = IntToStr(static_cast<TIntArray*>(list)->PIntAr()[category]);
      return 0;
    // Dates, times and datetimes are formatted by the list's extended type. Other doubles take 3
    // plus a signed byte of the list's user area as decimal places in a field of width 10: with
    // that byte at -1, 3 + (-1) = 2 places, so 1.5 prints as "      1.50".
    case Q7_TYPE_DOUBLE: {
      auto* doubles = static_cast<TDoubleArray*>(list);
      const double value = doubles->GetDouble(category);
      switch (doubles->GetExtendType()) {
        case Q7_TYPE_DATE:
          Double2DateStrNoValidation(value, buffer, 0, '/');
          break;
        case Q7_TYPE_TIME:
          Double2TimeStrNoValidation(value, buffer, 0);
          break;
        case Q7_TYPE_DATETIME:
          Double2DateTimeStrNoValidation(value, buffer, 0, 0, '/');
          break;
        default:
          std::snprintf(buffer, sizeof buffer, "%10.*f", 3 + static_cast<int8_t>(list->FUserArea[5]), value);
          break;
      }
      *name = buffer;
      return 0;
    }
    // A text is not copied into the buffer: the name points at the value inside the list itself.
    case Q7_TYPE_STRING:
      *name = static_cast<char*>(list->GetAddress(category));
      return 0;
    case Q7_TYPE_DECIMAL: {
      auto* decimals = static_cast<TNumericArray*>(list);
      NumericInfo info;
      decimals->GetDecimalInfo(&info);
      const auto* value = static_cast<const Numeric*>(list->GetAddress(category));
      // A negative result from NumericNum2Str leaves "######" as the name instead of an error, so
      // the read still returns 0.
      if (q7num::NumericNum2Str(value, &info, 0, info.scale, buffer, sizeof buffer) < 0) {
        std::snprintf(buffer, sizeof buffer, "######");
      }
      *name = buffer;
      return 0;
    }
    default:
      PutErrorLog("DefaultDimName", Q7_ERROR_INVALID_PARAMETER, "Invalid Parameter : DimVL");
      return Q7_ERROR_INVALID_PARAMETER;
  }
}

// `to` must be large enough for the type: 4 bytes for an integer, 8 for a double or any date or
// time kind, up to 4096 for a text, and sizeof(Numeric) plus sizeof(NumericInfo) for a decimal.
void CopySummaryValue(int value_type, const void* from, const NumericInfo* info, void* to) {
  switch (value_type) {
    case Q7_TYPE_INTEGER:
      std::memcpy(to, from, sizeof(int32_t));
      break;
    case Q7_TYPE_DOUBLE:
    case Q7_TYPE_DATE:
    case Q7_TYPE_TIME:
    case Q7_TYPE_DATETIME:
      std::memcpy(to, from, sizeof(double));
      break;
    case Q7_TYPE_STRING: {
      // strnlen stops at 4095 when no zero byte comes earlier, so at most 4096 bytes are written;
      // a longer text arrives cut to 4095 characters with a zero byte added.
      const size_t length = strnlen(static_cast<const char*>(from), kLongestText);
      std::memcpy(to, from, length);
      static_cast<char*>(to)[length] = '\0';
      break;
    }
    case Q7_TYPE_DECIMAL: {
      std::memcpy(to, from, sizeof(Numeric));
      // A zeroed info is copied when the caller has none, so the bytes after the decimal are never
      // left unset.
      const NumericInfo none{};
      std::memcpy(static_cast<char*>(to) + sizeof(Numeric), info != nullptr ? info : &none,
                  sizeof(NumericInfo));
      break;
    }
    default:
      break;
  }
}

// Handle numbers run from 0 to this count minus one.
int innerQ7GetN_Summary() { return kSummaryHandles; }

int innerQ7SummaryOpen(int handle, int table, int set, int dim_count, _TDimensionDef* dims, int measure) {
  constexpr char kLog[] = "Q7SummaryOpen";
  if (const int code = CheckHandle(kLog, handle)) return code;
  // An occupied slot is refused rather than replaced, so the summary already there is neither lost
  // nor leaked.
  if (Summaries[handle] != nullptr) {
    PutErrorLog(kLog, Q7_ERROR_SUMMARY_IN_USE, kSumHandleText);
    return Q7_ERROR_SUMMARY_IN_USE;
  }
  return Guarded(kLog, kFailedToOpen, [&] {
    // The slot is written only when the constructor finishes; a throwing constructor leaves it
    // null, deletes its own temporary table and has its exception recorded with "Failed to open".
    Summaries[handle] = new TSummary(handle, table, set, dim_count, dims, measure);
    return 0;
  });
}

int innerQ7SummaryStatus(int handle, int* table, int* set, int* dim_count, _TDimensionDef* dims, int* measure,
                         int* computed) {
  // Status records nothing: the range refusal skips PutErrorLog and the stale check is passed a
  // null log name.
  if (!ValidHandle(handle)) return Q7_ERROR_INVALID_SUM_HANDLE;
  TSummary* s = Summaries[handle];
  // A free handle answers 0 and leaves every output as the host passed it.
  if (s == nullptr) return 0;
  if (const int code = StaleSummaryRefusal(nullptr, handle)) return code;
  // A host asks for what it needs: an output it passes as null is left out.
  if (table != nullptr) *table = s->TableID();
  if (set != nullptr) *set = s->SetID();
  if (dim_count != nullptr) *dim_count = s->DimCount();
  if (dims != nullptr) {
    // The host's array must hold kMaxDims records: those past the summary's dimension count are
    // written as zeroed records.
    for (int d = 0; d < TSummary::kMaxDims; ++d) dims[d] = d < s->DimCount() ? s->Dim(d) : _TDimensionDef{};
  }
  if (measure != nullptr) *measure = s->MeasureID();
  if (computed != nullptr) *computed = s->ComputedBits();
  // 1 tells an open handle from a free one, which answers 0.
  return 1;
}

int innerQ7SummaryExec(int handle, int bits, int* computed) {
  constexpr char kLog[] = "Q7SummaryExec";
  if (const int code = CheckHandle(kLog, handle)) return code;
  TSummary* s = Summaries[handle];
  if (s == nullptr) return RefuseFree(kLog);
  if (const int code = StaleSummaryRefusal(kLog, handle)) return code;
  // A handle executes once: any computed bit refuses a second Exec, whatever bits it asks for.
  if (s->ComputedBits() != 0) {
    PutErrorLog(kLog, Q7_ERROR_SUMMARY_STATE, kSumHandleText);
    return Q7_ERROR_SUMMARY_STATE;
  }
  return Guarded(kLog, kFailedToOpen, [&] { return s->SummaryExec(bits, computed); });
}

namespace {

// The texts built here are short names, well inside the 64-byte buffer.
int RefuseNull(const char* log_name, const char* what) {
  char text[64];
  std::snprintf(text, sizeof text, "Invalid Parameter : %s", what);
  PutErrorLog(log_name, Q7_ERROR_INVALID_PARAMETER, text);
  return Q7_ERROR_INVALID_PARAMETER;
}

// The checks and the catch of both cell reads: read(summary, a copy of the categories). The host's
// array holds one category number per dimension of the open summary and may be no longer than that.
template <class Read>
int ReadCell(int handle, const int* categories, const void* result_type, const void* value_type,
             const void* count, const void* value, Read&& read) {
  constexpr char kLog[] = "Q7SummaryRead";
  if (const int code = CheckHandle(kLog, handle)) return code;
  TSummary* s = Summaries[handle];
  if (s == nullptr) return RefuseFree(kLog);
  if (const int code = StaleSummaryRefusal(kLog, handle)) return code;
  // Null categories pass only for a summary without dimensions, since then no entry is read from
  // them.
  if (categories == nullptr && s->DimCount() > 0) return RefuseNull(kLog, "Categories");
  if (result_type == nullptr || value_type == nullptr || count == nullptr || value == nullptr) {
    return RefuseNull(kLog, "Output");
  }
  // Only DimCount entries are copied from the host, so an array exactly that long is enough; the
  // rest of the local copy stays 0 up to kMaxDims.
  int cells[TSummary::kMaxDims] = {};
  if (s->DimCount() > 0) std::memcpy(cells, categories, sizeof(int) * static_cast<size_t>(s->DimCount()));
  return Guarded(kLog, kFailedToOpen, [&] { return read(s, cells); });
}

}  // namespace

// Passes no info, so a decimal measure's sums are reported with Q7_TYPE_DOUBLE as their value
// type.
int innerQ7SummaryRead(int handle, int bit, const int* categories, int* result_type, int* value_type,
                       int* count, void** value) {
  return ReadCell(handle, categories, result_type, value_type, count, value,
                  [&](TSummary* s, const int* cells) {
                    return s->SummaryRead(bit, cells, result_type, value_type, count, value);
                  });
}

// info is not among the checked outputs: a null info reads as innerQ7SummaryRead does.
int innerQ7SummaryRead2(int handle, int bit, const int* categories, int* result_type, int* value_type,
                        int* count, void** value, NumericInfo** info) {
  return ReadCell(handle, categories, result_type, value_type, count, value,
                  [&](TSummary* s, const int* cells) {
                    return s->SummaryRead2(bit, cells, result_type, value_type, count, value, info);
                  });
}

int innerQ7CategoryRead(int handle, int dim, int category, char** name, int* callback_result) {
  constexpr char kLog[] = "Q7CategoryRead";
  if (name == nullptr) return RefuseNull(kLog, "Name");
  *name = nullptr;
  if (callback_result == nullptr) return RefuseNull(kLog, "CallBackRet");
  if (const int code = CheckHandle(kLog, handle)) return code;
  TSummary* s = Summaries[handle];
  if (s == nullptr) return RefuseFree(kLog);
  if (const int code = StaleSummaryRefusal(kLog, handle)) return code;
  // A null text makes an exception record its own message instead of "Failed to open".
  return Guarded(kLog, nullptr, [&]() -> int {
    if (dim < 0 || dim >= s->DimCount()) {
      PutErrorLog(kLog, Q7_ERROR_OUT_OF_RANGE, "Invalid Parameter : DimNo");
      return Q7_ERROR_OUT_OF_RANGE;
    }
    const _TDimensionDef& def = s->Dim(dim);
    if (category < 0 || category >= def.category_count) {
      PutErrorLog(kLog, Q7_ERROR_OUT_OF_RANGE, "Invalid Parameter : CatNo");
      return Q7_ERROR_OUT_OF_RANGE;
    }
    // Without a callback the name comes from the dimension's own name table, and callback_result
    // reports 0.
    if (def.name_callback == nullptr) {
      *callback_result = 0;
      *name = def.category_names[category];
      return 0;
    }
    *callback_result =
        def.name_callback(handle, s->TableID(), dim, def.column_id, def.category_count, category, name);
    // Any callback code other than Q7_ERROR_INVALID_PARAMETER, DefaultDimName's Q7_ERROR_UNKNOWN
    // for a category out of range among them, still answers 0; the host tells the cases apart by
    // callback_result.
    if (*callback_result != Q7_ERROR_INVALID_PARAMETER) return 0;
    PutErrorLog(kLog, Q7_ERROR_INVALID_PARAMETER, "Invalid Parameter : CallBackRet");
    return Q7_ERROR_INVALID_PARAMETER;
  });
}

int innerQ7SummaryClose(int handle) {
  constexpr char kLog[] = "Q7SummaryClose";
  // A stale or free handle is not refused: closing a free one answers 0 and a stale one is freed.
  if (const int code = CheckHandle(kLog, handle)) return code;
  // The handle is free afterwards whatever the deletion of the temporary table says.
  std::unique_ptr<TSummary> s(Summaries[handle]);
  // The slot is cleared and the summary owned by s before the drop, so a throw from DropTempTable
  // still frees the handle and deletes the summary; DeleteTempTable has already zeroed the ID, so
  // the destructor's own drop does nothing.
  Summaries[handle] = nullptr;
  if (s == nullptr) return 0;
  return Guarded(kLog, kFailedToOpen, [&] {
    s->DropTempTable();
    return 0;
  });
}
