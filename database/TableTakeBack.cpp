// TableTakeBack: the note of a real table's state before an append, and its restoring.
#include "database/TableTakeBack.h"

#include <cstring>
#include <memory>

#include "database/TFilter.h"
#include "database/TRealTable.h"
#include "database/TSetArray.h"
#include "values/TBaseArray.h"
#include "values/TIntArray.h"
#include "values/ValueListShare.h"

TableTakeBack::TableTakeBack(TRealTable* table, int written_filter_id) {
  // A pending value is a negative number in the copy that names an entry of the pending list, which
  // the call may merge and clear: merged first (the table's values stay the same), none is noted.
  table->CheckMergeFilterTVL(true);
  // Every block is taken here, before the call changes anything: restoring needs none.
  filters_.reserve(static_cast<size_t>(table->FnFilter));
  sets_.reserve(static_cast<size_t>(table->FnSet));
  try {
    for (int i = 0; i < table->FnFilter; ++i) {
      TFilter* filter = table->FFilters[i];
      FilterNote note;
      note.filter = filter;
      note.shared = filter->FSharedVL;
      note.pending = filter->TVLCount;
      note.numbers_count = filter->PV != nullptr ? filter->PV->FArraySize : 0;
      if (written_filter_id != 0 && filter->FFilterID != written_filter_id) {
        filters_.push_back(note);  // reserved: cannot throw
        continue;
      }
      if (filter->PV != nullptr) note.numbers = static_cast<TIntArray*>(filter->PV->CopyArray());
      if (filter->VL != nullptr) {
        try {
          RetainValueList(filter->VL);
        } catch (...) {
          delete note.numbers;
          throw;
        }
        note.list = filter->VL;
        note.list_count = filter->VL->FArraySize;
        std::memcpy(note.list_attributes, filter->VL->FUserArea, sizeof note.list_attributes);
      }
      filters_.push_back(note);  // reserved: cannot throw
    }
  } catch (...) {
    Release();
    throw;
  }
  for (int s = 0; s < table->FnSet; ++s) {
    if (table->FSets[s] != nullptr) sets_.push_back({table->FSets[s], table->FSets[s]->FArraySize});
  }
}

TableTakeBack::~TableTakeBack() { Release(); }

void TableTakeBack::Release() noexcept {
  for (FilterNote& note : filters_) {
    delete note.numbers;
    note.numbers = nullptr;
    ReleaseValueList(note.list);
    note.list = nullptr;
  }
  filters_.clear();
  sets_.clear();
}

void TableTakeBack::Restore() noexcept {
  if (restored_) return;
  restored_ = true;
  // Records are only ever added after the last, so cutting every set back to its noted count takes
  // exactly those away; the blocks keep their capacity.
  for (const SetNote& note : sets_) {
    if (note.set->FArraySize > note.count) note.set->FArraySize = note.count;
  }
  for (FilterNote& note : filters_) {
    TFilter* filter = note.filter;
    if (note.numbers == nullptr) {
      // A filter the call did not write: only the records added after its last go.
      if (filter->PV != nullptr && filter->PV->FArraySize > note.numbers_count) {
        filter->PV->FArraySize = note.numbers_count;
      }
    } else {
      TIntArray* pv = filter->PV;
      if (pv != nullptr && pv->FAllocSize >= note.numbers->FArraySize && pv->FNotOwned == 0) {
        // Back into the filter's own block (it only grew), so nothing that holds it sees it move.
        std::memcpy(pv->FData, note.numbers->FData,
                    sizeof(int32_t) * static_cast<size_t>(note.numbers->FArraySize));
        pv->FArraySize = note.numbers->FArraySize;
        std::memcpy(pv->FUserArea, note.numbers->FUserArea, sizeof pv->FUserArea);
      } else {
        filter->PV = note.numbers;
        note.numbers = pv;  // freed with the note
      }
    }
    if (note.list != nullptr) {
      // The list the call merged into is dropped; ours takes its place with our hold.
      if (filter->VL != note.list) {
        filter->ReplaceValueList(note.list);
      } else {
        ReleaseValueList(note.list);
      }
      note.list = nullptr;
      // A change made in place (a decimal's mode, entries appended) is cut back too.
      if (filter->VL->FArraySize > note.list_count) filter->VL->FArraySize = note.list_count;
      std::memcpy(filter->VL->FUserArea, note.list_attributes, sizeof note.list_attributes);
      filter->FSharedVL = note.shared;
    }
    // Entries the call left pending name records or values that are gone.
    if (filter->TVLCount > note.pending) filter->TVLCount = note.pending;
  }
}
