// The exit watch: at the library's end, whether the process exits or unloads the library.
#include "foundation/ExitWatch.h"

#include <dlfcn.h>
#include <unwind.h>

#include <atomic>
#include <cstdint>
#include <cstring>

namespace {

std::atomic<bool> g_stop_began{false};
std::atomic<bool> g_exiting{false};
std::atomic<bool> g_unloading{false};

enum class End : uint8_t { kUntold, kExit, kUnload };

struct EndWalk {
  int frames = 0;
  End end = End::kUntold;
};

// Between the finalisation function and the C library's exit or the dynamic linker's unload lie a
// handful of the dynamic linker's and the C library's frames; a host's own unloader or exit
// handler adds a few more. A walk that goes further tells nothing.
constexpr int kMaxFrames = 64;

// The entries of the C library through which an unload comes: dlopen gives back what it loaded
// when a constructor or a dependency fails.
constexpr const char* kUnloaders[] = {"dlclose", "dlopen", "dlmopen"};

End EndOfFunction(const char* name) {
  if (strcmp(name, "exit") == 0) return End::kExit;
  for (const char* unloader : kUnloaders) {
    if (strcmp(name, unloader) == 0) return End::kUnload;
  }
  return End::kUntold;
}

_Unwind_Reason_Code VisitFrame(_Unwind_Context* context, void* arg) {
  auto& walk = *static_cast<EndWalk*>(arg);
  if (++walk.frames > kMaxFrames) return _URC_END_OF_STACK;
  // The start of the frame's function, from its unwind information: a function the dynamic linker
  // names only when it starts exactly there, as the nearest name below an internal function is
  // another function's.
  const uintptr_t start = _Unwind_GetRegionStart(context);
  Dl_info info{};
  if (start == 0 || dladdr(reinterpret_cast<void*>(start), &info) == 0 || info.dli_sname == nullptr ||
      reinterpret_cast<uintptr_t>(info.dli_saddr) != start)
    return _URC_NO_REASON;
  walk.end = EndOfFunction(info.dli_sname);
  return walk.end == End::kUntold ? _URC_NO_REASON : _URC_END_OF_STACK;
}

// Runs at an unload, and at the exit of a process that built the library's static objects during
// its start-up, before the static destructors; at the exit of one that loaded the library later,
// after them.
__attribute__((destructor)) void AtLibraryFinalisation() {
  // The stop has begun: an exit, which it took for one. No walk then: the stop keeps the engine's
  // lock for good, and a thread inside dlopen may wait for it while holding the dynamic linker's.
  if (g_stop_began.load(std::memory_order_acquire)) return;
  EndWalk walk;
  _Unwind_Backtrace(VisitFrame, &walk);
  if (walk.end == End::kUnload) {
    g_unloading.store(true, std::memory_order_release);
  } else {
    g_exiting.store(true, std::memory_order_release);
  }
}

}  // namespace

void BeginLibraryEnd() noexcept {
  // Only an exit runs the static destructors before the finalisation functions.
  if (!g_unloading.load(std::memory_order_acquire)) g_exiting.store(true, std::memory_order_release);
  g_stop_began.store(true, std::memory_order_release);
}

bool ProcessIsExiting() noexcept { return g_exiting.load(std::memory_order_acquire); }

bool LibraryIsUnloading() noexcept { return g_unloading.load(std::memory_order_acquire); }
