// Every text export under a file-size limit (RLIMIT_FSIZE) equal to the size it writes succeeds
// and writes the whole file; one byte less fails the call and leaves nothing beside the target. The
// table is large enough for the export to be written in parts on a pool of more than one worker,
// which are then copied into the target.
//
// Each export under a limit runs in a forked child, which reports through its exit status.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "q7api.h"
#include "tests/support/fork_support.h"

namespace {

// Two parts for every worker at least (an export is split in parts of 65,536 rows or more).
constexpr int kExactFitRows = 140000;

struct ExportCase {
  const char* what;
  const char* target;                 // in the case's folder
  std::vector<const char*> prepared;  // files in the folder before the call, kept by a failure
  std::function<int(const std::string& dir)> call;
};

class ExportExactFit : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(other_.ok());
    ASSERT_EQ(RQ7ClearDB(), 0);
    table_ = q7host::DistinctTable("T", kExactFitRows);
    ASSERT_GT(table_, 0);
    const int key[] = {1, 0};
    join_ = RQ7AddJoinTable("J", 0, table_, -1, key, table_, -1, key);
    ASSERT_GT(join_, 0);
    std::ofstream(other_.File("fmt.txt")) << "x\t1\tROUNDUP\n";
    q7host::DrainRing();
  }
  void TearDown() override { RQ7ClearDB(); }

  std::vector<ExportCase> Cases() {
    const std::string fmt = other_.File("fmt.txt");
    const std::string cat = other_.path();
    return {
        {"RQ7ExportAsCSV",
         "out.csv",
         {},
         [this](const std::string& d) {
           return RQ7ExportAsCSV(table_, -1, nullptr, -1, -1, '/', d.c_str(), "out.csv");
         }},
        {"RQ7ExportAsTAB",
         "out.tab",
         {},
         [this](const std::string& d) {
           return RQ7ExportAsTAB(table_, -1, nullptr, -1, -1, '/', d.c_str(), "out.tab");
         }},
        {"RQ7ExportAsCSVwithF",
         "fmt.csv",
         {},
         [this, fmt](const std::string& d) {
           return RQ7ExportAsCSVwithF(table_, -1, nullptr, -1, -1, '/', d.c_str(), "fmt.csv", fmt.c_str());
         }},
        {"RQ7ExportAsTABwithF",
         "fmt.tab",
         {},
         [this, fmt](const std::string& d) {
           return RQ7ExportAsTABwithF(table_, -1, nullptr, -1, -1, '-', d.c_str(), "fmt.tab", fmt.c_str());
         }},
        {"RQ7ExportAsCSV of a join",
         "join.csv",
         {},
         [this](const std::string& d) {
           return RQ7ExportAsCSV(join_, -1, nullptr, -1, -1, '/', d.c_str(), "join.csv");
         }},
        {"RQ7SaveAsCatalogEx's data file",
         "data.csv",
         {},
         [this, cat](const std::string& d) {
           int all[3] = {-1, -1, -1};
           return RQ7SaveAsCatalogEx(table_, -1, all, 0, -1, -1, '/', cat.c_str(), "cat.txt", d.c_str(),
                                     "data.csv");
         }},
        // A file with a second name is written in place, through its one descriptor.
        {"RQ7ExportAsCSV in place",
         "linked.csv",
         {"linked.csv", "other-name.csv"},
         [this](const std::string& d) {
           return RQ7ExportAsCSV(table_, -1, nullptr, -1, -1, '/', d.c_str(), "linked.csv");
         }},
    };
  }

  // Makes the case's prepared files in dir (the first, when any, under a second name too).
  static void Prepare(const ExportCase& c, const std::string& dir) {
    if (c.prepared.empty()) return;
    std::ofstream(dir + "/" + c.prepared[0]) << "old\n";
    for (size_t i = 1; i < c.prepared.size(); ++i) {
      ASSERT_EQ(link((dir + "/" + c.prepared[0]).c_str(), (dir + "/" + c.prepared[i]).c_str()), 0);
    }
  }

  q7host::TempDir other_;  // the format file and the catalogs
  int table_ = 0;
  int join_ = 0;
};

// Runs call in a forked child whose file-size limit is `limit`, with SIGXFSZ at its default; the
// child's exit status is 0 when the call answered `want`.
int CallUnderLimit(rlim_t limit, int want, const std::function<int()>& call) {
  const pid_t pid = q7test::ForkWhenQuiet();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_DFL);
    rlimit r{};
    getrlimit(RLIMIT_FSIZE, &r);
    r.rlim_cur = limit;
    if (setrlimit(RLIMIT_FSIZE, &r) != 0) _exit(3);
    const int rc = call();
    if (rc != want)
      fprintf(stderr, "limit %llu: code %d, not %d\n", static_cast<unsigned long long>(limit), rc, want);
    _exit(rc == want ? 0 : 1);
  }
  if (pid < 0) return -2;
  return q7test::WaitForChild(pid, std::chrono::seconds(q7test::kChildSeconds));
}

TEST_F(ExportExactFit, ATargetOfExactlyTheLimitIsWrittenAndOneByteMoreFails) {
  for (const ExportCase& c : Cases()) {
    SCOPED_TRACE(c.what);
    std::string whole;
    {
      q7host::TempDir dir;
      ASSERT_TRUE(dir.ok());
      Prepare(c, dir.path());
      ASSERT_EQ(c.call(dir.path()), 0);
      whole = q7host::FileBytes(dir.File(c.target));
    }
    ASSERT_GT(whole.size(), 2u * 65536);
    {
      q7host::TempDir dir;
      ASSERT_TRUE(dir.ok());
      Prepare(c, dir.path());
      EXPECT_EQ(CallUnderLimit(whole.size(), 0, [&] { return c.call(dir.path()); }), 0);
      EXPECT_TRUE(q7host::FileBytes(dir.File(c.target)) == whole);
    }
    {
      q7host::TempDir dir;
      ASSERT_TRUE(dir.ok());
      Prepare(c, dir.path());
      EXPECT_EQ(
          CallUnderLimit(whole.size() - 1, Q7_ERROR_ILLEGAL_FILE_NAME, [&] { return c.call(dir.path()); }),
          0);
      std::vector<std::string> left(c.prepared.begin(), c.prepared.end());
      std::sort(left.begin(), left.end());
      EXPECT_EQ(q7host::FolderNames(dir.path()), left);
    }
  }
}

}  // namespace
