// What an export makes on its way to its target: every file (its part files, the file that replaces
// the target) is readable and writable by its owner alone while the export runs, whatever the umask,
// and the target then gets the mode it always got; a target written in place is opened only when
// its first rows are ready, so that an export that fails before leaves it as it was. The exporter's
// hook looks at the files after each part is written, while they all exist.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "database/TRealTable.h"
#include "database/TTableCollection.h"
#include "foundation/CSmpEngine.h"
#include "import/CCMultiThreadExport.h"
#include "q7api.h"
#include "tests/support/test_support.h"

namespace {

using q7test::ReadAll;
using q7test::TempDir;

constexpr int kAsideRows = 3000;
constexpr char kOldContent[] = "an old file of the same name\n";

// What the hook looks at and what it saw: the mode of every regular file in the folders but the
// named ones, by path. Workers call it at once.
std::mutex g_mutex;
std::vector<std::string> g_folders;
std::set<std::string> g_not_the_exports;
std::map<std::string, mode_t> g_seen;
int g_look_fail_code = 0;

int Look(int part) {
  const std::lock_guard<std::mutex> lock(g_mutex);
  for (const std::string& folder : g_folders) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      const std::string path = entry.path().string();
      struct stat st;
      // A part joined meanwhile is gone.
      if (g_not_the_exports.count(path) == 0 && lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        g_seen[path] = st.st_mode & 07777;
    }
  }
  return part >= 0 ? g_look_fail_code : 0;
}

// The hook, small parts and a TMPDIR of the test's for one export; the umask and TMPDIR are the
// process's again after.
class LookingExport {
 public:
  LookingExport(const std::vector<std::string>& folders, const std::set<std::string>& not_the_exports,
                const std::string& tmpdir, mode_t mask, int fail_code)
      : mask_(umask(mask)) {
    const char* tmp = getenv("TMPDIR");
    had_tmpdir_ = tmp != nullptr;
    if (had_tmpdir_) tmpdir_ = tmp;
    setenv("TMPDIR", tmpdir.c_str(), 1);
    g_folders = folders;
    g_not_the_exports = not_the_exports;
    g_seen.clear();
    g_look_fail_code = fail_code;
    CCMultiThreadExport::SetMinRowsPerPartForTest(1);
    CCMultiThreadExport::SetPartHookForTest(Look);
  }
  ~LookingExport() {
    CCMultiThreadExport::SetPartHookForTest(nullptr);
    CCMultiThreadExport::SetMinRowsPerPartForTest(0);
    if (had_tmpdir_) {
      setenv("TMPDIR", tmpdir_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
    umask(mask_);
  }
  LookingExport(const LookingExport&) = delete;
  LookingExport& operator=(const LookingExport&) = delete;

 private:
  mode_t mask_;
  bool had_tmpdir_ = false;
  std::string tmpdir_;
};

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

class ExportAsideFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = CSmpEngine::Instance()->Database();
    ASSERT_NE(db_, nullptr);
    std::string name = "aside";
    table_id_ = db_->AddRealTable(name.data(), kAsideRows);
    ASSERT_GT(table_id_, 0);
    auto* table = static_cast<TRealTable*>(db_->GetTable(table_id_));
    std::vector<int32_t> ints(kAsideRows);
    for (int i = 0; i < kAsideRows; ++i) ints[static_cast<size_t>(i)] = i * 7919 % 100003;
    std::string id = "ID";
    ASSERT_GT(table->AddFilter2(1024, id.data(), Q7_TYPE_INTEGER, kAsideRows, 4, ints.data(), 0, -1), 0);
  }
  void TearDown() override { db_->DelTable(table_id_); }

  int Export(const std::string& dir, const std::string& file) {
    CCMultiThreadExport* ex = CCMultiThreadExport::Instance();
    ex->init();
    const int rc = MppCsvExport(table_id_, 1, nullptr, -1, -1, ',', '/', dir.c_str(), file.c_str(), nullptr);
    ex->free_mem();
    return rc;
  }

  TTableCollection* db_ = nullptr;
  int table_id_ = 0;
};

TEST_F(ExportAsideFiles, OwnersAloneUntilTheFileBecomesTheTarget) {
  struct ModeCase {
    const char* what;
    mode_t mask;
    int old_mode;  // -1: no old file
    bool linked;   // a second name: written in place, every part a part file beside it
    bool device;   // /dev/null: the part files go to TMPDIR
    mode_t final_mode;
  };
  const ModeCase cases[] = {
      {"new file, umask 0", 0, -1, false, false, 0666},
      {"new file, umask 022", 022, -1, false, false, 0644},
      {"new file, umask 077", 077, -1, false, false, 0600},
      {"old 0600 file", 0, 0600, false, false, 0600},
      {"old 0644 file", 022, 0644, false, false, 0644},
      {"hard-linked 0640 file", 0, 0640, true, false, 0640},
      {"device", 0, -1, false, true, 0},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    TempDir tmp;
    const std::string target = c.device ? "/dev/null" : dir.File("out.csv");
    const std::string link = dir.File("also.csv");
    if (c.old_mode >= 0) {
      dir.Write("out.csv", kOldContent);
      ASSERT_EQ(chmod(target.c_str(), static_cast<mode_t>(c.old_mode)), 0);
    }
    if (c.linked) {
      ASSERT_EQ(::link(target.c_str(), link.c_str()), 0);
    }
    {
      LookingExport looking({dir.Dir(), tmp.Dir()}, {target, link}, tmp.Dir(), c.mask, 0);
      EXPECT_EQ(Export(dir.Dir(), target), 0);
    }
    EXPECT_FALSE(g_seen.empty()) << "no file was seen beside the target";
    for (const auto& [path, mode] : g_seen) EXPECT_EQ(mode, 0600u) << path;
    if (!c.device) {
      EXPECT_EQ(ModeOf(target), c.final_mode);
      EXPECT_EQ(q7test::DirectoryNames(dir.Dir()).size(), c.linked ? 2u : 1u);
    }
    EXPECT_TRUE(q7test::DirectoryNames(tmp.Dir()).empty());
  }
}

// Every part fails as it is written, before any is joined: a target written in place (a file with
// another name) holds its old bytes under both names, and nothing is left beside it.
TEST_F(ExportAsideFiles, InPlaceTargetStaysWhenTheExportFailsBeforeItsFirstRows) {
  TempDir dir;
  TempDir tmp;
  const std::string target = dir.Write("out.csv", kOldContent);
  const std::string link = dir.File("also.csv");
  ASSERT_EQ(::link(target.c_str(), link.c_str()), 0);
  {
    LookingExport looking({dir.Dir()}, {target, link}, tmp.Dir(), 022, Q7_ERROR_OUT_OF_RANGE);
    EXPECT_EQ(Export(dir.Dir(), "out.csv"), Q7_ERROR_OUT_OF_RANGE);
  }
  EXPECT_EQ(ReadAll(target), kOldContent);
  EXPECT_EQ(ReadAll(link), kOldContent);
  EXPECT_EQ(q7test::DirectoryNames(dir.Dir()), (std::vector<std::string>{"also.csv", "out.csv"}));
  EXPECT_TRUE(q7test::DirectoryNames(tmp.Dir()).empty());
}

}  // namespace
