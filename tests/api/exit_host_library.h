// Another library that the exit hosts (exit_host.cpp) link. At its load, before the program's main
// runs, it makes the host's first call into the engine when the environment holds kCallAtLoad: the
// copy built with Q7_ENGINE_LIBRARY loads the engine with dlopen for it, as a plug-in would, the
// other calls the engine it links. And it has an exit handler of its own that takes 50 ms once
// armed, during which the host's other threads go on calling.
#pragma once

#include "q7api.h"

// The environment variable that asks for the call at load. Its value says who makes it:
//   constructor         the library's constructor
//   constructor-thread  a thread that the library's constructor starts and joins
//   callback            a function of the program (ExitHostCallBack) that the constructor calls
//   preinit             the program's own pre-initialisation function (exit_host.cpp), before any
//                       library's constructor
#define Q7_EXIT_HOST_CALL_AT_LOAD "Q7_EXIT_HOST_CALL_AT_LOAD"

// The functions the host calls, taken from the library it links or from the copy it loaded.
#define Q7_EXIT_HOST_CALLS(X) \
  X(RQ7GetNTable) \
  X(iCompileInt) \
  X(iCompileFloat) \
  X(iCompileNumeric) \
  X(iCompileString) \
  X(RQ7AddRealTable) \
  X(RQ7AddRealFilter2) \
  X(RQ7OverwriteRealEx) \
  X(RQ7SortByField) \
  X(RQ7DeleteSet)

struct EngineCalls {
#define Q7_DECLARE_CALL(name) decltype(&::name) name = nullptr;
  Q7_EXIT_HOST_CALLS(Q7_DECLARE_CALL)
#undef Q7_DECLARE_CALL
};

extern "C" __attribute__((visibility("default"))) void ArmSlowExit();
// Binds calls to functions of this library that make each call into the engine in a frame of their
// own: built without unwind tables, they carry the host's calls as a wrapper library would. False
// when the engine cannot be loaded.
extern "C" __attribute__((visibility("default"))) bool BindCallsThroughLibrary(EngineCalls* calls);
// Defined by a program that makes the first call when the library's constructor calls it back
// ("callback"); the engine's answer.
extern "C" __attribute__((weak, visibility("default"))) int ExitHostCallBack();
