// TableTakeBack: a real table's rows and columns as they stood before a call that appends or
// overwrites rows, so that a call that fails part-way (memory refused in the middle of writing its
// columns) gives the table back exactly as it was instead of leaving rows half-written.
//
// What is noted: the record count and the element count of every set, and per filter written its
// value numbers (a copy), its value list (a counted hold, values/ValueListShare.h, so a merge that moves
// the filter to a new list cannot free the old one), the list's count and attribute block, the
// borrowed-list flag and the pending-list count. A filter's value numbers are renumbered by every
// merge into its list, so they are copied rather than recomputed: the note costs four bytes per
// record of each filter written, taken before the call changes anything (refused, the call fails
// with the table untouched).
//
// The note first merges the table's pending values (TRealTable::CheckMergeFilterTVL(true): the
// values stay the same), so it runs on the thread that drives the worker pool, never in a task.
//
// What a caller must ensure: the call changes rows only by appending records after the last and
// writing value numbers and lists (no filter or set is added or removed meanwhile), and the table
// outlives the note.
//
// Ownership: the note owns its copies and holds; they go with it. Thread safety: none; under the
// API lock, like the table.
#pragma once

#include <cstdint>
#include <vector>

class TBaseArray;
class TFilter;
class TIntArray;
class TRealTable;
class TSetArray;

class TableTakeBack {
 public:
  // Notes the table's state. written_filter_id: the one filter whose values the call writes (the
  // others only get records after their last, so their record count alone is noted); 0: any.
  // Throws CQ7Exception(Q7_ERROR_OUT_OF_MEMORY) with nothing noted and the table's values
  // untouched.
  explicit TableTakeBack(TRealTable* table, int written_filter_id = 0);
  // Lets the noted state go: the call's changes stay.
  ~TableTakeBack();

  TableTakeBack(const TableTakeBack&) = delete;
  TableTakeBack& operator=(const TableTakeBack&) = delete;

  // Gives the table back its noted records, value numbers, value lists and set sizes. Allocates
  // nothing and cannot fail, so it may run after memory has been refused. Once only.
  void Restore() noexcept;

 private:
  struct FilterNote {
    TFilter* filter = nullptr;
    TIntArray* numbers = nullptr;  // copy of PV (null: only its count is noted); owned
    int32_t numbers_count = 0;
    TBaseArray* list = nullptr;  // VL, one counted hold of ours
    int32_t list_count = 0;
    uint8_t list_attributes[64] = {};
    uint8_t shared = 0;
    int32_t pending = 0;
  };
  struct SetNote {
    TSetArray* set = nullptr;
    int32_t count = 0;
  };

  void Release() noexcept;

  std::vector<FilterNote> filters_;
  std::vector<SetNote> sets_;
  bool restored_ = false;
};

// Runs change() (a negative code for a failure, or a throw) with the table noted first: a failure
// of either kind gives the table back as it was before the call. written_filter_id as for
// TableTakeBack's constructor.
template <class Change>
int WholeOrNothing(TRealTable* table, int written_filter_id, Change&& change) {
  TableTakeBack before(table, written_filter_id);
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
