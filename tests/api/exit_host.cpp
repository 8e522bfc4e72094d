// A host that ends through exit while its other threads call into the engine. Built twice: one
// links the shared library (a needed library of the program), the other, built with
// Q7_ENGINE_LIBRARY, loads it with dlopen from main. Its status must be its own, 42, however the
// threads stood: a death by a signal, or another status, is the engine's doing.
//
//   exit_host FIRST WORKERS ROUND [slow]
//
//   FIRST, where the host's first call comes from:
//     main         main, before the threads start
//     constructor  before main runs, at the load of another library the host links
//                  (exit_host_library): the environment holds kCallAtLoad, whose value is FIRST,
//                  "constructor" or one of the other ways that header names
//     threads      the threads; main calls exit once they have gone round a few times
//     racing       the threads, which start as main calls exit: their first calls meet the exit
//     none         nowhere: the host makes no call and starts no thread
//   WORKERS, what the engine's workers do as the host ends:
//     idle         nothing: 4 threads in compiles of small value arrays (calls that take no lock)
//     busy         one thread more sorts a table, on the workers, again and again
//     parked       one worker sits for good in a SIGSEGV handler; the compiles as for idle
//     unloaded     (a host that loads the library) as for busy, but the threads stop and are
//                  joined, and the host unloads the library before it calls exit
//   ROUND moves the moment of the exit. With "slow" the other library's exit handler takes 50 ms,
//   during which the threads go on calling. With "load-on-thread" the host that loads the library
//   does so on a thread of its own. With "through-library" every later call goes through the other
//   library's functions (built without unwind tables when the host is). With "reloading" the calls
//   go so, the threads also take the engine's lock once a round (and no thread sorts, which would
//   hold it so long that main waits its turn past the alarm on a loaded machine), and main loads
//   and unloads a plug-in (Q7_EXIT_HOST_PLUGIN) whose constructor makes a call, kReloads times,
//   before the exit.
//
// Built with Q7_EXIT_HOST_NO_ANSWER, the program's own dladdr answers nothing once main is about to
// end (exit or unload): the library's end then learns nothing from its frames.
//
// Built with Q7_EXIT_HOST_MODULE, it is a library whose ExitHostMain takes the same arguments, for a
// host in another language (Python's ctypes) that has loaded the engine itself. Built with
// Q7_EXIT_HOST_OWN_R_DEBUG, the program has a record for debuggers of its own (below).
//
// A process that has not ended after kChildSeconds hangs: SIGALRM ends it.
#include <dlfcn.h>
#include <link.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "exit_host_library.h"
#include "tests/support/thread_list.h"

#ifdef Q7_EXIT_HOST_OWN_R_DEBUG
// The dynamic linker's record for debuggers, as a program that defines one of its own has it: the
// libraries' references to it then reach this one, which names no base of the dynamic linker.
r_debug _r_debug{};
#endif

#ifdef Q7_EXIT_HOST_NO_ANSWER
namespace {
std::atomic<bool> g_no_answer{false};
}  // namespace

// Interposes the C library's for every library of the process.
extern "C" __attribute__((visibility("default"))) int dladdr(const void* address, Dl_info* info) {
  using Dladdr = int (*)(const void*, Dl_info*);
  static const auto real = reinterpret_cast<Dladdr>(dlsym(RTLD_NEXT, "dladdr"));
  if (g_no_answer.load() || real == nullptr) return 0;
  return real(address, info);
}
#endif

namespace {

constexpr int kOwnStatus = 42;
constexpr int kThreads = 4;
// A process that has not ended by then hangs; SIGALRM ends it.
constexpr unsigned kChildSeconds = 60;
// Enough rows that a sort keeps the workers busy a while.
constexpr int kSortRows = 1 << 14;
constexpr int kAppendPosition = 1024;

// Loads and unloads of the plug-in before a reloading host's exit.
constexpr int kReloads = 100;

EngineCalls q7;

// Nothing learnt from the frames from now on (Q7_EXIT_HOST_NO_ANSWER).
void NoMoreAnswers() {
#ifdef Q7_EXIT_HOST_NO_ANSWER
  g_no_answer.store(true);
#endif
}

// The engine's answer to a first call made from this program's own code, before main.
int FirstCallFromProgram() {
#ifdef Q7_ENGINE_LIBRARY
  void* const engine = dlopen(Q7_ENGINE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  const auto get_n_table = engine != nullptr
                               ? reinterpret_cast<decltype(&::RQ7GetNTable)>(dlsym(engine, "RQ7GetNTable"))
                               : nullptr;
  return get_n_table != nullptr ? get_n_table() : -1;
#else
  return RQ7GetNTable();
#endif
}

// The copy the host loaded, which an unloading host closes.
void* g_engine = nullptr;

bool BindEngine(bool on_thread) {
#ifdef Q7_ENGINE_LIBRARY
  const auto load = [] { g_engine = dlopen(Q7_ENGINE_LIBRARY, RTLD_NOW | RTLD_LOCAL); };
  if (on_thread) {
    std::thread(load).join();
  } else {
    load();
  }
  if (g_engine == nullptr) return false;
#define Q7_BIND_CALL(name) q7.name = reinterpret_cast<decltype(&::name)>(dlsym(g_engine, #name));
#else
  static_cast<void>(on_thread);
#define Q7_BIND_CALL(name) q7.name = &::name;
#endif
  Q7_EXIT_HOST_CALLS(Q7_BIND_CALL)
#undef Q7_BIND_CALL
  return q7.RQ7GetNTable != nullptr && q7.RQ7DeleteSet != nullptr && q7.iCompileString != nullptr;
}

// One round of small compiles of each kind; false when one fails. Their blocks (below the size
// that makes them the engine's own mappings) go back with free(), which takes no lock either.
bool CompileRound(int seed) {
  constexpr int kValues = 300;
  int ints[kValues];
  double doubles[kValues];
  Numeric decimals[kValues];
  char text[kValues][8];
  char* texts[kValues];
  for (int i = 0; i < kValues; ++i) {
    ints[i] = (i * 7919 + seed) % 97;
    doubles[i] = ints[i] / 4.0;
    decimals[i] = Numeric{static_cast<uint64_t>(ints[i]), 0};
    snprintf(text[i], sizeof text[i], "t%d", ints[i]);
    texts[i] = text[i];
  }
  int* numbers = nullptr;
  int* distinct_ints = nullptr;
  double* distinct_doubles = nullptr;
  char** distinct_texts = nullptr;
  Numeric* distinct_decimals = nullptr;
  const bool ok = q7.iCompileInt(kValues, 4, ints, &numbers, &distinct_ints) > 0;
  free(numbers);
  free(distinct_ints);
  if (!ok || q7.iCompileFloat(kValues, 4, doubles, &numbers, &distinct_doubles) <= 0) return false;
  free(numbers);
  free(distinct_doubles);
  if (q7.iCompileNumeric(kValues, 4, decimals, &numbers, &distinct_decimals) <= 0) return false;
  free(numbers);
  free(distinct_decimals);
  const int n = q7.iCompileString(kValues, 4, texts, &numbers, &distinct_texts);
  if (n <= 0) return false;
  free(numbers);
  free(distinct_texts);
  return true;
}

// A table to sort, and its filter; false when a step fails.
struct SortTable {
  int table = 0;
  int filter = 0;
  bool Make() {
    std::vector<int32_t> values(kSortRows);
    for (int i = 0; i < kSortRows; ++i) values[i] = static_cast<int32_t>((i * 7919L) % 100003);
    table = q7.RQ7AddRealTable("sorted", kSortRows);
    if (table <= 0) return false;
    filter = q7.RQ7AddRealFilter2(table, kAppendPosition, "k", Q7_TYPE_INTEGER, kSortRows, 0, "", "");
    return filter > 0 && q7.RQ7OverwriteRealEx(table, 1, filter, 1, kSortRows, values.data()) == kSortRows;
  }
  bool Sort() const {
    const int set = q7.RQ7SortByField(table, filter, 1, Q7_SORT_DESCENDING);
    return set > 0 && q7.RQ7DeleteSet(table, set) == 0;
  }
};

void ParkForGood(int) {
  const char byte = 1;
  if (write(q7test::g_parked_pipe, &byte, 1) != 1) _exit(8);
  for (;;) pause();
}

// Parks one of the engine's workers (which start at the engine's load, before any call) in a
// SIGSEGV handler for good, and returns once it is there. No thread of the host's own runs yet.
void ParkAWorker() { q7test::ParkAThreadAtRest(SIGSEGV, ParkForGood); }

std::atomic<int> g_rounds{0};
// Set when an unloading host stops its threads.
std::atomic<bool> g_stop{false};

void CountRound() {
  g_rounds.fetch_add(1, std::memory_order_relaxed);
  g_rounds.notify_one();
}

// Loads and unloads the plug-in, whose constructor calls the engine, while the threads call.
void Reload() {
#ifdef Q7_EXIT_HOST_PLUGIN
  for (int i = 0; i < kReloads; ++i) {
    void* const plugin = dlopen(Q7_EXIT_HOST_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    if (plugin == nullptr || dlclose(plugin) != 0) _exit(6);
  }
#else
  _exit(6);
#endif
}

[[noreturn]] void Run(const std::string& first, const std::string& workers, int round,
                      const std::string& option) {
  if (!BindEngine(option == "load-on-thread")) _exit(3);
  if ((option == "through-library" || option == "reloading") && !BindCallsThroughLibrary(&q7)) _exit(3);
  const bool reloading = option == "reloading";
  const bool busy = (workers == "busy" || workers == "unloaded") && !reloading;
  SortTable sorted;
  if (first == "main") {
    if (q7.RQ7GetNTable() != 0) _exit(5);
    if (busy && (!sorted.Make() || !sorted.Sort())) _exit(5);
  }
  if (workers == "parked") ParkAWorker();
  if (first == "none") {
    NoMoreAnswers();
    exit(kOwnStatus);
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, reloading] {
      for (int i = t; !g_stop.load(std::memory_order_relaxed); ++i) {
        if (!CompileRound(i) || (reloading && q7.RQ7GetNTable() < 0)) _exit(5);
        CountRound();
      }
    });
  }
  if (busy) {
    threads.emplace_back([sorted]() mutable {
      if (sorted.table == 0 && !sorted.Make()) _exit(5);
      while (!g_stop.load(std::memory_order_relaxed)) {
        if (!sorted.Sort()) _exit(5);
      }
    });
  }
  const bool unloads = workers == "unloaded";
  if (!unloads) {
    for (std::thread& thread : threads) thread.detach();
  }
  if (first == "racing" && !unloads) {
    NoMoreAnswers();
    exit(kOwnStatus);
  }
  // The exit comes after a different number of rounds each time, once the threads are calling.
  const int until = kThreads + round % 5;
  for (int seen = 0; (seen = g_rounds.load()) < until;) g_rounds.wait(seen);
  if (reloading) Reload();
  NoMoreAnswers();
  if (unloads) {
    g_stop.store(true);
    for (std::thread& thread : threads) thread.join();
    if (g_engine == nullptr || dlclose(g_engine) != 0) _exit(7);
  }
  exit(kOwnStatus);
}

[[noreturn]] void HostMain(int argc, char** argv) {
  alarm(kChildSeconds);
  if (argc < 4) _exit(2);
  const std::string first = argv[1];
  const std::string workers = argv[2];
  const std::string option = argc > 4 ? argv[4] : "";
  if (option == "slow") ArmSlowExit();
  Run(first, workers, atoi(argv[3]), option);
}

}  // namespace

#ifndef Q7_EXIT_HOST_MODULE
extern "C" int ExitHostCallBack() { return FirstCallFromProgram(); }

// The first call from the program's pre-initialisation, which runs before every library's
// constructor, when the environment asks for it.
static void CallAtPreinit(int, char**, char** envp) {
  for (char** e = envp; e != nullptr && *e != nullptr; ++e) {
    if (strcmp(*e, Q7_EXIT_HOST_CALL_AT_LOAD "=preinit") == 0 && FirstCallFromProgram() != 0) _exit(5);
  }
}
__attribute__((section(".preinit_array"), used)) static void (*const g_preinit)(int, char**,
                                                                                char**) = CallAtPreinit;
#endif

#ifdef Q7_EXIT_HOST_MODULE
extern "C" __attribute__((visibility("default"))) void ExitHostMain(int argc, char** argv) {
  HostMain(argc, argv);
}
#else
int main(int argc, char** argv) { HostMain(argc, argv); }
#endif
