// The exit watch: a handler that only an exit runs before the engine's stop.
#include "foundation/ExitWatch.h"

#include <cxxabi.h>

#include <atomic>

namespace {

std::atomic<bool> g_watching_from_load{false};
std::atomic<bool> g_watching_from_call{false};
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

void Register(std::atomic<bool>& done) noexcept {
  if (done.load(std::memory_order_relaxed) || done.exchange(true)) return;
  // Should registering fail, an exit waits for the workers, and releases, as an unload does.
  static_cast<void>(__cxxabiv1::__cxa_atexit(MarkExiting, nullptr, &g_watch_handle));
}

}  // namespace

void WatchForExitFromLoad() noexcept { Register(g_watching_from_load); }

void WatchForExit() noexcept { Register(g_watching_from_call); }

bool ProcessIsExiting() noexcept { return g_exiting.load(std::memory_order_acquire); }

void EndExitWatch() noexcept {
  g_retired.store(true, std::memory_order_release);
  // Drops this handle's handlers from the C library's list (running those that have not run).
  __cxxabiv1::__cxa_finalize(&g_watch_handle);
}
