// ExitWatch: tells the process's exit from an unload of the library. Both end in the library's
// static destructors, and with them in the engine's stop and the allocator's release; but an exit
// ends every thread right after, while an unload takes the library's code from a process that lives
// on, so that a worker thread may not outlive it, nor a mapping of the library's stay behind.
//
// The watch is one of the process's exit handlers, which run last registered first. A library that
// the host links is loaded, and its static objects built, before the C library registers the step
// that finalises the loaded objects (the library's static destructors among them): a handler
// registered then runs after that step, too late. One registered once the host's program runs runs
// before it, and so does one registered by a copy loaded with dlopen, whose static objects are
// built, and their destructors registered, after the program started. So the watch is registered
// twice: at load, after the engine's stop (which serves a copy loaded with dlopen from its load on),
// and at the first call made through the interface (which serves a linked copy from then on). It
// carries a handle of its own instead of the library's, so that an unload, which runs the handlers
// of the library's handle only, passes it by; the stop then retires it, as its code goes with the
// library.
//
// Thread safety: each function may be called on any thread at any time.
#pragma once

// Registers the watch at load. Call from the library's static initialisation, after the engine's
// stop has been registered (the watch must run before it).
void WatchForExitFromLoad() noexcept;
// Registers the watch once more, at the first call through the interface: for a linked copy, whose
// registration at load runs after the stop, the calls come once the program runs (its main has
// begun). Costs one relaxed load after the first time.
void WatchForExit() noexcept;
// Whether an exit of the process has begun (its handler ran); false before the watch is registered,
// and, once the stop retired it, at an unload too.
bool ProcessIsExiting() noexcept;
// Retires the watch, whose code goes with an unload; at exit it has run already. Call from the
// stop. ProcessIsExiting keeps its answer.
void EndExitWatch() noexcept;
