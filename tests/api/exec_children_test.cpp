// What a program that the host starts during a call inherits from the engine: nothing. Every file a
// call holds open is closed on exec, so a child started meanwhile (posix_spawn, system, popen) holds
// none of them, and the reader of a pipe the call writes sees its end when the call closes it.
//
// Each row is a call that holds a FIFO open: a target it writes, or an input it reads. The test
// holds the FIFO's other end, so that the call waits on it for as long as the test likes: a target
// is full before the call starts, and an input gets its bytes only once the test has looked. While
// the call waits, a host thread checks every descriptor of the process for close-on-exec and starts
// a program that lists the descriptors it got.
//
// Each host is a forked child with an alarm of its own; it reports through its exit status (0: as
// promised) and writes what went wrong to stderr.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "host_test_support.h"
#include "host_writers.h"
#include "q7api.h"
#include "tests/support/fork_support.h"

extern char** environ;

namespace {

constexpr unsigned kHostSeconds = 120;
constexpr int kSkipped = 77;

// A call that holds the FIFO at `fifo` open while it runs.
struct HeldFile {
  std::string what;
  // The FIFO's name, in dir (or in inputs when in_inputs).
  std::string fifo;
  bool in_inputs = false;
  // The call reads the FIFO (the test writes feed into it), else writes it.
  bool call_reads = false;
  std::string feed;
  // The call removes the name before it writes: a mount point keeps the FIFO there.
  bool pin = false;
  // The call needs the shared-table registry set up.
  bool registry = false;
  q7host::WriterCall call;
  q7host::WriterPrepare prepare;
};

// The descriptors of this process: number -> what it names.
std::map<int, std::string> Descriptors() {
  std::map<int, std::string> out;
  DIR* listing = opendir("/proc/self/fd");
  if (listing == nullptr) return out;
  const int own = dirfd(listing);
  while (const dirent* e = readdir(listing)) {
    if (e->d_name[0] == '.') continue;
    const int fd = atoi(e->d_name);
    if (fd == own) continue;
    char target[PATH_MAX] = {};
    const ssize_t n =
        readlink((std::string("/proc/self/fd/") + e->d_name).c_str(), target, sizeof target - 1);
    out[fd] = n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string("?");
  }
  closedir(listing);
  return out;
}

// The descriptors of this process that an exec keeps.
std::map<int, std::string> Inheritable() {
  std::map<int, std::string> out;
  for (const auto& [fd, target] : Descriptors()) {
    const int flags = fcntl(fd, F_GETFD);
    if (flags >= 0 && (flags & FD_CLOEXEC) == 0) out[fd] = target;
  }
  return out;
}

// The descriptors a program started now holds (number -> what it names), as it lists them itself;
// its standard output, which the test gives it, and its own listing left out. "spawn failed" as the
// only entry when it could not be started.
std::map<int, std::string> ChildDescriptors() {
  std::map<int, std::string> out;
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return {{-1, "spawn failed"}};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, report[1], STDOUT_FILENO);
  char ls[] = "ls";
  char long_form[] = "-l";
  char own[] = "/proc/self/fd";
  char* argv[] = {ls, long_form, own, nullptr};
  pid_t child = -1;
  const int spawned = posix_spawn(&child, "/bin/ls", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(report[1]);
  std::string text;
  char chunk[4096];
  ssize_t n = 0;
  while ((n = read(report[0], chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) text.append(chunk, static_cast<size_t>(n));
  }
  close(report[0]);
  if (spawned != 0) return {{-1, "spawn failed"}};
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // "lrwx------ 1 user group 64 <date> 3 -> /some/file"
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    const size_t arrow = line.find(" -> ");
    if (arrow == std::string::npos) continue;
    const size_t number = line.rfind(' ', arrow - 1);
    const int fd = atoi(line.c_str() + (number == std::string::npos ? 0 : number + 1));
    const std::string target = line.substr(arrow + 4);
    const bool listing = target.rfind("/proc/", 0) == 0 && target.size() > 3 &&
                         target.compare(target.size() - 3, 3, "/fd") == 0;
    if (fd == STDOUT_FILENO || listing) continue;
    out[fd] = target;
  }
  return out;
}

std::string DescriptorList(const std::map<int, std::string>& descriptors) {
  std::string text;
  for (const auto& [fd, target] : descriptors) text += std::to_string(fd) + " -> " + target + "; ";
  return text;
}

// One row, in the forked host: its exit status (0: as promised; kSkipped).
int RunRow(const HeldFile& row, const std::string& dir, const std::string& inputs) {
  signal(SIGPIPE, SIG_IGN);  // the test's own writes into an input the call has left
  if (row.registry && RQ7ShmSetup(4) != 0) return 5;
  if (row.prepare) row.prepare(dir, inputs);
  const std::string path = (row.in_inputs ? inputs : dir) + "/" + row.fifo;
  std::filesystem::remove(path);
  if (mkfifo(path.c_str(), 0600) != 0) return 3;
  if (row.pin && !q7host::PinName(path)) return kSkipped;

  // A target is full and has a reader (this one) before the call: the call's first write waits
  // until the test reads.
  int held = -1;
  if (!row.call_reads) {
    held = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const int filler = held >= 0 ? open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    if (filler < 0) return 4;
    char page[4096] = {};
    while (write(filler, page, sizeof page) > 0) {
    }
    close(filler);
  }
  const std::map<int, std::string> inheritable_before = Inheritable();
  const std::map<int, std::string> child_before = ChildDescriptors();

  std::string faults;
  std::atomic<bool> returned{false};
  std::atomic<bool> met{false};
  std::thread watcher([&] {
    // With no other end open, this open returns once the call has opened its end.
    const int own = open(path.c_str(), (row.call_reads ? O_WRONLY : O_RDONLY) | O_CLOEXEC);
    met.store(true);
    if (own < 0) {
      faults += "the test's end did not open; ";
      return;
    }
    // A call may look at an input (an open that does not wait, closed at once) before it opens it
    // to read, and then waits in its first read until the test writes.
    const auto held_by_call = [&] {
      for (const auto& [fd, target] : Descriptors()) {
        if (fd != own && fd != held && target == path) return true;
      }
      return false;
    };
    while (!held_by_call() && !returned.load()) std::this_thread::yield();
    std::map<int, std::string> kept;
    for (const auto& [fd, target] : Inheritable()) {
      if (inheritable_before.count(fd) == 0 || inheritable_before.at(fd) != target) kept[fd] = target;
    }
    const std::map<int, std::string> child = ChildDescriptors();
    if (returned.load()) faults += "looked while the call did not hold the file; ";
    if (!kept.empty()) faults += "kept across an exec: " + DescriptorList(kept);
    std::map<int, std::string> got;
    for (const auto& [fd, target] : child) {
      if (child_before.count(fd) == 0 || child_before.at(fd) != target) got[fd] = target;
    }
    if (!got.empty() || child.size() != child_before.size())
      faults += "a child started during the call holds " + DescriptorList(got);
    if (row.call_reads) {
      for (size_t done = 0; done < row.feed.size();) {
        const ssize_t n = write(own, row.feed.data() + done, row.feed.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
    } else {
      char chunk[65536];
      ssize_t n = 0;
      while ((n = read(own, chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR)) {
      }
    }
    close(own);
  });
  const int rc = row.call(dir, row.fifo, inputs);
  returned.store(true);
  // A call that never opened the FIFO leaves the test's end waiting in its open: an open of the
  // other kind lets it return.
  while (!met.load()) {
    const int release = open(path.c_str(), (row.call_reads ? O_RDONLY : O_WRONLY) | O_NONBLOCK | O_CLOEXEC);
    if (release >= 0) close(release);
    std::this_thread::yield();
  }
  watcher.join();
  if (held >= 0) close(held);
  if (row.registry) RQ7ClearSharedMemory();
  if (!faults.empty()) {
    fprintf(stderr, "%s (code %d): %s\n", row.what.c_str(), rc, faults.c_str());
    return 1;
  }
  return 0;
}

class ExecChildren : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(RQ7ClearDB(), 0);
    tables_ = q7host::MakeWriterTables();
    for (const int id : {tables_.small, tables_.large, tables_.join}) ASSERT_GT(id, 0);
    q7host::TempDir saved;
    ASSERT_EQ(RQ7SaveRealTableAs(saved.path().c_str(), "S", tables_.small), 0);
    table_file_ = q7host::FileBytes(saved.File("S.Q7T"));
    ASSERT_FALSE(table_file_.empty());
    q7host::DrainRing();
  }
  static void TearDownTestSuite() {
    RQ7ClearDB();
    q7host::DrainRing();
  }

  // Every writer of a file a host names that writes a pipe there, and the calls that read a file
  // the host names.
  static std::vector<HeldFile> Rows() {
    std::vector<HeldFile> rows;
    for (const q7host::HostWriter& w : q7host::HostWriters(tables_)) {
      if (!w.pipes || w.is_registry) continue;
      HeldFile row;
      row.what = w.what;
      row.fifo = w.file;
      row.pin = w.removes_name;
      row.registry = w.needs_registry;
      row.call = w.call;
      row.prepare = w.prepare;
      rows.push_back(row);
    }
    const auto reads = [&rows](const char* what, const char* fifo, bool in_inputs, std::string feed,
                               q7host::WriterCall call, q7host::WriterPrepare prepare) {
      HeldFile row;
      row.what = what;
      row.fifo = fifo;
      row.in_inputs = in_inputs;
      row.call_reads = true;
      row.feed = std::move(feed);
      row.call = std::move(call);
      row.prepare = std::move(prepare);
      rows.push_back(row);
    };
    const std::string catalog = "//CSV\n//ERROR\tCONTINUE\nI\t4\tK\n";
    reads(
        "RQ7AddCatalogFile reading its catalog", "cat.txt", false, catalog,
        [](const std::string& d, const std::string&, const std::string&) {
          return RQ7AddCatalogFile(d.c_str(), "cat.txt");
        },
        [](const std::string& d, const std::string&) {
          q7host::WriteInputFile(d + "/SrcData.dat", "1\n2\n");
        });
    reads(
        "RQ7AddCatalogFileChecker reading its data file", "data.csv", true, "1\nx\n",
        [](const std::string& d, const std::string&, const std::string& inputs) {
          return RQ7AddCatalogFileChecker(d.c_str(), "cat.txt", inputs.c_str(), "data.csv", "goods");
        },
        [](const std::string& d, const std::string&) {
          q7host::WriteInputFile(d + "/cat.txt", "//CSV\nI\t4\tA\n");
        });
    const int small = tables_.small;
    reads(
        "RQ7ExportAsCSVwithF reading its format file", "fmt.txt", true, "V\t2\tROUNDUP\n",
        [small](const std::string& d, const std::string&, const std::string& inputs) {
          return RQ7ExportAsCSVwithF(small, -1, nullptr, -1, -1, '-', d.c_str(), "out.csv",
                                     (inputs + "/fmt.txt").c_str());
        },
        nullptr);
    reads(
        "RQ7ShmLoad reading the table file's header", "S.Q7T", false, table_file_,
        [](const std::string& d, const std::string&, const std::string&) {
          return RQ7ShmLoad(d.c_str(), "S.Q7T");
        },
        nullptr);
    rows.back().registry = true;
    return rows;
  }

  static q7host::WriterTables tables_;
  static std::string table_file_;
};

q7host::WriterTables ExecChildren::tables_;
std::string ExecChildren::table_file_;

// Before, the files the engine opens through its own stream (the message logs, the export and
// catalog targets, the catalogs, format files and table headers it reads) and through the C
// library's (the checked import's data) were kept across an exec: a child started during a logging
// import held the log, and its reader saw the end only when that child ended.
TEST_F(ExecChildren, HoldNoneOfTheFilesACallHasOpen) {
  int skipped = 0;
  for (const HeldFile& row : Rows()) {
    SCOPED_TRACE(row.what);
    q7host::TempDir dir;
    q7host::TempDir inputs;
    const int status =
        q7test::RunInChild([&] { return RunRow(row, dir.path(), inputs.path()); }, kHostSeconds);
    if (status == kSkipped) {
      ++skipped;
      continue;
    }
    EXPECT_EQ(status, 0);
    q7host::DrainRing();
  }
  if (skipped > 0) std::cout << skipped << " rows skipped: no private mount allowed here\n";
}

}  // namespace
