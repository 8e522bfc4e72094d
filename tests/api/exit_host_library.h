// Another library that the exit hosts (exit_host.cpp) link. At its load, before the program's main
// runs, it makes the host's first call into the engine when the environment holds kCallAtLoad: the
// copy built with Q7_ENGINE_LIBRARY loads the engine with dlopen for it, as a plug-in would, the
// other calls the engine it links. And it has an exit handler of its own that takes 50 ms once
// armed, during which the host's other threads go on calling.
#pragma once

// The environment variable that asks for the call at load (any value).
#define Q7_EXIT_HOST_CALL_AT_LOAD "Q7_EXIT_HOST_CALL_AT_LOAD"

extern "C" __attribute__((visibility("default"))) void ArmSlowExit();
