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

// Leaves the FIFO at path full, with no writer and one reader: a child (its pid; -1 when the FIFO
// cannot be opened or the fork fails) that waits in its own open for the next writer, then runs
// then(fd) with a blocking descriptor of the FIFO, with both of its descriptors closed by
// then's end, and exits. Whatever the timing, the writer has opened the FIFO before then runs, and
// its first write can take no byte before then reads: it is blocked in that write, or yet to make
// it. For a process with no engine workers (a test's forked host), so a plain fork.
template <class Then>
pid_t ForkReaderOfFullFifo(const std::string& fifo, Then then) {
  const int held = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  const int filler = held >= 0 ? open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC) : -1;
  if (filler < 0) {
    if (held >= 0) close(held);
    return -1;
  }
  // Whole pages until none is free: no later write finds room in a page half filled.
  char page[4096] = {};
  while (write(filler, page, sizeof page) > 0) {
  }
  close(filler);
  const pid_t reader = fork();
  if (reader == 0) {
    alarm(kChildSeconds);
    // No writer holds the FIFO now, so this open returns once the next one has opened it (or at
    // once, when it already has: it is blocked in its write then, which cannot end meanwhile).
    const int fd = open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
    then(fd);
    if (fd >= 0) close(fd);
    close(held);
    _exit(0);
  }
  close(held);
  return reader;
}

}  // namespace q7test
