// A host that ends (main returns, or calls exit) while another of its threads is inside a call: the
// engine's stop at the process's end neither crashes nor hangs, and leaves the shared-table registry
// usable by the processes that stay. Calls made after the stop answer at once, and signals sent to
// the process reach the host's threads, not the engine's workers.
#include <dlfcn.h>
#include <link.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <numeric>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "exit_host_library.h"
#include "host_test_support.h"
#include "q7api.h"
#include "tests/support/fork_support.h"
#include "tests/support/thread_list.h"

// An exit handler that runs after the engine's stop: registered before the engine starts (this
// constructor runs before the program's ordinary static initialisers, the engine's among them), so
// it runs after the engine's own stop at exit, as a handler that a host registered before loading
// the library does. A child arms it; it then makes one call, which must answer Q7_ERROR_UNKNOWN.
namespace {
std::atomic<bool> g_late_handler_armed{false};

void LateExitHandler() {
  if (!g_late_handler_armed.load()) return;
  if (RQ7GetNTable() != Q7_ERROR_UNKNOWN) _exit(7);
}
}  // namespace

__attribute__((constructor(101))) static void RegisterLateExitHandler() { atexit(LateExitHandler); }

namespace {

// Large enough that a sort or a search keeps the workers busy for a while.
constexpr int kBusyRows = 1 << 19;
// A child that has not ended by then has hung (or crashed in its stop): SIGALRM ends it.
constexpr unsigned kChildSeconds = 60;

// How a child ended, as text: "exit 0" is the only good answer.
std::string Ending(int status) {
  if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

// Runs `child` in a fresh child process, which it must end (exit, _exit or a signal), and returns
// how the child ended; a child that has not ended after kChildSeconds is ended by SIGALRM.
std::string EndingOfChild(const std::function<void()>& child) {
  const pid_t pid = q7test::ForkWhenQuiet();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    alarm(kChildSeconds);
    child();
    _exit(6);  // the child did not end
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return "waitpid failed";
  return Ending(status);
}

// Runs `busy` in a loop on a second thread of a fresh child; once it has gone round once, the child
// waits `delay` and then ends through exit(0), as a main that returns does. Returns how it ended.
std::string EndWhileBusy(const std::function<bool()>& busy, std::chrono::milliseconds delay) {
  return EndingOfChild([&] {
    std::atomic<int> rounds{0};
    std::thread([&] {
      for (;;) {
        if (!busy()) _exit(5);
        rounds.fetch_add(1);
        rounds.notify_all();
      }
    }).detach();
    rounds.wait(0);
    std::this_thread::sleep_for(delay);
    exit(0);
  });
}

// Set by the row callback once it runs inside its call; the callbacks below never return.
std::atomic<int> g_in_callback{0};

int EndFromInsideTheCall(int, int, int, int, int, int, int, _TColumnBuf*) { exit(0); }

int NeverReturn(int, int, int, int, int, int, int, _TColumnBuf*) {
  g_in_callback.store(1);
  g_in_callback.notify_all();
  for (;;) pause();
}

class ExitWhileCalling : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    std::vector<int32_t> values(kBusyRows);
    // Many distinct values in no order, so the sort has real work.
    for (int i = 0; i < kBusyRows; ++i) values[i] = static_cast<int32_t>((i * 7919L) % 100003);
    table_ = q7host::AddTable("busy", kBusyRows);
    ASSERT_GT(table_, 0);
    filter_ = q7host::AddIntColumn(table_, "k", values);
    ASSERT_GT(filter_, 0);
  }
  void TearDown() override {
    RQ7DeleteTable(table_);
    RQ7DetachAll();
    RQ7ClearSharedMemory();
  }

  // One round of a query loop: sort, search the sorted set, delete both sets.
  bool SortSearchDelete() const {
    const int sorted = RQ7SortByField(table_, filter_, 1, Q7_SORT_DESCENDING);
    if (sorted <= 0) return false;
    const int32_t from = 100;
    const int32_t to = 60000;
    const int found =
        RQ7SearchByField(table_, filter_, sorted, Q7_SEARCH_BETWEEN, reinterpret_cast<const char*>(&from),
                         reinterpret_cast<const char*>(&to));
    if (found <= 0) return false;
    return RQ7DeleteSet(table_, found) == 0 && RQ7DeleteSet(table_, sorted) == 0;
  }

  // Calls exit while a walk of the table on another thread sits in a callback that never returns.
  [[noreturn]] void ExitWhileACallNeverReturns(const int* columns) const {
    std::thread([this, columns] {
      Q7RowInfoCallBack(0, table_, 1, columns, NeverReturn);
      _exit(6);
    }).detach();
    g_in_callback.wait(0);
    exit(0);
  }

  q7host::TempDir dir_;
  int table_ = 0;
  int filter_ = 0;
};

TEST_F(ExitWhileCalling, EndingDuringSortsAndSearchesEndsNormally) {
  for (const int ms : {0, 1, 5, 20, 50, 100}) {
    SCOPED_TRACE(std::to_string(ms) + " ms");
    EXPECT_EQ(EndWhileBusy([this] { return SortSearchDelete(); }, std::chrono::milliseconds(ms)), "exit 0");
  }
}

// A call that never returns holds the engine: the stop's wait runs out (or, when the host ends from
// inside the call itself, is not even started) and the process must end all the same, leaving what
// the call uses alone.
TEST_F(ExitWhileCalling, EndingWhileACallNeverReturnsEndsNormally) {
  const int columns[] = {filter_, 0};
  EXPECT_EQ(EndingOfChild([&] { Q7RowInfoCallBack(0, table_, 1, columns, EndFromInsideTheCall); }), "exit 0")
      << "ended from inside the call";
  EXPECT_EQ(EndingOfChild([&] { ExitWhileACallNeverReturns(columns); }), "exit 0")
      << "ended by another thread";
}

// With shared tables attached, one of them kept and one attached, saved and dropped again in a loop:
// the process ends normally, and what it held of the registry is free for the processes that stay.
TEST_F(ExitWhileCalling, EndingWithSharedTablesAttachedLeavesTheRegistryUsable) {
  for (const char* name : {"alpha", "beta"}) {
    const int id = q7host::AddTable(name, kBusyRows / 4);
    ASSERT_GT(id, 0);
    std::vector<int32_t> values(kBusyRows / 4);
    std::iota(values.begin(), values.end(), 0);
    ASSERT_GT(q7host::AddIntColumn(id, "n", values), 0);
    ASSERT_EQ(RQ7SaveRealTable(dir_.path().c_str(), id), 0);
    ASSERT_EQ(RQ7DeleteTable(id), 0);
  }
  ASSERT_EQ(RQ7ShmSetup(4), 0);
  ASSERT_EQ(RQ7ShmLoad(dir_.path().c_str(), "alpha"), 0);
  ASSERT_EQ(RQ7ShmLoad(dir_.path().c_str(), "beta"), 0);
  q7host::TempDir out;
  ASSERT_TRUE(out.ok());
  const auto attach_save_drop = [&out] {
    const int id = RQ7ShmAttach("beta", 0);
    if (id <= 0) return false;
    return RQ7SaveRealTable(out.path().c_str(), id) == 0 && RQ7DeleteTable(id) == 0;
  };
  for (const int ms : {0, 2, 10, 40}) {
    SCOPED_TRACE(std::to_string(ms) + " ms");
    const std::string ending = EndWhileBusy(
        [&] {
          static const bool kept = RQ7ShmAttach("alpha", 0) > 0;
          return kept && attach_save_drop();
        },
        std::chrono::milliseconds(ms));
    EXPECT_EQ(ending, "exit 0");
  }
  // Every child is gone: nothing of theirs holds either table.
  EXPECT_EQ(RQ7ShmRelease("alpha"), 0);
  EXPECT_EQ(RQ7ShmRelease("beta"), 0);
}

// Calls made at the end: from an exit handler on the thread that ends while it is inside a call
// (a row callback that calls exit), and from an exit handler that runs after the engine's stop,
// whether the stop ran or was skipped. Each answers Q7_ERROR_UNKNOWN at once; none waits on the
// lock its own thread holds or on a call that never returns.
void EarlyHandlerCall() {
  if (RQ7GetNTable() != Q7_ERROR_UNKNOWN) _exit(7);
}

TEST_F(ExitWhileCalling, CallsAtTheEndAnswerAtOnce) {
  const int columns[] = {filter_, 0};
  const struct {
    const char* name;
    std::function<void()> child;
  } cases[] = {
      {"exit inside a callback, a handler registered later calls",
       [&] {
         atexit(EarlyHandlerCall);
         Q7RowInfoCallBack(0, table_, 1, columns, EndFromInsideTheCall);
       }},
      {"exit inside a callback, a handler after the stop calls",
       [&] {
         g_late_handler_armed.store(true);
         Q7RowInfoCallBack(0, table_, 1, columns, EndFromInsideTheCall);
       }},
      {"a call never returns, a handler after the skipped stop calls",
       [&] {
         g_late_handler_armed.store(true);
         ExitWhileACallNeverReturns(columns);
       }},
      {"the stop ran, a handler after it calls",
       [&] {
         g_late_handler_armed.store(true);
         if (!SortSearchDelete()) _exit(5);
         exit(0);
       }},
  };
  for (const auto& c : cases) EXPECT_EQ(EndingOfChild(c.child), "exit 0") << c.name;
}

// A call made from inside a row callback, on the thread that holds the engine, answers at once
// instead of waiting on itself.
int CallFromInsideTheCall(int, int, int, int, int, int, int, _TColumnBuf*) {
  return RQ7GetNTable() == Q7_ERROR_UNKNOWN && Q7GetNTable() == Q7_ERROR_UNKNOWN &&
                 RQ7ReInitializeMS() == Q7_ERROR_UNKNOWN
             ? -1
             : -2;
}

TEST_F(ExitWhileCalling, ACallFromInsideACallbackAnswersAtOnce) {
  EXPECT_EQ(EndingOfChild([&] {
              const int columns[] = {filter_, 0};
              // The callback's -1 stops the walk, which then returns 1; -2 is no stop.
              const int walked = Q7RowInfoCallBack(0, table_, 1, columns, CallFromInsideTheCall);
              _exit(walked == 1 && RQ7GetNTable() >= 1 ? 0 : 7);
            }),
            "exit 0");
}

void ExitOnSignal(int) { exit(0); }

// The first worker to take the signal stays in its handler for good (as a crash handler that parks
// the faulting thread does), after telling the host so through a pipe; the next one's handler calls
// exit. The first worker never gets back to its gate, like a worker waiting for a lock whose wake-up
// went to the thread that left for the handler.
std::atomic<int> g_signals_taken{0};

void ParkThenExitOnSignal(int) {
  if (g_signals_taken.fetch_add(1) == 0) {
    const char byte = 1;
    if (write(q7test::g_parked_pipe, &byte, 1) != 1) _exit(8);
    for (;;) pause();
  }
  exit(0);
}

// Parks one of the engine's workers in a SIGSEGV handler for good, as a crash handler that parks the
// faulting thread does, and returns once it is there. It takes the workers once they are at their
// gates (those of a copy loaded just now start beside the load).
void ParkFirstWorkerForGood() { q7test::ParkAThreadAtRest(SIGSEGV, ParkThenExitOnSignal); }

// A host that takes SIGTERM on its own terms (blocked in its threads, then taken with sigwait or by a
// handler once it unblocks it) gets it: the engine's workers do not take it for the host, where its
// default action would end the process or a handler that calls exit would run the stop on a worker.
// And a stop that does run on a worker (a fault signal's handler that calls exit there) ends the
// process normally instead of joining the worker's own thread, or another worker that a signal
// keeps from its gate; so does an exit on a host thread while a worker sits in a handler for good.
TEST_F(ExitWhileCalling, SignalsMeantForTheHostReachTheHost) {
  const auto with_sigterm_blocked = [](const std::function<void(const sigset_t&)>& then) {
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &term, nullptr);
    kill(getpid(), SIGTERM);
    then(term);
  };
  const struct {
    const char* name;
    std::function<void()> host;
  } cases[] = {
      {"SIGTERM blocked, then taken by sigwait",
       [&] {
         with_sigterm_blocked([](const sigset_t& term) {
           int taken = 0;
           _exit(sigwait(&term, &taken) == 0 && taken == SIGTERM ? 0 : 7);
         });
       }},
      {"SIGTERM blocked, then taken by a handler that calls exit",
       [&] {
         signal(SIGTERM, ExitOnSignal);
         with_sigterm_blocked([](const sigset_t& term) { pthread_sigmask(SIG_UNBLOCK, &term, nullptr); });
       }},
      {"SIGSYS on a worker, its handler calls exit",
       [] {
         signal(SIGSYS, ExitOnSignal);
         const std::vector<pid_t> workers = q7test::AwaitOtherThreadsAtRest();
         syscall(SYS_tgkill, getpid(), workers.front(), SIGSYS);
         for (;;) pause();
       }},
      {"SIGSYS on two workers, the first's handler never returns, the second's calls exit",
       [] {
         const std::vector<pid_t> workers = q7test::ParkAThreadAtRest(SIGSYS, ParkThenExitOnSignal);
         // A single worker has no other worker to wait for.
         if (workers.size() < 2) _exit(0);
         syscall(SYS_tgkill, getpid(), workers[1], SIGSYS);
         for (;;) pause();
       }},
      {"SIGSEGV on a worker, its handler never returns, the host's main thread calls exit",
       [] {
         ParkFirstWorkerForGood();
         exit(0);
       }},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EndingOfChild([&] {
                // The child's workers start here, on a thread that blocks nothing.
                if (!SortSearchDelete()) _exit(5);
                c.host();
              }),
              "exit 0")
        << c.name;
  }
}

// A copy of the library loaded by dlopen, beside the one this program links: its engine, workers and
// stop are its own, and its stop runs among the process's exit handlers, or at its unload.
class LoadedLibrary {
 public:
  LoadedLibrary() : handle_(dlopen(Q7_ENGINE_LIBRARY, RTLD_NOW | RTLD_LOCAL)) {}

  // Sorts a table of kBusyRows rows, on the copy's workers. False when a step fails.
  bool Sort() const {
    if (handle_ == nullptr) return false;
    const auto add_table = Get<decltype(RQ7AddRealTable)>("RQ7AddRealTable");
    const auto add_filter = Get<decltype(RQ7AddRealFilter2)>("RQ7AddRealFilter2");
    const auto overwrite = Get<decltype(RQ7OverwriteRealEx)>("RQ7OverwriteRealEx");
    const auto sort = Get<decltype(RQ7SortByField)>("RQ7SortByField");
    if (add_table == nullptr || add_filter == nullptr || overwrite == nullptr || sort == nullptr)
      return false;
    std::vector<int32_t> values(kBusyRows);
    for (int i = 0; i < kBusyRows; ++i) values[i] = static_cast<int32_t>((i * 7919L) % 100003);
    const int table = add_table("loaded", kBusyRows);
    const int filter = add_filter(table, q7host::kAppendPosition, "k", Q7_TYPE_INTEGER, kBusyRows, 0, "", "");
    return table > 0 && filter > 0 && overwrite(table, 1, filter, 1, kBusyRows, values.data()) == kBusyRows &&
           sort(table, filter, 1, Q7_SORT_DESCENDING) > 0;
  }
  bool Unload() { return handle_ != nullptr && dlclose(std::exchange(handle_, nullptr)) == 0; }

 private:
  template <class F>
  F* Get(const char* name) const {
    return reinterpret_cast<F*>(dlsym(handle_, name));
  }
  void* handle_;
};

// A loaded copy unloaded before the exit leaves nothing of its own for the process's exit to run.
TEST_F(ExitWhileCalling, ALoadedCopyEndsWithTheProcess) {
  EXPECT_EQ(EndingOfChild([&] {
              // The linked engine's workers stay in the parent: the child's are the copy's alone.
              LoadedLibrary library;
              if (!library.Sort()) _exit(5);
              if (!library.Unload()) _exit(7);
              exit(0);
            }),
            "exit 0");
}

// The leak checker's check at the process's end, where the build has one (null elsewhere).
extern "C" void __lsan_do_leak_check() __attribute__((weak));

// The leak checker's scan at a process's end reads every live thread's thread-local blocks, and
// faults on those of a worker that sits in a handler: a child that parks one makes the check
// before, which leaves none for its end.
void CheckLeaksBeforeParking() {
  if (__lsan_do_leak_check != nullptr) __lsan_do_leak_check();
}

// A loaded copy ends with the process as a linked one does while one of its workers sits in a handler
// for good, whether the copy ran a task before or none at all: the exit waits for that worker no
// longer than for a running call, from the load on.
TEST_F(ExitWhileCalling, ALoadedCopyWithAWorkerParkedEndsWithTheProcess) {
  const struct {
    const char* name;
    bool sorts;
  } cases[] = {{"after a sort", true}, {"before any task", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(EndingOfChild([&] {
                LoadedLibrary library;
                if (c.sorts && !library.Sort()) _exit(5);
                CheckLeaksBeforeParking();
                ParkFirstWorkerForGood();
                exit(0);
              }),
              "exit 0")
        << c.name;
  }
}

// ---- A host's exit, whatever made its first call ----
// The hosts (tests/api/exit_host.cpp) run as processes of their own. A copy that the host links is
// finalised with the program's needed libraries, after the exit handlers registered once the
// program ran, the way an unload finalises a copy loaded with dlopen: the end must still be an
// exit's, whatever made the first call and when.

constexpr char kLinkedHost[] = Q7_LINKED_EXIT_HOST;
constexpr char kLoadingHost[] = Q7_LOADING_EXIT_HOST;
// The loading host whose other library, which may load the library at its load, has no unwind
// tables; the same with none in the host either.
constexpr char kBareLibraryHost[] = Q7_BARE_LIBRARY_EXIT_HOST;
constexpr char kBareHost[] = Q7_BARE_EXIT_HOST;
// The linked host with a record for debuggers of its own, which names no base of the dynamic linker.
constexpr char kOwnRDebugHost[] = Q7_OWN_R_DEBUG_EXIT_HOST;
// The linked and the loading host whose own dladdr answers nothing at their end.
constexpr char kNoAnswerLinkedHost[] = Q7_NO_ANSWER_LINKED_EXIT_HOST;
constexpr char kNoAnswerLoadingHost[] = Q7_NO_ANSWER_LOADING_EXIT_HOST;
// The loading host as a library, which the Python host loads after the library (kCtypesHost).
constexpr char kHostModule[] = Q7_EXIT_HOST_MODULE;
constexpr char kPython3[] = Q7_EXIT_PYTHON3;
// Loads the library with ctypes, then the host module, whose ExitHostMain takes the arguments after
// the two paths: the host's first call comes from Python's main thread, or from threads of the host
// module, and its exit from inside a call of Python's.
constexpr char kCtypesHost[] =
    "import ctypes, sys\n"
    "ctypes.CDLL(sys.argv[1])\n"
    "host = ctypes.CDLL(sys.argv[2])\n"
    "args = [b'ctypes'] + [a.encode() for a in sys.argv[3:]]\n"
    "host.ExitHostMain(len(args), (ctypes.c_char_p * len(args))(*args))\n";

// How a host is started.
enum class Launch {
  kDirectly,
  // By the dynamic linker run as the program, as from a mount that allows no execution.
  kThroughLoader,
  // The host module in the Python host.
  kFromPython,
};

// The dynamic linker: the interpreter that this program names.
std::string DynamicLinker() {
  std::string path;
  dl_iterate_phdr(
      [](dl_phdr_info* object, size_t, void* arg) {
        for (int i = 0; i < object->dlpi_phnum; ++i) {
          const ElfW(Phdr)& header = object->dlpi_phdr[i];
          if (header.p_type == PT_INTERP) {
            *static_cast<std::string*>(arg) =
                reinterpret_cast<const char*>(object->dlpi_addr + header.p_vaddr);
          }
        }
        return 1;  // the program is listed first
      },
      &path);
  return path;
}

// The host's own status, 42, is the only good ending.
constexpr char kHostsOwnEnding[] = "exit 42";
// Hosts running at once.
constexpr int kHostsAtOnce = 8;

struct HostCase {
  const char* host;
  const char* first;    // where the first call comes from (exit_host.cpp)
  const char* workers;  // what the workers do as the host ends
  int exits;
  const char* option = nullptr;  // "slow" or "load-on-thread" (exit_host.cpp)
  bool preload = false;          // the library preloaded (LD_PRELOAD) into the loading host
  Launch launch = Launch::kDirectly;
  const char* start = nullptr;  // how the host starts and loads the library, where the name says less
};

// The environment of a host: this process's, with the call at load asked for when the first call
// comes from the other library's constructor, and the library preloaded when asked. A worker parked in a
// handler faults the leak checker's scan at the end, which reads every live thread's blocks: a parked host
// runs without it, as does the host whose unload tells nothing.
std::vector<std::string> HostEnvironment(const HostCase& c) {
  std::vector<std::string> env;
  std::string asan_options;
  for (char** e = environ; *e != nullptr; ++e) {
    if (strncmp(*e, "ASAN_OPTIONS=", 13) == 0) {
      asan_options = *e;
    } else if (strncmp(*e, Q7_EXIT_HOST_CALL_AT_LOAD "=", sizeof Q7_EXIT_HOST_CALL_AT_LOAD) != 0 &&
               strncmp(*e, "LD_PRELOAD=", 11) != 0) {
      env.emplace_back(*e);
    }
  }
  for (const char* at_load : {"constructor", "constructor-thread", "callback", "preinit"}) {
    if (strcmp(c.first, at_load) == 0) env.push_back(std::string(Q7_EXIT_HOST_CALL_AT_LOAD "=") + at_load);
  }
  if (c.preload) env.emplace_back("LD_PRELOAD=" Q7_ENGINE_LIBRARY);
  // An unload whose frames tell nothing is taken for an exit, and leaves what an exit leaves.
  if (strcmp(c.workers, "parked") == 0 || strcmp(c.host, kNoAnswerLoadingHost) == 0) {
    asan_options = (asan_options.empty() ? "ASAN_OPTIONS=" : asan_options + ":") + "detect_leaks=0";
  }
  if (!asan_options.empty()) env.push_back(asan_options);
  return env;
}

// Starts one run of the host; -1 when fork fails. Everything the child needs is built before the
// fork: it only executes the host.
pid_t StartHost(const HostCase& c, int round) {
  std::vector<std::string> words;
  if (c.launch == Launch::kThroughLoader) words = {DynamicLinker()};
  if (c.launch == Launch::kFromPython) words = {kPython3, "-c", kCtypesHost, Q7_ENGINE_LIBRARY};
  words.insert(words.end(), {c.host, c.first, c.workers, std::to_string(round)});
  if (c.option != nullptr) words.emplace_back(c.option);
  std::vector<const char*> args;
  for (const std::string& word : words) args.push_back(word.c_str());
  args.push_back(nullptr);
  const std::vector<std::string> env = HostEnvironment(c);
  std::vector<const char*> envp;
  for (const std::string& e : env) envp.push_back(e.c_str());
  envp.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    execve(args[0], const_cast<char* const*>(args.data()), const_cast<char* const*>(envp.data()));
    _exit(127);
  }
  return pid;
}

// How the runs of one case ended otherwise than with the host's own status.
struct OtherEndings {
  int count = 0;
  std::string first;
};

// Runs every case its number of times, kHostsAtOnce hosts at once, and returns, case by case, the
// runs that ended otherwise. A case whose run hung (SIGALRM, after the host's 60 s) starts no more.
std::vector<OtherEndings> RunHosts(const std::vector<HostCase>& cases) {
  std::vector<OtherEndings> other(cases.size());
  std::vector<int> started(cases.size(), 0);
  std::vector<std::pair<pid_t, size_t>> running;
  size_t next = 0;
  const auto record = [&](size_t i, const std::string& ending) {
    if (ending == kHostsOwnEnding) return;
    if (other[i].count++ == 0) other[i].first = ending;
    if (ending == "signal " + std::to_string(SIGALRM)) started[i] = cases[i].exits;
  };
  for (;;) {
    while (running.size() < kHostsAtOnce && next < cases.size()) {
      if (started[next] >= cases[next].exits) {
        ++next;
        continue;
      }
      const pid_t pid = StartHost(cases[next], started[next]);
      ++started[next];
      if (pid < 0) {
        record(next, "fork failed");
        continue;
      }
      running.emplace_back(pid, next);
    }
    if (running.empty()) return other;
    int status = 0;
    const pid_t pid = wait(&status);
    if (pid < 0) {
      for (const auto& [p, i] : running) record(i, "wait failed");
      return other;
    }
    for (auto r = running.begin(); r != running.end(); ++r) {
      if (r->first != pid) continue;
      record(r->second, Ending(status));
      running.erase(r);
      break;
    }
  }
}

std::string CaseName(const HostCase& c) {
  return std::string(c.start != nullptr      ? c.start
                     : c.preload             ? "preloaded"
                     : c.host == kLinkedHost ? "linked"
                                             : "loaded") +
         ", first call " + c.first + ", workers " + c.workers +
         (c.option != nullptr ? std::string(", ") + c.option : "");
}

void ExpectOwnEndings(const std::vector<HostCase>& cases) {
  const std::vector<OtherEndings> other = RunHosts(cases);
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(other[i].count, 0) << CaseName(cases[i]) << ": " << other[i].count << " of " << cases[i].exits
                                 << " exits ended otherwise, the first by " << other[i].first;
  }
}

// Four host threads in compiles of small value arrays (calls that take no lock, on the allocator's
// small blocks) while the main thread calls exit; also while another linked library's exit handler
// keeps the process 50 ms longer, during which they go on calling. The allocator's release at an
// unload took its map of small blocks from under them: a death by SIGSEGV or SIGABRT ("free():
// invalid pointer") in 20 of 40 exits of the first kind, and in every exit of the second.
TEST(LinkedHostExit, EndsWithItsOwnStatusBesideCallsThatTakeNoLock) {
  ExpectOwnEndings({{kLinkedHost, "threads", "idle", 40}, {kLinkedHost, "threads", "idle", 8, "slow"}});
}

// A host that has made one call, which ran no task, ends while a worker sits in a crash handler for
// good: the exit waits for it no longer than for a running call. The watch that bounds that wait was
// registered at the first task, and the exit waited for ever.
TEST(LinkedHostExit, AWorkerParkedBeforeAnyTaskIsLeftToTheEndingProcess) {
  ExpectOwnEndings({{kLinkedHost, "main", "parked", 1}});
}

// Every moment of the first call, for a linked and a loaded copy, with the workers idle, busy and
// parked for good: the exit never releases what calls still use, and never waits for a parked
// worker for ever. A first call from another linked library's constructor registered the linked
// copy's watch before the C library's finalisation step, and a first call meeting the exit after
// it; a host that made no call had none: SIGABRT ("free(): invalid pointer") in up to 13 of 50
// exits, and a parked worker held the exit for good. The same for a copy loaded on another thread
// and one preloaded, which the process loads at its start as it does a linked one.
TEST(HostExit, EndsWithItsOwnStatusWhateverMadeTheFirstCall) {
  // A parked worker holds each exit for the stop's whole wait: fewer runs show the hang.
  const auto runs = [](const char* workers) { return strcmp(workers, "parked") == 0 ? 2 : 5; };
  std::vector<HostCase> cases;
  for (const char* host : {kLinkedHost, kLoadingHost}) {
    for (const char* first : {"main", "constructor", "racing", "none"}) {
      for (const char* workers : {"idle", "busy", "parked"}) {
        // A host that makes no call has nothing to keep the workers busy with.
        if (strcmp(first, "none") == 0 && strcmp(workers, "busy") == 0) continue;
        cases.push_back({host, first, workers, runs(workers)});
      }
    }
  }
  for (const char* first : {"racing", "none"}) {
    for (const char* workers : {"idle", "parked"}) {
      cases.push_back({kLoadingHost, first, workers, runs(workers), "load-on-thread"});
      cases.push_back({kLoadingHost, first, workers, runs(workers), nullptr, true});
    }
  }
  ExpectOwnEndings(cases);
}

// Every way a process starts and loads the library, against every way it ends: an exit from main
// while 4 threads compile and another sorts, the same with a worker parked for good in a handler
// of the host, and, where the host loaded the library itself, an unload before the exit. The
// library learns at its end, from the frames of the C library's exit or of the dynamic linker's
// unload, which it is; before, the calls walked their own frames, which some hosts' never tell
// (a library or a program without unwind tables, JIT-compiled code), and judged a copy loaded
// during the start-up by them: the exit of a constructor's copy that carries the later calls
// without unwind tables, of one first called on a constructor's thread, by a program's function
// without unwind tables, or from its pre-initialisation, was taken for an unload (a parked worker
// held the exit for good; "free(): invalid pointer" now and then). Calls through a library without
// unwind tables walked under the engine's lock into the dynamic linker's, while a plug-in's
// constructor called the engine under the linker's lock: the process hung. Where the end's frames
// tell nothing (the host's own dladdr answers nothing), the host still ends with its own status.
TEST(HostExit, EndsWithItsOwnStatusWhateverTheStartAndTheLoad) {
  const struct {
    const char* start;
    const char* host;
    const char* first;
    const char* option;
    bool preload;
    Launch launch;
    bool unloadable;
  } starts[] = {
      {"linked", kLinkedHost, "main", nullptr, false, Launch::kDirectly, false},
      {"linked, started by the dynamic linker", kLinkedHost, "main", nullptr, false, Launch::kThroughLoader,
       false},
      {"linked, started by the dynamic linker", kLinkedHost, "constructor", nullptr, false,
       Launch::kThroughLoader, false},
      {"preloaded", kLoadingHost, "main", nullptr, true, Launch::kDirectly, false},
      {"loaded by a constructor", kLoadingHost, "constructor", nullptr, false, Launch::kDirectly, false},
      {"loaded by a constructor without unwind tables", kBareLibraryHost, "constructor", nullptr, false,
       Launch::kDirectly, false},
      {"loaded and first called on a thread", kLoadingHost, "threads", "load-on-thread", false,
       Launch::kDirectly, true},
      {"loaded from main", kLoadingHost, "main", nullptr, false, Launch::kDirectly, true},
      {"loaded from Python", kHostModule, "main", nullptr, false, Launch::kFromPython, false},
      {"loaded from Python", kHostModule, "threads", nullptr, false, Launch::kFromPython, false},
      // Hosts of which nothing, or only the program's own frames, can be learnt.
      {"loaded from main, no unwind tables", kBareHost, "main", nullptr, false, Launch::kDirectly, true},
      {"loaded by a constructor, no unwind tables", kBareHost, "constructor", nullptr, false,
       Launch::kDirectly, false},
      {"linked, no base of the dynamic linker", kOwnRDebugHost, "main", nullptr, false,
       Launch::kThroughLoader, false},
      {"linked, no base of the dynamic linker", kOwnRDebugHost, "constructor", nullptr, false,
       Launch::kThroughLoader, false},
      {"loaded by a constructor without unwind tables, which carries the later calls", kBareLibraryHost,
       "constructor", "through-library", false, Launch::kDirectly, false},
      {"loaded on a thread that a constructor starts and joins", kLoadingHost, "constructor-thread", nullptr,
       false, Launch::kDirectly, false},
      {"loaded by the program's function without unwind tables, called back from a constructor", kBareHost,
       "callback", nullptr, false, Launch::kDirectly, false},
      {"loaded from the pre-initialisation of a program without unwind tables", kBareHost, "preinit", nullptr,
       false, Launch::kDirectly, false},
      {"loaded by a constructor without unwind tables, which carries the calls while a plug-in reloads",
       kBareLibraryHost, "constructor", "reloading", false, Launch::kDirectly, false},
      // Hosts whose frames at the end tell nothing.
      {"linked, nothing told at the end", kNoAnswerLinkedHost, "main", nullptr, false, Launch::kDirectly,
       false},
      {"loaded from main, nothing told at the end", kNoAnswerLoadingHost, "main", nullptr, false,
       Launch::kDirectly, true},
  };
  std::vector<HostCase> cases;
  for (const auto& s : starts) {
    // The sanitizers' runtimes are not in a Python host.
    if (s.launch == Launch::kFromPython && (q7host::kUnderSanitizer || strlen(kPython3) == 0)) continue;
    // A parked worker holds each exit for the stop's whole wait, and a host that waits for it for
    // good hangs: one run shows it.
    std::vector<std::pair<const char*, int>> endings = {{"busy", 3}, {"parked", 1}};
    if (s.unloadable) endings.emplace_back("unloaded", 1);
    for (const auto& [workers, exits] : endings) {
      cases.push_back({s.host, s.first, workers, exits, s.option, s.preload, s.launch, s.start});
    }
  }
  ExpectOwnEndings(cases);
}

}  // namespace
