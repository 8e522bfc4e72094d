// The database: its tables in ascending ID order, adding, finding, naming and deleting them.
#include "database/TTableCollection.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <vector>

#include "database/NoSuchTexts.h"
#include "database/TBaseTable.h"
#include "database/TFilter.h"
#include "database/TJoinTableBase.h"
#include "database/TRealTable.h"
#include "foundation/CQ7Exception.h"
#include "foundation/ErrorRing.h"
#include "foundation/TextHelpers.h"
#include "foundation/zpk_memory.h"
#include "values/CompileSettings.h"
#include "values/TBaseArray.h"
#include "values/ValueListShare.h"

// A reference bound to g_cut_last_space, so a write through either name is seen by the other.
int& TTableCollection::m_nCutLastSpace = g_cut_last_space;
// Passed to verifySeedName in GenTableName as a flag, where any nonzero value counts as true.
int TTableCollection::m_nDisableTrimUntilSharp = 0;
uint8_t TTableCollection::m_chRTBLIndex = 0;
uint8_t TTableCollection::m_chJTBIndex = 0;
uint8_t TTableCollection::m_chJTORTBLIndex = 0;
uint8_t TTableCollection::m_chFTRIndex = 0;

// A new collection holds no tables, and FTblIDIssued starts at 0, so IssueTableID hands out 1
// first.
TTableCollection::TTableCollection()
    : FTblIDIssued(0),
      FAllReal(0),
      FTblMemBuf(nullptr),
      FDBPath{},
      FDBName{},
      FnTable(0),
      FTables{},
      FUseSavedHeader(0),
      FSavedVersions{},
      FSavedHeader{} {}

// Tables are handed to Free from the last position down to the first, and each slot is nulled. The
// shared FTblMemBuf is released only after every table has gone.
TTableCollection::~TTableCollection() {
  for (int i = FnTable - 1; i >= 0; --i) {
    Free(FTables[i]);
    FTables[i] = nullptr;
  }
  FnTable = 0;
  zpk_free(FTblMemBuf);
  FTblMemBuf = nullptr;
}

// ---- Finding tables ----

int TTableCollection::ID2Loc(int table_id) const {
  // A binary search that relies on FTables being in ascending FTableID order. IssueTableID only
  // ever increases, AppendTable adds at the end, and DelTable's memmove keeps the order. For IDs
  // {2,5,9} and a search for 9, mid is 1 (id 5), then lo becomes 2 and the match is found at 2.
  int lo = 0;
  int hi = FnTable - 1;
  while (lo <= hi) {
    const int mid = lo + (hi - lo) / 2;
    const int id = FTables[mid]->FTableID;
    if (id == table_id) return mid;
    if (id < table_id) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  // Callers treat any negative result as "not found", so this code must stay negative.
  return Q7_ERROR_NO_SUCH_TABLE;
}

TBaseTable* TTableCollection::GetTable(int table_id) {
  const int pos = ID2Loc(table_id);
  if (pos >= 0) return FTables[pos];
  PutErrorLog("GetTable", Q7_ERROR_NO_SUCH_TABLE, NoSuchTableText(table_id));
  return nullptr;
}

// A linear scan with an exact, case-sensitive strcmp that returns the first match. The name must
// be a non-null, NUL-terminated string.
int TTableCollection::Name2Loc(const char* name) const {
  for (int i = 0; i < FnTable; ++i) {
    if (strcmp(FTables[i]->FTableName, name) == 0) return i;
  }
  return Q7_ERROR_NO_SUCH_TABLE;
}

bool TTableCollection::NameTaken(const char* name) const { return Name2Loc(name) >= 0; }

// The name is compared as given; unlike AddRealTable and SetTableName, ToFileName is not applied
// to it first.
int TTableCollection::GetTableIDFromName(char* name) {
  const int pos = Name2Loc(name);
  if (pos >= 0) return FTables[pos]->FTableID;
  PutErrorLog("GetTableIDFromName", Q7_ERROR_NO_SUCH_TABLE, "No Table");
  return Q7_ERROR_NO_SUCH_TABLE;
}

// out must have room for FnTable ints. The IDs come out in ascending order because they are read
// in position order.
int TTableCollection::GetTableIDList(int* out) const {
  for (int i = 0; i < FnTable; ++i) out[i] = FTables[i]->FTableID;
  return FnTable;
}

// ---- Building and removing tables ----

int TTableCollection::IssueTableID() {
  // A wrapped ID would be negative and break the ascending order that lookups rely on.
  if (FTblIDIssued >= INT32_MAX) throw CQ7Exception(Q7_ERROR_TABLE_COUNT_OVERFLOW, "TableID overflow");
  // The counter never goes down, not even in DelTable, so a deleted table's ID is never issued
  // again.
  return ++FTblIDIssued;
}

// No capacity check is made here, so callers must test Full() first, as AddRealTable does. Real
// tables also receive a back-pointer to this collection.
void TTableCollection::AppendTable(TBaseTable* table) {
  FTables[FnTable++] = table;
  if (table->GetType() == TBaseTable::kTypeReal) static_cast<TRealTable*>(table)->SetCollection(this);
}

// The checks run in this order: capacity, then row count, then name. ToFileName is handed the
// caller's own buffer here, whereas SetTableName and CheckTableName pass it a copy.
int TTableCollection::AddRealTable(char* name, int row_count) {
  if (Full()) {
    PutErrorLog("AddRealTable", Q7_ERROR_TABLE_COUNT_OVERFLOW, "TableCount overflow");
    return Q7_ERROR_TABLE_COUNT_OVERFLOW;
  }
  if (row_count < 0) {
    PutErrorLog("AddRealTable", Q7_ERROR_ROW_SIZE_OVERFLOW,
                getString("Invalid Parameter : RowCount(%d)", row_count));
    return Q7_ERROR_ROW_SIZE_OVERFLOW;
  }
  if (!ToFileName(name)) {
    PutErrorLog("AddRealTable", Q7_ERROR_ILLEGAL_TABLE_NAME,
                getString("Invalid Parameter : TblName(%s)", name));
    return Q7_ERROR_ILLEGAL_TABLE_NAME;
  }
  // The ID is issued before the table is built: a table that fails to build spends it.
  const int id = IssueTableID();
  auto* table = new (std::nothrow) TRealTable(id, name, row_count, this);
  if (table == nullptr) throw CQ7Exception::OutOfMemory();
  AppendTable(table);
  return id;
}

int TTableCollection::DelTable(int table_id) {
  const int pos = ID2Loc(table_id);
  if (pos < 0) {
    PutErrorLog("DelTable", Q7_ERROR_NO_SUCH_TABLE, NoSuchTableText(table_id));
    return Q7_ERROR_NO_SUCH_TABLE;
  }
  // Only a real table can have dependents; a join is not asked, so that deleting one leaves no
  // "Not REAL" refusal in the ring.
  if (HasDependents(pos)) {
    PutErrorLog("DelTable", Q7_ERROR_NOT_EDITABLE, "Failed to refere table");
    return Q7_ERROR_NOT_EDITABLE;
  }
  // Deletion comes before the shift. Moving the later pointers down one place keeps the ascending
  // ID order that ID2Loc needs. For FnTable 3 and pos 0, two pointers move and slot 2 is nulled.
  delete FTables[pos];
  memmove(FTables + pos, FTables + pos + 1, sizeof(TBaseTable*) * static_cast<size_t>(FnTable - pos - 1));
  FTables[--FnTable] = nullptr;
  // An empty database may stay so for long: its freed columns must not stay resident meanwhile.
  if (FnTable == 0) zpk_release_memory();
  return 0;
}

// ---- Names ----

int TTableCollection::GenTableName(const char* seed, char* out) {
  char base[TBaseTable::kNameSize];
  if (verifySeedName(seed, base, m_nDisableTrimUntilSharp != 0) == 0) {
    PutErrorLog("GenTableName", Q7_ERROR_ILLEGAL_TABLE_NAME, "Invalid Parameter : SeedName");
    return Q7_ERROR_ILLEGAL_TABLE_NAME;
  }
  // Room for a 255-byte seed, "_#" and ten digits.
  char candidate[TBaseTable::kNameSize + 16];
  snprintf(candidate, sizeof candidate, "%s", base);
  // Suffixes are tried until one is free. If "T" and "T_#1" are taken, the loop tries "T_#2",
  // finds it free, and stops with that name.
  for (int n = 1; NameTaken(candidate); ++n) snprintf(candidate, sizeof candidate, "%s_#%d", base, n);
  const size_t length = strlen(candidate);
  // A candidate can fit the larger buffer and still be too long for a table name, so the length is
  // checked again before anything is copied out.
  if (length >= static_cast<size_t>(TBaseTable::kNameSize)) {
    PutErrorLog("GenTableName", Q7_ERROR_ILLEGAL_TABLE_NAME, "Failed to get tablename");
    return Q7_ERROR_ILLEGAL_TABLE_NAME;
  }
  memcpy(out, candidate, length + 1);
  return 0;
}

// A name already in use still passes, because GenTableName can always derive a suffixed free
// variant of it. Only a name that is too long, one ToFileName rejects, or one whose suffixed form
// overflows is refused.
int TTableCollection::CheckTableName(const char* name) {
  bool ok = strlen(name) < static_cast<size_t>(TBaseTable::kNameSize);
  if (ok) {
    char copy[TBaseTable::kNameSize];
    char unique[TBaseTable::kNameSize];
    memcpy(copy, name, strlen(name) + 1);
    ok = ToFileName(copy) && GenTableName(copy, unique) == 0;
  }
  if (ok) return 0;
  PutErrorLog("CheckTableName", Q7_ERROR_ILLEGAL_TABLE_NAME, getString("Illegal table name  : %s", name));
  return Q7_ERROR_ILLEGAL_TABLE_NAME;
}

int TTableCollection::SetTableName(int table_id, const char* name) {
  const size_t length = strlen(name);
  if (length >= static_cast<size_t>(TBaseTable::kNameSize)) {
    PutErrorLog("SetTableName", Q7_ERROR_ILLEGAL_TABLE_NAME,
                getString("Invalid Parameter : TableName len(%d)", static_cast<int>(length)));
    return Q7_ERROR_ILLEGAL_TABLE_NAME;
  }
  char copy[TBaseTable::kNameSize];
  memcpy(copy, name, length + 1);
  if (!ToFileName(copy)) {
    PutErrorLog("SetTableName", Q7_ERROR_ILLEGAL_TABLE_NAME,
                getString("Invalid Parameter : TableName(%s)", copy));
    return Q7_ERROR_ILLEGAL_TABLE_NAME;
  }
  const int holder = Name2Loc(copy);
  // This test must come before GenTableName. Otherwise the table's own current name would count as
  // taken, and the table would be renamed to "name_#1".
  if (holder >= 0 && FTables[holder]->FTableID == table_id) return 0;
  char unique[TBaseTable::kNameSize];
  // If another table holds the name, this table receives the first free suffixed form instead of
  // the name asked for.
  if (GenTableName(copy, unique) < 0) {
    PutErrorLog("SetTableName", Q7_ERROR_ILLEGAL_TABLE_NAME,
                getString("Invalid Parameter : TableName(%s)", copy));
    return Q7_ERROR_ILLEGAL_TABLE_NAME;
  }
  // The table is looked up only after the name work is done, so a bad name is reported ahead of an
  // unknown ID.
  const int pos = ID2Loc(table_id);
  if (pos < 0) {
    PutErrorLog("SetTableName", Q7_ERROR_NO_SUCH_TABLE, NoSuchTableText(table_id, Blank::kTrailing));
    return Q7_ERROR_NO_SUCH_TABLE;
  }
  // GenTableName has already ensured that unique, with its terminator, fits in kNameSize bytes.
  memcpy(FTables[pos]->FTableName, unique, strlen(unique) + 1);
  return 0;
}

// ---- Dependencies ----

int TTableCollection::ReferedIDList(int table_id, int* out) {
  // out needs room for up to FnTable - pos - 1 IDs, and the return value is how many were written.
  const int pos = ID2Loc(table_id);
  if (pos < 0) {
    PutErrorLog("ReferedIDList", Q7_ERROR_NO_SUCH_TABLE, NoSuchTableText(table_id));
    return Q7_ERROR_NO_SUCH_TABLE;
  }
  if (FTables[pos]->GetType() != TBaseTable::kTypeReal) {
    PutErrorLog("ReferedIDList", Q7_ERROR_NOT_REAL_TABLE, "Illegal table type ( Not REAL )");
    return Q7_ERROR_NOT_REAL_TABLE;
  }
  // Only later tables can have been built over this one.
  const bool shares = SharesAValueList(pos);
  int found = 0;
  for (int p = pos + 1; p < FnTable; ++p) {
    if (BuiltOver(p, pos, shares)) out[found++] = FTables[p]->FTableID;
  }
  return found;
}

int TTableCollection::SetMaxJoinChain(int length) {
  // Any call, refused or not, moves the limit: a refusal leaves the longest chain allowed.
  const bool valid = length >= kMinJoinChain && length <= kMaxJoinChain;
  m_nMaxJoinChain = valid ? length : kMaxJoinChain;
  if (valid) return 0;
  PutErrorLog("SetMaxJoinChain", Q7_ERROR_INVALID_PARAMETER,
              getString("Invalid Parameter : MaxJoinChain(%d)", length));
  return Q7_ERROR_INVALID_PARAMETER;
}

// Only real tables can report dependents here. The value-list sharing test runs once, and its
// result is reused for every later table.
bool TTableCollection::HasDependents(int pos) const noexcept {
  if (FTables[pos]->GetType() != TBaseTable::kTypeReal) return false;
  const bool shares = SharesAValueList(pos);
  for (int p = pos + 1; p < FnTable; ++p) {
    if (BuiltOver(p, pos, shares)) return true;
  }
  return false;
}

// The cast is sound only for real tables, and both callers check the type before calling. The
// result gates BuiltOver: if no value list of this table has more than one holder, no real table
// can match it through one.
bool TTableCollection::SharesAValueList(int pos) const noexcept {
  const auto* table = static_cast<const TRealTable*>(FTables[pos]);
  for (int k = 0; k < table->FnFilter; ++k) {
    if (ValueListHolders(table->FFilters[k]->VL) > 1) return true;
  }
  return false;
}

// A join depends on the table if the table is either its master or its slave. A real table depends
// on it only if one of its filter value lists is the very same object, compared by pointer, as one
// of this table's lists.
bool TTableCollection::BuiltOver(int p, int pos, bool shares) const noexcept {
  const int table_id = FTables[pos]->FTableID;
  const auto* table = static_cast<const TRealTable*>(FTables[pos]);
  TBaseTable* other = FTables[p];
  if (other->GetType() == TBaseTable::kTypeJoin) {
    const auto* join = static_cast<const TJoinTableBase*>(other);
    return join->FMasterTableID == table_id || join->FSlaveTableID == table_id;
  }
  // A real table is built over another only through a value list they share.
  if (other->GetType() != TBaseTable::kTypeReal || !shares) return false;
  const auto* real = static_cast<const TRealTable*>(other);
  for (int i = 0; i < real->FnFilter; ++i) {
    const void* list = real->FFilters[i]->VL;
    // Skipping null lists keeps two filters that both lack a value list from being taken as a
    // shared list.
    if (list == nullptr) continue;
    for (int k = 0; k < table->FnFilter; ++k) {
      if (table->FFilters[k]->VL == list) return true;
    }
  }
  return false;
}

// An unknown ID gives false rather than an error code.
bool TTableCollection::IsReferred(int table_id) {
  const int pos = ID2Loc(table_id);
  return pos >= 0 && HasDependents(pos);
}

// Only an existing real table with no dependents counts as editable, so joins and unknown IDs give
// false.
bool TTableCollection::IsEditable(int table_id) {
  const int pos = ID2Loc(table_id);
  if (pos < 0 || FTables[pos]->GetType() != TBaseTable::kTypeReal) return false;
  return !HasDependents(pos);
}

bool TTableCollection::IsJoinExist() {
  for (int i = 0; i < FnTable; ++i) {
    if (FTables[i]->GetTableKind() == TBaseTable::kTypeJoin) return true;
  }
  return false;
}

// A table_id of 0 checks every table; any other value checks only the matching table. ids is sized
// at twice kMaxFilters to receive each table's filter ID list, and the scan stops at the first
// decimal value list.
bool TTableCollection::NumericUsedCheck(int table_id) {
  std::vector<int> ids(2 * TRealTable::kMaxFilters);
  for (int p = 0; p < FnTable; ++p) {
    TBaseTable* table = FTables[p];
    if (table_id != 0 && table->FTableID != table_id) continue;
    const int n = table->GetFilterIDList(ids.data());
    for (int i = 0; i < n; ++i) {
      TFilter* filter = table->GetFilter(ids[i]);
      if (filter != nullptr && filter->VL != nullptr && filter->VL->GetDataType() == Q7_TYPE_DECIMAL)
        return true;
    }
  }
  return false;
}

// ---- Whole database ----

int64_t TTableCollection::GetTotalMemorySize() {
  // The total is the collection's own object size plus each table's GetMemSize.
  int64_t total = sizeof(TTableCollection);
  for (int i = 0; i < FnTable; ++i) total += FTables[i]->GetMemSize();
  return total;
}

void TTableCollection::LoadComplete(int from) {
  // One join that cannot be completed must not leave the joins after it unresolved: the first
  // failure is passed on once every join has had its turn.
  std::exception_ptr first_failure;
  // A negative from is clamped to 0. Only joins are completed, in position order.
  for (int i = std::max(from, 0); i < FnTable; ++i) {
    if (FTables[i]->GetType() != TBaseTable::kTypeJoin) continue;
    try {
      static_cast<TJoinTableBase*>(FTables[i])->LoadComplete(this);
    } catch (...) {
      if (!first_failure) first_failure = std::current_exception();
    }
  }
  if (first_failure) std::rethrow_exception(first_failure);
}

// dir and name must be at least as large as FDBPath and FDBName, since both whole arrays are
// copied, including any bytes after the terminator.
void TTableCollection::GetPathName(char* dir, char* name) const {
  memcpy(dir, FDBPath, sizeof FDBPath);
  memcpy(name, FDBName, sizeof FDBName);
}
