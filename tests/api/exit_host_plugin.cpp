// A plug-in that a reloading exit host (exit_host.cpp) loads and unloads again and again: its
// constructor calls the engine, under the dynamic linker's lock, while the host's threads call.
#include <dlfcn.h>
#include <unistd.h>

#include "q7api.h"

namespace {

__attribute__((constructor)) void AtLoad() {
  void* const engine = dlopen(Q7_ENGINE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (engine == nullptr) _exit(6);
  const auto get_n_table = reinterpret_cast<decltype(&RQ7GetNTable)>(dlsym(engine, "RQ7GetNTable"));
  if (get_n_table == nullptr || get_n_table() < 0 || dlclose(engine) != 0) _exit(6);
}

}  // namespace
