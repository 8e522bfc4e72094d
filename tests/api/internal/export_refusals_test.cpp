// Every text export and catalog form, on a real table and on a join, on the parallel road and the
// serial one, refused for memory at each of its engine allocations in turn: the host gets
// Q7_ERROR_OUT_OF_MEMORY and exactly one ring entry that says memory ran out, and the export's
// folder keeps the files it had.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "foundation/zpk_memory.h"
#include "import/CCMultiThreadExport.h"
#include "opsets_support.h"
#include "q7api.h"
#include "tests/import/export_parts_support.h"
#include "tests/support/test_support.h"

namespace {

using opsets_test::Entry;

constexpr int kMasters = 1200;
constexpr int kSlaves = 300;
// No form takes anywhere near this many engine allocations.
constexpr long kMaxRefusals = 100000;

std::vector<std::string> FolderNames(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// The rows an export writes: all of the set (the parallel road), or none past its end (the serial
// road, which writes an empty file).
struct Road {
  const char* name;
  int from;
  int to;
};

struct ExportForm {
  const char* name;
  // The ring names a refusal for memory may be recorded under (one entry, one of these).
  std::vector<std::string> memory_names;
  std::function<int(int table, const Road& road, const char* dir)> call;
};

// A list that starts with -1, which the catalog forms overwrite with every filter ID.
std::vector<int> WholeList() { return std::vector<int>(64, -1); }

const ExportForm kExportForms[] = {
    {"RQ7ExportAsCSV",
     {"Export"},
     [](int t, const Road& r, const char* dir) {
       return RQ7ExportAsCSV(t, -1, nullptr, r.from, r.to, '/', dir, "a.csv");
     }},
    {"RQ7ExportAsTAB",
     {"Export"},
     [](int t, const Road& r, const char* dir) {
       return RQ7ExportAsTAB(t, -1, nullptr, r.from, r.to, '/', dir, "a.tab");
     }},
    {"RQ7ExportAsCSVwithF",
     {"ExportWithF"},
     [](int t, const Road& r, const char* dir) {
       return RQ7ExportAsCSVwithF(t, -1, nullptr, r.from, r.to, '/', dir, "f.csv", "fmt.txt");
     }},
    {"RQ7ExportAsTABwithF",
     {"ExportWithF"},
     [](int t, const Road& r, const char* dir) {
       return RQ7ExportAsTABwithF(t, -1, nullptr, r.from, r.to, '/', dir, "f.tab", "fmt.txt");
     }},
    {"RQ7SaveAsCatalog",
     {"RQ7SaveAsCatalog", "Export"},
     [](int t, const Road& r, const char* dir) {
       std::vector<int> ids = WholeList();
       return RQ7SaveAsCatalog(t, -1, ids.data(), 0, r.from, r.to, '/', dir, "c.cat");
     }},
    {"RQ7SaveAsCatalogEx",
     {"SaveAsCatalogEx", "Export"},
     [](int t, const Road& r, const char* dir) {
       std::vector<int> ids = WholeList();
       return RQ7SaveAsCatalogEx(t, -1, ids.data(), 1, r.from, r.to, '/', dir, "cx.cat", dir, "cx.dat");
     }},
    {"RQ7SaveAsCatalogwithF",
     {"RQ7SaveAsCatalogwithF", "ExportWithF"},
     [](int t, const Road& r, const char* dir) {
       std::vector<int> ids = WholeList();
       return RQ7SaveAsCatalogwithF(t, -1, ids.data(), 0, r.from, r.to, '/', dir, "cf.cat", "fmt.txt");
     }},
    {"RQ7SaveAsCatalogwithFEx",
     {"SaveAsCatalogwithFEx", "ExportWithF"},
     [](int t, const Road& r, const char* dir) {
       std::vector<int> ids = WholeList();
       return RQ7SaveAsCatalogwithFEx(t, -1, ids.data(), 1, r.from, r.to, '/', dir, "cfx.cat", "fmt.txt", dir,
                                      "cfx.dat");
     }},
};

class ExportRefusals : public opsets_test::OpTest {
 protected:
  void SetUp() override {
    OpTest::SetUp();
    std::vector<int> keys(kMasters), slave_keys(kSlaves);
    std::vector<double> amounts(kMasters);
    std::vector<const char*> names(kMasters), notes(kSlaves);
    for (int i = 0; i < kMasters; ++i) {
      keys[i] = i % kSlaves;
      amounts[i] = 0.125 * i;
      names[i] = i % 3 == 0 ? "a,\"b\"" : "plain";
    }
    for (int i = 0; i < kSlaves; ++i) {
      slave_keys[i] = i;
      notes[i] = i % 2 == 0 ? "even" : "odd";
    }
    master_ = Table(kMasters, "M");
    IntFilter(master_, keys, "K");
    DoubleFilter(master_, amounts, Q7_TYPE_DOUBLE, "AMOUNT");
    StringFilter(master_, names, "NAME");
    slave_ = Table(kSlaves, "S");
    IntFilter(slave_, slave_keys, "K");
    StringFilter(slave_, notes, "NOTE");
    join_ = Join(master_, slave_);
    std::ofstream(dir_.Dir() + "/fmt.txt") << "AMOUNT\t2\tROUNDHALFUP\n";
    Drain();
  }

  q7test::TempDir dir_;
  int master_ = 0;
  int slave_ = 0;
  int join_ = 0;
};

TEST_F(ExportRefusals, EachAllocationRefusedSaysMemoryRanOutOnce) {
  const MinPartRows small_parts(200);
  const opsets_test::RefusalsDisarmed disarm;
  const std::string folder = dir_.Dir();
  const char* dir = folder.c_str();
  const struct {
    const char* name;
    int id;
  } tables[] = {{"real table", master_}, {"join", join_}};
  const Road roads[] = {{"parallel road", -1, -1}, {"serial road", kMasters * 4 + 1, -1}};
  for (const auto& table : tables) {
    for (const Road& road : roads) {
      for (const ExportForm& form : kExportForms) {
        SCOPED_TRACE(std::string(form.name) + ", " + table.name + ", " + road.name);
        // The files are there before: a refused export must keep them and leave nothing beside them.
        ASSERT_EQ(form.call(table.id, road, dir), 0);
        Drain();
        const std::vector<std::string> before = FolderNames(folder);
        long refused = 0;
        for (long n = 0; n < kMaxRefusals; ++n) {
          FailAllocationsAfterForTest(n);
          const int code = form.call(table.id, road, dir);
          FailAllocationsAfterForTest(-1);
          const std::vector<Entry> ring = Drain();
          if (code == 0) {
            EXPECT_EQ(ring, std::vector<Entry>{});
            break;
          }
          ++refused;
          EXPECT_EQ(code, Q7_ERROR_OUT_OF_MEMORY) << "allocation " << n;
          ASSERT_EQ(ring.size(), 1u) << "allocation " << n << ": " << ::testing::PrintToString(ring);
          EXPECT_EQ(ring[0].code, Q7_ERROR_OUT_OF_MEMORY) << "allocation " << n;
          EXPECT_EQ(ring[0].message, "Out of memory") << "allocation " << n;
          EXPECT_NE(std::find(form.memory_names.begin(), form.memory_names.end(), ring[0].api),
                    form.memory_names.end())
              << "allocation " << n << ": " << ring[0].api;
          EXPECT_EQ(FolderNames(folder), before) << "allocation " << n;
        }
        EXPECT_GT(refused, 0);
      }
    }
  }
}

}  // namespace
