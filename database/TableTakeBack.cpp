// TableTakeBack: the note of a real table's state before an append, and its restoring.
#include "database/TableTakeBack.h"

#include <algorithm>
#include <cstring>

#include "database/TFilter.h"
#include "database/TRealTable.h"
#include "database/TSetArray.h"
#include "kernels/FindPos.h"
#include "values/TBaseArray.h"
#include "values/TDoubleArray.h"
#include "values/TIntArray.h"
#include "values/TNumericArray.h"
#include "values/TStrArray.h"
#include "values/ValueListShare.h"

namespace {

// The innermost note of the call under way; the hooks find their filter in it.
TableTakeBack* g_active = nullptr;

// The number in `to` of entry p of `from` (lists of one basic type and scale), or -1 when `to` does
// not hold that value.
int NumberIn(TBaseArray* from, int p, TBaseArray* to) {
  bool found = false;
  int at = 0;
  switch (from->GetDataType()) {
    case 2:
      at = FindPosInt(static_cast<const int32_t*>(from->FData)[p], static_cast<TIntArray*>(to), &found);
      break;
    case 3:
      at = FindPosDouble(static_cast<const double*>(from->FData)[p], static_cast<TDoubleArray*>(to), &found);
      break;
    case 8:
      at = FindPosDecimal(static_cast<const Numeric*>(from->FData)[p], static_cast<TNumericArray*>(to),
                          &found);
      break;
    default:
      at = FindPosStr(static_cast<TStrArray*>(from)->GetPChar(p), static_cast<TStrArray*>(to), &found);
      break;
  }
  return found ? at : -1;
}

// Numbers records 0 .. count - 1 back from `from` into `to`, which holds every value of theirs but
// those of pending entries and of records written by the call (the later steps restore those).
void NumberBack(int* numbers, int count, TBaseArray* from, TBaseArray* to) noexcept {
  const int limit = from->FArraySize;
  for (int r = 0; r < count; ++r) {
    const int p = numbers[r];
    if (p <= 0 || p >= limit) continue;
    const int back = NumberIn(from, p, to);
    if (back >= 0) numbers[r] = back;
  }
}

}  // namespace

TableTakeBack::TableTakeBack(TRealTable* table, int written_filter_id, int first_written, int records)
    : table_(table), awaits_records_(records == kNamedByTheCall) {
  filters_.reserve(static_cast<size_t>(table->FnFilter));
  sets_.reserve(static_cast<size_t>(table->FnSet));
  try {
    for (int i = 0; i < table->FnFilter; ++i) {
      TFilter* filter = table->FFilters[i];
      filters_.emplace_back();
      FilterNote& note = filters_.back();
      note.filter = filter;
      note.shared = filter->FSharedVL;
      note.pending = filter->TVLCount;
      if (filter->PV != nullptr) {
        note.numbers_count = filter->PV->FArraySize;
        std::memcpy(note.numbers_attributes, filter->PV->FUserArea, sizeof note.numbers_attributes);
      }
      if (filter->VL != nullptr) {
        RetainValueList(filter->VL);
        note.list = filter->VL;
        note.list_count = filter->VL->FArraySize;
        std::memcpy(note.list_attributes, filter->VL->FUserArea, sizeof note.list_attributes);
      }
      note.written = written_filter_id == 0 || filter->FFilterID == written_filter_id;
    }
    if (!awaits_records_) TakeOverwritten(first_written, records);
  } catch (...) {
    Release();
    throw;
  }
  for (int s = 0; s < table->FnSet; ++s) {
    if (table->FSets[s] != nullptr) sets_.push_back({table->FSets[s], table->FSets[s]->FArraySize});
  }
  outer_ = g_active;
  g_active = this;
}

TableTakeBack::~TableTakeBack() {
  g_active = outer_;
  Release();
}

void TableTakeBack::Release() noexcept {
  for (FilterNote& note : filters_) {
    ReleaseValueList(note.list);
    note.list = nullptr;
    delete note.pending_values;
    note.pending_values = nullptr;
    delete note.pending_records;
    note.pending_records = nullptr;
    delete note.numbers;
    note.numbers = nullptr;
    ReleaseValueList(note.numbers_list);
    note.numbers_list = nullptr;
  }
  filters_.clear();
  sets_.clear();
}

void TableTakeBack::TakeOverwritten(int first, int64_t count) {
  if (first < 1 || count <= 0) return;
  for (FilterNote& note : filters_) {
    // Records past the last are added by the call: cutting the count back takes them away.
    const int64_t end = std::min<int64_t>(note.numbers_count, first + count);
    if (!note.written || note.filter->PV == nullptr || end <= first) continue;
    const int32_t* numbers = note.filter->PV->PIntAr();
    note.overwritten.assign(numbers + first, numbers + end);
  }
  first_written_ = first;
}

void TableTakeBack::BeforeOverwrite(const TRealTable* table, int first, int count) {
  TableTakeBack* note = g_active;
  if (note == nullptr || note->table_ != table || !note->awaits_records_) return;
  try {
    note->TakeOverwritten(first, count);
  } catch (...) {
    for (FilterNote& filter : note->filters_) ZpkVector<int32_t>().swap(filter.overwritten);
    throw;
  }
  note->awaits_records_ = false;
}

TableTakeBack::FilterNote* TableTakeBack::NoteOf(const TFilter* filter) {
  for (FilterNote& note : filters_) {
    if (note.filter == filter) return &note;
  }
  return nullptr;
}

bool TableTakeBack::BeforePendingMerge(TFilter* filter, TBaseArray** values, TIntArray** records) {
  FilterNote* note = g_active != nullptr ? g_active->NoteOf(filter) : nullptr;
  // Entries the call added after the noted ones are its own: only the noted ones are given back.
  if (note == nullptr || note->pending == 0 || note->pending_values != nullptr || filter->TVLRecNo == nullptr)
    return false;
  // Which entries are live is read before the merge renumbers their records.
  const int* pv = filter->PV->PIntAr();
  const int* rec_no = filter->TVLRecNo->PIntAr();
  std::vector<uint8_t> live(static_cast<size_t>(note->pending) + 1, 0);
  for (int k = 1; k <= note->pending; ++k) {
    const int r = rec_no[k];
    live[static_cast<size_t>(k)] = r >= 1 && r < filter->PV->FArraySize && pv[r] == -k;
  }
  filter->NewPendingLists(filter->TVLSize, values, records);
  note->pending_live.swap(live);
  return true;
}

void TableTakeBack::KeepPending(TFilter* filter, TBaseArray* values, TIntArray* records) noexcept {
  FilterNote* note = g_active->NoteOf(filter);
  note->pending_values = values;
  note->pending_records = records;
}

void TableTakeBack::BeforeRescale(TFilter* filter) {
  FilterNote* note = g_active != nullptr ? g_active->NoteOf(filter) : nullptr;
  if (note == nullptr || note->numbers != nullptr || filter->PV == nullptr) return;
  auto* numbers = static_cast<TIntArray*>(filter->PV->CopyArray());
  try {
    RetainValueList(filter->VL);
  } catch (...) {
    delete numbers;
    throw;
  }
  note->numbers = numbers;
  note->numbers_list = filter->VL;
}

void TableTakeBack::RestoreFilter(FilterNote& note, int first_written) noexcept {
  TFilter* filter = note.filter;
  TIntArray* pv = filter->PV;
  int* numbers = nullptr;
  if (pv != nullptr) {
    // Records are only ever added after the last, so cutting back to the noted count takes exactly
    // those away; the block keeps its capacity.
    if (pv->FArraySize > note.numbers_count) pv->FArraySize = note.numbers_count;
    std::memcpy(pv->FUserArea, note.numbers_attributes, sizeof pv->FUserArea);
    numbers = pv->PIntAr();
  }
  TBaseArray* from = filter->VL;
  if (note.numbers != nullptr && numbers != nullptr) {
    std::memcpy(
        numbers, note.numbers->FData,
        sizeof(int32_t) * static_cast<size_t>(std::min(note.numbers->FArraySize, note.numbers_count)));
    from = note.numbers_list;
  }
  if (note.list != nullptr) {
    if (numbers != nullptr && from != nullptr && from != note.list) {
      NumberBack(numbers, note.numbers_count, from, note.list);
    }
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
  if (note.pending_values != nullptr) {
    // The pending list the call merged comes back with its entries; the one the call went on with
    // goes with the note. Both have the filter's pending size.
    std::swap(filter->TVL, note.pending_values);
    std::swap(filter->TVLRecNo, note.pending_records);
    filter->TVLCount = note.pending;
    const int* rec_no = filter->TVLRecNo->PIntAr();
    for (int k = 1; k <= note.pending && numbers != nullptr; ++k) {
      if (note.pending_live[static_cast<size_t>(k)] != 0) numbers[rec_no[k]] = -k;
    }
  } else if (filter->TVLCount > note.pending) {
    // Entries the call added name records or values that are gone.
    filter->TVLCount = note.pending;
  }
  if (!note.overwritten.empty() && numbers != nullptr) {
    std::memcpy(numbers + first_written, note.overwritten.data(), sizeof(int32_t) * note.overwritten.size());
  }
}

void TableTakeBack::Restore() noexcept {
  if (restored_) return;
  restored_ = true;
  // Sets only ever gain records after their last, so cutting each back to its noted count takes
  // exactly those away.
  for (const SetNote& note : sets_) {
    if (note.set->FArraySize > note.count) note.set->FArraySize = note.count;
  }
  for (FilterNote& note : filters_) RestoreFilter(note, first_written_);
}
