// Forking from a test process: fork only while no worker thread of the engine is at work, and give
// every child a time limit, so that a child stuck anywhere fails its test instead of holding up the
// test command.
//
// A child has only the forking thread: a lock that another thread held at the fork stays held in
// the child for good. The C library's malloc takes its own locks across a fork; the allocator of
// clang 14's AddressSanitizer does not, and the engine's workers allocate as they start (the
// sanitizer's thread start reads the new thread's attributes, which the C library builds with
// malloc) and in their tasks. The workers start at load, and each test runs in a process of its
// own, so a test that forks at once may meet them still starting; a test that forks after a call
// may meet one still finishing its task.
//
// Header only. Call from the thread that runs the test (or from a forked child), with no thread of
// the test's own running: join them first.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "foundation/CWorkThread.h"

namespace q7test {

// Whether malloc survives a fork beside threads that allocate: AddressSanitizer's allocator (clang
// 14's, GCC 12's) takes none of its locks around a fork, so a child forked while another thread is
// inside it may wait on its lock for good, whatever the engine does. ThreadSanitizer's takes them.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kMallocSurvivesFork = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kMallocSurvivesFork = false;
#else
inline constexpr bool kMallocSurvivesFork = true;
#endif
#else
inline constexpr bool kMallocSurvivesFork = true;
#endif

// How long ForkWhenQuiet waits for the workers to park: they need only finish what they started.
inline constexpr std::chrono::seconds kQuietLimit{60};
// How long a child of ForkWhenQuiet may live unless it sets an alarm of its own: far above what any
// child takes under the sanitizers on two loaded cores (the longest, a sweep over damaged images,
// takes 80 s), and inside the test's own time limit (Q7_TEST_TIMEOUT, 600 s).
inline constexpr unsigned kChildSeconds = 480;

// fork() once every worker thread of the engine waits at its gate for a task
// (CWorkThread::AllThreadsParked). The child starts with alarm(kChildSeconds): unless it ends first
// or sets an alarm of its own, SIGALRM ends it, so a parent that waits for it (waitpid, or a read of
// a pipe the child writes) waits a bounded time. The alarm is kept across an exec and not passed to
// the child's own children. When the workers do not park within kQuietLimit, records a failure and
// forks nothing: -1 with errno EBUSY.
inline pid_t ForkWhenQuiet() {
  const auto deadline = std::chrono::steady_clock::now() + kQuietLimit;
  while (!CWorkThread::AllThreadsParked()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ADD_FAILURE() << "the engine's worker threads did not go idle: nothing forked";
      errno = EBUSY;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const pid_t pid = fork();
  if (pid == 0) alarm(kChildSeconds);
  return pid;
}

// Opens the FIFO at path for writing once a reader has it open, as open(path, O_WRONLY) does, but
// gives up when `reader` (a child that is to open it) has ended, or after its alarm's time: -1 then.
// The child is not reaped. The descriptor is non-blocking.
inline int OpenFifoForWritingWhileChildRuns(const std::string& path, pid_t reader) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kChildSeconds);
  for (;;) {
    const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0 || errno != ENXIO) return fd;  // ENXIO: no reader yet
    siginfo_t info{};
    const bool ended = waitid(P_PID, static_cast<id_t>(reader), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                       info.si_pid == reader;
    if (ended || std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// The child's exit status; -1 when it died of a signal or had not ended within `limit` (it is then
// killed). Polls: a process's end cannot be waited for with a time-out.
inline int WaitForChild(pid_t pid, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (done < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid, SIGKILL);
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Runs host() in a child forked when the workers are quiet, with an alarm of `seconds` that ends a
// call waiting for good; the child's exit status (-1: it died, or was still running at its alarm;
// -2: nothing was forked).
inline int RunInChild(const std::function<int()>& host, unsigned seconds) {
  const pid_t pid = ForkWhenQuiet();
  if (pid == 0) {
    alarm(seconds);
    _exit(host());
  }
  if (pid < 0) return -2;
  return WaitForChild(pid, std::chrono::seconds(seconds + 30));
}

// In a forked child: hides /proc behind an empty file system in a mount namespace of the child's own
// (as containers and sandboxes have none), the test's view of the machine unchanged. False where the
// machine does not allow a private mount.
inline bool HideProc() {
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("tmpfs", "/proc", "tmpfs", 0, nullptr) != 0)
    return false;
  return access("/proc/thread-self/status", F_OK) != 0;
}

}  // namespace q7test
