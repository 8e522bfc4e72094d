// Whether every worker thread waits at its gate, which the tests that fork wait for before they fork
// (tests/support/fork_support.h): not while a thread is inside its task, again once it is back at
// its gate, still after a thread was ended and joined, and at once in a forked child.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "foundation/CWorkThread.h"
#include "foundation/mpp_func_map.h"

namespace {

// Row 11 never carries a task of its own, so the test may borrow it.
constexpr int kTestTask = 11;

// 1 once the task runs; the task returns once the test sets 2.
std::atomic<int> g_stage{0};

int HoldUntilReleased(void*) {
  g_stage.store(1);
  g_stage.notify_all();
  for (int stage = 1; stage != 2; stage = g_stage.load()) g_stage.wait(stage);
  return 0;
}

// Whether all worker threads are parked within a bound far above what they need to reach their
// gates (a hang guard, not a timing).
bool ParkedWithinBound() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!CWorkThread::AllThreadsParked()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(ParkedWorkers, OnlyAThreadWaitingAtItsGateCountsAsParked) {
  MppTaskFunc saved = mpp_func_map[kTestTask].func;
  mpp_func_map[kTestTask].func = HoldUntilReleased;
  NOTIFY_HANDLE notify;
  auto worker = std::make_unique<CWorkThread>(0, &notify);
  EXPECT_TRUE(ParkedWithinBound()) << "a new thread, once at its gate";

  g_stage.store(0);
  ASSERT_EQ(worker->resume(kTestTask), 0);
  g_stage.wait(0);
  EXPECT_FALSE(CWorkThread::AllThreadsParked()) << "a thread inside its task";
  // The child of a fork has no worker thread, whatever the parent's were doing. (A plain fork: the
  // child allocates nothing, and the task holds no lock.)
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) _exit(CWorkThread::AllThreadsParked() ? 0 : 1);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "in a child forked meanwhile";

  g_stage.store(2);
  g_stage.notify_all();
  EXPECT_TRUE(ParkedWithinBound()) << "the thread, back at its gate";
  worker.reset();  // ends and joins the thread
  EXPECT_TRUE(CWorkThread::AllThreadsParked()) << "after the thread was ended";
  mpp_func_map[kTestTask].func = saved;
}

}  // namespace
