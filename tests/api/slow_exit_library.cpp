// The other linked library's exit handler, registered at its load as a library's own are.
#include "slow_exit_library.h"

#include <stdlib.h>
#include <time.h>

#include <atomic>

namespace {

std::atomic<bool> g_armed{false};

void SlowExit() {
  if (!g_armed.load()) return;
  const timespec wait{0, 50 * 1000 * 1000};
  nanosleep(&wait, nullptr);
}

__attribute__((constructor)) void RegisterSlowExit() { atexit(SlowExit); }

}  // namespace

extern "C" void ArmSlowExit() { g_armed.store(true); }
