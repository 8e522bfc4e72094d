// A host that links the shared library (it is among the program's needed libraries, not loaded with
// dlopen) and ends through exit while other threads are busy. Its status must be its own, 42, however
// the threads stood: a death by a signal, or another status, is the engine's doing.
//
//   linked_exit_host compiles R      4 threads in compiles of small value arrays, calls that take no
//                                    lock, while the main thread calls exit (R, the round, moves the
//                                    moment of the exit)
//   linked_exit_host slow-compiles R as compiles, with the other linked library's 50 ms exit
//                                    handler armed, during which the threads go on calling
//   linked_exit_host parked          one call that runs no task, one of the engine's workers parked
//                                    for good in a SIGSEGV handler, then exit
//
// A process that has not ended after kChildSeconds hangs: SIGALRM ends it.
#include <dirent.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "q7api.h"
#include "slow_exit_library.h"

namespace {

constexpr int kOwnStatus = 42;
constexpr int kThreads = 4;
// A process that has not ended by then hangs; SIGALRM ends it.
constexpr unsigned kChildSeconds = 30;

// One round of small compiles of each kind; false when one fails. Their blocks (below the size
// that makes them the engine's own mappings) go back with free(), which takes no lock either.
bool CompileRound(int seed) {
  constexpr int kValues = 300;
  int ints[kValues];
  double doubles[kValues];
  Numeric decimals[kValues];
  char text[kValues][8];
  char* texts[kValues];
  for (int i = 0; i < kValues; ++i) {
    ints[i] = (i * 7919 + seed) % 97;
    doubles[i] = ints[i] / 4.0;
    decimals[i] = Numeric{static_cast<uint64_t>(ints[i]), 0};
    snprintf(text[i], sizeof text[i], "t%d", ints[i]);
    texts[i] = text[i];
  }
  int* numbers = nullptr;
  int* distinct_ints = nullptr;
  double* distinct_doubles = nullptr;
  char** distinct_texts = nullptr;
  Numeric* distinct_decimals = nullptr;
  const bool ok = iCompileInt(kValues, 4, ints, &numbers, &distinct_ints) > 0;
  free(numbers);
  free(distinct_ints);
  if (!ok || iCompileFloat(kValues, 4, doubles, &numbers, &distinct_doubles) <= 0) return false;
  free(numbers);
  free(distinct_doubles);
  if (iCompileNumeric(kValues, 4, decimals, &numbers, &distinct_decimals) <= 0) return false;
  free(numbers);
  free(distinct_decimals);
  const int n = iCompileString(kValues, 4, texts, &numbers, &distinct_texts);
  if (n <= 0) return false;
  free(numbers);
  free(distinct_texts);
  return true;
}

[[noreturn]] void ExitWhileCompiling(int round) {
  std::atomic<int> rounds{0};
  for (int t = 0; t < kThreads; ++t) {
    std::thread([&rounds, t] {
      for (int i = t;; ++i) {
        if (!CompileRound(i)) _exit(5);
        rounds.fetch_add(1, std::memory_order_relaxed);
        rounds.notify_one();
      }
    }).detach();
  }
  // The exit comes after a different number of rounds each time, once the threads are calling.
  const int until = kThreads + round % 5;
  for (int seen = 0; (seen = rounds.load()) < until;) rounds.wait(seen);
  exit(kOwnStatus);
}

// The threads of this process other than the calling one.
std::vector<pid_t> OtherThreads() {
  std::vector<pid_t> tids;
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return tids;
  const pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
  while (const dirent* entry = readdir(dir)) {
    const pid_t tid = static_cast<pid_t>(atoi(entry->d_name));
    if (tid > 0 && tid != self) tids.push_back(tid);
  }
  closedir(dir);
  return tids;
}

int g_parked_pipe = -1;

void ParkForGood(int) {
  const char byte = 1;
  if (write(g_parked_pipe, &byte, 1) != 1) _exit(8);
  for (;;) pause();
}

// The host has made a call that runs no task; a worker then sits in a crash handler for good, and
// the host ends. The stop waits for that worker no longer than it waits for a running call.
[[noreturn]] void ExitWithAWorkerParked() {
  if (RQ7GetNTable() != 0) _exit(5);
  int parked[2];
  if (pipe(parked) != 0) _exit(9);
  g_parked_pipe = parked[1];
  signal(SIGSEGV, ParkForGood);
  // The workers start beside the host's first calls: the first one there takes the signal.
  std::vector<pid_t> workers;
  while ((workers = OtherThreads()).empty()) std::this_thread::yield();
  syscall(SYS_tgkill, getpid(), workers.front(), SIGSEGV);
  char byte = 0;
  if (read(parked[0], &byte, 1) != 1) _exit(9);
  exit(kOwnStatus);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const int round = argc > 2 ? atoi(argv[2]) : 0;
  alarm(kChildSeconds);
  if (mode == "slow-compiles") ArmSlowExit();
  if (mode == "compiles" || mode == "slow-compiles") ExitWhileCompiling(round);
  if (mode == "parked") ExitWithAWorkerParked();
  return 2;
}
