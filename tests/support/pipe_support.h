// A pipe whose reader goes away, and the host's signal state for SIGPIPE: what the tests of the
// writers into host-named pipes share.
//
// Header only, no engine includes: the tests that see the engine only through the C header use it
// too.
#pragma once

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>

#include "tests/support/fork_support.h"

namespace q7test {

// SIGPIPE on the calling thread: blocked, and pending.
struct PipeSignalState {
  bool blocked;
  bool pending;
  bool operator==(const PipeSignalState&) const = default;
};

inline PipeSignalState PipeSignalNow() {
  sigset_t mask;
  sigset_t pending;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  sigpending(&pending);
  return {sigismember(&mask, SIGPIPE) == 1, sigismember(&pending, SIGPIPE) == 1};
}

// Forks a reader of the FIFO that takes its first `bytes` bytes and exits, closing its end while
// the writer may still be writing; its pid (-1 when the fork fails). For a process with no engine
// workers (a test's forked host), so a plain fork.
inline pid_t ForkReaderThatLeavesAfter(const std::string& fifo, size_t bytes) {
  const pid_t reader = fork();
  if (reader == 0) {
    alarm(kChildSeconds);
    const int fd = open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
    char chunk[4096];
    size_t got = 0;
    while (fd >= 0 && got < bytes) {
      const size_t want = bytes - got < sizeof chunk ? bytes - got : sizeof chunk;
      const ssize_t n = read(fd, chunk, want);
      if (n <= 0 && errno != EINTR) break;
      if (n > 0) got += static_cast<size_t>(n);
    }
    _exit(0);
  }
  return reader;
}

}  // namespace q7test
