// The exit watch: a handler that only an exit runs before the engine's stop.
#include "foundation/ExitWatch.h"

#include <cxxabi.h>

#include <atomic>

namespace {

std::atomic<bool> g_watching{false};
std::atomic<bool> g_exiting{false};

// The watch's handle among the exit handlers: an address of this copy of the library that no other
// handler carries (the library's own handle is the address of its __dso_handle).
char g_watch_handle = 0;

void MarkExiting(void*) { g_exiting.store(true, std::memory_order_release); }

}  // namespace

void WatchForExit() noexcept {
  if (g_watching.load(std::memory_order_relaxed) || g_watching.exchange(true)) return;
  // Should registering fail, an exit waits for the workers as an unload does.
  static_cast<void>(__cxxabiv1::__cxa_atexit(MarkExiting, nullptr, &g_watch_handle));
}

bool ProcessIsExiting() noexcept { return g_exiting.load(std::memory_order_acquire); }

void EndExitWatch() noexcept {
  // Runs the handlers of this handle that have not run, and drops them from the C library's list.
  __cxxabiv1::__cxa_finalize(&g_watch_handle);
}
