// ExitWatch: tells the process's exit from an unload of the library. Both end in the library's
// static destructors, and with them in the engine's stop; but an exit ends every thread right after,
// while an unload takes the library's code from a process that lives on, so that a worker thread
// may not outlive it.
//
// The watch is one of the process's exit handlers, which run last registered first: registered
// once the program runs, it runs at every exit before the engine's stop, which was registered when
// the library loaded (as a static destructor), whether the library was loaded by a host that links
// it (whose loaded objects are finalised after every handler registered once main began) or by
// dlopen. It carries a handle of its own instead of the library's, so that an unload, which runs
// the handlers of the library's handle only, passes it by; the stop then retires it, as its code
// goes with the library.
//
// Thread safety: each function may be called on any thread at any time.
#pragma once

// Registers the watch, once per load. Call once the program runs (its main has begun): a watch
// registered before that, from a host's static initialiser, would run after the stop.
void WatchForExit() noexcept;
// Whether an exit of the process has begun (its handler ran); false before the watch is registered.
bool ProcessIsExiting() noexcept;
// Retires the watch, whose code goes with an unload; at exit it has run already. Call from the
// stop, after the last ProcessIsExiting, which it may turn true.
void EndExitWatch() noexcept;
