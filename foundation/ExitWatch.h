// ExitWatch: tells the process's exit from an unload of the library. Both end in the library's
// static destructors, and with them in the engine's stop and the allocator's release; but an exit
// ends every thread right after, while an unload takes the library's code from a process that lives
// on, so that a worker thread may not outlive it, nor a mapping of the library's stay behind.
//
// A copy that the process loaded at its start (one the program links, or its libraries link, or
// one preloaded) is never unloaded: its end is always an exit. The dynamic linker builds such a
// copy's static objects itself, before the program runs, with nothing of the C library or of the
// host between it and the library; a copy loaded with dlopen is built under the C library's dlopen.
// The load tells them apart once, from the frames that led to it (no file of /proc is read).
//
// A loaded copy needs the watch: one of the process's exit handlers, which run last registered
// first. The C library registers the step that finalises the loaded objects (whose static
// destructors, the stop's among them, it runs if they are still loaded) once the start-up is over,
// just before the program's main: a handler must be registered after that to run before the stop.
// A copy loaded once the program runs registers it at its load, after the engine's stop. One loaded
// during the start-up (from another library's constructor) registers it at its first call through
// the interface made after the start-up. The watch carries a handle of its own instead of the
// library's, so that an unload, which runs the handlers of the library's handle only, passes it by;
// the stop then retires it, as its code goes with the library.
//
// The frames tell only when the walk reaches the outermost frame of its thread, or the dynamic
// linker's start, or a frame of the program's own code (which runs once the start-up is over). A
// frame of a library built without unwind information ends the walk before, and then they tell
// nothing: the copy is watched from every start it may have had, at its load and from a call, until
// a call whose frames tell; each call walks until then. Where the dynamic linker's base cannot be
// found, its start tells nothing either.
//
// Thread safety: each function may be called on any thread at any time.
#pragma once

// Learns how this copy was loaded, and registers the watch if the load is its time. Call from the
// library's static initialisation, after the engine's stop has been registered (the watch must run
// before it).
void WatchForExitFromLoad() noexcept;
// At a call through the interface: registers the watch of a copy loaded during the start-up, once
// the start-up is over. Costs one relaxed load once the watch needs nothing more (for a copy loaded
// at the process's start or after it, from the load on, when its frames told); until then, a walk
// of the call's frames.
void WatchForExit() noexcept;
// Called first by the stop, as the library's static destructors begin: at an exit or at an unload.
// For a copy that the process never unloads, ProcessIsExiting answers true from then on.
void BeginLibraryEnd() noexcept;
// Whether an exit of the process has begun: its watch ran, or the library's end began and the
// process never unloads this copy. False before either; once the stop retired the watch, false at
// an unload too.
bool ProcessIsExiting() noexcept;
// Retires the watch, whose code goes with an unload; at exit it has run already. Call from the
// stop. ProcessIsExiting keeps its answer.
void EndExitWatch() noexcept;
