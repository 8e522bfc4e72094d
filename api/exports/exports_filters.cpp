// Exported filter calls: listing, describing and copying out filters, their attribute blocks, adding,
// duplicating, moving and deleting filters, and the scale and rounding of decimal filters.
#include "api/frame/frame.h"
#include "api/ops/ops_data.h"
#include "api/ops/ops_filters.h"
#include "api/ops/ops_import.h"
#include "api/ops/ops_scale.h"
#include "q7api.h"

// ---- Listing and describing ----

Q7_EXPORT int RQ7GetNFilter(int table) {
  // FullFrame takes the API lock, records a CQ7Exception that escapes the operation under
  // "RQ7GetNFilter" and returns its code. If the lock is refused (this thread already holds it, is
  // a worker, or ended the engine), it returns Q7_ERROR_UNKNOWN without running the operation.
  return FullFrame("RQ7GetNFilter", [&] { return innerQ7GetNFilter(table); });
}
Q7_EXPORT int Q7GetNFilter(int table) {
  // The Q7 mirror runs the same operation under PlainFrame, so the frame writes no ring entry. The
  // operation records its own failures, and any exception that still escapes becomes its code.
  return PlainFrame([&] { return innerQ7GetNFilter(table); });
}

Q7_EXPORT int RQ7GetFilterIDList(int table, int* ids) {
  // The frame passes ids through untouched; the operation alone decides how many entries it writes
  // there.
  return FullFrame("RQ7GetFilterIDList", [&] { return innerQ7GetFilterIDList(table, ids); });
}
Q7_EXPORT int Q7GetFilterIDList(int table, int* ids) {
  return PlainFrame([&] { return innerQ7GetFilterIDList(table, ids); });
}

Q7_EXPORT int RQ7GetFilterWidth(int table, int filter) {
  return FullFrame("RQ7GetFilterWidth", [&] { return innerQ7GetFilterWidth(table, filter); });
}
Q7_EXPORT int Q7GetFilterWidth(int table, int filter) {
  return PlainFrame([&] { return innerQ7GetFilterWidth(table, filter); });
}

Q7_EXPORT int RQ7GetFilterType(int table, int filter) {
  return FullFrame("RQ7GetFilterType", [&] { return innerQ7GetFilterType(table, filter); });
}
Q7_EXPORT int Q7GetFilterType(int table, int filter) {
  return PlainFrame([&] { return innerQ7GetFilterType(table, filter); });
}

Q7_EXPORT int RQ7GetFilterInfo(int table, int filter, _TRFilterInfo* info) {
  // The R and Q7 pairs in this file share one operation and differ only in the frame, so only the
  // R form names a ring entry.
  return FullFrame("RQ7GetFilterInfo", [&] { return innerRQ7GetFilterInfo(table, filter, info); });
}

Q7_EXPORT int RQ7GetAllFilterInfo(int table, int max, int* count, _TRFilterInfo* infos,
                                  char (*attributes)[64]) {
  // Unlike its neighbours, this call uses LightFrame, so the frame records nothing. Failures reach
  // the ring only if innerRQ7GetAllFilterInfo writes them itself; attributes is an array of
  // 64-byte rows.
  return LightFrame([&] { return innerRQ7GetAllFilterInfo(table, max, count, infos, attributes); });
}

Q7_EXPORT int RQ7GetFilterBody(int table, int filter, _TRFilterBody* body) {
  return FullFrame("RQ7GetFilterBody", [&] { return innerRQ7GetFilterBody(table, filter, body); });
}

// This call has no R counterpart here, and it runs innerQ7GetFilter, a different operation from
// innerRQ7GetFilterInfo.
Q7_EXPORT int Q7GetFilter(int table, int filter, _TFilterInfo* info) {
  return PlainFrame([&] { return innerQ7GetFilter(table, filter, info); });
}

Q7_EXPORT int RQ7GetJoinKeyInfo(int table, _TRFilterInfo* master, _TRFilterInfo* slave) {
  return FullFrame("RQ7GetJoinKeyInfo", [&] { return innerRQ7GetJoinKeyInfo(table, master, slave); });
}
Q7_EXPORT int RQ7GetJoinKeyBody(int table, _TRFilterBody* master, _TRFilterBody* slave) {
  return FullFrame("RQ7GetJoinKeyBody", [&] { return innerRQ7GetJoinKeyBody(table, master, slave); });
}
Q7_EXPORT int Q7GetJoinKey(int table, _TFilterInfo* master, _TFilterInfo* slave) {
  return PlainFrame([&] { return innerQ7GetJoinKey(table, master, slave); });
}

// ---- Attribute blocks ----

Q7_EXPORT int RQ7GetFilterAttr(int table, int filter, void* block) {
  // CheckedFrame also records a negative result that comes back without a throw. The entry is
  // (RQ7GetFilterAttr, code, empty message), or "Out of memory" for Q7_ERROR_OUT_OF_MEMORY, and
  // the code is then returned.
  return CheckedFrame("RQ7GetFilterAttr", [&] { return innerRQ7GetFilterAttr(table, filter, block); });
}
Q7_EXPORT int Q7GetFilterAttr(int table, int filter, void** block, bool for_writing) {
  // The R form fills the caller's block, while this mirror takes a void** for the operation to
  // set, with for_writing passed through.
  return PlainFrame([&] { return innerQ7GetFilterAttr(table, filter, block, for_writing); });
}
Q7_EXPORT int RQ7SetFilterAttr(int table, int filter, const void* block) {
  // The setter uses FullFrame rather than CheckedFrame, so a negative result returned without a
  // throw leaves no entry from the frame.
  return FullFrame("RQ7SetFilterAttr", [&] { return innerRQ7SetFilterAttr(table, filter, block); });
}

Q7_EXPORT int RQ7GetSubsetAttr(int table, int set, void* block) {
  // Subset attributes use FullFrame for their getter as well, unlike the filter getter's
  // CheckedFrame.
  return FullFrame("RQ7GetSubsetAttr", [&] { return innerRQ7GetSubsetAttr(table, set, block); });
}
Q7_EXPORT int Q7GetSubsetAttr(int table, int set, void** block, bool for_writing) {
  return PlainFrame([&] { return innerQ7GetSubsetAttr(table, set, block, for_writing); });
}
Q7_EXPORT int RQ7SetSubsetAttr(int table, int set, const void* block) {
  return FullFrame("RQ7SetSubsetAttr", [&] { return innerRQ7SetSubsetAttr(table, set, block); });
}

// ---- Changing the filters of a table ----

Q7_EXPORT int RQ7DeleteRealFilter(int table, int filter) {
  return FullFrame("RQ7DeleteRealFilter", [&] { return innerQ7DeleteRealFilter(table, filter); });
}
Q7_EXPORT int Q7DeleteRealFilter(int table, int filter) {
  return PlainFrame([&] { return innerQ7DeleteRealFilter(table, filter); });
}

Q7_EXPORT int RQ7MoveRealFilter(int table, int from, int to) {
  // The frame checks neither position; from and to reach the operation exactly as the host gave
  // them.
  return FullFrame("RQ7MoveRealFilter", [&] { return innerQ7MoveRealFilter(table, from, to); });
}
Q7_EXPORT int Q7MoveRealFilter(int table, int from, int to) {
  return PlainFrame([&] { return innerQ7MoveRealFilter(table, from, to); });
}

Q7_EXPORT int RQ7DupRealFilter(int table, int filter) {
  return FullFrame("RQ7DupRealFilter", [&] { return innerQ7DupRealFilter(table, filter); });
}
Q7_EXPORT int Q7DupRealFilter(int table, int filter) {
  return PlainFrame([&] { return innerQ7DupRealFilter(table, filter); });
}

Q7_EXPORT int RQ7DupRealFilterEx(int table, int filter, int type) {
  return FullFrame("RQ7DupRealFilterEx", [&] { return innerQ7DupRealFilterEx(table, filter, type); });
}
Q7_EXPORT int Q7DupRealFilterEx(int table, int filter, int type) {
  return PlainFrame([&] { return innerQ7DupRealFilterEx(table, filter, type); });
}

Q7_EXPORT int RQ7DupRealFilterExNumeric(int table, int filter, int scale, int rounding_mode) {
  // scale and rounding_mode go to the operation unchecked by the frame.
  return FullFrame("RQ7DupRealFilterExNumeric",
                   [&] { return innerRQ7DupRealFilterExNumeric(table, filter, scale, rounding_mode); });
}

Q7_EXPORT int RQ7AddRealFilter2(int table, int position, const char* name, int type, int rows, int unit,
                                const char* dir, const char* file) {
  return FullFrame("RQ7AddRealFilter2", [&] {
    // WithOutOfMemoryOnce runs inside FullFrame's lock under the same name, so this nesting order
    // keeps its work under the API lock.
    return WithOutOfMemoryOnce("RQ7AddRealFilter2", [&] {
      return innerRQ7AddRealFilter2(table, position, name, type, rows, unit, dir, file);
    });
  });
}
Q7_EXPORT int Q7AddRealFilter2(int table, int position, const char* name, int type, int rows, int unit,
                               const void* values) {
  // The mirror takes its values from memory instead of a directory and file, and has no
  // WithOutOfMemoryOnce layer.
  return PlainFrame([&] { return innerQ7AddRealFilter2(table, position, name, type, rows, unit, values); });
}

Q7_EXPORT int RQ7AddRealFilter2Numeric(int table, int position, const char* name, int rows, int scale,
                                       int rounding_mode, const char* dir, const char* file) {
  return FullFrame("RQ7AddRealFilter2Numeric", [&] {
    return WithOutOfMemoryOnce("RQ7AddRealFilter2Numeric", [&] {
      return innerRQ7AddRealFilter2Numeric(table, position, name, rows, scale, rounding_mode, dir, file);
    });
  });
}

// ---- Decimal scale and rounding ----

Q7_EXPORT int RQ7SetNumericInfo(int table, int filter, const NumericInfo* info, bool check_shared) {
  // check_shared is forwarded as given; what it changes is up to innerQ7SetNumericInfo.
  return FullFrame("RQ7SetNumericInfo",
                   [&] { return innerQ7SetNumericInfo(table, filter, info, check_shared); });
}

Q7_EXPORT int RQ7GetNumericInfo(int table, int filter, NumericInfo* info, char* mode_name,
                                bool check_shared) {
  // mode_name is a host buffer that the operation may write to; the frame neither checks nor sizes
  // it.
  return FullFrame("RQ7GetNumericInfo",
                   [&] { return innerQ7GetNumericInfo(table, filter, info, mode_name, check_shared); });
}
