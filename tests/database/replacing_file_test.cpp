// The replacing writer as the text files a host names use it: what a target of each kind becomes,
// the modes and refusals, and which files a killed writer left beside a target go when that target
// is next written.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "database/TableFiles.h"
#include "q7api.h"
#include "tests/support/fork_support.h"
#include "tests/support/test_support.h"

namespace {

using q7test::ReadAll;
using q7test::TempDir;
using table_files::ReplaceOptions;
using table_files::ReplacingFile;

mode_t CurrentUmask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Writes "new\n" to dir/name through a ReplacingFile: 0, or the code it threw.
int WriteNew(const std::string& path, const ReplaceOptions& options) {
  return q7test::CodeOf([&] {
    ReplacingFile out(path, options);
    if (out.stream().write("new\n", 4) != 0) throw CQ7Exception(Q7_ERROR_ILLEGAL_FILE_NAME);
    out.Commit();
  });
}

ReplaceOptions Saves() { return ReplaceOptions{}; }
ReplaceOptions HostText() { return table_files::kHostTextFile; }
ReplaceOptions Dump() {
  ReplaceOptions o = table_files::kHostTextFile;
  o.quiet = true;
  o.new_mode = 0640;
  return o;
}

struct TargetCase {
  const char* what;
  ReplaceOptions (*options)();
  const char* existing;  // "": none; "file:<mode>"; "dangling link"; "link to file"
  int code;              // what the write gives
  const char* ring;      // the entry a refusal leaves, or ""
  mode_t mode;           // the mode the written file ends with
};

TEST(ReplacingFile, EveryKindOfTarget) {
  const mode_t mask = CurrentUmask();
  const TargetCase cases[] = {
      {"new text file", HostText, "", 0, "", 0666 & ~mask},
      {"new dump", Dump, "", 0, "", 0640 & ~mask},
      {"old file keeps its mode", HostText, "file:0604", 0, "", 0604},
      {"old dump keeps its mode", Dump, "file:0600", 0, "", 0600},
      {"link to a file", HostText, "link to file", 0, "", 0604},
      // A dangling link is written through, as an ordinary open writes it; a save refuses it.
      {"dangling link, host text", HostText, "dangling link", 0, "", 0666 & ~mask},
      {"dangling link, save", Saves, "dangling link", Q7_ERROR_ILLEGAL_FILE_NAME,
       "zpk_open|E000008D|Illegal FileName", 0},
      {"dangling link, quiet", Dump, "dangling link", 0, "", 0640 & ~mask},
  };
  for (const TargetCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string target = dir.File("t.csv");
    const std::string end = dir.File("end.csv");  // where a link points
    const std::string existing = c.existing;
    if (existing.rfind("file:", 0) == 0) {
      dir.Write("t.csv", "old\n");
      ASSERT_EQ(chmod(target.c_str(), static_cast<mode_t>(std::stoi(existing.substr(5), nullptr, 8))), 0);
    } else if (existing == "link to file") {
      dir.Write("end.csv", "old\n");
      ASSERT_EQ(chmod(end.c_str(), 0604), 0);
      ASSERT_EQ(symlink("end.csv", target.c_str()), 0);
    } else if (existing == "dangling link") {
      ASSERT_EQ(symlink("end.csv", target.c_str()), 0);
    }
    q7test::RingScope ring;
    EXPECT_EQ(WriteNew(target, c.options()), c.code);
    EXPECT_EQ(ring.TakeCoded(), c.ring);
    const bool linked = existing == "link to file" || existing == "dangling link";
    if (linked) {
      EXPECT_TRUE(std::filesystem::is_symlink(target));
    }
    if (c.code != 0) {
      EXPECT_FALSE(std::filesystem::exists(end));
      continue;
    }
    const std::string written = linked ? end : target;
    EXPECT_EQ(ReadAll(written), "new\n");
    EXPECT_EQ(ModeOf(written), c.mode);
    // Nothing is left beside it.
    EXPECT_EQ(q7test::DirectoryNames(dir.Dir()).size(), linked ? 2u : 1u);
  }
}

// A device is written in place by the host-text writers (there is nothing to keep) and refused by
// the saves.
TEST(ReplacingFile, DeviceIsWrittenInPlaceOrRefused) {
  EXPECT_EQ(WriteNew("/dev/null", HostText()), 0);
  q7test::RingScope ring;
  EXPECT_EQ(WriteNew("/dev/null", Saves()), Q7_ERROR_ILLEGAL_FILE_NAME);
}

TEST(ReplacingFile, FailureKeepsTheOldFileAndLeavesNothing) {
  TempDir dir;
  const std::string target = dir.Write("t.csv", "old\n");
  EXPECT_EQ(q7test::CodeOf([&] {
              ReplacingFile out(target, HostText());
              ASSERT_EQ(out.stream().write("half", 4), 0);
              throw CQ7Exception(Q7_ERROR_INDEX_OUT_OF_RANGE);
            }),
            Q7_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(ReadAll(target), "old\n");
  EXPECT_EQ(q7test::DirectoryNames(dir.Dir()), std::vector<std::string>{"t.csv"});
}

// A writer written by name (as the parallel export's workers write) is committed as one written
// through the stream.
TEST(ReplacingFile, FileWrittenByItsNameIsCommitted) {
  TempDir dir;
  const std::string target = dir.Write("t.csv", "old\n");
  ReplacingFile out(target, HostText());
  EXPECT_NE(out.Path(), target);
  EXPECT_EQ(out.Target(), target);
  std::ofstream(out.Path(), std::ios::binary) << "by name\n";
  EXPECT_EQ(ReadAll(target), "old\n");
  out.Commit();
  EXPECT_EQ(ReadAll(target), "by name\n");
  EXPECT_EQ(q7test::DirectoryNames(dir.Dir()), std::vector<std::string>{"t.csv"});
}

TEST(ReplacingFile, PartNamesAreTheTargetsOwnAndDistinct) {
  const std::string a = table_files::PartFileName("dir/out.csv");
  const std::string b = table_files::PartFileName("dir/out.csv");
  const std::string pattern = "dir/out\\.csv\\." + std::to_string(getpid()) + "\\.[0-9]+\\.prf";
  EXPECT_TRUE(q7test::FullMatch(a, pattern.c_str())) << a;
  EXPECT_TRUE(q7test::FullMatch(b, pattern.c_str())) << b;
  EXPECT_NE(a, b);
}

// A process that holds files the way a writer does (created, then locked with flock) until it is
// killed. Ready once the constructor returns.
class Holder {
 public:
  explicit Holder(const std::vector<std::string>& paths) {
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    pid_ = q7test::ForkWhenQuiet();
    if (pid_ == 0) {
      for (const std::string& path : paths) {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
        if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
      }
      char c = 1;
      if (write(ready[1], &c, 1) != 1) _exit(1);
      pause();
      _exit(0);
    }
    close(ready[1]);
    char c = 0;
    EXPECT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
  }
  ~Holder() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// What a writer of the target removes before it writes: the temporary and part files of the target
// that no writer holds; everything else stays. Whether the process named in a file is running no
// longer matters: only the lock a writer holds does.
TEST(ReplacingFile, RemovesOnlyWhatNoWriterHolds) {
  const pid_t ended = q7test::ForkWhenQuiet();
  ASSERT_GE(ended, 0);
  if (ended == 0) _exit(0);
  ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
  const std::string dead = std::to_string(ended);
  // A process still running that holds none of its files: what it left is left.
  const pid_t idle = q7test::ForkWhenQuiet();
  ASSERT_GE(idle, 0);
  if (idle == 0) {
    pause();
    _exit(0);
  }
  const std::string idle_pid = std::to_string(idle);

  TempDir dir;
  // A part file this process makes and holds, as its own export's writers do.
  table_files::AsideFile mine = table_files::CreatePartFile(dir.File("out.csv"), "");
  ASSERT_TRUE(mine.ok());
  // The live writer's files carry a number that is no running process here, as they do when the
  // writer runs in another pid namespace.
  const std::vector<std::string> held = {"out.csv." + dead + ".0.tmp", "out.csv." + dead + ".1.prf"};
  std::vector<std::string> paths;
  for (const std::string& name : held) paths.push_back(dir.File(name));
  Holder holder(paths);
  struct Left {
    std::string name;
    bool stays;
  };
  std::vector<Left> left = {
      {"out.csv." + dead + ".3.tmp", false},
      {"out.csv." + dead + ".4.prf", false},
      {"out.csv." + idle_pid + ".5.prf", false},  // its process runs, but no writer holds it
      {held[0], true},
      {held[1], true},
      // This process's number, but no file it holds: one an earlier process of that number left.
      {"out.csv." + std::to_string(getpid()) + ".999999.prf", false},
      {mine.Name().substr(mine.Name().rfind('/') + 1), true},  // one it holds
      {"other.csv." + dead + ".0.prf", true},                  // another target's
      {"out.csv1." + dead + ".0.prf", true},                   // a target whose name only starts alike
      {"out.csv." + dead + ".prf", true},                      // not a name the engine makes
      {"out.csv." + dead + ".2.prf.x", true},
      {"out.csv001_100_" + dead + ".prf", true},
  };
  for (const Left& l : left) {
    if (std::find(held.begin(), held.end(), l.name) == held.end() && dir.File(l.name) != mine.Name())
      dir.Write(l.name, "partial");
  }
  if (geteuid() == 0) {
    // A file of another user stays whatever its state: only its owner knows.
    const std::string foreign = "out.csv." + dead + ".5.prf";
    dir.Write(foreign, "partial");
    ASSERT_EQ(chown(dir.File(foreign).c_str(), 4242, 4242), 0);
    left.push_back({foreign, true});
  }
  EXPECT_EQ(WriteNew(dir.File("out.csv"), HostText()), 0);
  kill(idle, SIGKILL);
  waitpid(idle, nullptr, 0);
  for (const Left& l : left) EXPECT_EQ(std::filesystem::exists(dir.File(l.name)), l.stays) << l.name;
  EXPECT_EQ(ReadAll(dir.File("out.csv")), "new\n");
  mine.Remove();
}

// A writer in another pid namespace (a container sharing the folder) holds its temporary file while
// a writer here replaces the same target: its file stays, and its own replacement succeeds after.
TEST(ReplacingFile, LiveWriterInAnotherPidNamespaceKeepsItsFile) {
  if (geteuid() != 0) GTEST_SKIP() << "a pid namespace needs root";
  TempDir dir;
  const std::string target = dir.Write("t.csv", "old\n");
  // A number no process has here, which the writer in the new namespace takes as its own.
  long pid_max = 32768;
  std::ifstream("/proc/sys/kernel/pid_max") >> pid_max;
  pid_t wanted = static_cast<pid_t>(std::min(pid_max, 4000000L) - 1);
  while (wanted > 300 && (kill(wanted, 0) == 0 || errno != ESRCH)) --wanted;
  int ready[2];
  int go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  const pid_t outer = q7test::ForkWhenQuiet();
  ASSERT_GE(outer, 0);
  if (outer == 0) {
    close(ready[0]);
    close(go[1]);
    if (unshare(CLONE_NEWPID) != 0) _exit(77);
    const pid_t init = q7test::ForkWhenQuiet();  // pid 1 of the new namespace
    if (init < 0) _exit(1);
    if (init == 0) {
      if (FILE* f = fopen("/proc/sys/kernel/ns_last_pid", "w")) {
        fprintf(f, "%d", static_cast<int>(wanted) - 1);
        fclose(f);
      }
      const pid_t writer = q7test::ForkWhenQuiet();
      if (writer < 0) _exit(1);
      if (writer == 0) {
        const int code = q7test::CodeOf([&] {
          ReplacingFile out(target, HostText());
          ASSERT_EQ(out.stream().write("held ", 5), 0);
          out.stream().sync();
          char c = 1;
          if (write(ready[1], &c, 1) != 1) _exit(1);
          if (read(go[0], &c, 1) != 1) _exit(1);
          ASSERT_EQ(out.stream().write("and whole\n", 10), 0);
          out.Commit();
        });
        _exit(code == 0 ? 0 : 2);
      }
      // The first process of a namespace ignores its alarm: its waits are bounded instead.
      const int code = q7test::WaitForChild(writer, std::chrono::seconds(q7test::kChildSeconds / 2));
      _exit(code >= 0 ? code : 3);
    }
    const int code = q7test::WaitForChild(init, std::chrono::seconds(q7test::kChildSeconds / 2 + 10));
    _exit(code >= 0 ? code : 3);
  }
  close(ready[1]);
  close(go[0]);
  char c = 0;
  const bool started = read(ready[0], &c, 1) == 1;
  if (started) {
    // The writer here sweeps the folder, then replaces the target.
    EXPECT_EQ(WriteNew(target, HostText()), 0);
    EXPECT_EQ(ReadAll(target), "new\n");
    EXPECT_EQ(write(go[1], &c, 1), 1);
  }
  close(go[1]);
  close(ready[0]);
  const int code = q7test::WaitForChild(outer, std::chrono::seconds(q7test::kChildSeconds));
  if (code == 77) GTEST_SKIP() << "pid namespaces are refused here";
  ASSERT_TRUE(started);
  EXPECT_EQ(code, 0) << "the writer in the other namespace lost its file";
  EXPECT_EQ(ReadAll(target), "held and whole\n");
  EXPECT_EQ(q7test::DirectoryNames(dir.Dir()), std::vector<std::string>{"t.csv"});
}

// Runs body as pid 1 of a new pid namespace (as a container's first process): its exit status,
// 77 when pid namespaces are refused here, -1 when a process died or outlived its time. The first
// fork waits for the engine's workers to park; its child, with no other thread, forks at will. The
// first process of a namespace ignores its own alarm (it takes only the signals it handles), so
// its parent's bounded wait is what ends it.
int AsFirstProcessOfANamespace(const std::function<int()>& body) {
  constexpr auto kBodyLimit = std::chrono::seconds(q7test::kChildSeconds / 2);
  const pid_t outer = q7test::ForkWhenQuiet();
  if (outer < 0) return -1;
  if (outer == 0) {
    if (unshare(CLONE_NEWPID) != 0) _exit(77);
    const pid_t first = fork();
    if (first < 0) _exit(1);
    if (first == 0) _exit(getpid() == 1 ? body() : 3);
    const int code = q7test::WaitForChild(first, kBodyLimit);
    _exit(code >= 0 ? code : 4);
  }
  return q7test::WaitForChild(outer, std::chrono::seconds(q7test::kChildSeconds));
}

// A writer that was pid 1 of one pid namespace ended without removing its temporary file (as a
// killed one does); a writer that is pid 1 of another removes it, as it removes any file no writer
// holds: the number in the name is no sign of a file of its own.
TEST(ReplacingFile, LeftFileWithTheWritersOwnPidNumberIsRemoved) {
  if (geteuid() != 0) GTEST_SKIP() << "a pid namespace needs root";
  TempDir dir;
  const std::string target = dir.Write("t.csv", "old\n");
  const int left = AsFirstProcessOfANamespace([&] {
    ReplacingFile out(target, HostText());
    if (out.stream().write("partial", 7) != 0 || out.stream().sync() != 0) return 1;
    _exit(0);  // no destructor runs
  });
  if (left == 77) GTEST_SKIP() << "pid namespaces are refused here";
  ASSERT_EQ(left, 0);
  const std::vector<std::string> names = q7test::DirectoryNames(dir.Dir());
  ASSERT_EQ(names.size(), 2u);
  EXPECT_TRUE(q7test::FullMatch(names[1], "t\\.csv\\.1\\.[0-9]+\\.tmp")) << names[1];
  EXPECT_EQ(AsFirstProcessOfANamespace([&] { return WriteNew(target, HostText()) == 0 ? 0 : 1; }), 0);
  EXPECT_EQ(ReadAll(target), "new\n");
  EXPECT_EQ(q7test::DirectoryNames(dir.Dir()), std::vector<std::string>{"t.csv"});
}

ReplaceOptions Put() { return ReplaceOptions{.raw = true, .quiet = true, .in_place_otherwise = true}; }

// A writer's kind and the target it replaces, for the tests of the modes files take.
struct ModeCase {
  const char* what;
  ReplaceOptions (*options)();
  int old_mode;  // -1: a new target
};

// The file written aside and every part file are their owner's alone, whatever the umask, until the
// file becomes the target: it then has the mode a target always got (a new one the writer's mode
// less the umask, an old one its own).
TEST(ReplacingFile, FilesAsideAreTheOwnersAloneUntilOneIsTheTarget) {
  const ModeCase cases[] = {
      {"new text file", HostText, -1},   {"new dump", Dump, -1},
      {"new save", Saves, -1},           {"old 0600 file", HostText, 0600},
      {"old 0644 file", HostText, 0644}, {"old 0604 save", Saves, 0604},
      {"old 0640 dump", Dump, 0640},
  };
  const mode_t saved = umask(0);
  for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}}) {
    umask(mask);
    for (const ModeCase& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", umask " + std::to_string(mask));
      TempDir dir;
      const std::string target = dir.File("t.csv");
      if (c.old_mode >= 0) {
        dir.Write("t.csv", "old\n");
        ASSERT_EQ(chmod(target.c_str(), static_cast<mode_t>(c.old_mode)), 0);
      }
      ReplacingFile out(target, c.options());
      EXPECT_EQ(ModeOf(out.Path()), 0600u);
      table_files::AsideFile part = table_files::CreatePartFile(out.Target(), "");
      ASSERT_TRUE(part.ok());
      EXPECT_EQ(ModeOf(part.Name()), 0600u);
      part.Remove();
      ASSERT_EQ(out.stream().write("new\n", 4), 0);
      out.Commit();
      EXPECT_EQ(ReadAll(target), "new\n");
      EXPECT_EQ(ModeOf(target),
                c.old_mode >= 0 ? static_cast<mode_t>(c.old_mode) : c.options().new_mode & ~mask);
      EXPECT_EQ(q7test::DirectoryNames(dir.Dir()), std::vector<std::string>{"t.csv"});
    }
  }
  umask(saved);
}

// A file beside the target, seen at one call of its writer.
struct Sighting {
  long call;
  mode_t mode;
};

// What TraceWritesAside gives where the system lets no process trace its child.
constexpr int kNoTracing = -2;
constexpr int kTraceRefused = 90;

// Runs write() in a child stopped at the entry of every call that writes, flushes or closes a
// descriptor; where the descriptor names a file beside a target ("*.tmp"), its mode then goes to
// *seen. The child's exit status, -1 when it did not end by itself, or kNoTracing.
int TraceWritesAside(const std::function<int()>& write, std::vector<Sighting>* seen) {
  static const long kCalls[] = {
      SYS_write,       SYS_writev,    SYS_pwrite64, SYS_pwritev,
      SYS_fsync,       SYS_fdatasync, SYS_close,    SYS_sync_file_range,
#ifdef SYS_close_range
      SYS_close_range,
#endif
  };
  const pid_t pid = q7test::ForkWhenQuiet();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(kTraceRefused);
    raise(SIGSTOP);
    // _exit: no exit handlers, a leak checker's among them, run in a traced process.
    _exit(write());
  }
  int status = 0;
  // The child's alarm ends it should it hang: the signal passes below, so every wait is bounded.
  auto wait_child = [&] {
    while (waitpid(pid, &status, __WALL) < 0) {
      if (errno != EINTR) return false;
    }
    return true;
  };
  if (!wait_child()) return -1;
  if (WIFEXITED(status) && WEXITSTATUS(status) == kTraceRefused) return kNoTracing;
  if (!WIFSTOPPED(status)) return -1;
  ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  int pass_signal = 0;
  for (;;) {
    if (ptrace(PTRACE_SYSCALL, pid, nullptr, pass_signal) != 0) break;
    pass_signal = 0;
    if (!wait_child()) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return -1;
    if (!WIFSTOPPED(status)) continue;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      pass_signal = WSTOPSIG(status);
      continue;
    }
    __ptrace_syscall_info info{};
    if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) <= 0 || info.op != PTRACE_SYSCALL_INFO_ENTRY)
      continue;
    const long call = static_cast<long>(info.entry.nr);
    if (std::find(std::begin(kCalls), std::end(kCalls), call) == std::end(kCalls)) continue;
    const std::string fd_path = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(info.entry.args[0]);
    char name[PATH_MAX];
    const ssize_t len = readlink(fd_path.c_str(), name, sizeof name - 1);
    if (len < 4 || std::string(name + len - 4, 4) != ".tmp") continue;
    struct stat st {};
    if (stat(fd_path.c_str(), &st) == 0) seen->push_back({call, st.st_mode & 07777});
  }
  return q7test::WaitForChild(pid, std::chrono::seconds(q7test::kChildSeconds));
}

// A save, a put and a dump replacing an old file or making a new one, under umask 0: the file
// beside the target is its owner's alone at every write, flush and close of it, as a kill at any
// of those moments leaves it so; the target still ends with its old mode or a new file's.
TEST(ReplacingFile, FileAsideIsTheOwnersAloneWhileItIsWrittenAndFlushed) {
  const ModeCase cases[] = {
      {"old 0644 save", Saves, 0644}, {"old 0644 put", Put, 0644}, {"old 0644 dump", Dump, 0644},
      {"new save", Saves, -1},        {"new put", Put, -1},        {"new dump", Dump, -1},
  };
  // Large enough that the stream's buffer holds only its tail at Commit.
  const std::string bytes(1 << 20, 'x');
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string target = dir.File("t.csv");
    if (c.old_mode >= 0) {
      dir.Write("t.csv", "old\n");
      ASSERT_EQ(chmod(target.c_str(), static_cast<mode_t>(c.old_mode)), 0);
    }
    std::vector<Sighting> seen;
    const int rc = TraceWritesAside(
        [&] {
          umask(0);
          return q7test::CodeOf([&] {
                   ReplacingFile out(target, c.options());
                   if (out.stream().write(bytes.data(), bytes.size()) != 0)
                     throw CQ7Exception(Q7_ERROR_ILLEGAL_FILE_NAME);
                   out.Commit();
                 }) == 0
                     ? 0
                     : 1;
        },
        &seen);
    if (rc == kNoTracing) GTEST_SKIP() << "the system lets no process trace its child";
    ASSERT_EQ(rc, 0);
    EXPECT_FALSE(seen.empty()) << "no write of the file beside the target was seen";
    for (const Sighting& s : seen) EXPECT_EQ(s.mode, 0600u) << "at call " << s.call;
    EXPECT_EQ(ReadAll(target), bytes);
    EXPECT_EQ(ModeOf(target), c.old_mode >= 0 ? static_cast<mode_t>(c.old_mode) : c.options().new_mode);
    EXPECT_EQ(q7test::DirectoryNames(dir.Dir()), std::vector<std::string>{"t.csv"});
  }
}

// Root gives the file beside another user's target that user just before the rename: a root
// writer killed then leaves a whole file of that user, which root's next write of the target
// removes. No other file of another user goes, and no user's writer removes another's.
TEST(ReplacingFile, LeftFileGivenToTheTargetsOwnerGoesWithTheNextWrite) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files away";
  struct GivenCase {
    const char* what;
    uid_t writer;
    uid_t target_owner;
    uid_t left_owner;
    const char* left;  // the file beside the target, as a killed writer left it
    bool stays;
  };
  const GivenCase cases[] = {
      {"root: given to the target's owner", 0, 4242, 4242, "t.csv.4242.7.tmp", false},
      {"root: its own", 0, 4242, 0, "t.csv.4242.7.tmp", false},
      {"root: a third user's", 0, 4242, 4343, "t.csv.4242.7.tmp", true},
      {"root: a part file of the target's owner", 0, 4242, 4242, "t.csv.4242.7.prf", true},
      {"user: the target owner's", 4242, 4343, 4343, "t.csv.4242.7.tmp", true},
      {"user: its own", 4242, 4343, 4242, "t.csv.4242.7.tmp", false},
  };
  for (const GivenCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir{q7test::ForOtherUsers{}};
    ASSERT_EQ(chmod(dir.Dir().c_str(), 0777), 0);
    const std::string target = dir.Write("t.csv", "old\n");
    ASSERT_EQ(chown(target.c_str(), c.target_owner, c.target_owner), 0);
    ASSERT_EQ(chmod(target.c_str(), 0644), 0);
    const std::string left = dir.Write(c.left, std::string(4096, 'p'));
    ASSERT_EQ(chown(left.c_str(), c.left_owner, c.left_owner), 0);
    ASSERT_EQ(chmod(left.c_str(), 0644), 0);
    if (c.writer == 0) {
      EXPECT_EQ(WriteNew(target, HostText()), 0);
    } else {
      const pid_t pid = q7test::ForkWhenQuiet();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        const bool user = setgroups(0, nullptr) == 0 && setresgid(c.writer, c.writer, c.writer) == 0 &&
                          setresuid(c.writer, c.writer, c.writer) == 0;
        _exit(user && WriteNew(target, HostText()) == 0 ? 0 : 1);
      }
      EXPECT_EQ(q7test::WaitForChild(pid, std::chrono::seconds(q7test::kChildSeconds)), 0);
    }
    EXPECT_EQ(ReadAll(target), "new\n");
    EXPECT_EQ(std::filesystem::exists(left), c.stays);
  }
}

// The writers of files a host names write a file with other hard links through, so every name sees
// the new contents; a save splits it, so that no name ever holds half a save.
TEST(ReplacingFile, HardLinkedTargetIsWrittenThroughOrSplit) {
  struct LinkCase {
    const char* what;
    ReplaceOptions (*options)();
    bool through;
  };
  const LinkCase cases[] = {
      {"host text", HostText, true}, {"dump", Dump, true}, {"put", Put, true}, {"save", Saves, false}};
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string target = dir.Write("t.csv", "old\n");
    const std::string other = dir.File("other.csv");
    ASSERT_EQ(link(target.c_str(), other.c_str()), 0);
    EXPECT_EQ(WriteNew(target, c.options()), 0);
    EXPECT_EQ(ReadAll(target), "new\n");
    EXPECT_EQ(ReadAll(other), c.through ? "new\n" : "old\n");
    EXPECT_EQ(std::filesystem::hard_link_count(target), c.through ? 2u : 1u);
    EXPECT_EQ(q7test::DirectoryNames(dir.Dir()), (std::vector<std::string>{"other.csv", "t.csv"}));
  }
}

// A name as long as the folder allows is written, whatever the process's ID and however many files
// it wrote before; the temporary and part files get names that fit, and a killed writer's are still
// the target's own for the next writer's sweep.
TEST(ReplacingFile, NamesUpToTheLongestAreWritten) {
  TempDir dir;
  const long name_max = pathconf(dir.Dir().c_str(), _PC_NAME_MAX);
  ASSERT_GT(name_max, 20);
  for (long length = name_max - 30; length <= name_max; ++length) {
    SCOPED_TRACE(length);
    const std::string name(static_cast<size_t>(length), 'n');
    const std::string target = dir.File(name);
    for (ReplaceOptions (*options)() : {HostText, Saves}) {
      EXPECT_EQ(WriteNew(target, options()), 0);
      EXPECT_EQ(ReadAll(target), "new\n");
    }
    const std::string part = table_files::PartFileName(target);
    const std::string part_name = part.substr(part.rfind('/') + 1);
    EXPECT_LE(part_name.size(), static_cast<size_t>(name_max));
    EXPECT_EQ(table_files::PartFileName(target).substr(0, part.rfind('.', part.size() - 5)),
              part.substr(0, part.rfind('.', part.size() - 5)))
        << "the stem does not depend on the count";
    // What a killed writer of another process left under that stem goes at the next write.
    const std::string own = "." + std::to_string(getpid()) + ".";
    std::string left = part;
    left.replace(left.rfind(own), own.size(), ".999999999.");
    std::ofstream(left) << "partial";
    ASSERT_TRUE(std::filesystem::exists(left));
    EXPECT_EQ(WriteNew(target, HostText()), 0);
    EXPECT_FALSE(std::filesystem::exists(left)) << left;
    EXPECT_EQ(q7test::DirectoryNames(dir.Dir()), std::vector<std::string>{name});
    std::filesystem::remove(target);
  }
}

// A folder the process may not write: the writers of files a host names write a file there that
// the process may write in place, as an ordinary open does; a save refuses, as a new file there.
TEST(ReplacingFile, FolderTheProcessMayNotWrite) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  struct FolderCase {
    const char* what;
    ReplaceOptions (*options)();
    bool existing;
    int code;
  };
  const FolderCase cases[] = {
      {"host text", HostText, true, 0},
      {"dump", Dump, true, 0},
      {"put", Put, true, 0},
      {"save", Saves, true, Q7_ERROR_ILLEGAL_FILE_NAME},
      {"new host text", HostText, false, Q7_ERROR_ILLEGAL_FILE_NAME},
  };
  for (const FolderCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir{q7test::ForOtherUsers{}};
    ASSERT_EQ(chmod(dir.Dir().c_str(), 0755), 0);
    const std::string target = dir.File("t.csv");
    if (c.existing) {
      dir.Write("t.csv", "old\n");
      ASSERT_EQ(chown(target.c_str(), 4242, 4242), 0);
      ASSERT_EQ(chmod(target.c_str(), 0644), 0);
    }
    int code = 0;
    const pid_t child = q7test::ForkWhenQuiet();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (setgid(4242) != 0 || setuid(4242) != 0) _exit(100);
      const int rc = WriteNew(target, c.options());
      _exit(rc == 0 ? 0 : rc == Q7_ERROR_ILLEGAL_FILE_NAME ? 1 : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    code = WEXITSTATUS(status) == 0 ? 0 : WEXITSTATUS(status) == 1 ? Q7_ERROR_ILLEGAL_FILE_NAME : -1;
    EXPECT_EQ(code, c.code);
    if (c.existing) {
      EXPECT_EQ(ReadAll(target), c.code == 0 ? "new\n" : "old\n");
    }
    EXPECT_EQ(q7test::DirectoryNames(dir.Dir()).size(), c.existing ? 1u : 0u);
  }
}

// A whole path of 4,090 bytes, which an ordinary open writes, is written. Beside it where a name
// fits there (under the short stem, as the folder's path leaves no room for the whole name): the
// old file stays whole until the new one is, saves included, and what a killed writer left there
// goes. Where no name fits beside it, the writers of files a host names write it in place and a
// save refuses.
TEST(ReplacingFile, WholePathsNearTheLongestAreWritten) {
  struct LongCase {
    const char* what;
    size_t last;
    ReplaceOptions (*options)();
    bool in_place;
    int code;
  };
  const LongCase cases[] = {
      {"long name, host text", 200, HostText, false, 0},
      {"long name, dump", 200, Dump, false, 0},
      {"long name, put", 200, Put, false, 0},
      {"long name, save", 200, Saves, false, 0},
      {"short name, host text", 7, HostText, true, 0},
      {"short name, dump", 7, Dump, true, 0},
      {"short name, put", 7, Put, true, 0},
      {"short name, save", 7, Saves, false, Q7_ERROR_ILLEGAL_FILE_NAME},
  };
  for (const LongCase& c : cases) {
    SCOPED_TRACE(c.what);
    q7test::RingScope ring;  // a save's refusal is recorded
    TempDir dir;
    const std::string target = q7test::NestedPath(dir.Dir(), 4090, c.last);
    ASSERT_EQ(target.size(), 4090u);
    const std::string folder = target.substr(0, target.rfind('/'));
    q7test::WriteAll(target, "old\n");
    ASSERT_EQ(ReadAll(target), "old\n");
    std::string left;
    if (!c.in_place && c.code == 0) {
      // A killed writer's file of another process, under the stem this one uses.
      const std::string part = table_files::PartFileName(target);
      ASSERT_EQ(part.substr(0, folder.size() + 1), folder + "/");
      left = part.substr(0, part.rfind('.', part.size() - 5));
      left = left.substr(0, left.rfind('.')) + ".999999999.0.tmp";
      q7test::WriteAll(left, "partial");
      ASSERT_TRUE(std::filesystem::exists(left));
    }
    bool in_place = false;
    EXPECT_EQ(q7test::CodeOf([&] {
                ReplacingFile out(target, c.options());
                in_place = out.InPlace();
                EXPECT_LT(out.Path().size(), static_cast<size_t>(PATH_MAX));
                if (!in_place) {
                  EXPECT_EQ(ReadAll(target), "old\n");
                }
                if (out.stream().write("new\n", 4) != 0) throw CQ7Exception(Q7_ERROR_ILLEGAL_FILE_NAME);
                out.Commit();
              }),
              c.code);
    EXPECT_EQ(in_place, c.in_place);
    EXPECT_EQ(ReadAll(target), c.code == 0 ? "new\n" : "old\n");
    EXPECT_EQ(q7test::DirectoryNames(folder), std::vector<std::string>{std::string(c.last, 'n')});
  }
}

}  // namespace
