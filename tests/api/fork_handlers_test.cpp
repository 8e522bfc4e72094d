// A host's own fork handlers make the calls that take no lock, whenever they were registered. The
// C library runs prepare handlers last registered first and the others first registered first: a
// host's handlers registered before the library is loaded run while the engine's handlers hold
// every lock of its allocator on the forking thread (prepare after the engine's, parent and child
// before its), those registered after it outside them. Each case runs in a process of its own,
// which registers its handlers (they cannot be taken back), loads the shared library itself and
// forks; every fork must return and every child end, within bounds: a hang fails the case.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "tests/support/fork_support.h"

namespace {

constexpr int kValues = 3000;  // every block of the compile comes from the engine's slabs
constexpr int kDistinct = 1009;
constexpr int kForks = 20;
// A host's forks and their children take well under a second; the bounds leave room for two
// loaded cores. A child gets its alarm first thing in its handler, should anything after hang.
constexpr unsigned kForkHostSeconds = 60;
constexpr unsigned kForkChildSeconds = 30;
constexpr auto kHostLimit = std::chrono::seconds(kForkHostSeconds + 15);
constexpr auto kChildLimit = std::chrono::seconds(kForkChildSeconds + 15);

// Which of the host's handlers compile, and whether they are registered before the load.
enum Handlers : unsigned { kPrepare = 1, kParent = 2, kChild = 4, kAll = 7 };
struct HandlerCase {
  const char* name;
  unsigned compiling;
  bool registered_before_load;
};
constexpr HandlerCase kCases[] = {
    {"prepare, registered before the load", kPrepare, true},
    {"parent, registered before the load", kParent, true},
    {"child, registered before the load", kChild, true},
    {"all three, registered before the load", kAll, true},
    {"all three, registered after the load", kAll, false},
};

// The host process's exit codes.
enum HostExit : int { kHostFine = 0, kNoLibrary = 2, kForkFailed = 3, kChildFailed = 4, kHandlerFailed = 5 };

// The host's state: one process per case, one thread.
using Compile = int (*)(int, int, const int*, int**, int**);
Compile g_compile = nullptr;  // the loaded library's iCompileInt
int g_values[kValues];
unsigned g_compiling = 0;
int g_handler_failures = 0;  // in the prepare and parent handlers
int g_prepared = 0;
bool g_child_compiled = false;

// One compile, checked against the values, its blocks released with free() (both are below the
// size that only Q7FreeMem releases).
bool CompileAndFree() {
  int* numbers = nullptr;
  int* distinct = nullptr;
  bool right = g_compile(kValues, 16, g_values, &numbers, &distinct) == kDistinct;
  for (int i = 0; right && i < kValues; ++i) right = distinct[numbers[i]] == g_values[i];
  std::free(numbers);
  std::free(distinct);
  return right;
}

void OnPrepare() {
  ++g_prepared;
  if ((g_compiling & kPrepare) != 0 && !CompileAndFree()) ++g_handler_failures;
}

void OnParent() {
  if ((g_compiling & kParent) != 0 && !CompileAndFree()) ++g_handler_failures;
}

void OnChild() {
  alarm(kForkChildSeconds);
  g_child_compiled = (g_compiling & kChild) == 0 || CompileAndFree();
}

[[noreturn]] void RunHost(const HandlerCase& c) {
  alarm(kForkHostSeconds);
  for (int i = 0; i < kValues; ++i) g_values[i] = static_cast<int>(i * 7919L % kDistinct);
  g_compiling = c.compiling;
  if (c.registered_before_load && pthread_atfork(OnPrepare, OnParent, OnChild) != 0) _exit(kNoLibrary);
  void* library = dlopen(Q7_ENGINE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) _exit(kNoLibrary);
  g_compile = reinterpret_cast<Compile>(dlsym(library, "iCompileInt"));
  if (g_compile == nullptr) _exit(kNoLibrary);
  if (!c.registered_before_load && pthread_atfork(OnPrepare, OnParent, OnChild) != 0) _exit(kNoLibrary);
  for (int f = 0; f < kForks; ++f) {
    const pid_t pid = fork();
    // The child compiles after its fork as well, with the engine's locks its own again.
    if (pid == 0) _exit(g_child_compiled && CompileAndFree() ? 0 : 1);
    if (pid < 0) _exit(kForkFailed);
    if (q7test::WaitForChild(pid, kChildLimit) != 0) _exit(kChildFailed);
  }
  _exit(g_prepared == kForks && g_handler_failures == 0 ? kHostFine : kHandlerFailed);
}

TEST(HostForkHandlers, MakeTheCallsThatTakeNoLockWheneverRegistered) {
  if (!q7test::kMallocSurvivesFork)
    GTEST_SKIP() << "the address checker's allocator does not survive a fork beside the workers";
  for (const HandlerCase& c : kCases) {
    std::fflush(nullptr);
    const pid_t host = q7test::ForkWhenQuiet();
    ASSERT_GE(host, 0) << c.name;
    if (host == 0) RunHost(c);
    EXPECT_EQ(q7test::WaitForChild(host, kHostLimit), kHostFine)
        << c.name << " (-1: the host hung or died, " << kNoLibrary << ": no library, " << kForkFailed
        << ": a fork failed, " << kChildFailed << ": a child failed or hung, " << kHandlerFailed
        << ": a handler's compile failed)";
  }
}

}  // namespace
