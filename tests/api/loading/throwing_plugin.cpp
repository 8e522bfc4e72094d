// A host's own C++ library: its one function throws and catches, which gives the C++ library's
// thread-local block its first, dynamic, use when the host loaded both with dlopen.
#include <stdexcept>

extern "C" __attribute__((visibility("default"))) int q7_plugin_throw_and_catch(int value) {
  try {
    if (value >= 0) throw std::runtime_error("plugin");
  } catch (const std::exception&) {
    return 1;
  }
  return 0;
}
