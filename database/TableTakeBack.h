// TableTakeBack: a real table's rows and columns as they stood before a call that appends or
// overwrites rows, so that a call that fails part-way (memory refused in the middle of writing its
// columns) gives the table back exactly as it was instead of leaving rows half-written.
//
// The note costs what the call may change, not what the table holds: the record count and the
// element count of every set, and per filter its value-number count and attribute block, its value
// list (a counted hold, values/ValueListShare.h, so a merge that moves the filter to a new list
// cannot free the old one), the list's count and attribute block, the borrowed-list flag and the
// pending-list count; and the value numbers of the existing records the call overwrites (from
// first_written on, at most `records` of them). Nothing is merged or copied beyond that. A call that
// learns how many records it writes only once it has read its source (a catalog append) names them
// through BeforeOverwrite before it changes any, and the note takes their numbers then: a note made
// before the read takes no record's numbers, so that an append at the first record of a large table
// copies no column beyond its own rows.
//
// A merge of new values into a filter's list renumbers every record; the restore numbers each one
// back by finding its value in the noted list (a value the merge brought is in no record it gives
// back), so the undo of a merge needs no copy. Two changes cannot be undone so, and their code tells
// the note first (the hooks below), which then takes what it needs at that moment:
//   - a merge of pending values (TFilter::MergeTVL): the note takes the pending list the merge
//     leaves behind (its entries intact) and which of its entries were live; the filter goes on
//     with a fresh list of the same size that the note made beforehand;
//   - a decimal list raised to a larger scale (a value that no longer fits becomes NULL, and the
//     others no longer compare with the noted list's): the list before it is held and the value
//     numbers are copied, four bytes a record of that column.
// A hook's allocation refused fails the call before that change, with the table as the note left it.
// The copy BeforeOverwrite takes is refused so too: the call fails with nothing changed.
//
// What a caller must ensure: the call changes rows only by appending records after the last and
// writing value numbers and lists (no filter or set is added or removed meanwhile, and the filter's
// value-number array stays the same object), and the table outlives the note. One note is active at a
// time per process (the innermost; notes nest): the hooks look a filter up in it.
//
// Ownership: the note owns what it took and holds; it goes with it. Thread safety: the note is made,
// restored and destroyed under the API lock, like the table; the hooks may run on worker tasks at
// once for different filters.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/ZpkAllocator.h"

class TBaseArray;
class TFilter;
class TIntArray;
class TRealTable;
class TSetArray;

class TableTakeBack {
 public:
  // records for a call that learns its row count only from its source: it names the records it
  // overwrites through BeforeOverwrite before it writes any.
  static constexpr int kNamedByTheCall = -1;

  // Notes the table's state. written_filter_id: the one filter whose values the call writes (0:
  // any). first_written: the first record the call may overwrite (-1, or past the last record: it
  // only appends); records: how many from there at most, or kNamedByTheCall (first_written is then
  // not read). Throws CQ7Exception(Q7_ERROR_OUT_OF_MEMORY) with nothing noted and the table
  // untouched.
  explicit TableTakeBack(TRealTable* table, int written_filter_id = 0, int first_written = -1,
                         int records = kNamedByTheCall);
  // Lets the noted state go: the call's changes stay.
  ~TableTakeBack();

  TableTakeBack(const TableTakeBack&) = delete;
  TableTakeBack& operator=(const TableTakeBack&) = delete;

  // Gives the table back its noted records, value numbers, value lists, pending entries and set
  // sizes. Allocates nothing and cannot fail, so it may run after memory has been refused. Once only.
  void Restore() noexcept;

  // ---- Hooks: the code of the changes the value lists alone cannot undo ----

  // Before a call whose note waits for its records (kNamedByTheCall) writes the rows first .. first +
  // count - 1 of the table (first -1: after the last record; records past the last are added, and
  // need nothing), and before it changes any value number or value list of the filters it writes:
  // the active note, when it is the table's and waits, takes the value numbers of the written
  // filters' existing records among them. Once per call; otherwise nothing. Throws
  // Q7_ERROR_OUT_OF_MEMORY with nothing taken and nothing changed.
  static void BeforeOverwrite(const TRealTable* table, int first, int count);

  // Before a merge of the filter's pending values changes anything. True: the active note keeps the
  // pending entries; *values and *records then hold a fresh pending list of the filter's type and
  // size (owned by the caller), which the merge gives the filter instead of clearing the old one,
  // handing the old one to KeepPending. False: nothing to do (no note, or it does not need them).
  // Throws Q7_ERROR_OUT_OF_MEMORY with nothing changed.
  static bool BeforePendingMerge(TFilter* filter, TBaseArray** values, TIntArray** records);
  // Takes the merged pending list over (its entries as they were). Cannot fail.
  static void KeepPending(TFilter* filter, TBaseArray* values, TIntArray* records) noexcept;
  // Before the filter's decimal list is replaced by one at a larger scale (its values then no longer
  // compare with the noted list's). Throws Q7_ERROR_OUT_OF_MEMORY with nothing changed.
  static void BeforeRescale(TFilter* filter);

 private:
  struct FilterNote {
    TFilter* filter = nullptr;
    int32_t numbers_count = 0;
    uint8_t numbers_attributes[64] = {};
    TBaseArray* list = nullptr;  // VL, one counted hold of ours
    int32_t list_count = 0;
    uint8_t list_attributes[64] = {};
    uint8_t shared = 0;
    int32_t pending = 0;
    bool written = false;  // the call may write its values
    // The numbers of records first_written .. of the filter written, as noted (an engine block: a
    // refused copy fails the call as any other).
    ZpkVector<int32_t> overwritten;
    // Taken by the hooks during the call (owned; the list a counted hold).
    TBaseArray* pending_values = nullptr;
    TIntArray* pending_records = nullptr;
    std::vector<uint8_t> pending_live;   // per pending entry 0 .. pending: its record pointed at it
    TIntArray* numbers = nullptr;        // the value numbers before a rescaling renumbered them
    TBaseArray* numbers_list = nullptr;  // the list that numbers (or PV, without a copy) index then
  };
  struct SetNote {
    TSetArray* set = nullptr;
    int32_t count = 0;
  };

  FilterNote* NoteOf(const TFilter* filter);
  // Takes the numbers of the written filters' records first .. first + count - 1 that exist.
  void TakeOverwritten(int first, int64_t count);
  void Release() noexcept;
  static void RestoreFilter(FilterNote& note, int first_written) noexcept;

  std::vector<FilterNote> filters_;
  std::vector<SetNote> sets_;
  const TRealTable* table_ = nullptr;
  int first_written_ = -1;
  bool awaits_records_ = false;  // made with kNamedByTheCall, BeforeOverwrite not yet called
  bool restored_ = false;
  TableTakeBack* outer_ = nullptr;
};

// Runs change() (a negative code for a failure, or a throw) with the table noted first: a failure
// of either kind gives the table back as it was before the call. The other arguments as for
// TableTakeBack's constructor.
template <class Change>
int WholeOrNothing(TRealTable* table, int written_filter_id, int first_written, int records,
                   Change&& change) {
  TableTakeBack before(table, written_filter_id, first_written, records);
  int result = 0;
  try {
    result = change();
  } catch (...) {
    before.Restore();
    throw;
  }
  if (result < 0) before.Restore();
  return result;
}
