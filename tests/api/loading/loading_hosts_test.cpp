// Hosts that load the shared library with dlopen beside libraries of their own, each a child
// process (loading_host.c, ctypes_host.py): the engine loads and sorts after a C++ library that the
// host loaded and used first, on a thread other than main, in a Python host, and when other
// libraries' initial-exec thread-locals took all the room the C library keeps for them; and a
// thread's first calls under an address-space limit do not end the host (the C library ends a
// process with status 127 when it cannot allocate a thread's block of a library's thread-locals).
// The engine's own thread-local block is small enough that a host's own initial-exec library of
// 1616 bytes still loads after it, and that it still finds static room after the host's such
// library, and at a load after two load and unload cycles (each load takes its block from the C
// library's room for good): there a new thread's first call allocates nothing.
#include <errno.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/api/host_test_support.h"

extern char** environ;

namespace {

enum class Host { kC, kPython };

struct HostCase {
  const char* name;
  Host host;
  std::vector<std::string> args;  // after the engine's path
};

// gtest names each case by its name; this prints it so in messages too.
void PrintTo(const HostCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::string> FillArgs() {
  std::vector<std::string> args;
  std::istringstream libraries(Q7_FILL_LIBRARIES);
  for (std::string library; std::getline(libraries, library, ':');) {
    args.push_back("--fill");
    args.push_back(library);
  }
  return args;
}

// The child's exit status as waitpid gives it, or -1 when it could not be started.
int RunChild(const std::vector<std::string>& argv) {
  std::vector<char*> raw;
  for (const std::string& arg : argv) raw.push_back(const_cast<char*>(arg.c_str()));
  raw.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, raw[0], nullptr, nullptr, raw.data(), environ) != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

class LoadingHosts : public ::testing::TestWithParam<HostCase> {};

TEST_P(LoadingHosts, LoadAndSort) {
  const HostCase& c = GetParam();
  // Their compiler (clang 14) has no TLS descriptors: the library keeps the default model there,
  // and the sanitizers' runtimes are not in a Python host and reserve address space of their own.
  if (q7host::kUnderSanitizer) GTEST_SKIP() << "the hosts load the release build's library only";
  std::vector<std::string> argv;
  if (c.host == Host::kPython) {
    if (std::string(Q7_PYTHON3).empty())
      GTEST_SKIP() << "python3 was not found when the build was configured";
    argv = {Q7_PYTHON3, Q7_CTYPES_HOST};
  } else {
    argv = {Q7_LOADING_HOST};
  }
  argv.push_back(Q7_ENGINE_LIBRARY);
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  const int status = RunChild(argv);
  ASSERT_NE(status, -1) << "could not start " << argv[0];
  ASSERT_TRUE(WIFEXITED(status)) << "the host ended by signal " << WTERMSIG(status);
  ASSERT_NE(WEXITSTATUS(status), 127)
      << "the C library ended the host: a thread-local block it could not allocate";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the host's failing step (its message is above)";
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, LoadingHosts,
    ::testing::Values(
        HostCase{"CppLibraryUsedFirst", Host::kC, {"--plugin", Q7_THROWING_PLUGIN}},
        HostCase{
            "CppLibraryUsedFirstOnAnotherThread", Host::kC, {"--plugin", Q7_THROWING_PLUGIN, "--thread"}},
        HostCase{"PythonCppLibraryUsedFirst", Host::kPython, {Q7_THROWING_PLUGIN}},
        HostCase{"InitialExecRoomTaken", Host::kC, FillArgs()},
        HostCase{"NewThreadsUnderAddressSpaceLimit", Host::kC, {"--limit"}},
        HostCase{"OwnInitialExecLibraryAfterLoadAndSort", Host::kC, {"--after", Q7_OWN_INITIAL_EXEC_1616}},
        HostCase{"OwnInitialExecLibraryFirstThenNewThreadsUnderLimit",
                 Host::kC,
                 {"--before", Q7_OWN_INITIAL_EXEC_1616, "--limit"}},
        HostCase{"LoadUnloadCyclesThenNewThreadsUnderLimit", Host::kC, {"--cycles", "2", "--limit"}}),
    [](const ::testing::TestParamInfo<HostCase>& info) { return std::string(info.param.name); });

}  // namespace
