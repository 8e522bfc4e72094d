// A host whose executable has 96 KiB of thread-locals, which the C library places at the top of
// every thread's stack: it refuses a thread a stack they leave too little room in, though the
// host's own threads (of its default stack size) start. The test starts it where it sees no /proc,
// so that the write-signal guard tells the calling thread's pending signals from the process's by a
// helper thread of its own.
//
//   large_tls_host DIR
//
// With SIGPIPE and SIGXFSZ blocked and pending on the process (sent by the host to itself), a put
// into DIR past the file-size limit fails: the host's handlers, once it unblocks them, see each
// signal once, the one it sent; the put's own SIGXFSZ never. Exit status 0 when so, 1 otherwise
// (what went wrong on stderr), 2 for a wrong command line.
#include <signal.h>
#include <stdio.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "q7api.h"

// Volatile, so that the compiler keeps the block it only writes.
thread_local volatile char t_large[96 * 1024];

namespace {

std::atomic<int> g_pipe_signals{0};
std::atomic<int> g_size_signals{0};
void Count(int signo) { (signo == SIGPIPE ? g_pipe_signals : g_size_signals).fetch_add(1); }

}  // namespace

// The leak checker of the sanitizer build reads /proc at the exit, which this host runs without: it
// would fail the host's exit status for want of it.
extern "C" __attribute__((visibility("default"), used)) int __lsan_is_turned_off() { return 1; }

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  // The executable's own block, written so that it stays.
  t_large[sizeof t_large - 1] = static_cast<char>(argc);
  struct sigaction counting {};
  counting.sa_handler = Count;
  sigemptyset(&counting.sa_mask);
  sigaction(SIGPIPE, &counting, nullptr);
  sigaction(SIGXFSZ, &counting, nullptr);
  sigset_t both;
  sigemptyset(&both);
  sigaddset(&both, SIGPIPE);
  sigaddset(&both, SIGXFSZ);
  // Blocked on every thread of the host (the engine's block every signal): pending on the process.
  pthread_sigmask(SIG_BLOCK, &both, nullptr);
  kill(getpid(), SIGPIPE);
  kill(getpid(), SIGXFSZ);

  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  const rlimit small{4096, limit.rlim_max};
  setrlimit(RLIMIT_FSIZE, &small);
  const std::string data(65536, 'x');
  const std::string path = std::string(argv[1]) + "/put.txt";
  const int rc = RQ7BrowserPutFile(path.c_str(), static_cast<int>(data.size()), data.data());
  setrlimit(RLIMIT_FSIZE, &limit);
  pthread_sigmask(SIG_UNBLOCK, &both, nullptr);

  const int pipe_seen = g_pipe_signals.load();
  const int size_seen = g_size_signals.load();
  if (rc != Q7_ERROR_ILLEGAL_FILE_NAME || pipe_seen != 1 || size_seen != 1) {
    fprintf(stderr, "put past the limit: code %d, SIGPIPE seen %d times, SIGXFSZ seen %d times\n", rc,
            pipe_seen, size_seen);
    return 1;
  }
  return 0;
}
