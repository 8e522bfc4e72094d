// Taking back what a refused call added to a real table, with nothing that may itself be refused.
#pragma once

class TBaseArray;
class TRealTable;
class TTableCollection;

namespace table_restore {

// What a call may add filters beside: the last filter ID the table had issued.
struct FilterMark {
  int last_filter_id;
};

FilterMark MarkFilters(const TRealTable* table) noexcept;

// Drops every filter issued after the mark. Their IDs stay spent: filter IDs are never issued
// twice, so the next filter gets an ID above them. Frees only.
void TakeBackFilters(TRealTable* table, FilterMark mark) noexcept;

// Deletes a table the refused call made (nothing refers to it yet). Its ID stays spent, as the
// ID of every table that failed to build does. Frees only.
void DropNewTable(TTableCollection* db, int table_id) noexcept;

// Gives an array's spare room back when that can be done; a refused trim keeps the larger block,
// which holds the same elements.
void TrimQuietly(TBaseArray* array) noexcept;

}  // namespace table_restore
