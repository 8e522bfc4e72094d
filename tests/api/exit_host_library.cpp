// The exit hosts' other library: a call at its load, and an exit handler registered at its load as a
// library's own are.
#include "exit_host_library.h"

#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace {

std::atomic<bool> g_armed{false};

void SlowExit() {
  if (!g_armed.load()) return;
  const timespec wait{0, 50 * 1000 * 1000};
  nanosleep(&wait, nullptr);
}

// The engine's functions, as this library reaches them.
bool BindEngine(EngineCalls* calls) {
#ifdef Q7_ENGINE_LIBRARY
  // Kept loaded: the host's own dlopen then gets this copy.
  void* const engine = dlopen(Q7_ENGINE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (engine == nullptr) return false;
#define Q7_BIND_CALL(name) calls->name = reinterpret_cast<decltype(&::name)>(dlsym(engine, #name));
#else
#define Q7_BIND_CALL(name) calls->name = &::name;
#endif
  Q7_EXIT_HOST_CALLS(Q7_BIND_CALL)
#undef Q7_BIND_CALL
  return calls->RQ7GetNTable != nullptr;
}

int CallEngine() {
  EngineCalls calls;
  return BindEngine(&calls) ? calls.RQ7GetNTable() : -1;
}

EngineCalls g_targets;

// Each call in a frame of this library's (the library is built without sibling calls, so the call
// is no jump).
template <auto Member>
struct Through;
template <class R, class... A, R (*EngineCalls::*Member)(A...)>
struct Through<Member> {
  static R Call(A... args) { return (g_targets.*Member)(args...); }
};

__attribute__((constructor)) void AtLoad() {
  atexit(SlowExit);
  const char* const who = getenv(Q7_EXIT_HOST_CALL_AT_LOAD);
  if (who == nullptr || strcmp(who, "preinit") == 0) return;
  int answer = -1;
  if (strcmp(who, "constructor-thread") == 0) {
    std::thread([&answer] { answer = CallEngine(); }).join();
  } else if (strcmp(who, "callback") == 0) {
    answer = ExitHostCallBack != nullptr ? ExitHostCallBack() : -1;
  } else {
    answer = CallEngine();
  }
  if (answer != 0) _exit(5);
}

}  // namespace

extern "C" void ArmSlowExit() { g_armed.store(true); }

extern "C" bool BindCallsThroughLibrary(EngineCalls* calls) {
  if (!BindEngine(&g_targets)) return false;
#define Q7_BIND_THROUGH(name) calls->name = &Through<&EngineCalls::name>::Call;
  Q7_EXIT_HOST_CALLS(Q7_BIND_THROUGH)
#undef Q7_BIND_THROUGH
  return true;
}
