// Filter operations: listing, describing, adding, copying, moving and deleting a table's filters.
#include "api/ops/ops_filters.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "api/ops/OpCommon.h"
#include "api/ops/ops_import.h"
#include "api/ops/ops_rowedit.h"
#include "api/ops/ops_scale.h"
#include "database/NoSuchTexts.h"
#include "database/TBaseTable.h"
#include "database/TFilter.h"
#include "database/TRealTable.h"
#include "database/TSetArray.h"
#include "database/TableRestore.h"
#include "foundation/CQ7Exception.h"
#include "foundation/ErrorRing.h"
#include "import/ImportEntry.h"
#include "import/ImportText.h"
#include "join/TJoinTable.h"
#include "values/ArrayFunctions.h"
#include "values/Numeric.h"
#include "values/TBaseArray.h"
#include "values/TIntArray.h"
#include "values/TNumericArray.h"
#include "values/TStrArray.h"

// The host reads this record by byte offset, so each field's place and the total size are pinned
// at compile time. A change to the fields or their padding stops the build here instead of moving
// what the host reads. The two pointers after rowCount sit at 8 and 32–40, which needs 8-byte
// pointers. name runs from 48 to 304, 256 bytes.
static_assert(offsetof(_TFilterInfo, rowCount) == 0);
static_assert(offsetof(_TFilterInfo, valueNumbers) == 8);
static_assert(offsetof(_TFilterInfo, type) == 16);
static_assert(offsetof(_TFilterInfo, unit) == 20);
static_assert(offsetof(_TFilterInfo, valueCount) == 24);
static_assert(offsetof(_TFilterInfo, values) == 32);
static_assert(offsetof(_TFilterInfo, stringArea) == 40);
static_assert(offsetof(_TFilterInfo, name) == 48);
static_assert(offsetof(_TFilterInfo, reserved) == 304);
static_assert(offsetof(_TFilterInfo, originTable) == 312);
static_assert(offsetof(_TFilterInfo, originFilter) == 316);
static_assert(sizeof(_TFilterInfo) == 320);

// This summary record holds counts and a name, with no pointers, so every field is 4 bytes wide up
// to name. name runs from 20 to 276, which is also 256 bytes.
static_assert(offsetof(_TRFilterInfo, rowCount) == 0);
static_assert(offsetof(_TRFilterInfo, type) == 4);
static_assert(offsetof(_TRFilterInfo, unit) == 8);
static_assert(offsetof(_TRFilterInfo, valueCount) == 12);
static_assert(offsetof(_TRFilterInfo, stringAreaSize) == 16);
static_assert(offsetof(_TRFilterInfo, name) == 20);
static_assert(sizeof(_TRFilterInfo) == 276);

// The body record pairs each host buffer with its capacity. Each capacity takes an 8-byte slot
// ahead of its pointer, which gives three 16-byte pairs in 48 bytes.
static_assert(offsetof(_TRFilterBody, valueNumberCapacity) == 0);
static_assert(offsetof(_TRFilterBody, valueNumbers) == 8);
static_assert(offsetof(_TRFilterBody, valueCapacity) == 16);
static_assert(offsetof(_TRFilterBody, values) == 24);
static_assert(offsetof(_TRFilterBody, stringAreaCapacity) == 32);
static_assert(offsetof(_TRFilterBody, stringArea) == 40);
static_assert(sizeof(_TRFilterBody) == 48);

namespace {

// innerQ7DupRealFilterExNumeric accepts a scale from 0 through 38 and a rounding mode from 0
// through 6, both ends inclusive.
constexpr int kMaxScale = 38;
constexpr int kMaxRoundingMode = 6;
// The decimal copy of DupRealFilterEx.
constexpr int kDupDecimalScale = 6;

// A null output pointer is passed to Refuse with Q7_ERROR_INVALID_PARAMETER, and the text names
// the argument: "FilterIDs" gives "Invalid Parameter : FilterIDs".
void RefuseNullOutput(const char* ring_name, const void* out, const char* what) {
  if (out == nullptr) {
    Refuse(ring_name, Q7_ERROR_INVALID_PARAMETER, Q7_ERROR_INVALID_PARAMETER, "Invalid Parameter : %s", what);
  }
}

// The filter, without an entry of the table's own for a miss; null when there is none.
TFilter* FilterOf(TRealTable* table, int filter_id) {
  // FilterID2Pos gives a negative position for an unknown ID, which becomes null here. Otherwise
  // the position indexes FFilters directly.
  const int pos = table->FilterID2Pos(filter_id);
  return pos < 0 ? nullptr : table->FFilters[pos];
}

// Only a string list has a string area. FPCLast is taken as the bytes in use there, and every
// other type reports 0. The same figure sets the summary's stringAreaSize and bounds the copy in
// CopyFilterBody.
int64_t StringAreaInUse(TBaseArray* list) {
  return ArrayDataType(list) == Q7_TYPE_STRING ? static_cast<TStrArray*>(list)->FPCLast : 0;
}

// The engine-memory view of a filter whose value numbers all index its value list.
void FillFilterRecord(TFilter* filter, _TFilterInfo* info) {
  // The record gets pointers into the engine's own arrays (PIntAr(), FData, FStrArea), not copies.
  // What the host reads through them is the filter's live storage, as long as that storage stays
  // as it is.
  TIntArray* numbers = filter->PV;
  TBaseArray* list = filter->VL;
  const int type = ArrayDataTypeEx(list);
  info->rowCount = numbers->FArraySize;
  info->valueNumbers = numbers->PIntAr();
  info->type = type;
  info->unit = list->FUnitSize;
  info->valueCount = list->FArraySize;
  info->values = list->FData;
  // stringArea is set only for a string list and is null for every other type.
  info->stringArea = type == Q7_TYPE_STRING ? static_cast<TStrArray*>(list)->FStrArea : nullptr;
  // The name is cut to fit the 256-byte field and is always terminated.
  qz7_strlcpy(info->name, filter->FFilterName, sizeof info->name);
  info->originTable = filter->FOrgTblID;
  info->originFilter = filter->FOrgFltID;
}

// A join's two key columns. They are built from sources whose pending values were folded in, so
// they hold none to merge; and they share one value list, which must not be rebuilt through
// either of them.
struct JoinKeys {
  // master and slave point at the join table's key filters, which the join owns; JoinKeys only
  // borrows them.
  TFilter* master;
  TFilter* slave;
};

// The table is looked up first, so a missing table is reported ahead of a table that is not a
// join, which gets "Not JoinTable: %d".
JoinKeys FindJoinKeys(const char* ring_name, int table_id) {
  TBaseTable* table = FindTable(ring_name, table_id);
  if (table->GetType() != TBaseTable::kTypeJoin) {
    Refuse(ring_name, Q7_ERROR_NO_SUCH_TABLE, Q7_ERROR_NOT_JOIN_TABLE, "Not JoinTable: %d", table_id);
  }
  auto* join = static_cast<TJoinTable*>(table);
  // A join the host can reach has both built; a missing one must not be read through.
  if (join->FMasterKeyFilter == nullptr || join->FSlaveKeyFilter == nullptr) {
    // No entry text goes with this refusal, only the code Q7_ERROR_NO_SUCH_FILTER.
    RefuseSilently(Q7_ERROR_NO_SUCH_FILTER);
  }
  return JoinKeys{join->FMasterKeyFilter, join->FSlaveKeyFilter};
}

}  // namespace

// ---- Reading ----

int innerQ7GetFilterIDList(int table_id, int* ids) {
  constexpr char kName[] = "Q7GetFilterIDList";
  return RunOp(kName, [&] {
    // The table is looked up before the output is checked. A missing table is therefore reported
    // ahead of a null ids pointer, and the kTrailingBlank entry form is used for the miss.
    TBaseTable* table = FindTable(kName, table_id, MissEntry::kTrailingBlank);
    RefuseNullOutput(kName, ids, "FilterIDs");
    // The table's own result goes through CheckInner under kName and is then returned to the host.
    return CheckInner(kName, table->GetFilterIDList(ids));
  });
}

int innerQ7GetNFilter(int table_id) {
  constexpr char kName[] = "Q7GetNFilter";
  // The count comes from the table itself; a missing table is refused before it is asked.
  return RunOp(kName, [&] { return CheckInner(kName, FindTable(kName, table_id)->GetNFilter()); });
}

int innerQ7GetFilterWidth(int table_id, int filter_id) {
  constexpr char kName[] = "Q7GetFilterWidth";
  return RunOp(kName, [&] {
    TBaseTable* table = FindTable(kName, table_id, MissEntry::kTrailingBlank);
    // The filter ID is checked by the table's GetFilterWidth itself, not by FindFilter.
    return CheckInner(kName, table->GetFilterWidth(filter_id));
  });
}

int innerQ7GetFilterType(int table_id, int filter_id) {
  constexpr char kName[] = "Q7GetFilterType";
  return RunOp(kName, [&] {
    TBaseTable* table = FindTable(kName, table_id, MissEntry::kTrailingBlank);
    // The type code is returned as it is. There is no CheckInner here, because FindFilter has
    // already refused an unknown filter.
    return ArrayDataTypeEx(FindFilter(kName, table, filter_id)->VL);
  });
}

// The order is table, filter, output pointer, merge of pending values, then fill. A null info
// pointer is therefore reported only for an existing filter.
int innerQ7GetFilter(int table_id, int filter_id, _TFilterInfo* info) {
  constexpr char kName[] = "Q7GetFilter";
  return RunOp(kName, [&] {
    TBaseTable* table = FindTable(kName, table_id);
    TFilter* filter = FindFilter(kName, table, filter_id);
    RefuseNullOutput(kName, info, "FilterInfo");
    // A value number of a pending value is negative and would index outside the list the host
    // reads through; the host sees the merged column.
    if (filter->TVLCount > 0) filter->MergeTVL(true);
    FillFilterRecord(filter, info);
    return 0;
  });
}

int innerQ7GetJoinKey(int table_id, _TFilterInfo* master, _TFilterInfo* slave) {
  constexpr char kName[] = "Q7GetJoinKey";
  return RunOp(kName, [&] {
    // The key filters are found before the outputs are checked, and they are filled without a
    // merge, since the join's key filters hold no pending values.
    const JoinKeys keys = FindJoinKeys(kName, table_id);
    RefuseNullOutput(kName, master, "FilterInfo");
    RefuseNullOutput(kName, slave, "FilterInfo");
    FillFilterRecord(keys.master, master);
    FillFilterRecord(keys.slave, slave);
    return 0;
  });
}

// The handed-out pointer is the value list's own FUserArea, so the host reads or writes engine
// memory directly. A value list marked FNotOwned may be read but is refused for writing.
int innerQ7GetFilterAttr(int table_id, int filter_id, void** block, bool for_writing) {
  constexpr char kName[] = "Q7GetFilterAttr";
  return RunOp(kName, [&] {
    TBaseTable* table = FindTable(kName, table_id);
    TFilter* filter = FindFilter(kName, table, filter_id);
    RefuseNullOutput(kName, block, "AttrBlock");
    if (for_writing && filter->VL->FNotOwned != 0) RefuseSilently(Q7_ERROR_SHARED_READ_ONLY);
    *block = filter->VL->FUserArea;
    // The host writes the block after the call returns: handing it out for writing is the change.
    if (for_writing) MarkTablesChanged();
    return 0;
  });
}

// This follows the filter form but works on a set. Handing out a set's block for writing marks the
// sets as changed, not the tables.
int innerQ7GetSubsetAttr(int table_id, int set_id, void** block, bool for_writing) {
  constexpr char kName[] = "Q7GetSubsetAttr";
  return RunOp(kName, [&] {
    TBaseTable* table = FindTable(kName, table_id);
    TSetArray* set = FindSet(kName, table, set_id);
    RefuseNullOutput(kName, block, "AttrBlock");
    if (for_writing && set->FNotOwned != 0) RefuseSilently(Q7_ERROR_SHARED_READ_ONLY);
    *block = set->FUserArea;
    if (for_writing) MarkSetsChanged();
    return 0;
  });
}

// ---- Changing ----

int innerQ7DeleteRealFilter(int table_id, int filter_id) {
  constexpr char kName[] = "Q7DeleteRealFilter";
  // ChangedOnSuccess receives RunOp's result with Changes::kTables. The two known refusals from
  // DropFilter get their own entry texts, and any other negative result is checked by CheckInner.
  return ChangedOnSuccess(Changes::kTables, RunOp(kName, [&] {
                            TRealTable* table = FindEditableRealTable(kName, table_id);
                            const int result = table->DropFilter(filter_id);
                            if (result == Q7_ERROR_NOT_EDITABLE)
                              Refuse(kName, result, result, "Refered by Join");
                            if (result == Q7_ERROR_NO_SUCH_FILTER)
                              Refuse(kName, result, result, "No such filter exist");
                            CheckInner(kName, result);
                            // The change is marked only after CheckInner has accepted the drop's
                            // result.
                            MarkTablesChanged();
                            return result;
                          }));
}

int innerQ7MoveRealFilter(int table_id, int from, int to) {
  constexpr char kName[] = "Q7MoveRealFilter";
  // The shared check comes before RequireReal, so a shared table is refused as shared even when it
  // is not real. MoveFilter's result is returned without CheckInner.
  return ChangedOnSuccess(Changes::kTables, RunOp(kName, [&] {
                            TBaseTable* table = FindTable(kName, table_id);
                            RefuseShared(table);
                            return RequireReal(kName, table)->MoveFilter(from, to);
                          }));
}

namespace {

// Every Dup form shares this path: look up the table, refuse a shared one, require a real table,
// then check the copy's result under the ring's name.
template <class Dup>
int RunDup(const char* ring_name, int table_id, Dup&& dup) {
  return RunOp(ring_name, [&] {
    TBaseTable* table = FindTable(ring_name, table_id);
    RefuseShared(table);
    return CheckInner(ring_name, dup(RequireReal(ring_name, table)));
  });
}

}  // namespace

// The copy keeps the source's type, and DupFilter's result is what ChangedOnSuccess sees.
int innerQ7DupRealFilter(int table_id, int filter_id) {
  return ChangedOnSuccess(Changes::kTables, RunDup("Q7DupRealFilter", table_id,
                                                   [&](TRealTable* t) { return t->DupFilter(filter_id); }));
}

// A decimal copy gets scale 6 with half-up rounding. Every other type passes -1 for both scale and
// mode.
int innerQ7DupRealFilterEx(int table_id, int filter_id, int type) {
  return ChangedOnSuccess(Changes::kTables, RunDup("Q7DupRealFilterEx", table_id, [&](TRealTable* t) {
                            if (type == Q7_TYPE_DECIMAL)
                              return t->DupFilterEx(filter_id, type, kDupDecimalScale, Q7_ROUND_HALF_UP);
                            return t->DupFilterEx(filter_id, type, -1, -1);
                          }));
}

// The scale and mode are checked inside the dup lambda, so a missing, shared or non-real table is
// reported before a bad scale. This form has no ChangedOnSuccess of its own;
// innerRQ7DupRealFilterExNumeric wraps it.
int innerQ7DupRealFilterExNumeric(int table_id, int filter_id, int scale, int rounding_mode) {
  constexpr char kName[] = "Q7DupRealFilterExNumeric";
  return RunDup(kName, table_id, [&](TRealTable* t) {
    if (scale < 0 || scale > kMaxScale) {
      Refuse(kName, Q7_ERROR_INVALID_PARAMETER, Q7_ERROR_INVALID_PARAMETER, "Invalid Parameter : scale(%d)",
             scale);
    }
    if (rounding_mode < 0 || rounding_mode > kMaxRoundingMode) {
      Refuse(kName, Q7_ERROR_INVALID_PARAMETER, Q7_ERROR_INVALID_PARAMETER,
             "Invalid Parameter : rounding_mode(%d)", rounding_mode);
    }
    return t->DupFilterEx(filter_id, Q7_TYPE_DECIMAL, scale, rounding_mode);
  });
}

// Returns the 1-based first row to write and adds the rows the write would run past. Take 10
// records: start_row -1 and count 3 give start 11, missing 11+3-11 = 3, so InsRows(11, 3).
// Start_row 8 and count 5 give missing 2, so InsRows(11, 2), then rows 8 through 12 are
// overwritten. Start_row 2 and count 3 give a negative missing, so nothing is inserted.
int PrepareAppend(const char* ring_name, TRealTable* table, TFilter* filter, int type, int start_row,
                  int count, const void* data) {
  // The filter's type must equal the caller's type exactly; there is no conversion.
  if (ArrayDataTypeEx(filter->VL) != type) RefuseSilently(Q7_ERROR_FILTER_TYPE_MISMATCH);
  // Checked before rows are added, so that a write the overwrite would refuse adds nothing.
  if (data == nullptr) {
    Refuse(ring_name, Q7_ERROR_INVALID_PARAMETER, Q7_ERROR_INVALID_PARAMETER, "Invalid Parameter : PWData");
  }
  if (count < 1) {
    Refuse(ring_name, Q7_ERROR_INVALID_PARAMETER, Q7_ERROR_INVALID_PARAMETER,
           "Invalid Parameter : WriteCount(%d)", count);
  }
  // Row numbers are 1-based and a negative start means "after the last record", so only zero has
  // no meaning here.
  if (start_row == 0) {
    Refuse(ring_name, Q7_ERROR_INVALID_PARAMETER, Q7_ERROR_INVALID_PARAMETER,
           "Invalid Parameter : WriteStart(%d)", start_row);
  }
  const int total = table->TotalRecs();
  // Records are numbered in an int, and the record count must stay below INT32_MAX.
  const int64_t start = start_row < 0 ? int64_t{total} + 1 : start_row;
  // start + count - 1 is the last row written, worked out in 64 bits so an int start plus count
  // cannot wrap. With start INT32_MAX-1, a count of 1 passes and a count of 2 is refused.
  if (start + count - 1 > INT32_MAX - 1) {
    Refuse(ring_name, Q7_ERROR_INVALID_PARAMETER, Q7_ERROR_INVALID_PARAMETER,
           "Invalid Parameter : WriteCount(%d)", count);
  }
  const int64_t missing = start + count - (int64_t{total} + 1);
  if (missing > 0) {
    // A negative result from InsRows is refused silently with that same code, before any value is
    // written.
    const int added = table->InsRows(total + 1, static_cast<int>(missing));
    if (added < 0) RefuseSilently(added);
  }
  // The check above keeps start at or below INT32_MAX - count, so the narrowing keeps its value.
  return static_cast<int>(start);
}

// The filter must exist in an editable real table. PrepareAppend then grows the table before
// OverWriteEx writes count values from start.
int innerQ7AppendRealFilter2(int table_id, int filter_id, int type, int start_row, int count, void* data) {
  constexpr char kName[] = "Q7AppendRealFilter2";
  return ChangedOnSuccess(
      Changes::kTables, RunOp(kName, [&] {
        TRealTable* table = FindEditableRealTable(kName, table_id);
        TFilter* filter = FilterOf(table, filter_id);
        if (filter == nullptr) RefuseSilently(Q7_ERROR_NO_SUCH_FILTER);
        const int start = PrepareAppend(kName, table, filter, type, start_row, count, data);
        const int result = CheckInner(kName, table->OverWriteEx(1, filter_id, start, count, data));
        MarkTablesChanged();
        return result;
      }));
}

int innerQ7AddRealFilter2(int table_id, int position, const char* name, int type, int rows, int unit,
                          const void* data) {
  constexpr char kName[] = "Q7AddRealFilter2";
  return ChangedOnSuccess(Changes::kTables, RunOp(kName, [&] {
                            // strnlen stops after kMaxNameLength + 1 bytes. A name longer than the
                            // limit is recorded here and then thrown, before any table is looked
                            // up.
                            if (name != nullptr && strnlen(name, kMaxNameLength + 1) > kMaxNameLength) {
                              PutErrorLog(kName, Q7_ERROR_ILLEGAL_FILTER_NAME, "Illegal FilterName");
                              throw CQ7Exception(Q7_ERROR_ILLEGAL_FILTER_NAME, "Illegal FilterName");
                            }
                            // The table may rewrite the name in place to make it file-safe; the host's text
                            // stays as given.
                            char work[kGeneratedNameSize];
                            // A null or empty name is replaced by a generated one built from
                            // kFilterPrefix.
                            if (name != nullptr && name[0] != '\0') {
                              qz7_strlcpy(work, name, sizeof work);
                            } else {
                              MakeGeneratedName(kFilterPrefix, 0, work);
                            }
                            // The name is settled before the table is looked up, so a name that is
                            // too long is reported even for a missing table.
                            TBaseTable* table = FindTable(kName, table_id);
                            RefuseShared(table);
                            TRealTable* real = RequireReal(kName, table);
                            // With no data, the table adds a dummy filter of rows entries and no
                            // unit argument. With data, AddFilter2 reads rows values of size unit
                            // from it.
                            const int id =
                                data != nullptr
                                    ? real->AddFilter2(position, work, type, rows, unit, data, table_id, -1)
                                    : real->AddDummyFilter2(position, work, type, rows, table_id, -1);
                            // The add's result goes through CheckInner and is returned to the host
                            // as the call's result.
                            CheckInner(kName, id);
                            MarkTablesChanged();
                            return id;
                          }));
}

// ---- Record fillers ----

void FillFilterSummary(TFilter* filter, const char* name, _TRFilterInfo* info) {
  // Only sizes and the name are filled, with no pointers, so the record stays valid after the
  // call. The 64-bit string area use is narrowed to int32_t.
  TBaseArray* list = filter->VL;
  info->rowCount = filter->PV->FArraySize;
  info->type = ArrayDataTypeEx(list);
  info->unit = list->FUnitSize;
  info->valueCount = list->FArraySize;
  info->stringAreaSize = static_cast<int32_t>(StringAreaInUse(list));
  // The caller chooses the name: FilterSummary passes the name ReportedFilterName gives, and the
  // join forms pass FFilterName.
  qz7_strlcpy(info->name, name, sizeof info->name);
}

// A negative capacity is refused with all three values in the text. A positive capacity with a
// null buffer is refused. A zero capacity with a null buffer is accepted, because nothing is
// copied into it.
void CheckFilterBody(const char* ring_name, const _TRFilterBody* body) {
  if (body == nullptr) {
    Refuse(ring_name, Q7_ERROR_INVALID_PARAMETER, Q7_ERROR_INVALID_PARAMETER,
           "Invalid Parameter : FilterBody");
  }
  if (body->valueNumberCapacity < 0 || body->valueCapacity < 0 || body->stringAreaCapacity < 0) {
    Refuse(ring_name, Q7_ERROR_NO_SUCH_TABLE, Q7_ERROR_INVALID_PARAMETER, "Illegal Buffer size: %d, %d, %d ",
           body->valueNumberCapacity, body->valueCapacity, body->stringAreaCapacity);
  }
  if ((body->valueNumberCapacity > 0 && body->valueNumbers == nullptr) ||
      (body->valueCapacity > 0 && body->values == nullptr) ||
      (body->stringAreaCapacity > 0 && body->stringArea == nullptr)) {
    Refuse(ring_name, Q7_ERROR_INVALID_PARAMETER, Q7_ERROR_INVALID_PARAMETER,
           "Invalid Parameter : FilterBody");
  }
}

// Each part copies the smaller of what the filter holds and what the host's capacity allows, with
// no error for a short buffer. With 100 value numbers and a capacity of 40, the first 40 int32
// values are copied.
void CopyFilterBody(TFilter* filter, const _TRFilterBody* body) {
  const size_t numbers = static_cast<size_t>(std::min(filter->PV->FArraySize, body->valueNumberCapacity));
  if (numbers > 0) memcpy(body->valueNumbers, filter->PV->FData, numbers * sizeof(int32_t));

  TBaseArray* list = filter->VL;
  const size_t values = static_cast<size_t>(std::min(list->FArraySize, body->valueCapacity));
  auto* out = static_cast<unsigned char*>(body->values);
  // For a decimal list with room for values, the NumericInfo header is written at the start of
  // values. The values follow it, up to valueCapacity of them.
  if (ArrayDataType(list) == Q7_TYPE_DECIMAL && body->valueCapacity > 0) {
    // A decimal buffer starts with the list's scale and rounding mode.
    NumericInfo decimal_info;
    static_cast<TNumericArray*>(list)->GetDecimalInfo(&decimal_info);
    memcpy(out, &decimal_info, sizeof decimal_info);
    out += sizeof decimal_info;
  }
  // The byte count is the number of values times the list's FUnitSize.
  if (values > 0) memcpy(out, list->FData, values * static_cast<size_t>(list->FUnitSize));

  // For a list that is not a string list, in_use is 0 and nothing is copied into the string area.
  const int64_t in_use = StringAreaInUse(list);
  const size_t bytes = static_cast<size_t>(std::min<int64_t>(in_use, body->stringAreaCapacity));
  if (bytes > 0) memcpy(body->stringArea, static_cast<TStrArray*>(list)->FStrArea, bytes);
}

namespace {

// This many bytes are copied between the host's block and the engine's FUserArea, in either
// direction.
constexpr size_t kAttributeSize = 64;

// The scale and rounding mode a decimal filter may take; a refusal is thrown, for RunOp or the
// exported frame to record.
void CheckScaleAndMode(int scale, int rounding_mode) {
  // These bounds come from q7num and are thrown as CQ7Exception directly, not passed through
  // Refuse.
  if (scale < 0 || scale > q7num::kMaxColumnScale) {
    throw CQ7Exception(Q7_ERROR_INVALID_PARAMETER, "Invalid Parameter : scale(%d)", scale);
  }
  if (!q7num::IsValidMode(rounding_mode)) {
    throw CQ7Exception(Q7_ERROR_INVALID_PARAMETER, "Invalid Parameter : rounding_mode(%d)", rounding_mode);
  }
}

// A null host block is thrown before the engine is asked for its block.
void CheckAttributeBlock(const void* block) {
  if (block == nullptr) throw CQ7Exception(Q7_ERROR_INVALID_PARAMETER, "Invalid Parameter : Attribute");
}

// ---- Summaries and bodies ----

// The table and its filter, with the pending values of a real table merged so that every value
// number indexes the value list the host is about to read.
TFilter* MergedFilter(const char* ring, int table_id, int filter_id, TBaseTable** table_out) {
  // Only a real table is merged; other table kinds are read as they are. The table is handed back
  // so the caller can look up the filter's reported name.
  TBaseTable* table = FindTable(ring, table_id);
  TFilter* filter = FindFilter(ring, table, filter_id);
  if (table->GetType() == TBaseTable::kTypeReal) static_cast<TRealTable*>(table)->CheckMergeFilterTVL(true);
  *table_out = table;
  return filter;
}

// The output is checked before the lookup. The record is built in a zeroed local and copied out
// once, so on any refusal the host's record stays untouched.
int FilterSummary(const char* ring, int table_id, int filter_id, _TRFilterInfo* out) {
  return RunOp(ring, [&] {
    CheckHostPointer(out, "FilterInfo");
    TBaseTable* table = nullptr;
    TFilter* filter = MergedFilter(ring, table_id, filter_id, &table);
    const char* name = ReportedFilterName(table, filter_id, filter);
    // A null name from ReportedFilterName is refused with the no-such-filter text for that ID.
    if (name == nullptr) {
      Refuse(ring, Q7_ERROR_NO_SUCH_TABLE, Q7_ERROR_NO_SUCH_FILTER, "%s", NoSuchFilterText(filter_id));
    }
    _TRFilterInfo info{};
    FillFilterSummary(filter, name, &info);
    *out = info;
    return 0;
  });
}

// The body's capacities and pointers are checked before the table is looked up, and the copy
// follows the merge.
int FilterBody(const char* ring, int table_id, int filter_id, _TRFilterBody* body) {
  return RunOp(ring, [&] {
    CheckFilterBody(ring, body);
    TBaseTable* table = nullptr;
    TFilter* filter = MergedFilter(ring, table_id, filter_id, &table);
    CopyFilterBody(filter, body);
    return 0;
  });
}

// ---- Attribute blocks ----

using AttributeOp = int (*)(int, int, void**, bool);

// The engine op runs with for_writing false. A negative result is returned without touching the
// host's block; otherwise 64 bytes are copied from the engine's block to the host's.
int ReadAttributes(AttributeOp op, int table_id, int id, void* block) {
  CheckAttributeBlock(block);
  void* engine_block = nullptr;
  const int result = op(table_id, id, &engine_block, false);
  if (result < 0) return result;
  memcpy(block, engine_block, kAttributeSize);
  return result;
}

// The engine op runs with for_writing true. That refuses a block the engine does not own and marks
// the change; only then are 64 bytes copied into the engine's block.
int WriteAttributes(AttributeOp op, int table_id, int id, const void* block) {
  CheckAttributeBlock(block);
  void* engine_block = nullptr;
  const int result = op(table_id, id, &engine_block, true);
  if (result < 0) return result;
  memcpy(engine_block, block, kAttributeSize);
  return result;
}

// ---- Filters added with an optional source file ----

// What the host's directory and file name say about the source of a new filter.
enum class FilterSource { kNone, kFile };

// dir + "/" + file must fit the layer's path buffer; an empty file name, or a file that exists and
// is empty, means no source.
FilterSource SourceOf(const char* dir, const char* file) {
  // A null or empty file name means no source, whatever the directory holds.
  if (file == nullptr || file[0] == '\0') return FilterSource::kNone;
  char path[kHostPathSize];
  // The separator is always added here, so "data" and "a.txt" give "data/a.txt". Too long a result
  // is thrown with the first 64 characters of the file name.
  const int length = snprintf(path, sizeof path, "%s%s%s", dir != nullptr ? dir : "", "/", file);
  if (length < 0 || static_cast<size_t>(length) >= sizeof path) {
    throw CQ7Exception(Q7_ERROR_ILLEGAL_FILE_NAME, "Invalid Parameter : FileName(%.64s...)", file);
  }
  struct stat info;
  // Only a file that exists with size 0 counts as no source. A stat failure still gives kFile, and
  // the file is then left to the reader.
  if (stat(path, &info) == 0 && info.st_size == 0) return FilterSource::kNone;
  return FilterSource::kFile;
}

// The source file's name: dir, a '/' unless dir ends with one, then file (SourceOf has bounded it).
std::string SourcePath(const char* dir, const char* file) {
  // The buffer has room for both texts, a separator and a terminator. The copy up to the first NUL
  // drops the unused tail when no separator was added.
  const char* d = dir != nullptr ? dir : "";
  std::string path(strlen(d) + strlen(file) + 2, '\0');
  build_AbsoluteName(d, file, path.data());
  return std::string(path.c_str());
}

}  // namespace

// ---- The RQ7 forms ----

int innerRQ7GetFilterInfo(int table_id, int filter_id, _TRFilterInfo* info) {
  return FilterSummary("RQ7GetFilterInfo", table_id, filter_id, info);
}

int innerRQ7GetFilterBody(int table_id, int filter_id, _TRFilterBody* body) {
  return FilterBody("RQ7GetFilterBody", table_id, filter_id, body);
}

// Both outputs are checked before the lookup. Both records are filled locally and written only
// after both are complete.
int innerRQ7GetJoinKeyInfo(int table_id, _TRFilterInfo* master, _TRFilterInfo* slave) {
  constexpr char kName[] = "RQ7GetJoinKeyInfo";
  return RunOp(kName, [&] {
    CheckHostPointer(master, "FilterInfo");
    CheckHostPointer(slave, "FilterInfo");
    const JoinKeys keys = FindJoinKeys(kName, table_id);
    _TRFilterInfo infos[2] = {};
    FillFilterSummary(keys.master, keys.master->FFilterName, &infos[0]);
    FillFilterSummary(keys.slave, keys.slave->FFilterName, &infos[1]);
    *master = infos[0];
    *slave = infos[1];
    return 0;
  });
}

// All six capacities are judged together first. CheckFilterBody then checks each side's pointers,
// and only after that is the join looked up. The key filters are copied without a merge.
int innerRQ7GetJoinKeyBody(int table_id, _TRFilterBody* master, _TRFilterBody* slave) {
  constexpr char kName[] = "RQ7GetJoinKeyBody";
  return RunOp(kName, [&] {
    CheckHostPointer(master, "FilterBody");
    CheckHostPointer(slave, "FilterBody");
    auto negative = [](const _TRFilterBody* b) {
      return b->valueNumberCapacity < 0 || b->valueCapacity < 0 || b->stringAreaCapacity < 0;
    };
    // All six capacities are judged, and named in the entry, before either side is looked at.
    if (negative(master) || negative(slave)) {
      Refuse(kName, Q7_ERROR_NO_SUCH_TABLE, Q7_ERROR_INVALID_PARAMETER,
             "Illegal Buffer size: %d, %d, %d,%d, %d, %d ", master->valueNumberCapacity,
             master->valueCapacity, master->stringAreaCapacity, slave->valueNumberCapacity,
             slave->valueCapacity, slave->stringAreaCapacity);
    }
    CheckFilterBody(kName, master);
    CheckFilterBody(kName, slave);
    const JoinKeys keys = FindJoinKeys(kName, table_id);
    CopyFilterBody(keys.master, master);
    CopyFilterBody(keys.slave, slave);
    return 0;
  });
}

// The filter getter is used with for_writing false, so nothing is marked changed.
int innerRQ7GetFilterAttr(int table_id, int filter_id, void* block) {
  return ReadAttributes(innerQ7GetFilterAttr, table_id, filter_id, block);
}

// The filter getter is used with for_writing true, and a non-negative result marks the tables as
// changed.
int innerRQ7SetFilterAttr(int table_id, int filter_id, const void* block) {
  return ChangedOnSuccess(Changes::kTables,
                          WriteAttributes(innerQ7GetFilterAttr, table_id, filter_id, block));
}

int innerRQ7GetSubsetAttr(int table_id, int set_id, void* block) {
  return ReadAttributes(innerQ7GetSubsetAttr, table_id, set_id, block);
}

// The set getter is used for writing, so the result marks Changes::kSets.
int innerRQ7SetSubsetAttr(int table_id, int set_id, const void* block) {
  return ChangedOnSuccess(Changes::kSets, WriteAttributes(innerQ7GetSubsetAttr, table_id, set_id, block));
}

// Scale and mode are first thrown against q7num's bounds, before the frame is entered. They are
// then checked again inside against kMaxScale and kMaxRoundingMode.
int innerRQ7DupRealFilterExNumeric(int table_id, int filter_id, int scale, int rounding_mode) {
  CheckScaleAndMode(scale, rounding_mode);
  return ChangedOnSuccess(Changes::kTables,
                          innerQ7DupRealFilterExNumeric(table_id, filter_id, scale, rounding_mode));
}

int innerRQ7AddRealFilter2(int table_id, int position, const char* name, int type, int rows, int unit,
                           const char* dir, const char* file) {
  constexpr char kRing[] = "RQ7AddRealFilter2";
  return ChangedOnSuccess(
      Changes::kTables, RunOp(kRing, [&] {
        // Decimal filters are refused here; innerRQ7AddRealFilter2Numeric adds them with a scale
        // and rounding mode.
        if (type == Q7_TYPE_DECIMAL) {
          throw CQ7Exception(Q7_ERROR_INVALID_DATA_TYPE, "Invalid Parameter : DataType(%d)", type);
        }
        TBaseTable* table = FindTable(kRing, table_id);
        RefuseShared(table);
        // With no source, the non-file add makes a dummy filter, because it passes null data.
        if (SourceOf(dir, file) == FilterSource::kNone) {
          return innerQ7AddRealFilter2(table_id, position, name, type, rows, unit, nullptr);
        }
        // This length check refuses silently and comes only on the file path; the non-file path
        // records its own entry.
        if (name != nullptr && strnlen(name, kMaxNameLength + 1) > kMaxNameLength) {
          RefuseSilently(Q7_ERROR_ILLEGAL_FILTER_NAME);
        }
        // The reader names the field; a null or empty name is generated when the filter is added.
        std::string filter_name = name != nullptr ? name : "";
        std::string path = SourcePath(dir, file);
        TRealTable* real = RequireReal(kRing, table);
        // The reader adds the filter before it writes the file's values into it: a failure after
        // that takes the filter back, so that the host is never left with a filter it got no ID of.
        const table_restore::FilterMark mark = table_restore::MarkFilters(real);
        // The filter's writer records a refusal for memory itself; the read records one only when
        // nothing has said so yet.
        const OutOfMemoryOnce once;
        int result;
        try {
          result = ReadColumnFile(
              kRing,
              [&] {
                return addFilterFromFile(table_id, position, filter_name.data(), type, rows, path.data());
              },
              [&](int code) { once.Record(kRing, code); });
        } catch (...) {
          // Any exception from the read takes back filters added since the mark, then goes on to
          // RunOp.
          table_restore::TakeBackFilters(real, mark);
          throw;
        }
        // A negative result takes the new filter back too, so the host never keeps a filter whose
        // ID it was not given.
        if (result < 0) table_restore::TakeBackFilters(real, mark);
        return result;
      }));
}

int innerRQ7AddRealFilter2Numeric(int table_id, int position, const char* name, int rows, int scale,
                                  int rounding_mode, const char* dir, const char* file) {
  constexpr char kRing[] = "RQ7AddRealFilter2Numeric";
  return ChangedOnSuccess(
      Changes::kTables, RunOp(kRing, [&] {
        // The scale and mode are checked before the table lookup, so a bad scale is reported even
        // for a missing table.
        CheckScaleAndMode(scale, rounding_mode);
        TBaseTable* table = FindTable(kRing, table_id);
        RefuseShared(table);
        const FilterSource source = SourceOf(dir, file);
        TRealTable* real = RequireReal(kRing, table);
        // The mark is taken before the add. Any filter added after it can be taken back if the
        // numeric setup or the read fails.
        const table_restore::FilterMark mark = table_restore::MarkFilters(real);
        const int filter_id = innerQ7AddRealFilter2(table_id, position, name, Q7_TYPE_DECIMAL, rows,
                                                    static_cast<int>(sizeof(Numeric)), nullptr);
        // A refused add returns its code before any take-back is attempted.
        if (filter_id < 0) return filter_id;
        const NumericInfo info{scale, rounding_mode};
        int status;
        try {
          // The new dummy decimal filter gets its scale and mode before any value is read into it.
          status = innerQ7SetNumericInfo(table_id, filter_id, &info, true);
          if (status >= 0 && source == FilterSource::kFile) {
            // The file's values go into the new filter's records from the first; the table
            // keeps its row count (missing values are NULL, values past the last record are
            // not read).
            std::string path = SourcePath(dir, file);
            const OutOfMemoryOnce once;
            status = ReadColumnFile(
                kRing,
                [&] {
                  // Values are read into records 1 through TotalRecs, one per existing record.
                  return appendFilterFromFileNumeric(table_id, filter_id, 1, table->TotalRecs(), path.data(),
                                                     scale, rounding_mode);
                },
                [&](int code) { once.Record(kRing, code); });
          }
        } catch (...) {
          table_restore::TakeBackFilters(real, mark);
          throw;
        }
        // This covers both a refused numeric setup and a failed file read.
        if (status < 0) {
          // The host gets either a complete decimal filter or none.
          table_restore::TakeBackFilters(real, mark);
          return status;
        }
        return filter_id;
      }));
}
