// A host that forks while its other threads are inside the calls that take no lock and allocate
// (the value-array compiles): every child ends, however the fork fell among the other threads'
// allocations, one that compiles too as one that only exits (which stops the engine). A child that
// has not ended in time is killed and counted.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "q7api.h"
#include "tests/support/fork_support.h"

namespace {

// Small compiles take and give blocks of the small classes many times a millisecond; large ones
// take work blocks of every size, the engine's own mappings included.
constexpr int kSmallValues = 300;
constexpr int kLargeValues = 20000;
constexpr int kSmallPerLarge = 16;
constexpr int kHostThreads = 3;
constexpr int kForks = 200;
constexpr int kBatch = 4;
// A child's whole work takes well under a second; the limit leaves room for the thread checker on
// two loaded cores.
constexpr auto kChildLimit = std::chrono::seconds(90);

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

TEST(ForkBesideCalls, EveryChildOfAForkAmongCompilesRunsAndEnds) {
  if (!q7test::kMallocSurvivesFork)
    GTEST_SKIP() << "the address checker's allocator does not survive such a fork";
  std::vector<int> small(kSmallValues), large(kLargeValues);
  for (int i = 0; i < kLargeValues; ++i) large[static_cast<size_t>(i)] = static_cast<int>((i * 7919L) % 4099);
  std::copy_n(large.begin(), kSmallValues, small.begin());
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> hosts;
  for (int t = 0; t < kHostThreads; ++t) {
    hosts.emplace_back([&] {
      while (!stop.load(std::memory_order_relaxed)) {
        for (int i = 0; i < kSmallPerLarge; ++i) wrong.fetch_add(CompilesRight(small) ? 0 : 1);
        wrong.fetch_add(CompilesRight(large) ? 0 : 1);
      }
    });
  }
  // A few children at a time, so that the forks, not the children's runs, set the pace.
  int failed = 0;
  for (int f = 0; f < kForks; f += kBatch) {
    std::vector<pid_t> children;
    std::fflush(nullptr);  // a child that exits would write the parent's buffered output again
    for (int b = 0; b < kBatch; ++b) {
      const pid_t pid = fork();
      if (pid == 0 && b % 2 == 1) std::exit(0);
      if (pid == 0) _exit(CompilesRight(small) && CompilesRight(large) ? 0 : 1);
      if (pid < 0) ++failed;
      if (pid > 0) children.push_back(pid);
    }
    for (const pid_t pid : children) failed += q7test::WaitForChild(pid, kChildLimit) != 0 ? 1 : 0;
  }
  stop.store(true);
  for (std::thread& t : hosts) t.join();
  EXPECT_EQ(failed, 0) << "of " << kForks << " children";
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
