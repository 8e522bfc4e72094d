// The threads of the calling process, read from /proc/self/task: in a fresh child of a test, or in a
// test host, the engine's workers and the threads the test started. Header only; an empty list
// where /proc is missing.
#pragma once

#include <dirent.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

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

}  // namespace q7test
