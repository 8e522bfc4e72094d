// A host that forks while its other threads are inside the calls that take no lock and allocate
// (the value-array compiles): every child compiles too and ends, however the fork fell among the
// other threads' allocations. A child that has not ended in time is killed and counted.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "q7api.h"

namespace {

// AddressSanitizer's allocator (clang 14's and GCC 12's) takes none of its locks around a fork: a
// child forked while another thread allocates may wait on the sanitizer's lock for good, whatever
// the engine does. ThreadSanitizer's takes them.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMallocSurvivesFork = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kMallocSurvivesFork = false;
#else
constexpr bool kMallocSurvivesFork = true;
#endif
#else
constexpr bool kMallocSurvivesFork = true;
#endif

constexpr int kValues = 20000;
constexpr int kHostThreads = 3;
constexpr int kForks = 3000;
constexpr int kBatch = 4;
constexpr auto kChildLimit = std::chrono::seconds(30);

// A compile of values checked against the values themselves: each number names its value's place
// among the distinct values.
bool CompilesRight(const std::vector<int>& values) {
  int* numbers = nullptr;
  int* distinct = nullptr;
  const int d = iCompileInt(static_cast<int>(values.size()), 16, values.data(), &numbers, &distinct);
  bool right = d > 0;
  for (size_t i = 0; right && i < values.size(); ++i) {
    right = numbers[i] >= 0 && numbers[i] < d && distinct[numbers[i]] == values[i];
  }
  Q7FreeMem(reinterpret_cast<void**>(&numbers));
  Q7FreeMem(reinterpret_cast<void**>(&distinct));
  return right;
}

// The child's exit status; -1 when it died of a signal or had not ended within the limit (then
// killed). Polls: a process's end cannot be waited for with a time-out.
int WaitForChild(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + kChildLimit;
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
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

TEST(ForkBesideCalls, EveryChildOfAForkAmongCompilesCompilesAndEnds) {
  if (!kMallocSurvivesFork) GTEST_SKIP() << "the address checker's allocator does not survive such a fork";
  std::vector<int> values(kValues);
  for (int i = 0; i < kValues; ++i) values[static_cast<size_t>(i)] = static_cast<int>((i * 7919L) % 4099);
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> hosts;
  for (int t = 0; t < kHostThreads; ++t) {
    hosts.emplace_back([&] {
      while (!stop.load(std::memory_order_relaxed)) {
        if (!CompilesRight(values)) wrong.fetch_add(1);
      }
    });
  }
  // A few children at a time, so that the forks, not the children's runs, set the pace.
  int failed = 0;
  for (int f = 0; f < kForks; f += kBatch) {
    std::vector<pid_t> children;
    for (int b = 0; b < kBatch; ++b) {
      const pid_t pid = fork();
      if (pid == 0) _exit(CompilesRight(values) && CompilesRight(values) ? 0 : 1);
      if (pid < 0) ++failed;
      if (pid > 0) children.push_back(pid);
    }
    for (const pid_t pid : children) failed += WaitForChild(pid) != 0 ? 1 : 0;
  }
  stop.store(true);
  for (std::thread& t : hosts) t.join();
  EXPECT_EQ(failed, 0) << "of " << kForks << " children";
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
