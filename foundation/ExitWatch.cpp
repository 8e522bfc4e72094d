// The exit watch: how this copy was loaded, and a handler that only an exit runs before the stop.
#include "foundation/ExitWatch.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <link.h>
#include <sys/auxv.h>
#include <unwind.h>

#include <atomic>
#include <cstdint>
#include <utility>

// The unwinder's own look-up of a code address's unwind information (its frame description), which
// its header does not declare.
extern "C" {
struct dwarf_eh_bases {
  void* tbase;
  void* dbase;
  void* func;
};
const void* _Unwind_Find_FDE(void* pc, dwarf_eh_bases* bases);
}

namespace {

// Set at load for a copy that the process never unloads.
std::atomic<bool> g_never_unloaded{false};
// Set once the watch needs nothing more from the calls.
std::atomic<bool> g_settled{false};
std::atomic<bool> g_registered_from_call{false};
// A call whose frames told nothing registered the watch: it may have been made during the start-up.
std::atomic<bool> g_registered_untold{false};
std::atomic<bool> g_ending{false};
std::atomic<bool> g_exiting{false};
// Set as the stop retires the watch: the C library then runs the handlers that have not run, which
// at an unload is no exit.
std::atomic<bool> g_retired{false};

// The watch's handle among the exit handlers: an address of this copy of the library that no other
// handler carries (the library's own handle is the address of its __dso_handle).
char g_watch_handle = 0;

void MarkExiting(void*) {
  if (!g_retired.load(std::memory_order_acquire)) g_exiting.store(true, std::memory_order_release);
}

void Register() noexcept {
  // Should registering fail, an exit waits for the workers, and releases, as an unload does.
  static_cast<void>(__cxxabiv1::__cxa_atexit(MarkExiting, nullptr, &g_watch_handle));
}

// What the frames that called into this copy show: the frames of the library itself are passed by.
struct Callers {
  const void* own_base = nullptr;
  const void* loader_base = nullptr;
  int frames = 0;
  // A frame outside the library was reached.
  bool reached = false;
  // One of the host, of the C library or of anything but the dynamic linker.
  bool other_than_loader = false;
  // The last frame reached is the dynamic linker's: the process is starting, running the
  // constructors of the libraries it loaded, or of those they load with dlopen.
  bool starting = false;
  // Where the last frame reached calls from, to learn whether the walk reached the outermost frame.
  uintptr_t last_call = 0;
  // The walk went deeper than any start-up: it tells nothing.
  bool too_deep = false;
};

// Deep enough for any start-up; a walk that goes further tells nothing.
constexpr int kMaxFrames = 512;

_Unwind_Reason_Code VisitFrame(_Unwind_Context* context, void* arg) {
  auto& callers = *static_cast<Callers*>(arg);
  if (++callers.frames > kMaxFrames) {
    callers.too_deep = true;
    return _URC_END_OF_STACK;
  }
  int before_call = 0;
  const uintptr_t ip = _Unwind_GetIPInfo(context, &before_call);
  if (ip == 0) return _URC_END_OF_STACK;
  // A return address may lie past the end of the calling function: the call itself is one before.
  const uintptr_t in_call = before_call != 0 ? ip : ip - 1;
  Dl_info info{};
  const bool known = dladdr(reinterpret_cast<void*>(in_call), &info) != 0;
  if (known && info.dli_fbase == callers.own_base) return _URC_NO_REASON;
  callers.reached = true;
  callers.last_call = in_call;
  callers.starting = known && callers.loader_base != nullptr && info.dli_fbase == callers.loader_base;
  if (!callers.starting) callers.other_than_loader = true;
  return _URC_NO_REASON;
}

// The dynamic linker's base, or null where it cannot be found. The auxiliary vector gives it only
// where the kernel loaded it as the program's interpreter: run as the program itself (as a program
// on a mount that allows no execution is started), it leaves AT_BASE 0, and the linker's record
// for debuggers holds it still. That record is read for its contents, not its address: a program
// that names _r_debug has a copy of its own, which the address of the symbol then is.
const void* LoaderBase() noexcept {
  uintptr_t base = getauxval(AT_BASE);
  if (base == 0) base = _r_debug.r_ldbase;
  Dl_info info{};
  if (base == 0 || dladdr(reinterpret_cast<void*>(base), &info) == 0 ||
      reinterpret_cast<uintptr_t>(info.dli_fbase) != base)
    return nullptr;
  return info.dli_fbase;
}

Callers WalkCallers() noexcept {
  Callers callers;
  Dl_info own{};
  if (dladdr(reinterpret_cast<void*>(&VisitFrame), &own) == 0) return callers;
  callers.own_base = own.dli_fbase;
  // Without it, no frame is known for the dynamic linker's: its start, which has no unwind
  // information, then tells nothing either.
  callers.loader_base = LoaderBase();
  _Unwind_Backtrace(VisitFrame, &callers);
  return callers;
}

// Sets the flag of arg (an address and a flag) when the address lies in the code of the first
// object the dynamic linker lists: the program.
int InProgram(dl_phdr_info* object, size_t, void* arg) {
  auto& code = *static_cast<std::pair<uintptr_t, bool>*>(arg);
  for (int i = 0; i < object->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = object->dlpi_phdr[i];
    const uintptr_t start = object->dlpi_addr + segment.p_vaddr;
    if (segment.p_type == PT_LOAD && code.first - start < segment.p_memsz) code.second = true;
  }
  return 1;
}

// Whether the walk tells how the process stood: it reached the outermost frame of its thread, as
// the program's start and a thread's start are, whose unwind information says there is no caller;
// or the dynamic linker's own start, which has none. Else it ended at a frame without unwind
// information (code built without it), whose callers stay unknown; unless that is the program's
// own code, which runs once the start-up is over (the C library runs the program's constructors
// after it registered its finalisation step).
bool Told(const Callers& callers) noexcept {
  if (!callers.reached || callers.too_deep) return false;
  if (callers.starting) return true;
  dwarf_eh_bases bases{};
  if (_Unwind_Find_FDE(reinterpret_cast<void*>(callers.last_call), &bases) != nullptr) return true;
  std::pair<uintptr_t, bool> code{callers.last_call, false};
  dl_iterate_phdr(InProgram, &code);
  return code.second;
}

}  // namespace

void WatchForExitFromLoad() noexcept {
  const Callers load = WalkCallers();
  const bool told = Told(load);
  if (told && load.starting && !load.other_than_loader) {
    g_never_unloaded.store(true, std::memory_order_relaxed);
    g_settled.store(true, std::memory_order_release);
    return;
  }
  Register();
  // Registered during the start-up, the watch runs after the stop: a call after it registers it
  // again. Where the frames tell nothing, the calls do so too.
  if (told && !load.starting) g_settled.store(true, std::memory_order_release);
}

void WatchForExit() noexcept {
  if (g_settled.load(std::memory_order_relaxed)) return;
  const Callers call = WalkCallers();
  if (!Told(call)) {
    // The call may come before the end of the start-up or after it: registered now, the watch
    // runs before the stop in the second case; the next call whose frames tell registers it again
    // for the first.
    if (!g_registered_untold.exchange(true)) Register();
    return;
  }
  if (call.starting) return;
  g_settled.store(true, std::memory_order_relaxed);
  if (!g_registered_from_call.exchange(true)) Register();
}

void BeginLibraryEnd() noexcept { g_ending.store(true, std::memory_order_release); }

bool ProcessIsExiting() noexcept {
  return g_exiting.load(std::memory_order_acquire) ||
         (g_never_unloaded.load(std::memory_order_relaxed) && g_ending.load(std::memory_order_acquire));
}

void EndExitWatch() noexcept {
  g_retired.store(true, std::memory_order_release);
  // Drops this handle's handlers from the C library's list (running those that have not run).
  __cxxabiv1::__cxa_finalize(&g_watch_handle);
}
