// ExitWatch: tells the process's exit from an unload of the library. Both end in the library's
// static destructors, and with them in the engine's stop and the allocator's release; but an exit
// ends every thread right after, while an unload takes the library's code from a process that lives
// on, so that a worker thread may not outlive it, nor a mapping of the library's stay behind.
//
// The question is asked once, at the library's end, where the answer is needed, and never at a
// call: the calls come from any code (a host's own, a JIT's, a library's without unwind
// information), whose frames may tell nothing, while the end is always reached through the C
// library's exit or the dynamic linker's unload, whose frames carry unwind information.
//
// Three ends, by what runs first:
//  - An unload (dlclose, or a failed dlopen giving back what it loaded): the dynamic linker runs the
//    library's finalisation functions, then its static destructors, the stop's among them.
//  - The exit of a process that built the library's static objects before the C library
//    registered its own finalisation step (a copy loaded at the start, preloaded, or loaded during
//    the start-up by a constructor or the program's pre-initialisation): the same order, from
//    that step, which exit runs.
//  - The exit of a process that loaded the library once it ran: exit runs the static destructors
//    directly, as handlers registered after its finalisation step, and the finalisation functions
//    later.
// So a stop that begins before the finalisation functions ran is an exit's. Where they ran first,
// they walk their own frames once, up to the C library's exit or to the dynamic linker's entry
// that unloads (dlclose, dlopen, dlmopen), whichever is nearer. A walk that meets neither tells
// nothing, and the end is taken for an exit: the stop's waits are then bounded, and an unload keeps
// the allocator's mappings, where the opposite mistake at an exit would wait for ever for a
// worker that a host's signal handler keeps, or release blocks that calls still use.
//
// The walk looks code addresses up in the dynamic linker's tables, taking its lock; it runs before
// the stop takes the engine's lock, never under it, and not at all once the stop has begun.
//
// Thread safety: each function may be called on any thread at any time.
#pragma once

// Called first by the stop, as the library's static destructors begin: at an exit or at an unload.
void BeginLibraryEnd() noexcept;
// Whether the process is exiting: false before the library's end began; from then on, true at an
// exit, and at an end whose frames told nothing.
bool ProcessIsExiting() noexcept;
// Whether the library is being unloaded: its finalisation functions ran and its frames told an
// unload. The allocator releases its mappings then alone.
bool LibraryIsUnloading() noexcept;
