// A seccomp filter that refuses a process the calls by which it sends signals to itself, as a
// sandbox may: for the tests of what the write-signal guard does where it cannot give a signal back.
//
// Header only, no engine includes: the tests that see the engine only through the C header use it
// too.
#pragma once

#include <errno.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cstddef>
#include <vector>

namespace q7test {

enum class SignalCallsRefused {
  kNone,
  kQueue,         // rt_sigqueueinfo and rt_tgsigqueueinfo
  kQueueAndKill,  // those, kill, tgkill and tkill
};

// Installs on the calling thread (and the threads it starts from now on) a filter under which the
// refused calls fail with EPERM: false when the system refuses the filter. For a forked child with
// one thread: a filter cannot be taken off again.
inline bool RefuseSignalCalls(SignalCallsRefused refused) {
  if (refused == SignalCallsRefused::kNone) return true;
  std::vector<long> calls = {SYS_rt_sigqueueinfo, SYS_rt_tgsigqueueinfo};
  if (refused == SignalCallsRefused::kQueueAndKill)
    calls.insert(calls.end(), {SYS_kill, SYS_tgkill, SYS_tkill});
  std::vector<sock_filter> program = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      // Another architecture's numbers mean other calls: allowed.
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
  };
  for (const long call : calls) {
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(call), 0, 1));
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM));
  }
  program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

}  // namespace q7test
