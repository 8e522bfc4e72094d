// Exported text-import calls: tables from catalog-described source files, appends, a column from a
// text file, a search for the values of a CSV file. The operations record their own failures (the
// catalog message log takes the import's), and each tells a refusal for memory once
// (WithOutOfMemoryOnce).
#include "api/frame/frame.h"
#include "api/ops/ops_import.h"
#include "api/task/CDBTask.h"
#include "q7api.h"

Q7_EXPORT int RQ7AddCatalogFile(const char* directory, const char* catalog) {
  // LightFrame writes no ring entry, because the import records its failures in the catalog
  // message log. The lock is taken before WithOutOfMemoryOnce runs.
  return LightFrame([&] {
    return WithOutOfMemoryOnce("RQ7AddCatalogFile", [&] {
      // HostReadOnly strips const only to match the task object's mutable signatures; the slot
      // reads the text.
      return DBTASK()->AddCatalogFile(HostReadOnly(directory), HostReadOnly(catalog));
    });
  });
}

Q7_EXPORT int RQ7AddCatalogFileEx2(const char* directory, const char* catalog, const char* src_directory,
                                   const char* src_file, const char* table_name) {
  return LightFrame([&] {
    return WithOutOfMemoryOnce("RQ7AddCatalogFileEx2", [&] {
      // The three source and name texts are passed through HostReadOnly in the same way.
      return DBTASK()->AddCatalogFileEx2(HostReadOnly(directory), HostReadOnly(catalog),
                                         HostReadOnly(src_directory), HostReadOnly(src_file),
                                         HostReadOnly(table_name));
    });
  });
}

Q7_EXPORT int RQ7AppendCatalogFile(int table_id, int append_pos, int rows, const char* directory,
                                   const char* catalog) {
  return LightFrame([&] {
    return WithOutOfMemoryOnce("RQ7AppendCatalogFile", [&] {
      // append_pos and rows reach the task slot unchecked by this frame.
      return DBTASK()->AppendCatalogFile(table_id, append_pos, rows, HostReadOnly(directory),
                                         HostReadOnly(catalog));
    });
  });
}

Q7_EXPORT int RQ7AppendCatalogFileEx2(int table_id, int append_pos, int rows, const char* directory,
                                      const char* catalog, const char* src_directory, const char* src_file) {
  return LightFrame([&] {
    return WithOutOfMemoryOnce("RQ7AppendCatalogFileEx2", [&] {
      return DBTASK()->AppendCatalogFileEx2(table_id, append_pos, rows, HostReadOnly(directory),
                                            HostReadOnly(catalog), HostReadOnly(src_directory),
                                            HostReadOnly(src_file));
    });
  });
}

Q7_EXPORT int RQ7AppendRealFilter2(int table_id, int filter_id, int type, int append_pos, int rows,
                                   const char* directory, const char* file) {
  return LightFrame([&] {
    return WithOutOfMemoryOnce("RQ7AppendRealFilter2", [&] {
      // This append calls the operation layer directly, and its path texts go in without
      // HostReadOnly.
      return innerQ7AppendRealFilter2(table_id, filter_id, type, append_pos, rows, directory, file);
    });
  });
}

Q7_EXPORT int RQ7SearchByFieldNValuesFromCSV(int table_id, int filter_id, int set_id, const char* directory,
                                             const char* file) {
  // This is the only import entry under FullFrame, so a CQ7Exception that escapes is recorded
  // under its name as well.
  return FullFrame("RQ7SearchByFieldNValuesFromCSV", [&] {
    return WithOutOfMemoryOnce("RQ7SearchByFieldNValuesFromCSV", [&] {
      return innerRQ7SearchByFieldNValuesFromCSV(table_id, filter_id, set_id, directory, file);
    });
  });
}
