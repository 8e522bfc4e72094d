// A host thread made with a small stack (128 KiB, as hosts that run many threads give them) imports
// and exports through every catalog and column-file road and returns normally: what the engine keeps
// on the caller's stack while such a call runs leaves room for it.
//
// Each road runs in a child process started afresh (the threadsafe death-test style), so that a road
// that overflows the stack ends its child with SIGSEGV and fails its own case, not the test program.
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "q7api.h"

namespace {

constexpr size_t kHostStack = 128 * 1024;
constexpr int kStackRows = 3000;

// Every type the catalog knows; enough rows that the parallel roads cut the source into parts.
constexpr char kStackCatalog[] =
    "//CSV\n"
    "I\t8\tCODE\n"
    "A\t10\tNAME\n"
    "N\t12\tPRICE\t2\tROUNDHALFUP\n"
    "D\t10\tSOLD\n"
    "F\t8\tRATE\n"
    "T\t8\tAT\n"
    "E\t19\tWHEN\n";

std::string SourceText() {
  std::string text;
  for (int r = 1; r <= kStackRows; ++r) {
    text += std::to_string(r) + ",name" + std::to_string(r % 97) + "," + std::to_string(r) +
            ".25,2024/01/31,0.5,12:00:00,2024/02/01 06:00:00\n";
  }
  return text;
}

void WriteStackFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// The scratch folder of one child: the catalog, its source (also as "SrcData.dat", which the plain
// forms read), a single-column file of integers, and a table already imported for the appends.
struct Fixture {
  std::string dir;
  int table;  // kStackRows rows of the catalog's columns
};

// What one road does on the small stack, and whether what it returned is what the road returns.
struct StackCase {
  const char* name;
  std::function<int(const Fixture&)> call;
  std::function<bool(int)> ok;
};

bool NewTable(int result) { return result > 0 && RQ7GetTotalRows(result) == kStackRows; }
bool RowsAppended(int result) { return result == kStackRows; }
bool Zero(int result) { return result == 0; }

// Runs call on a new thread whose stack is kHostStack bytes; its result.
int OnSmallStack(const std::function<int()>& call) {
  struct Run {
    const std::function<int()>* call;
    int result;
  } run{&call, 0};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kHostStack);
  pthread_t thread;
  const int made = pthread_create(
      &thread, &attr,
      [](void* arg) -> void* {
        auto* r = static_cast<Run*>(arg);
        r->result = (*r->call)();
        return nullptr;
      },
      &run);
  pthread_attr_destroy(&attr);
  if (made != 0) _exit(3);
  pthread_join(thread, nullptr);
  return run.result;
}

// In the child: makes the fixture on the main thread, runs the road on the small stack and ends
// with 0 when it returned what it should, 1 otherwise.
[[noreturn]] void RunOnSmallStack(const StackCase& c) {
  int result = 0;
  {
    q7host::TempDir dir;
    if (!dir.ok() || chdir(dir.path().c_str()) != 0) _exit(3);
    WriteStackFile(dir.File("cat.txt"), kStackCatalog);
    WriteStackFile(dir.File("src.csv"), SourceText());
    WriteStackFile(dir.File("SrcData.dat"), SourceText());
    std::string ints;
    for (int r = 1; r <= kStackRows; ++r) ints += std::to_string(r) + "\n";
    WriteStackFile(dir.File("ints.txt"), ints);
    const Fixture f{dir.path(), RQ7AddCatalogFileEx2(dir.path().c_str(), "cat.txt", dir.path().c_str(),
                                                     "src.csv", "base")};
    if (f.table <= 0) _exit(3);
    result = OnSmallStack([&] { return c.call(f); });
    if (chdir("/") != 0) _exit(3);
  }
  fprintf(stderr, "result %d\n", result);
  _exit(c.ok(result) ? 0 : 1);
}

TEST(HostStackDeathTest, ImportsAndExportsRunOnA128KiBStack) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const StackCase cases[] = {
      {"RQ7AddCatalogFileEx2 (parallel)",
       [](const Fixture& f) {
         return RQ7AddCatalogFileEx2(f.dir.c_str(), "cat.txt", f.dir.c_str(), "src.csv", "t");
       },
       NewTable},
      {"RQ7AddCatalogFile (serial)",
       [](const Fixture& f) { return RQ7AddCatalogFile(f.dir.c_str(), "cat.txt"); }, NewTable},
      {"RQ7AddCatalogFileChecker",
       [](const Fixture& f) {
         return RQ7AddCatalogFileChecker(f.dir.c_str(), "cat.txt", f.dir.c_str(), "src.csv", "checked");
       },
       NewTable},
      {"RQ7AppendCatalogFileEx2 (parallel)",
       [](const Fixture& f) {
         return RQ7AppendCatalogFileEx2(f.table, -1, -1, f.dir.c_str(), "cat.txt", f.dir.c_str(), "src.csv");
       },
       RowsAppended},
      {"RQ7AppendCatalogFileEx2 (serial)",
       [](const Fixture& f) {
         return RQ7AppendCatalogFileEx2(f.table, -1, kStackRows, f.dir.c_str(), "cat.txt", f.dir.c_str(),
                                        "src.csv");
       },
       RowsAppended},
      {"RQ7AppendCatalogFile (serial)",
       [](const Fixture& f) {
         return RQ7AppendCatalogFile(f.table, -1, kStackRows, f.dir.c_str(), "cat.txt");
       },
       RowsAppended},
      {"RQ7AddRealFilter2 from a file",
       [](const Fixture& f) {
         const int id = RQ7AddRealFilter2(f.table, q7host::kAppendPosition, "ints", Q7_TYPE_INTEGER,
                                          kStackRows, 0, f.dir.c_str(), "ints.txt");
         return id > 0 ? 0 : id;
       },
       Zero},
      {"RQ7AppendRealFilter2",
       [](const Fixture& f) {
         const int code = RQ7GetFilterIDFromName(f.table, "CODE");
         return RQ7AppendRealFilter2(f.table, code, Q7_TYPE_INTEGER, -1, -1, f.dir.c_str(), "ints.txt");
       },
       RowsAppended},
      {"RQ7ExportAsCSV",
       [](const Fixture& f) {
         return RQ7ExportAsCSV(f.table, -1, nullptr, -1, -1, '/', f.dir.c_str(), "out.csv");
       },
       Zero},
      {"RQ7SaveAsCatalog",
       [](const Fixture& f) {
         std::vector<int> ids(16, -1);
         return RQ7SaveAsCatalog(f.table, -1, ids.data(), 0, -1, -1, '/', f.dir.c_str(), "out.cat");
       },
       Zero},
  };
  for (const StackCase& c : cases) {
    EXPECT_EXIT(RunOnSmallStack(c), ::testing::ExitedWithCode(0), "") << c.name;
  }
}

}  // namespace
