// Seccomp filters that refuse a process the calls by which it sends signals to itself, as a sandbox
// may (all of them, or only those of SIGPIPE and SIGXFSZ), or the starts of threads: for the tests of
// the write-signal guard where it can neither send a signal nor start a thread of its own. And one
// that answers chosen calls with an error without making them: a write that fails with no signal
// raised, a look at a descriptor that tells nothing.
//
// Header only, no engine includes: the tests that see the engine only through the C header use it
// too.
#pragma once

#include <errno.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cstddef>
#include <utility>
#include <vector>

namespace q7test {

enum class SignalCallsRefused {
  kNone,
  kQueue,         // rt_sigqueueinfo and rt_tgsigqueueinfo
  kQueueAndKill,  // those, kill, tgkill and tkill
  kWriteSignals,  // those five, but only for SIGPIPE and SIGXFSZ: signal 0 and every other allowed
};

inline bool Install(const std::vector<sock_filter>& program) {
  const sock_fprog filter{static_cast<unsigned short>(program.size()),
                          const_cast<sock_filter*>(program.data())};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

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
  if (refused == SignalCallsRefused::kWriteSignals) {
    // Each call with the index of its signal argument: refused when it is one of the two.
    const std::pair<long, unsigned> judged[] = {
        {SYS_kill, 1}, {SYS_tkill, 1}, {SYS_tgkill, 2}, {SYS_rt_sigqueueinfo, 1}, {SYS_rt_tgsigqueueinfo, 2}};
    for (const auto& [call, arg] : judged) {
      program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(call), 0, 5));
      program.push_back(
          BPF_STMT(BPF_LD | BPF_W | BPF_ABS, static_cast<unsigned>(offsetof(seccomp_data, args) + 8 * arg)));
      program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SIGPIPE, 1, 0));
      program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SIGXFSZ, 0, 1));
      program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM));
      // Another signal of a judged call: allowed.
      program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    return Install(program);
  }
  for (const long call : calls) {
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(call), 0, 1));
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM));
  }
  program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  return Install(program);
}

// A call that a filter answers with an error number instead of making it, as a sandbox, or a
// network or user-space file system, may answer a write: the kernel raises no signal for it. A
// write is answered only where it writes more than kAnsweredBytes: the sanitizers' runtimes probe
// memory, and talk to their symbolizer, by writes of a few bytes into pipes of their own.
struct AnsweredCall {
  long call;
  int error;
  bool write = false;  // its third argument is a count of bytes
};
constexpr unsigned kAnsweredBytes = 64;

// The calls that write a buffer into a descriptor, with its count as third argument.
inline std::vector<AnsweredCall> WritesAnswered(int error) {
  return {{SYS_write, error, true}, {SYS_pwrite64, error, true}};
}

// Installs on the calling thread (and the threads it starts from now on) a filter under which each
// listed call on a descriptor past the standard three fails with its error without being made (one
// on standard error still writes, for the test's own messages): false when the system refuses the
// filter.
inline bool AnswerCalls(const std::vector<AnsweredCall>& calls) {
  std::vector<sock_filter> program = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  for (const AnsweredCall& answered : calls) {
    // The low halves of the descriptor and of a write's count; each test failed goes to the allow.
    std::vector<sock_filter> judged = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args)),
        BPF_JUMP(BPF_JMP | BPF_JGT | BPF_K, 2, 0, static_cast<unsigned char>(answered.write ? 3 : 1))};
    if (answered.write) {
      judged.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args) + 2 * 8));
      judged.push_back(BPF_JUMP(BPF_JMP | BPF_JGT | BPF_K, kAnsweredBytes, 0, 1));
    }
    judged.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<unsigned>(answered.error)));
    judged.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(answered.call), 0,
                               static_cast<unsigned char>(judged.size())));
    program.insert(program.end(), judged.begin(), judged.end());
  }
  program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  return Install(program);
}

// Installs on the calling thread a filter under which no thread can be started (clone and clone3
// fail with EAGAIN, as at a thread limit): false when the system refuses it. Forks are clones too:
// for a forked child that forks no more.
inline bool RefuseThreadStarts() {
  const std::vector<sock_filter> program = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone, 1, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone3, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EAGAIN),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  return Install(program);
}

}  // namespace q7test
