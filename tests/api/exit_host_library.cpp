// The exit hosts' other library: a call at its load, and an exit handler registered at its load as a
// library's own are.
#include "exit_host_library.h"

#include <dlfcn.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "q7api.h"

namespace {

std::atomic<bool> g_armed{false};

void SlowExit() {
  if (!g_armed.load()) return;
  const timespec wait{0, 50 * 1000 * 1000};
  nanosleep(&wait, nullptr);
}

int CallEngine() {
#ifdef Q7_ENGINE_LIBRARY
  // Kept loaded: the host's own dlopen then gets this copy.
  void* const engine = dlopen(Q7_ENGINE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (engine == nullptr) return -1;
  const auto get_n_table = reinterpret_cast<decltype(&RQ7GetNTable)>(dlsym(engine, "RQ7GetNTable"));
  return get_n_table != nullptr ? get_n_table() : -1;
#else
  return RQ7GetNTable();
#endif
}

__attribute__((constructor)) void AtLoad() {
  atexit(SlowExit);
  if (getenv(Q7_EXIT_HOST_CALL_AT_LOAD) != nullptr && CallEngine() != 0) _exit(5);
}

}  // namespace

extern "C" void ArmSlowExit() { g_armed.store(true); }
