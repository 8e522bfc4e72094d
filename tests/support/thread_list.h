// The threads of the calling process, read from /proc/self/task: in a fresh child of a test, or in a
// test host, the engine's workers and the threads the test started. Header only; an empty list
// where /proc is missing (where AwaitOtherThreadsAtRest waits for ever).
#pragma once

#include <dirent.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

namespace q7test {

// The threads of this process other than the calling one.
inline std::vector<pid_t> OtherThreads() {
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

// The word that thread tid sleeps on in a futex wait, or 0 when it is running or in another call.
inline unsigned long FutexWord(pid_t tid) {
  char path[64];
  snprintf(path, sizeof path, "/proc/self/task/%d/syscall", static_cast<int>(tid));
  FILE* file = fopen(path, "r");
  if (file == nullptr) return 0;
  long call = -1;
  unsigned long word = 0;
  const bool read = fscanf(file, "%ld %lx", &call, &word) == 2;
  fclose(file);
  return read && call == SYS_futex ? word : 0;
}

// Waits until there is another thread and every other thread sleeps in a futex wait, each on the
// same word over a few looks, and returns them: the engine's workers at their gates. A thread held
// up for good (parked in a signal handler) must be taken at such a moment: one taken in its start,
// or on its way from a task to its gate, may hold a lock of the allocator or of the C library that
// every other thread then waits for. A waiter for a lock sleeps on its word only while another
// thread holds it, and that one then runs: a look at which every thread sleeps finds none held.
inline std::vector<pid_t> AwaitOtherThreadsAtRest() {
  constexpr int kSteadyLooks = 3;
  std::vector<pid_t> tids;
  std::vector<unsigned long> words;
  for (int steady = 0; steady < kSteadyLooks;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const std::vector<pid_t> now = OtherThreads();
    std::vector<unsigned long> now_words;
    bool at_rest = !now.empty();
    for (const pid_t tid : now) {
      now_words.push_back(FutexWord(tid));
      at_rest = at_rest && now_words.back() != 0;
    }
    steady = at_rest && now == tids && now_words == words ? steady + 1 : 0;
    tids = now;
    words = now_words;
  }
  return tids;
}

// The write end of the pipe through which the handler of a thread parked by ParkAThreadAtRest
// tells the parking thread that it holds the thread (one byte).
inline int g_parked_pipe = -1;

// Installs handler for sig and sends sig to the first of the other threads once they are all at
// rest; returns once the handler has told so through g_parked_pipe, with the threads as they were
// before (the first now held by the handler, no longer at rest).
inline std::vector<pid_t> ParkAThreadAtRest(int sig, void (*handler)(int)) {
  int parked[2];
  if (pipe(parked) != 0) _exit(9);
  g_parked_pipe = parked[1];
  signal(sig, handler);
  const std::vector<pid_t> threads = AwaitOtherThreadsAtRest();
  syscall(SYS_tgkill, getpid(), threads.front(), sig);
  char byte = 0;
  if (read(parked[0], &byte, 1) != 1) _exit(9);
  return threads;
}

}  // namespace q7test
