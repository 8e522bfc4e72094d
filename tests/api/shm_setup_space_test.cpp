// The shared-table registry's setup when its object cannot be written: /dev/shm without room, or a
// size past the process's file-size limit. The call answers the code of a write that failed, with
// an entry saying so, leaves no registry behind, and a later setup with room succeeds.
//
// Each host is a forked child (it changes its limits or its mounts), with an alarm of its own; it
// reports through its exit status (0: as promised, kSkippedNoShmMount: the system refused the private mount)
// and writes what went wrong to stderr. The registry's names are this test process's own
// (tests/support/test_main.cpp); each test clears them before and after.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "q7api.h"
#include "tests/support/fork_support.h"

namespace {

constexpr int kSkippedNoShmMount = 77;
constexpr int kEntries = 20000;     // a registry of some 16 MB
constexpr int kSmallEntries = 100;  // one that fits a tmpfs of 1 MiB
constexpr unsigned kShmHostSeconds = 120;
constexpr char kCannotWriteRegistry[] = "Cannot write the shared-table registry";

int RunShmHost(const std::function<int()>& host) { return q7test::RunInChild(host, kShmHostSeconds); }

// The setup failed as a write does, and the ring holds one entry saying so.
bool FailedAsWrite(int rc) {
  const std::vector<q7host::RingEntry> ring = q7host::DrainRing();
  const bool said = ring.size() == 1 && ring[0].api == "RQ7ShmSetup" &&
                    ring[0].code == Q7_ERROR_ILLEGAL_FILE_NAME &&
                    ring[0].message.rfind(kCannotWriteRegistry, 0) == 0;
  if (rc == Q7_ERROR_ILLEGAL_FILE_NAME && said) return true;
  fprintf(stderr, "setup: code %d, %zu entries%s%s\n", rc, ring.size(),
          ring.empty() ? "" : ", first: ", ring.empty() ? "" : ring[0].message.c_str());
  return false;
}

// Fills the file system of dir to its last block with one file, name.
bool Fill(const std::string& dir, const char* name) {
  const int fd = open((dir + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  static const char kBlock[4096] = {};
  for (;;) {
    const ssize_t n = write(fd, kBlock, sizeof kBlock);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
  }
  const bool full = errno == ENOSPC;
  // What is left is less than a block: a byte at a time up to the very end.
  while (write(fd, kBlock, 1) == 1) {
  }
  close(fd);
  return full;
}

class ShmSetupSpace : public ::testing::Test {
 protected:
  void SetUp() override {
    RQ7ClearSharedMemory();
    q7host::DrainRing();
  }
  void TearDown() override {
    RQ7ClearSharedMemory();
    q7host::DrainRing();
  }
};

// A private tmpfs of 1 MiB over /dev/shm, full or merely too small for the registry. Before, the
// writes through the mapping met a page the file system could not give: SIGBUS, and the object
// left behind refused every later setup.
TEST_F(ShmSetupSpace, NoRoomInDevShmFailsTheSetupAndLeavesNothing) {
  for (const bool filled : {true, false}) {
    SCOPED_TRACE(filled ? "filled to its last block" : "empty but too small");
    const int status = RunShmHost([filled] {
      signal(SIGBUS, SIG_DFL);
      if (geteuid() != 0 || unshare(CLONE_NEWNS) != 0) return kSkippedNoShmMount;
      if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return kSkippedNoShmMount;
      if (mount("tmpfs", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,mode=1777") != 0)
        return kSkippedNoShmMount;
      if (filled && !Fill("/dev/shm", "filler")) return 3;
      const std::vector<std::string> before = q7host::FolderNames("/dev/shm");
      if (!FailedAsWrite(RQ7ShmSetup(kEntries))) return 1;
      if (q7host::FolderNames("/dev/shm") != before) {
        fprintf(stderr, "the failed setup left an object in /dev/shm\n");
        return 1;
      }
      if (filled) unlink("/dev/shm/filler");
      const int later = RQ7ShmSetup(kSmallEntries);
      if (later != 0) {
        fprintf(stderr, "a setup with room: code %d\n", later);
        return 1;
      }
      return RQ7ClearSharedMemory() == 0 ? 0 : 4;
    });
    if (status == kSkippedNoShmMount) GTEST_SKIP() << "the system refuses a private mount of /dev/shm";
    EXPECT_EQ(status, 0);
  }
}

// The registry's size passes the file-size limit. Before, the setup answered Q7_ERROR_UNKNOWN with
// no entry.
TEST_F(ShmSetupSpace, SizePastTheFileSizeLimitFailsTheSetupAsAWrite) {
  const int status = RunShmHost([] {
    signal(SIGXFSZ, SIG_DFL);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    const rlimit saved = limit;
    limit.rlim_cur = 1 << 20;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
    if (!FailedAsWrite(RQ7ShmSetup(kEntries))) return 1;
    if (setrlimit(RLIMIT_FSIZE, &saved) != 0) return 3;
    // A registry left behind would be kept and its status answered instead.
    const int later = RQ7ShmSetup(kEntries);
    if (later != 0) {
      fprintf(stderr, "a setup within the limit: code %d\n", later);
      return 1;
    }
    return 0;
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
