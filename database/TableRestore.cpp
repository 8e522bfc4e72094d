#include "database/TableRestore.h"

#include <cstring>

#include "database/TBaseTable.h"
#include "database/TFilter.h"
#include "database/TRealTable.h"
#include "database/TTableCollection.h"
#include "values/TBaseArray.h"

namespace table_restore {

FilterMark MarkFilters(const TRealTable* table) noexcept { return FilterMark{table->FLastFilterID}; }

void TakeBackFilters(TRealTable* table, FilterMark mark) noexcept {
  for (int pos = table->FnFilter - 1; pos >= 0; --pos) {
    // A filter this call added is referred to by no join yet, so the drop never refuses it.
    if (table->FFilters[pos]->FFilterID > mark.last_filter_id)
      table->DropFilter(table->FFilters[pos]->FFilterID);
  }
}

void DropNewTable(TTableCollection* db, int table_id) noexcept {
  const int pos = db->ID2Loc(table_id);
  if (pos < 0) return;
  // Without the collection's own delete: that one asks for dependents into a list it allocates, and
  // a table this call made has none.
  delete db->FTables[pos];
  memmove(db->FTables + pos, db->FTables + pos + 1,
          sizeof(TBaseTable*) * static_cast<size_t>(db->FnTable - pos - 1));
  db->FTables[--db->FnTable] = nullptr;
}

void TrimQuietly(TBaseArray* array) noexcept {
  try {
    array->AdjustMemArea();
  } catch (...) {
  }
}

}  // namespace table_restore
