// The join table's object: construction, names, the column lookups and the table interface. The
// vtable is emitted here, in the join layer, so that only this layer and those above construct
// joins; the table layer keeps the accessors it reads (database/TJoinTableBase.cpp).
#include "join/TJoinTable.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "database/NoSuchTexts.h"
#include "database/TFilter.h"
#include "database/TRealTable.h"
#include "database/TSetArray.h"
#include "database/TTableCollection.h"
#include "foundation/CQ7Exception.h"
#include "foundation/CSmpEngine.h"
#include "foundation/ErrorRing.h"
#include "foundation/FailureCode.h"
#include "foundation/TextHelpers.h"
#include "foundation/zpk_memory.h"

namespace {

// The leading entries >= 1 of a key list, at most kMaxKeys.
int CountKeys(const int* keys) {
  // Counting stops at the first entry below 1 or at kMaxKeys, and a null list counts 0; for
  // example {3, 5, 0, 7} gives 2, because the 7 after the 0 is never read.
  int n = 0;
  while (keys != nullptr && n < TJoinTable::kMaxKeys && keys[n] >= 1) ++n;
  return n;
}

// A side this large is copied on the worker pool: its fresh pages are then cleared by the kernel
// on every worker at once instead of on the calling thread alone.
bool LargeCopy(int elements) { return elements >= (1 << 18); }

}  // namespace

TJoinTable::TJoinTable(int id, char* name, int outer, int master_table, int master_set, int* master_keys,
                       int slave_table, int slave_set, int* slave_keys, TTableCollection* tables,
                       MasterRows master_rows) {
  // Any nonzero `outer` is stored as 1, so FOuter is always 0 or 1.
  FOuter = outer != 0 ? 1 : 0;
  if (tables == nullptr) tables = CSmpEngine::Instance()->Database();
  // With no explicit collection and none in the engine, there is nowhere to look up the master
  // table, so this is reported as an illegal master table.
  if (tables == nullptr) throw CQ7Exception(Q7_ERROR_ILLEGAL_MASTER_TABLE);
  char unique[kNameSize];
  // The unique name is made before the try block because nothing is allocated yet, so a failure
  // here needs no Release.
  if (tables->GenTableName(name, unique) < 0) throw CQ7Exception(Q7_ERROR_TABLE_NAME_GENERATION);
  try {
    const int n_master = CountKeys(master_keys);
    const int n_slave = CountKeys(slave_keys);
    // Both key lists must give the same nonzero count; for example master {2, 4} with slave {7}
    // gives 2 against 1 and throws.
    if (n_master == 0 || n_master != n_slave) throw CQ7Exception(Q7_ERROR_INVALID_KEY_PARAMETER);
    FnKey = n_master;

    // The entries grow with the set-ID list and always cover its capacity.
    const int capacity = (FSetCapacity / kSetSlotStep + 1) * kSetSlotStep;
    FEntries = static_cast<JoinSetEntry*>(zpk_malloc(sizeof(JoinSetEntry) * capacity));
    // Zeroing leaves every rows, projection and second pointer null, so Release can delete every
    // slot even when construction stops part way.
    memset(FEntries, 0, sizeof(JoinSetEntry) * capacity);
    GrowSetIDs(capacity);

    FTableID = id;
    memcpy(FTableName, unique, sizeof FTableName);
    // Set 1 is registered only once the entries and the set-ID list exist; BindSide then writes
    // the copied rows into FEntries[0].
    RegNewSet(0);

    FMasterTableID = master_table;
    FMasterSetID = master_set;
    // With more pairs the combined key columns are built over set 1's copied rows.
    const bool copy_master_rows = master_rows == MasterRows::kCopied || FnKey != 1;
    FMasterTable = BindSide(tables, 0, master_table, &FMasterSetID, master_keys, FMasterColumns,
                            &FnMasterColumn, copy_master_rows);
    FSlaveTableID = slave_table;
    FSlaveSetID = slave_set;
    FSlaveTable =
        BindSide(tables, 1, slave_table, &FSlaveSetID, slave_keys, FSlaveColumns, &FnSlaveColumn, true);
  } catch (...) {
    Release();
    throw;
  }
}

namespace {

// A copy of a source set for set 1, on the pool when large; failing, the side's set code.
TSetArray* CopySourceSet(TSetArray* rows, int no_set) {
  try {
    // A side with 2^18 or more elements is copied by MppCopyArray on the worker pool; a smaller
    // side is copied by CopyArray on this thread.
    return static_cast<TSetArray*>(LargeCopy(rows->FArraySize) ? rows->MppCopyArray() : rows->CopyArray());
  } catch (...) {
    // FailSetCopy never returns, so this function has no path that falls off its end without a
    // value.
    TJoinTable::FailSetCopy(no_set);
  }
}

}  // namespace

void TJoinTable::FailSetCopy(int set_code) {
  // A copy refused for memory is no missing set: the host that branches on the code must learn
  // that memory ran out, and the operation above records it once.
  if (CurrentFailureCode() == Q7_ERROR_OUT_OF_MEMORY) throw CQ7Exception::OutOfMemory();
  try {
    // The bare throw rethrows the exception being handled; only a CQ7Exception is replaced by the
    // set code, and any other type leaves this function as it came.
    throw;
  } catch (const CQ7Exception&) {
    throw FailureOfCode(set_code);
  }
}

TRealTable* TJoinTable::BindSide(TTableCollection* tables, int side, int table_id, int* set_id,
                                 const int* keys, int* columns, int* n_columns, bool copy_rows) {
  const bool master = side == 0;
  TBaseTable* found = tables->GetTable(table_id);
  // A missing table and a table that is not real both fail with the side's illegal-table code.
  if (found == nullptr || found->GetType() != kTypeReal) {
    throw CQ7Exception(master ? Q7_ERROR_ILLEGAL_MASTER_TABLE : Q7_ERROR_ILLEGAL_SLAVE_TABLE);
  }
  auto* table = static_cast<TRealTable*>(found);
  // Key copies and set copies must see the values that the pending lists hold.
  table->CheckMergeFilterTVL(false);
  // A negative set ID is written back through the pointer, so FMasterSetID and FSlaveSetID hold
  // the real ID that was used.
  if (*set_id < 0) *set_id = table->GetCurrentSetID();

  int32_t* key_ids = master ? FMasterKeys : FSlaveKeys;
  // With one key pair the join owns a copy of the key filter, and the copy is made on the pool
  // when its value array has 2^18 or more entries; with more pairs only the IDs are kept.
  if (FnKey == 1) {
    key_ids[0] = keys[0];
    TFilter* key = table->GetFilter(keys[0]);
    if (key == nullptr)
      throw CQ7Exception(master ? Q7_ERROR_NO_MASTER_KEY_FILTER : Q7_ERROR_NO_SLAVE_KEY_FILTER);
    TFilter* copy = key->CopyFilter(master ? kMasterKeyCopyID : kSlaveKeyCopyID, key->FFilterName,
                                    LargeCopy(key->PV != nullptr ? key->PV->FArraySize : 0));
    (master ? FMasterKeyFilter : FSlaveKeyFilter) = copy;
  } else {
    // The IDs are stored before they are checked; a missing filter then fails with
    // Q7_ERROR_INVALID_KEY_PARAMETER, not with the side's no-key-filter code.
    memcpy(key_ids, keys, sizeof(int32_t) * FnKey);
    for (int k = 0; k < FnKey; ++k) {
      if (table->GetFilter(keys[k]) == nullptr) throw CQ7Exception(Q7_ERROR_INVALID_KEY_PARAMETER);
    }
  }

  *n_columns = table->GetFilterIDList(columns);

  const int no_set = master ? Q7_ERROR_NO_JOIN_SET : Q7_ERROR_NO_SLAVE_SET;
  TSetArray* rows = table->GetSet(*set_id);
  // A missing set fails with Q7_ERROR_NO_JOIN_SET for the master side and Q7_ERROR_NO_SLAVE_SET
  // for the slave side.
  if (rows == nullptr) throw FailureOfCode(no_set);
  if (copy_rows) {
    FEntries[0].rows[side] = CopySourceSet(rows, no_set);
  } else {
    // Only the master side can reach this branch, since the slave side is always bound with
    // copy_rows true.
    FMasterRowsSource = rows;
  }
  return table;
}

void TJoinTable::CopyPendingMasterRows() {
  TSetArray* source = FMasterRowsSource;
  if (source == nullptr) return;
  // The pending pointer is cleared before the copy, so a copy that throws is not retried by a
  // later call.
  FMasterRowsSource = nullptr;
  FEntries[0].rows[0] = CopySourceSet(source, Q7_ERROR_NO_JOIN_SET);
}

void TJoinTable::FreeEntrySets(JoinSetEntry* entry) {
  for (int s = 0; s < 2; ++s) {
    delete entry->rows[s];
    delete entry->projection[s];
    delete entry->second[s];
    // Each slot is nulled after it is deleted, so freeing the same entry a second time deletes
    // nothing.
    entry->rows[s] = entry->projection[s] = entry->second[s] = nullptr;
  }
}

void TJoinTable::Release() {
  if (FEntries != nullptr) {
    // Master-side sets of every set first, then the slave side's.
    for (int s = 0; s < 2; ++s) {
      for (int i = 0; i < FnSet; ++i) {
        JoinSetEntry& e = FEntries[i];
        delete e.rows[s];
        delete e.projection[s];
        delete e.second[s];
        e.rows[s] = e.projection[s] = e.second[s] = nullptr;
      }
    }
    zpk_free(FEntries);
    FEntries = nullptr;
  }
  zpk_free(FSetIDs);
  FSetIDs = nullptr;
  FnSet = 0;
  FSetCapacity = 0;
  // Each key filter holds its own count on a shared value list, so the list goes with the second.
  delete FMasterKeyFilter;
  FMasterKeyFilter = nullptr;
  delete FSlaveKeyFilter;
  FSlaveKeyFilter = nullptr;
  zpk_free(FColumnNames);
  FColumnNames = nullptr;
}

TJoinTable::~TJoinTable() { Release(); }

// ---- Names ----

int TJoinTable::AssignJoinFilterNames() {
  // The old names block is freed first, so a rebuild starts empty and a failure leaves no block at
  // all.
  zpk_free(FColumnNames);
  FColumnNames = nullptr;
  const int n = FnMasterColumn + FnSlaveColumn;
  if (n < 1) return 0;
  try {
    if (FMasterTable == nullptr || FSlaveTable == nullptr) throw CQ7Exception(Q7_ERROR_NO_SUCH_TABLE);
    FColumnNames = static_cast<char*>(zpk_malloc(static_cast<size_t>(n) * kNameSize));
    memset(FColumnNames, 0, static_cast<size_t>(n) * kNameSize);
    // Names are made in column order, masters first; each one is checked against the names already
    // written, so if two seeds normalise to "price" the second becomes "price_#1".
    for (int k = 0; k < n; ++k) {
      const bool master = k < FnMasterColumn;
      TRealTable* table = master ? FMasterTable : FSlaveTable;
      TFilter* filter = table->GetFilter(master ? FMasterColumns[k] : FSlaveColumns[k - FnMasterColumn]);
      if (filter == nullptr) throw CQ7Exception(Q7_ERROR_NO_SUCH_FILTER);
      char seed[kNameSize];
      qz7_strlcpy(seed, filter->FFilterName, kNameSize);
      if (GenFilterName(seed, FColumnNames + static_cast<size_t>(k) * kNameSize) < 0) {
        throw CQ7Exception(Q7_ERROR_ILLEGAL_FILTER_NAME);
      }
    }
  } catch (...) {
    zpk_free(FColumnNames);
    FColumnNames = nullptr;
    throw;
  }
  return 0;
}

int TJoinTable::GenFilterName(char* seed, char* out) {
  char base[kNameSize];
  if (verifySeedName(seed, base, TTableCollection::m_nDisableTrimUntilSharp != 0) == 0) {
    PutErrorLog("GenFilterName", Q7_ERROR_ILLEGAL_FILTER_NAME,
                getString("Invalid Parameter : SeedName(%s)", seed));
    return Q7_ERROR_ILLEGAL_FILTER_NAME;
  }
  // Room for the longest candidate: a 255-byte seed, "_#" and ten digits.
  char candidate[kNameSize + 16];
  snprintf(candidate, sizeof candidate, "%s", base);
  if (FColumnNames != nullptr) {
    const int n = FnMasterColumn + FnSlaveColumn;
    auto taken = [&] {
      for (int k = 0; k < n; ++k) {
        if (strncmp(FColumnNames + static_cast<size_t>(k) * kNameSize, candidate, kNameSize) == 0)
          return true;
      }
      return false;
    };
    // Suffixes are tried as 1, 2, ... until the candidate matches no stored name, so the first
    // free number is used.
    for (int k = 1; taken(); ++k) snprintf(candidate, sizeof candidate, "%s_#%d", base, k);
  }
  // The length is checked after any suffix is added, because a name that fits kNameSize can
  // overflow it once "_#" and digits are appended.
  if (strlen(candidate) >= static_cast<size_t>(kNameSize)) {
    PutErrorLog("GenFilterName", Q7_ERROR_ILLEGAL_FILTER_NAME,
                getString("Invalid Parameter : GenName(%s)", candidate));
    return Q7_ERROR_ILLEGAL_FILTER_NAME;
  }
  // The copy includes the terminating zero.
  memcpy(out, candidate, strlen(candidate) + 1);
  return 0;
}

// ---- Kind and columns ----

int TJoinTable::GetNFilter() { return FnMasterColumn + FnSlaveColumn; }

int TJoinTable::TotalRecs() {
  // Set 1 sits at position 0 for the join's whole life; a record read without it has no rows.
  if (FnSet < 1 || FEntries == nullptr || FSetIDs[0] != 1) return 0;
  return FEntries[0].size;
}

TRealTable* TJoinTable::Source(int filter_id, int* source_filter_id, const char* log_name) {
  if (filter_id < 1 || filter_id > FnMasterColumn + FnSlaveColumn) {
    PutErrorLog(log_name, Q7_ERROR_NO_SUCH_FILTER, NoSuchFilterText(filter_id));
    throw CQ7Exception(Q7_ERROR_NO_SUCH_FILTER);
  }
  // IDs 1..M map to master column IDs and M+1..M+S to slave column IDs; for example with M 3 and S
  // 2, ID 4 gives FSlaveColumns[0].
  if (filter_id <= FnMasterColumn) {
    *source_filter_id = FMasterColumns[filter_id - 1];
    return FMasterTable;
  }
  *source_filter_id = FSlaveColumns[filter_id - 1 - FnMasterColumn];
  return FSlaveTable;
}

TFilter* TJoinTable::GetFilter(int filter_id) {
  int source_id = 0;
  TRealTable* table = Source(filter_id, &source_id, "GetFilter");
  // While the side's table is unresolved there is no source filter, so null is returned.
  return table != nullptr ? table->GetFilter(source_id) : nullptr;
}

int TJoinTable::GetFilterIDList(int* out) {
  const int n = FnMasterColumn + FnSlaveColumn;
  for (int i = 0; i < n; ++i) out[i] = i + 1;
  return n;
}

char* TJoinTable::FilterID2Name(int filter_id, char* table_name, char* filter_name) {
  int source_id = 0;
  TRealTable* table = Source(filter_id, &source_id, "FilterID2Name");
  TFilter* filter = table != nullptr ? table->GetFilter(source_id) : nullptr;
  if (filter == nullptr) {
    PutErrorLog("FilterID2Name", Q7_ERROR_NO_SUCH_FILTER, "No Filter");
    throw CQ7Exception(Q7_ERROR_NO_SUCH_FILTER);
  }
  qz7_strlcpy(table_name, table->FTableName, kNameSize);
  qz7_strlcpy(filter_name, filter->FFilterName, TFilter::kNameSize);
  return filter_name;
}

int TJoinTable::GetFilterIDFromName(char* name, int side) {
  TRealTable* table = side == 0 ? FMasterTable : FSlaveTable;
  if (table == nullptr) {
    PutErrorLog("GetFilterIDFromName", Q7_ERROR_NO_SUCH_TABLE,
                side == 0 ? "No Real Table (master)" : "No Real Table (slave)");
    return Q7_ERROR_NO_SUCH_TABLE;
  }
  return table->GetFilterIDFromName(name, 0);
}

int64_t TJoinTable::GetMemSize() {
  int64_t bytes = sizeof(TJoinTable) + int64_t{60} * FSetCapacity;
  if (FColumnNames != nullptr) bytes += int64_t{kNameSize} * (FnMasterColumn + FnSlaveColumn);
  for (int i = 0; FEntries != nullptr && i < FnSet; ++i) {
    const JoinSetEntry& e = FEntries[i];
    for (int s = 0; s < 2; ++s) {
      // All six sets of an entry are counted, those of both sides; null slots add nothing.
      for (const TSetArray* set : {e.rows[s], e.projection[s], e.second[s]}) {
        if (set != nullptr) bytes += set->GetMemSize();
      }
    }
  }
  // A value list the slave key borrows from the master key counts once (TFilter::GetMemSize).
  if (FMasterKeyFilter != nullptr) bytes += FMasterKeyFilter->GetMemSize();
  if (FSlaveKeyFilter != nullptr) bytes += FSlaveKeyFilter->GetMemSize();
  return bytes;
}

int TJoinTable::JFilterID2Pos(int id, int* side) {
  // For example with M 3 and S 2, ID 2 gives side 0 at position 1, ID 5 gives side 1 at position
  // 1, and ID 6 gives side -1 with the code.
  if (id >= 1 && id <= FnMasterColumn) {
    *side = 0;
    return id - 1;
  }
  if (id > FnMasterColumn && id <= FnMasterColumn + FnSlaveColumn) {
    *side = 1;
    return id - 1 - FnMasterColumn;
  }
  *side = -1;
  PutErrorLog("JFilterID2Pos", Q7_ERROR_ILLEGAL_FILTER, NoSuchFilterText(id));
  return Q7_ERROR_ILLEGAL_FILTER;
}

int TJoinTable::GetFilterSide(int id) {
  if (id >= 1 && id <= FnMasterColumn) return 0;
  if (id > FnMasterColumn && id <= FnMasterColumn + FnSlaveColumn) return 1;
  return Q7_ERROR_NO_SUCH_FILTER;
}

int TJoinTable::OppositeSide(int side) {
  if (side == 0) return 1;
  if (side == 1) return 0;
  throw CQ7Exception(Q7_ERROR_ILLEGAL_JOIN_TARGET);
}

int TJoinTable::JFilterName2Pos(char* name) {
  if (FColumnNames == nullptr || name == nullptr) return Q7_ERROR_NO_SUCH_FILTER;
  const int n = FnMasterColumn + FnSlaveColumn;
  for (int k = 0; k < n; ++k) {
    if (strncmp(FColumnNames + static_cast<size_t>(k) * kNameSize, name, kNameSize) == 0) return k;
  }
  return Q7_ERROR_NO_SUCH_FILTER;
}

int TJoinTable::GetJoinFilterIDFromName(char* name) {
  const int pos = JFilterName2Pos(name);
  // A negative result is the lookup's code; a position is 0-based, so 1 is added to make the
  // column ID.
  return pos < 0 ? pos : pos + 1;
}

int TJoinTable::GetJoinSrcFltID(int id, int* table) {
  if (id < 1 || id > FnMasterColumn + FnSlaveColumn) {
    PutErrorLog("GetJoinSrcFltID", Q7_ERROR_NO_SUCH_FILTER, NoSuchFilterText(id));
    return Q7_ERROR_NO_SUCH_FILTER;
  }
  if (id <= FnMasterColumn) {
    *table = FMasterTableID;
    return FMasterColumns[id - 1];
  }
  *table = FSlaveTableID;
  return FSlaveColumns[id - 1 - FnMasterColumn];
}

int TJoinTable::GetJoinSrcInfo(int** ids, int** tables, int** filters) {
  // The answer arrays are cleared whole before filling, so entries past M + S read as 0 and not as
  // a previous call's values.
  memset(FAnsIDs, 0, sizeof FAnsIDs);
  memset(FAnsTables, 0, sizeof FAnsTables);
  memset(FAnsFilters, 0, sizeof FAnsFilters);
  const int n = FnMasterColumn + FnSlaveColumn;
  for (int k = 1; k <= n; ++k) {
    FAnsIDs[k - 1] = k;
    // Every k here lies in 1..M+S, so the lookup always returns a source filter ID and stores the
    // table ID.
    FAnsFilters[k - 1] = GetJoinSrcFltID(k, &FAnsTables[k - 1]);
  }
  *ids = FAnsIDs;
  *tables = FAnsTables;
  *filters = FAnsFilters;
  return n;
}

int TJoinTable::GetSlaveInfo(int* master_table, int* master_set, int* slave_table, int* slave_set,
                             int* n_slave_cols, int** slave_cols) {
  *master_table = FMasterTableID;
  *master_set = FMasterSetID;
  *slave_table = FSlaveTableID;
  *slave_set = FSlaveSetID;
  *n_slave_cols = FnSlaveColumn;
  *slave_cols = FSlaveColumns;
  return 0;
}
