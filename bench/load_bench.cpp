// What a host pays to load the shared library: its own program, which links no engine, so that
// nothing else in the process starts workers. The library is the build's own, or the one named by
// Q7_LOAD_BENCH_LIBRARY, so that two builds can be timed side by side. See bench/README.md.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

const char* LibraryPath() {
  const char* named = std::getenv("Q7_LOAD_BENCH_LIBRARY");
  return named != nullptr && *named != '\0' ? named : Q7_ENGINE_LIBRARY;
}

// dlopen and the first call (RQ7GetNTable, which takes the engine's lock); the seconds it took, or
// a negative figure when either failed. The library stays loaded.
double LoadAndFirstCall(void** library) {
  const auto start = std::chrono::steady_clock::now();
  *library = dlopen(LibraryPath(), RTLD_NOW | RTLD_LOCAL);
  if (*library == nullptr) return -1;
  using Count = int (*)();
  auto count = reinterpret_cast<Count>(dlsym(*library, "RQ7GetNTable"));
  if (count == nullptr || count() != 0) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A host's start: a fresh process (forked from this one, which has loaded nothing) loads the
// library and makes its first call; the time of those two alone, as the child measured it.
void BM_LoadInFreshProcess(benchmark::State& state) {
  for (auto _ : state) {
    int fds[2];
    if (pipe(fds) != 0) {
      state.SkipWithError("pipe");
      return;
    }
    const pid_t child = fork();
    if (child == 0) {
      close(fds[0]);
      alarm(60);
      void* library = nullptr;
      const double seconds = LoadAndFirstCall(&library);
      const bool sent = write(fds[1], &seconds, sizeof seconds) == static_cast<ssize_t>(sizeof seconds);
      _exit(sent ? 0 : 1);  // the process's end, not an unload
    }
    close(fds[1]);
    double seconds = -1;
    const bool read_all =
        child > 0 && read(fds[0], &seconds, sizeof seconds) == static_cast<ssize_t>(sizeof seconds);
    close(fds[0]);
    int status = 0;
    if (child > 0) waitpid(child, &status, 0);
    if (!read_all || seconds < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("the child could not load the library or call it");
      return;
    }
    state.SetIterationTime(seconds);
  }
}
BENCHMARK(BM_LoadInFreshProcess)->UseManualTime()->Unit(benchmark::kMillisecond);

// A host that loads and unloads the library again and again: dlopen, the first call and dlclose,
// in this process.
void BM_LoadCallUnload(benchmark::State& state) {
  for (auto _ : state) {
    void* library = nullptr;
    const double seconds = LoadAndFirstCall(&library);
    if (library != nullptr) dlclose(library);
    if (seconds < 0) {
      state.SkipWithError("the library could not be loaded or called");
      return;
    }
  }
}
BENCHMARK(BM_LoadCallUnload)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
