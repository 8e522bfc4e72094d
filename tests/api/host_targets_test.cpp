// The files a host names, written where an ordinary open writes them: a file the process may write
// in a folder it may not, a file with other hard links, names as long as the folder allows, whole
// paths near the longest, a named pipe a reader drains, a pipe named by its descriptor and a device.
// Each writer's file equals what it writes to a plain file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host_test_support.h"
#include "host_writers.h"
#include "q7api.h"
#include "tests/support/fork_support.h"
#include "tests/support/test_support.h"

namespace {

using q7host::DrainRing;

constexpr char kOld[] = "an old file of the same name\n";
// Enough rows for several parts wherever the machine has several workers; the small table's
// exports are one part.
constexpr int kLargeRows = 200000;
constexpr int kSmallRows = 3000;
constexpr uid_t kUser = 4242;

// The whole process acts as another user (effective IDs, on every thread) for the object's lifetime.
class ActAs {
 public:
  explicit ActAs(uid_t user) { ok_ = setegid(user) == 0 && seteuid(user) == 0; }
  ~ActAs() {
    (void)seteuid(0);
    (void)setegid(0);
  }
  ActAs(const ActAs&) = delete;
  ActAs& operator=(const ActAs&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

// TMPDIR names the given folder for the object's lifetime.
class TmpdirAs {
 public:
  explicit TmpdirAs(const std::string& dir) {
    const char* old = getenv("TMPDIR");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TMPDIR", dir.c_str(), 1);
  }
  ~TmpdirAs() {
    if (had_) {
      setenv("TMPDIR", old_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }
  TmpdirAs(const TmpdirAs&) = delete;
  TmpdirAs& operator=(const TmpdirAs&) = delete;

 private:
  bool had_ = false;
  std::string old_;
};

// A writer of a file a host names: it writes dir/name.
struct Writer {
  const char* what;
  std::function<int(const std::string& dir, const std::string& name)> call;
};

class HostTargets : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(RQ7ClearDB(), 0);
    large_ = q7host::WriterTable("T", kLargeRows);
    small_ = q7host::WriterTable("S", kSmallRows);
    ASSERT_GT(large_, 0);
    ASSERT_GT(small_, 0);
    const int key[] = {1, 0};
    join_ = RQ7AddJoinTable("J", 0, large_, -1, key, large_, -1, key);
    ASSERT_GT(join_, 0);
    DrainRing();
  }
  static void TearDownTestSuite() {
    RQ7ClearDB();
    DrainRing();
  }
  void SetUp() override {
    ASSERT_TRUE(other_.ok());
    ASSERT_TRUE(want_.ok());
    // The format file and the catalogs: readable and writable by any user the test acts as.
    ASSERT_EQ(chmod(other_.path().c_str(), 0777), 0);
    std::ofstream(other_.File("fmt.txt")) << "V\t2\tROUNDUP\n";
    ASSERT_EQ(chmod(other_.File("fmt.txt").c_str(), 0644), 0);
  }
  void TearDown() override { DrainRing(); }

  // A writer of the list every such test shares (host_writers.h), its inputs in other_.
  Writer FromList(const q7host::HostWriter& w) {
    const std::string inputs = other_.path();
    return {w.what, [call = w.call, inputs](const std::string& d, const std::string& n) {
              return call(d, n, inputs);
            }};
  }

  // Every export form, of table (and of the join of the large table).
  std::vector<Writer> Exports(int table) {
    std::vector<Writer> writers;
    for (const q7host::HostWriter& w : q7host::ExportWriters(table, join_)) writers.push_back(FromList(w));
    return writers;
  }

  // Every writer of a whole file a host names, writing table: the exports, the catalog's data
  // file and the puts.
  std::vector<Writer> Writers(int table) {
    std::vector<Writer> writers = Exports(table);
    for (const q7host::HostWriter& w : q7host::HostWriters({table, large_, join_})) {
      const std::string what = w.what;
      if (what == "RQ7SaveAsCatalogEx, the data file" || what == "RQ7BrowserPutFile" ||
          what == "RQ7BrowserPutFileEx replacing")
        writers.push_back(FromList(w));
    }
    return writers;
  }

  // What the writer writes to a plain new file.
  std::string Wanted(const Writer& w) {
    std::filesystem::remove(want_.File("want"));
    EXPECT_EQ(w.call(want_.path(), "want"), 0);
    return q7host::FileBytes(want_.File("want"));
  }

  static int large_;
  static int small_;
  static int join_;
  q7host::TempDir other_{q7test::ForOtherUsers{}};
  q7host::TempDir want_;
};

int HostTargets::large_ = 0;
int HostTargets::small_ = 0;
int HostTargets::join_ = 0;

// A user who owns a file in a folder of another user writes it, as an ordinary open does; a save
// there still refuses, so that a saved table or database is never written half way.
TEST_F(HostTargets, WritableFileInAFolderTheProcessMayNotWrite) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  std::vector<Writer> writers = Writers(small_);
  writers.push_back({"RQ7ExportAsCSV in parts", Exports(large_)[0].call});
  writers.push_back({"RQ7SaveRealTableAs refuses", [](const std::string& d, const std::string&) {
                       return RQ7SaveRealTableAs(d.c_str(), "out", small_);
                     }});
  // The part files go to the temporary directory, which the user may write here (as /tmp), whatever
  // the test's own is.
  q7host::TempDir tmp(q7test::ForOtherUsers{});
  ASSERT_TRUE(tmp.ok());
  ASSERT_EQ(chmod(tmp.path().c_str(), 01777), 0);
  for (const Writer& w : writers) {
    SCOPED_TRACE(w.what);
    const bool save = std::string(w.what).rfind("RQ7SaveRealTableAs", 0) == 0;
    const std::string name = save ? "out.Q7T" : "out.txt";
    const std::string wanted = save ? kOld : Wanted(w);
    q7host::TempDir dir(q7test::ForOtherUsers{});
    ASSERT_TRUE(dir.ok());
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    std::ofstream(dir.File(name), std::ios::binary) << kOld;
    ASSERT_EQ(chown(dir.File(name).c_str(), kUser, kUser), 0);
    ASSERT_EQ(chmod(dir.File(name).c_str(), 0644), 0);
    int rc = 0;
    {
      TmpdirAs tmpdir(tmp.path());
      ActAs user(kUser);
      ASSERT_TRUE(user.ok());
      rc = w.call(dir.path(), name);
    }
    EXPECT_EQ(rc, save ? Q7_ERROR_ILLEGAL_FILE_NAME : 0);
    EXPECT_EQ(q7host::FileBytes(dir.File(name)), wanted);
    EXPECT_EQ(q7host::FolderNames(dir.path()), std::vector<std::string>{name});
    DrainRing();
  }
}

// In a shared folder with the sticky bit (as /tmp), a file of another user that the process may
// write cannot be renamed over: it is written in place, as an ordinary open writes it.
TEST_F(HostTargets, OtherUsersFileInAStickyFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  std::vector<Writer> writers = Writers(small_);
  writers.push_back({"RQ7ExportAsCSV in parts", Exports(large_)[0].call});
  for (const Writer& w : writers) {
    SCOPED_TRACE(w.what);
    const std::string wanted = Wanted(w);
    q7host::TempDir dir(q7test::ForOtherUsers{});
    ASSERT_TRUE(dir.ok());
    ASSERT_EQ(chmod(dir.path().c_str(), 01777), 0);
    std::ofstream(dir.File("out.txt"), std::ios::binary) << kOld;
    ASSERT_EQ(chown(dir.File("out.txt").c_str(), kUser + 1, kUser + 1), 0);
    ASSERT_EQ(chmod(dir.File("out.txt").c_str(), 0666), 0);
    int rc = 0;
    {
      ActAs user(kUser);
      ASSERT_TRUE(user.ok());
      rc = w.call(dir.path(), "out.txt");
    }
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(q7host::FileBytes(dir.File("out.txt")), wanted);
    EXPECT_EQ(q7host::FolderNames(dir.path()), std::vector<std::string>{"out.txt"});
    DrainRing();
  }
}

// A file with other hard links is written through: every name sees the new contents.
TEST_F(HostTargets, HardLinkedFileIsWrittenThrough) {
  for (const Writer& w : Writers(small_)) {
    SCOPED_TRACE(w.what);
    const std::string wanted = Wanted(w);
    q7host::TempDir dir;
    std::ofstream(dir.File("out.txt"), std::ios::binary) << kOld;
    ASSERT_EQ(link(dir.File("out.txt").c_str(), dir.File("also.txt").c_str()), 0);
    EXPECT_EQ(w.call(dir.path(), "out.txt"), 0);
    EXPECT_EQ(q7host::FileBytes(dir.File("out.txt")), wanted);
    EXPECT_EQ(q7host::FileBytes(dir.File("also.txt")), wanted);
    EXPECT_EQ(q7host::FolderNames(dir.path()), (std::vector<std::string>{"also.txt", "out.txt"}));
  }
}

// Names of 250 to 255 bytes are written by every writer, new or over an old file; a save whose file
// name with its extension is 255 bytes is too.
TEST_F(HostTargets, NamesUpToTheLongestAreWritten) {
  q7host::TempDir dir;
  ASSERT_EQ(pathconf(dir.path().c_str(), _PC_NAME_MAX), 255) << "the folder's limit differs";
  std::vector<Writer> writers = Writers(small_);
  writers.push_back({"RQ7ExportAsCSV in parts", Exports(large_)[0].call});
  for (const Writer& w : writers) {
    SCOPED_TRACE(w.what);
    const std::string wanted = Wanted(w);
    const bool parts = std::string(w.what) == "RQ7ExportAsCSV in parts";
    for (size_t length = 250; length <= 255; length += parts ? 5 : 1) {
      SCOPED_TRACE(length);
      const std::string name = std::string(length - 4, 'n') + ".csv";
      EXPECT_EQ(w.call(dir.path(), name), 0);
      EXPECT_EQ(w.call(dir.path(), name), 0);  // over the old file
      EXPECT_EQ(q7host::FileBytes(dir.File(name)), wanted);
      EXPECT_EQ(q7host::FolderNames(dir.path()), std::vector<std::string>{name});
      std::filesystem::remove(dir.File(name));
    }
  }
  const std::string stem(251, 's');
  EXPECT_EQ(RQ7SaveRealTableAs(dir.path().c_str(), stem.c_str(), small_), 0);
  EXPECT_EQ(RQ7SaveRealTableAs(dir.path().c_str(), stem.c_str(), small_), 0);
  EXPECT_EQ(RQ7SaveDBAs(dir.path().c_str(), stem.c_str()), 0);
  EXPECT_EQ(RQ7SaveDBAs(dir.path().c_str(), stem.c_str()), 0);
  EXPECT_EQ(q7host::FolderNames(dir.path()), (std::vector<std::string>{stem + ".Q7D", stem + ".Q7T"}));
}

// Every export form writes the whole export to a named pipe, in the order a plain file gets it, and
// to a device.
TEST_F(HostTargets, ExportToAPipeOrADeviceIsWhole) {
  for (const Writer& w : Exports(large_)) {
    SCOPED_TRACE(w.what);
    const std::string wanted = Wanted(w);
    q7host::TempDir dir;
    const std::string fifo = dir.File("pipe");
    const std::string drained = dir.File("drained");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const pid_t reader = q7test::ForkWhenQuiet();
    ASSERT_GE(reader, 0);
    if (reader == 0) {
      const int in = open(fifo.c_str(), O_RDONLY);
      const int out = open(drained.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (in < 0 || out < 0) _exit(1);
      char buffer[65536];
      for (;;) {
        const ssize_t n = read(in, buffer, sizeof buffer);
        if (n == 0) _exit(0);
        if (n < 0 || write(out, buffer, static_cast<size_t>(n)) != n) _exit(1);
      }
    }
    EXPECT_EQ(w.call(dir.path(), "pipe"), 0);
    // A refusal before the pipe was opened would leave the reader waiting for a writer.
    const int unblock = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (unblock >= 0) close(unblock);
    int status = 0;
    ASSERT_EQ(waitpid(reader, &status, 0), reader);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::string got = q7host::FileBytes(drained);
    EXPECT_EQ(got.size(), wanted.size());
    EXPECT_TRUE(got == wanted);
    EXPECT_EQ(q7host::FolderNames(dir.path()), (std::vector<std::string>{"drained", "pipe"}));

    EXPECT_EQ(w.call("/dev", "null"), 0);
    DrainRing();
  }
}

// A pipe named by its descriptor (/dev/fd/N, /proc/self/fd/N: what a shell's process substitution
// gives a program) is written whole and in order by every export form, however the name is split
// between folder and file; the part files, which have no place beside it, go to TMPDIR and are gone
// after.
TEST_F(HostTargets, ExportToAPipeNamedByItsDescriptorIsWhole) {
  q7host::TempDir tmp;
  ASSERT_TRUE(tmp.ok());
  TmpdirAs tmpdir(tmp.path());
  std::vector<Writer> exports = Exports(small_);
  exports.push_back({"RQ7ExportAsCSV in parts", Exports(large_)[0].call});
  for (const Writer& w : exports) {
    SCOPED_TRACE(w.what);
    const std::string wanted = Wanted(w);
    for (int form = 0; form < 4; ++form) {
      int fds[2];
      ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
      const std::string n = std::to_string(fds[1]);
      const std::string dir = form == 0 ? "/dev/fd" : form == 1 ? "/proc/self/fd" : other_.path();
      const std::string file = form < 2 ? n : form == 2 ? "/dev/fd/" + n : "/proc/self/fd/" + n;
      SCOPED_TRACE(dir + " " + file);
      std::string got;
      std::thread drain([&got, in = fds[0]] {
        char buffer[65536];
        ssize_t k = 0;
        while ((k = read(in, buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<size_t>(k));
      });
      const int rc = w.call(dir, file);
      close(fds[1]);  // the reader sees the end once the export closed its own descriptor too
      drain.join();
      close(fds[0]);
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(got.size(), wanted.size());
      EXPECT_TRUE(got == wanted);
      EXPECT_TRUE(q7host::FolderNames(tmp.path()).empty());
      DrainRing();
    }
  }
}

// A whole path of 4,090 bytes (folders nested within the name limit), which an ordinary open
// writes, is written by every writer, over an old file, and nothing is left beside it: a file whose
// own name is long enough for the short name beside it to fit is replaced whole, one whose name is
// short is written in place. The checked import's two logs there are written too.
TEST_F(HostTargets, WholePathsNearTheLongestAreWritten) {
  std::vector<Writer> writers = Writers(small_);
  writers.push_back({"RQ7ExportAsCSV in parts", Exports(large_)[0].call});
  writers.push_back({"RQ7ShmDumpSMCS", [](const std::string& d, const std::string& n) {
                       return RQ7ShmDumpSMCS((d + "/" + n).c_str());
                     }});
  ASSERT_EQ(RQ7ShmSetup(4), 0);
  for (const size_t last : {size_t{8}, size_t{200}}) {
    for (const Writer& w : writers) {
      SCOPED_TRACE(std::string(w.what) + ", own name " + std::to_string(last));
      const std::string wanted = Wanted(w);
      q7host::TempDir root;
      const std::string path = q7test::NestedPath(root.path(), 4090, last, ".txt");
      ASSERT_EQ(path.size(), 4090u);
      // The writers that enter the directory they are given see the name relative to root, and to
      // "/": no shorter than the whole path.
      const bool enters =
          std::string(w.what).rfind("RQ7Browser", 0) != 0 && std::string(w.what) != "RQ7ShmDumpSMCS";
      for (const std::string& at :
           enters ? std::vector<std::string>{root.path(), "/"} : std::vector<std::string>{root.path()}) {
        SCOPED_TRACE("given " + at.substr(0, 20));
        std::ofstream(path, std::ios::binary) << kOld;
        ASSERT_EQ(q7host::FileBytes(path), kOld);
        EXPECT_EQ(w.call(at, path.substr(at == "/" ? 1 : at.size() + 1)), 0);
        EXPECT_EQ(q7host::FileBytes(path), wanted);
        EXPECT_EQ(q7host::FolderNames(path.substr(0, path.rfind('/'))),
                  std::vector<std::string>{path.substr(path.rfind('/') + 1)});
        DrainRing();
      }
    }
  }
  RQ7ClearSharedMemory();

  q7host::TempDir source;
  std::ofstream(source.File("data.csv"), std::ios::binary) << "1\n2\n";
  for (const size_t name : {size_t{1}, size_t{180}}) {
    SCOPED_TRACE("checked import, table name " + std::to_string(name));
    const std::string table(name, 'L');
    q7host::TempDir root;
    const std::string scheme =
        q7test::NestedPath(root.path(), 4090, name + 11, ".txt");  // "<table>_scheme.txt"
    const std::string folder = scheme.substr(0, scheme.rfind('/'));
    const std::string data_log = folder + "/" + table + "_data.txt";
    std::ofstream(folder + "/" + table + "_scheme.txt", std::ios::binary) << kOld;
    std::ofstream(data_log, std::ios::binary) << kOld;
    std::ofstream(folder + "/c.cat", std::ios::binary) << "//CSV\nI\t4\tCODE\n";
    const int id =
        RQ7AddCatalogFileChecker(folder.c_str(), "c.cat", source.path().c_str(), "data.csv", table.c_str());
    EXPECT_GT(id, 0);
    if (id > 0) RQ7DeleteTable(id);
    for (const std::string& log : {folder + "/" + table + "_scheme.txt", data_log}) {
      SCOPED_TRACE(log.substr(log.rfind('/') + 1));
      const std::string written = q7host::FileBytes(log);
      EXPECT_EQ(written.rfind("LineNo\t", 0), 0u) << written.substr(0, 60);
      EXPECT_NE(written.find("Log event occured"), std::string::npos);
    }
    EXPECT_EQ(q7host::FolderNames(folder).size(), 3u);
    DrainRing();
  }
}

// A user who owns a file in a folder of another user, with TMPDIR a folder it may not write either,
// has nowhere to put an export's part files: the export fails before its first row reaches the
// file, which keeps its bytes.
TEST_F(HostTargets, InPlaceExportWithoutRoomForItsPartsLeavesTheTarget) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  q7host::TempDir tmp(q7test::ForOtherUsers{});
  ASSERT_TRUE(tmp.ok());
  ASSERT_EQ(chmod(tmp.path().c_str(), 0755), 0);
  std::vector<Writer> exports = Exports(small_);
  exports.push_back({"RQ7ExportAsCSV in parts", Exports(large_)[0].call});
  for (const Writer& w : exports) {
    SCOPED_TRACE(w.what);
    q7host::TempDir dir(q7test::ForOtherUsers{});
    ASSERT_TRUE(dir.ok());
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    std::ofstream(dir.File("spool.csv"), std::ios::binary) << kOld;
    ASSERT_EQ(chown(dir.File("spool.csv").c_str(), kUser, kUser), 0);
    ASSERT_EQ(chmod(dir.File("spool.csv").c_str(), 0644), 0);
    int rc = 0;
    {
      TmpdirAs tmpdir(tmp.path());
      ActAs user(kUser);
      ASSERT_TRUE(user.ok());
      rc = w.call(dir.path(), "spool.csv");
    }
    EXPECT_EQ(rc, Q7_ERROR_ILLEGAL_FILE_NAME);
    EXPECT_EQ(q7host::FileBytes(dir.File("spool.csv")), kOld);
    EXPECT_EQ(q7host::FolderNames(dir.path()), std::vector<std::string>{"spool.csv"});
    EXPECT_TRUE(q7host::FolderNames(tmp.path()).empty());
    DrainRing();
  }
}

// An export into a named pipe that no process reads waits in the pipe's open, as an ordinary open
// does, before it makes any part file: ended there, it leaves nothing beside the pipe or in TMPDIR.
// The export runs in a child, watched for a bounded time for any file it makes, then killed.
TEST_F(HostTargets, ExportWaitingForAPipesReaderLeavesNothingWhenEnded) {
  const std::vector<Writer> exports = Exports(large_);
  for (const Writer& w : {exports[0], exports[4]}) {
    SCOPED_TRACE(w.what);
    q7host::TempDir dir;
    q7host::TempDir tmp;
    ASSERT_TRUE(dir.ok());
    ASSERT_TRUE(tmp.ok());
    ASSERT_EQ(mkfifo(dir.File("pipe").c_str(), 0600), 0);
    int started[2];
    ASSERT_EQ(pipe2(started, O_CLOEXEC), 0);
    const pid_t writer = q7test::ForkWhenQuiet();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      close(started[0]);
      setenv("TMPDIR", tmp.path().c_str(), 1);
      const char go = 1;
      if (write(started[1], &go, 1) != 1) _exit(3);
      // Without a reader the export never returns: any return is a fault.
      _exit(w.call(dir.path(), "pipe") == 0 ? 1 : 2);
    }
    close(started[1]);
    char go = 0;
    ASSERT_EQ(read(started[0], &go, 1), 1);  // the child's alarm bounds the wait
    close(started[0]);
    // A writer that makes its part files first shows them at once; one that waits first shows
    // nothing for as long as it is watched.
    const auto made_something = [&] {
      return q7host::FolderNames(dir.path()) != std::vector<std::string>{"pipe"} ||
             !q7host::FolderNames(tmp.path()).empty();
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!made_something() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    kill(writer, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the export did not wait: " << status;
    EXPECT_EQ(q7host::FolderNames(dir.path()), std::vector<std::string>{"pipe"});
    EXPECT_TRUE(q7host::FolderNames(tmp.path()).empty());
  }
}

// A reader of a named pipe sees the end when an export into it fails before its first part: a
// column that is not the table's, and (as another user) no folder for the part files, beside the
// pipe or in TMPDIR. The reader is released after a bounded wait if the export never opened the
// pipe.
TEST_F(HostTargets, PipesReaderSeesTheEndWhenTheExportFails) {
  static const int kNoSuchColumn[] = {999, -1};
  struct Case {
    const char* what;
    int table;  // 0: the join
    const int* columns;
    bool no_room;  // acting as another user who can make no file beside the pipe or in TMPDIR
    int want;
  };
  const Case cases[] = {
      {"a column not the table's, one part", small_, kNoSuchColumn, false, Q7_ERROR_ILLEGAL_FILTER},
      {"a column not the table's, in parts", large_, kNoSuchColumn, false, Q7_ERROR_ILLEGAL_FILTER},
      {"a column not the join's", 0, kNoSuchColumn, false, Q7_ERROR_ILLEGAL_FILTER},
      {"no room for part files, one part", small_, nullptr, true, Q7_ERROR_ILLEGAL_FILE_NAME},
      {"no room for part files, in parts", large_, nullptr, true, Q7_ERROR_ILLEGAL_FILE_NAME},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.no_room && geteuid() != 0) continue;  // needs root to act as another user
    q7host::TempDir dir(q7test::ForOtherUsers{});
    q7host::TempDir tmp(q7test::ForOtherUsers{});
    ASSERT_TRUE(dir.ok());
    ASSERT_TRUE(tmp.ok());
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(tmp.path().c_str(), 0755), 0);
    const std::string fifo = dir.File("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    ASSERT_EQ(chmod(fifo.c_str(), 0666), 0);
    std::atomic<bool> ended{false};
    std::string got;
    std::thread reader([&] {
      const int in = open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
      char buffer[65536];
      ssize_t k = 0;
      while (in >= 0 && (k = read(in, buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<size_t>(k));
      if (in >= 0) close(in);
      ended = true;
    });
    int rc = 0;
    {
      TmpdirAs tmpdir(tmp.path());
      std::optional<ActAs> user;
      if (c.no_room) {
        user.emplace(kUser);
        EXPECT_TRUE(user->ok());  // the reader is running: no return before it is joined
      }
      rc = RQ7ExportAsCSV(c.table != 0 ? c.table : join_, -1, c.columns, -1, -1, '/', dir.path().c_str(),
                          "pipe");
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!ended && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const bool saw_the_end = ended;
    if (!saw_the_end) {
      // The export never opened the pipe: its reader still waits in the open.
      const int unblock = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (unblock >= 0) close(unblock);
    }
    reader.join();
    EXPECT_EQ(rc, c.want);
    EXPECT_TRUE(saw_the_end) << "the reader waited for a writer";
    EXPECT_EQ(got, "");
    EXPECT_EQ(q7host::FolderNames(dir.path()), std::vector<std::string>{"pipe"});
    EXPECT_TRUE(q7host::FolderNames(tmp.path()).empty());
    DrainRing();
  }
}

// A reader of a pipe that a catalog call was to write sees the end when the call fails in its
// catalog step: a listed ID that names no filter, or (as another user) a folder where the catalog
// cannot be made. The data file is a named pipe, a link to one or one named by its descriptor; in
// one case the catalog is a pipe too. Each pipe is held open for reading from before the call,
// without waiting for a writer, so whether a writer came and went is known when the call returns.
TEST_F(HostTargets, PipesReaderSeesTheEndWhenTheCatalogFails) {
  enum class Data { kNamed, kLink, kDescriptor };
  struct Case {
    const char* what;
    bool ex;      // the data file named apart from the catalog; else "SrcData.dat" beside it
    bool format;  // the withF forms
    Data data;
    bool catalog_pipe;
    bool no_room;  // acting as another user, who cannot make the catalog in its folder
    int want;
  };
  const Case cases[] = {
      {"no such filter", false, false, Data::kNamed, false, false, Q7_ERROR_ILLEGAL_FILTER},
      {"no such filter, Ex", true, false, Data::kNamed, false, false, Q7_ERROR_ILLEGAL_FILTER},
      {"no such filter, Ex, a link", true, false, Data::kLink, false, false, Q7_ERROR_ILLEGAL_FILTER},
      {"no such filter, Ex, /dev/fd", true, false, Data::kDescriptor, false, false, Q7_ERROR_ILLEGAL_FILTER},
      {"no such filter, withF", false, true, Data::kNamed, false, false, Q7_ERROR_ILLEGAL_FILTER},
      {"no such filter, withFEx", true, true, Data::kLink, false, false, Q7_ERROR_ILLEGAL_FILTER},
      {"no such filter, the catalog a pipe", true, false, Data::kNamed, true, false, Q7_ERROR_ILLEGAL_FILTER},
      {"no room for the catalog", false, false, Data::kNamed, false, true, Q7_ERROR_ILLEGAL_FILE_NAME},
      {"no room for the catalog, Ex", true, false, Data::kNamed, false, true, Q7_ERROR_ILLEGAL_FILE_NAME},
      {"no room for the catalog, withFEx, /dev/fd", true, true, Data::kDescriptor, false, true,
       Q7_ERROR_ILLEGAL_FILE_NAME},
  };
  const std::string fmt = other_.File("fmt.txt");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.no_room && geteuid() != 0) continue;  // needs root to act as another user
    q7host::TempDir dir(q7test::ForOtherUsers{});
    ASSERT_TRUE(dir.ok());
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const std::string data_name = c.ex ? "pipe" : "SrcData.dat";
    std::vector<std::string> fifos{data_name};
    if (c.catalog_pipe) fifos.push_back("cat.txt");
    std::vector<int> readers;
    for (const std::string& name : fifos) {
      ASSERT_EQ(mkfifo(dir.File(name).c_str(), 0666), 0);
      ASSERT_EQ(chmod(dir.File(name).c_str(), 0666), 0);
      readers.push_back(open(dir.File(name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
      ASSERT_GE(readers.back(), 0);
    }
    std::vector<std::string> names = fifos;
    std::string data_dir = dir.path();
    std::string data_file = data_name;
    if (c.data == Data::kLink) {
      ASSERT_EQ(symlink(dir.File(data_name).c_str(), dir.File("link").c_str()), 0);
      data_file = "link";
      names.push_back("link");
    } else if (c.data == Data::kDescriptor) {
      data_dir = "/dev/fd";
      data_file = std::to_string(readers[0]);
    }
    int ids[] = {1, 999, -1};
    if (c.no_room) ids[1] = -1;
    int rc = 0;
    {
      std::optional<ActAs> user;
      if (c.no_room) {
        user.emplace(kUser);
        ASSERT_TRUE(user->ok());
      }
      const char* d = dir.path().c_str();
      if (c.ex && c.format) {
        rc = RQ7SaveAsCatalogwithFEx(small_, 1, ids, 0, -1, -1, '/', d, "cat.txt", fmt.c_str(),
                                     data_dir.c_str(), data_file.c_str());
      } else if (c.ex) {
        rc = RQ7SaveAsCatalogEx(small_, 1, ids, 0, -1, -1, '/', d, "cat.txt", data_dir.c_str(),
                                data_file.c_str());
      } else if (c.format) {
        rc = RQ7SaveAsCatalogwithF(small_, 1, ids, 0, -1, -1, '/', d, "cat.txt", fmt.c_str());
      } else {
        rc = RQ7SaveAsCatalog(small_, 1, ids, 0, -1, -1, '/', d, "cat.txt");
      }
    }
    EXPECT_EQ(rc, c.want);
    for (size_t i = 0; i < readers.size(); ++i) {
      SCOPED_TRACE(fifos[i]);
      // A writer that opened and closed the pipe left it hung up, with nothing in it.
      pollfd p{readers[i], POLLIN, 0};
      EXPECT_EQ(poll(&p, 1, 0), 1) << "the reader waits for a writer";
      EXPECT_NE(p.revents & POLLHUP, 0);
      char byte = 0;
      EXPECT_EQ(read(readers[i], &byte, 1), 0);
      close(readers[i]);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(q7host::FolderNames(dir.path()), names);
    DrainRing();
  }
}

}  // namespace
