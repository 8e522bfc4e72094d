// Taking back what a refused call added to a real table, with nothing that may itself be refused.
#pragma once

class TBaseArray;
class TRealTable;

namespace table_restore {

// What a call may add filters beside: the last filter ID the table had issued.
struct FilterMark {
  int last_filter_id;
};

FilterMark MarkFilters(const TRealTable* table) noexcept;

// Drops every filter issued after the mark and issues its IDs again, so that a retry gets the ID
// the refused call would have given. Frees only.
void TakeBackFilters(TRealTable* table, FilterMark mark) noexcept;

// Gives an array's spare room back when that can be done; a refused trim keeps the larger block,
// which holds the same elements.
void TrimQuietly(TBaseArray* array) noexcept;

}  // namespace table_restore
