// Row edits of the operation layer: deleting, inserting, overwriting and filling real-table rows.
#include "api/ops/ops_rowedit.h"

#include "api/ops/OpCommon.h"
#include "api/ops/ops_tables.h"
#include "database/TRealTable.h"

namespace {

// Ends in a blank, unlike the literal the other edits pass; only the Ex overwrite and fill use it
// as their not-real-table message.
constexpr char kNotRealBlank[] = "Not RealTable: %d ";

// The frame of every row edit: checks, the table operation, the saved flag.
template <class Edit>
int RunRowEdit(const char* ring_name, int table_id, const char* real_message, Edit&& edit) {
  // The lookup, the edit and the saved flag all run inside RunOp's catch for ring_name, so
  // MarkTablesChanged is reached only when FindEditableRealTable and CheckInner both returned
  // normally; the edit's result is what the operation returns.
  return RunOp(ring_name, [&] {
    TRealTable* table = FindEditableRealTable(ring_name, table_id, real_message);
    const int result = CheckInner(ring_name, edit(table));
    MarkTablesChanged();
    return result;
  });
}

}  // namespace

// Checks in a fixed order, so the first failure decides the entry: the lookup, the shared refusal,
// the real-table requirement, then innerQ7TableCanEdit.
TRealTable* FindEditableRealTable(const char* ring_name, int table_id, const char* real_message) {
  TBaseTable* table = FindTable(ring_name, table_id);
  RefuseShared(table);
  TRealTable* real = RequireReal(ring_name, table, real_message);
  int* referring = nullptr;
  const int dependents = innerQ7TableCanEdit(table_id, &referring);
  // A negative answer from innerQ7TableCanEdit is thrown as its own code; a positive one counts
  // tables that refer to this one and refuses the edit, its entry carrying Q7_ERROR_NO_SUCH_TABLE
  // while Q7_ERROR_NOT_EDITABLE is returned.
  if (dependents < 0) throw FailureOfCode(dependents);
  if (dependents > 0) {
    Refuse(ring_name, Q7_ERROR_NO_SUCH_TABLE, Q7_ERROR_NOT_EDITABLE, "Not Editable: %d", table_id);
  }
  return real;
}

int innerQ7DeleteRealRowsEx(int table_id, int set_id, int from, int count) {
  // ChangedOnSuccess takes the RunRowEdit result with Changes::kTables; the other edits below
  // repeat this frame, differing only in ring name, message and table call.
  return ChangedOnSuccess(Changes::kTables,
                          RunRowEdit("Q7DeleteRealRowsEx", table_id, "Not RealTable: %d",
                                     [&](TRealTable* t) { return t->DelRowsEx(set_id, from, count); }));
}

int innerQ7DeleteRealRows(int table_id, int from, int count) {
  return ChangedOnSuccess(Changes::kTables,
                          RunRowEdit("Q7DeleteRealRows", table_id, "Not RealTable: %d",
                                     [&](TRealTable* t) { return t->DelRows(from, count); }));
}

int innerQ7InsertRealRows(int table_id, int position, int count) {
  return ChangedOnSuccess(Changes::kTables,
                          RunRowEdit("Q7InsertRealRows", table_id, "Not RealTable: %d",
                                     [&](TRealTable* t) { return t->InsRows(position, count); }));
}

int innerQ7OverwriteRealEx(int table_id, int set_id, int filter_id, int from, int count, void* data) {
  return ChangedOnSuccess(Changes::kTables,
                          RunRowEdit("Q7OverwriteRealEx", table_id, kNotRealBlank, [&](TRealTable* t) {
                            return t->OverWriteEx(set_id, filter_id, from, count, data);
                          }));
}

int innerQ7FillRealEx(int table_id, int set_id, int filter_id, int from, int count, void* value) {
  return ChangedOnSuccess(Changes::kTables,
                          RunRowEdit("Q7FillRealEx", table_id, kNotRealBlank, [&](TRealTable* t) {
                            return t->FillEx(set_id, filter_id, from, count, value);
                          }));
}
