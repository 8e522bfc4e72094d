// Taking back what a refused call added to a real table, with nothing that may itself be refused.
#pragma once

class TBaseArray;
class TBaseTable;
class TRealTable;
class TTableCollection;

namespace table_restore {

// What a call may add filters beside: the last filter ID the table had issued.
struct FilterMark {
  int last_filter_id;
};

FilterMark MarkFilters(const TRealTable* table) noexcept;

// Drops every filter issued after the mark and issues its IDs again, so that a retry gets the ID
// the refused call would have given. Frees only.
void TakeBackFilters(TRealTable* table, FilterMark mark) noexcept;

// What a call may make sets beside: the last set ID the table had issued.
struct SetMark {
  int last_set_id;
};

SetMark MarkSets(const TBaseTable* table) noexcept;

// Issues the IDs taken after the mark again when no set of them was registered: a refused call
// that only drew an ID leaves the next set's ID as it was.
void TakeBackSetIDs(TBaseTable* table, SetMark mark) noexcept;

// Deletes a table the refused call made (nothing refers to it yet) and, when its ID was the last
// issued, issues that ID again: the next table gets the ID the refused call would have given.
void DropNewTable(TTableCollection* db, int table_id) noexcept;

// Gives an array's spare room back when that can be done; a refused trim keeps the larger block,
// which holds the same elements.
void TrimQuietly(TBaseArray* array) noexcept;

}  // namespace table_restore
