// AddCatalogFileChecker: the checked catalog import's three passes run into a new real table.
#include "import/CatalogChecker.h"

#include <cstring>
#include <optional>
#include <string>

#include "foundation/CQ7Exception.h"
#include "foundation/FailureCode.h"
#include "foundation/TextHelpers.h"
#include "import/TCorrectLog.h"
#include "import/TParseInfo.h"
#include "q7api.h"

int AddCatalogFileChecker(const char* dir, const char* catalog, const char* dataDir, const char* dataFile,
                          const char* tableName) noexcept {
  try {
    const char* folder = dir != nullptr ? dir : "";
    const std::string table(tableName != nullptr ? tableName : "");
    // Made file-safe before the suffix goes on: the log would otherwise cut a table name at its
    // last '.', and the two logs of "a.b" would both be "a.txt".
    std::string stem(table);
    ToFileName(stem.data());
    TParseInfo info;
    TCorrectLog scheme(folder, (stem + "_scheme").c_str());
    std::optional<TCorrectLog> data;
    const int result = [&] {
      const int fields = info.iParseStructInfo(folder, catalog, &scheme);
      if (fields < 0) return fields;
      scheme.AddNote(0, 0, "", "", "", "=== Catalog file[%s/%s] parse ended. ===", folder,
                     catalog != nullptr ? catalog : "");
      scheme.Close();
      data.emplace(folder, (stem + "_data").c_str());
      const int read = info.iReadData(dataDir, dataFile, &*data);
      if (read < 0) return read;
      return info.MakeTable(table.c_str(), &*data);
    }();
    // The two logs are one report: both take their names only now, so that a call killed on the
    // way leaves the earlier call's pair. The data log goes first: between the two renames the
    // names then hold the old scheme log beside the new data log, never a new scheme log beside an
    // old data log that it would seem to explain. (A call that fails in the catalog writes no data
    // log and leaves one of that name as it was.)
    if (data.has_value()) data->Commit();
    scheme.Commit();
    return result;
  } catch (const CQ7Exception& e) {
    return e.ErrorCode();
  } catch (...) {
    return CurrentFailureCode();
  }
}
