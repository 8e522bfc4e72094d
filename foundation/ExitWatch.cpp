// The exit watch: how this copy was loaded, and a handler that only an exit runs before the stop.
#include "foundation/ExitWatch.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <sys/auxv.h>
#include <unwind.h>

#include <atomic>
#include <cstdint>

namespace {

// Set at load for a copy that the process never unloads.
std::atomic<bool> g_never_unloaded{false};
// Set once the watch needs nothing more from the calls.
std::atomic<bool> g_settled{false};
std::atomic<bool> g_registered_from_call{false};
std::atomic<bool> g_ending{false};
std::atomic<bool> g_exiting{false};
// Set as the stop retires the watch: the C library then runs the handlers that have not run, which
// at an unload is no exit.
std::atomic<bool> g_retired{false};

// The watch's handle among the exit handlers: an address of this copy of the library that no other
// handler carries (the library's own handle is the address of its __dso_handle).
char g_watch_handle = 0;

void MarkExiting(void*) {
  if (!g_retired.load(std::memory_order_acquire)) g_exiting.store(true, std::memory_order_release);
}

void Register() noexcept {
  // Should registering fail, an exit waits for the workers, and releases, as an unload does.
  static_cast<void>(__cxxabiv1::__cxa_atexit(MarkExiting, nullptr, &g_watch_handle));
}

// What the frames that called into this copy show: the frames of the library itself are passed by.
struct Callers {
  const void* own_base = nullptr;
  const void* loader_base = nullptr;
  int frames = 0;
  // A frame outside the library was reached (the walk may end early where a frame has no unwind
  // information: then nothing is known).
  bool reached = false;
  // One of the host, of the C library or of anything but the dynamic linker.
  bool other_than_loader = false;
  // The outermost frame reached is the dynamic linker's: the process is starting, running the
  // constructors of the libraries it loaded, or of those they load with dlopen.
  bool starting = false;
};

// Deep enough for any start-up; a walk that goes further tells nothing.
constexpr int kMaxFrames = 512;

_Unwind_Reason_Code VisitFrame(_Unwind_Context* context, void* arg) {
  auto& callers = *static_cast<Callers*>(arg);
  if (++callers.frames > kMaxFrames) {
    callers.reached = false;
    return _URC_END_OF_STACK;
  }
  int before_call = 0;
  const uintptr_t ip = _Unwind_GetIPInfo(context, &before_call);
  if (ip == 0) return _URC_END_OF_STACK;
  // A return address may lie past the end of the calling function: the call itself is one before.
  const uintptr_t in_call = before_call != 0 ? ip : ip - 1;
  Dl_info info{};
  const bool known = dladdr(reinterpret_cast<void*>(in_call), &info) != 0;
  if (known && info.dli_fbase == callers.own_base) return _URC_NO_REASON;
  callers.reached = true;
  callers.starting = known && info.dli_fbase == callers.loader_base;
  if (!callers.starting) callers.other_than_loader = true;
  return _URC_NO_REASON;
}

Callers WalkCallers() noexcept {
  Callers callers;
  Dl_info own{};
  if (dladdr(reinterpret_cast<void*>(&VisitFrame), &own) == 0) return callers;
  callers.own_base = own.dli_fbase;
  // Zero when the dynamic linker is the program itself, or there is none: nothing is known then.
  callers.loader_base = reinterpret_cast<const void*>(getauxval(AT_BASE));
  if (callers.loader_base == nullptr) return callers;
  _Unwind_Backtrace(VisitFrame, &callers);
  return callers;
}

}  // namespace

void WatchForExitFromLoad() noexcept {
  const Callers load = WalkCallers();
  if (load.reached && load.starting && !load.other_than_loader) {
    g_never_unloaded.store(true, std::memory_order_relaxed);
    g_settled.store(true, std::memory_order_release);
    return;
  }
  Register();
  // Registered during the start-up, the watch runs after the stop: the first call after it
  // registers it again. Where the frames tell nothing, the first call does so too.
  if (load.reached && !load.starting) g_settled.store(true, std::memory_order_release);
}

void WatchForExit() noexcept {
  if (g_settled.load(std::memory_order_relaxed)) return;
  const Callers call = WalkCallers();
  if (call.reached && call.starting) return;
  g_settled.store(true, std::memory_order_relaxed);
  if (!g_registered_from_call.exchange(true)) Register();
}

void BeginLibraryEnd() noexcept { g_ending.store(true, std::memory_order_release); }

bool ProcessIsExiting() noexcept {
  return g_exiting.load(std::memory_order_acquire) ||
         (g_never_unloaded.load(std::memory_order_relaxed) && g_ending.load(std::memory_order_acquire));
}

void EndExitWatch() noexcept {
  g_retired.store(true, std::memory_order_release);
  // Drops this handle's handlers from the C library's list (running those that have not run).
  __cxxabiv1::__cxa_finalize(&g_watch_handle);
}
