// The catalog message log: its file, its banner and the lines the import writes.
#include "foundation/CErrorLog.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <utility>

#include "foundation/CQ7Exception.h"
#include "foundation/FailureCode.h"
#include "foundation/PipeSignalGuard.h"

bool CErrorLog::isBegin = true;
CErrorLog* LOGOBJ = CErrorLog::Instance();

namespace {

constexpr char kDefaultFileName[] = "catalog_err_log.txt";
constexpr char kCatalogBanner[] =
    "/*********************************************************************************** "
    "\t\t\t\t\t\t\t \n\t\t\tErrorLog  %s  \n\t\t\tdated : %s   %s \t\t\t\t\t\t\t \n"
    "************************************************************************************/";

// Shared by LogMsg and LogMsg2; written only by the thread that holds the log's mutex.
char g_message[CErrorLog::kMessageBufferSize];

// The holds on this thread, and whether the guard against the write signals that the log's writes
// on it take once for the rest of the outermost hold is alive: one mask change for a call of many
// lines rather than two for each. The guard looks at what is pending on the thread before each
// write, so a signal the host sends to the thread between lines stays the host's. Two plain values:
// a thread-local with a destructor would keep the library loaded while its thread lives, and every
// thread of the process has this storage.
thread_local int t_holds = 0;
thread_local bool t_hold_guarded = false;

void GuardRestOfHold() {
  if (t_holds == 0 || t_hold_guarded) return;
  t_hold_guarded = PipeSignalGuard::Begin();
}

void EndHoldGuard() {
  if (!t_hold_guarded) return;
  t_hold_guarded = false;
  PipeSignalGuard::End();
}

}  // namespace

std::string FormatCatalogBanner(const char* name, const char* when) {
  const int n = snprintf(nullptr, 0, kCatalogBanner, name, when, "");
  if (n <= 0) return std::string();
  std::string out(static_cast<size_t>(n), '\0');
  snprintf(out.data(), out.size() + 1, kCatalogBanner, name, when, "");
  return out;
}

CErrorLog* CErrorLog::Instance() {
  // Never destroyed: a host thread may still write a line while the process ends. Its storage is
  // the library's own, so that an unload takes it along instead of leaving a block in the host's heap.
  alignas(CErrorLog) static unsigned char storage[sizeof(CErrorLog)];
  static CErrorLog* const log = new (storage) CErrorLog;
  return log;
}

CErrorLog::CErrorLog() { qz7_strlcpy(file_name_, kDefaultFileName, sizeof file_name_); }

void CErrorLog::setFileName(const char* name) {
  std::lock_guard<std::mutex> lock(name_mutex_);
  qz7_strlcpy(file_name_, name != nullptr ? name : "", sizeof file_name_);
  name_generation_.fetch_add(1);
}

void CErrorLog::getFileName(char* out) {
  std::lock_guard<std::mutex> lock(name_mutex_);
  memcpy(out, file_name_, sizeof file_name_);
}

void CErrorLog::LockHeld() {
  mutex_.lock();
  holder_.store(std::this_thread::get_id());
}

void CErrorLog::UnlockHeld() {
  holder_.store(std::thread::id());
  mutex_.unlock();
}

bool CErrorLog::HeldByThisThread() const { return holder_.load() == std::this_thread::get_id(); }

void CErrorLog::RethrowHeld(bool release) {
  if (CurrentFailureCode() != Q7_ERROR_OUT_OF_MEMORY) throw;
  if (release && HeldByThisThread()) UnlockHeld();
  throw CQ7Exception::OutOfMemory();
}

void CErrorLog::BeginCapture() {
  std::lock_guard<std::mutex> lock(capture_mutex_);
  capture_ = CatalogLogCapture();
  capturing_ = true;
}

CatalogLogCapture CErrorLog::EndCapture() {
  std::lock_guard<std::mutex> lock(capture_mutex_);
  capturing_ = false;
  CatalogLogCapture out = std::move(capture_);
  capture_ = CatalogLogCapture();
  return out;
}

void CErrorLog::NoteFailureCode(int code) {
  std::lock_guard<std::mutex> lock(capture_mutex_);
  if (capturing_ && capture_.failure_code == 0) capture_.failure_code = code;
}

void CErrorLog::NoteLine(const char* text) {
  std::lock_guard<std::mutex> lock(capture_mutex_);
  if (capturing_ && capture_.first_line.empty() && text != nullptr) capture_.first_line = text;
}

void CErrorLog::NoteWriteFailure() noexcept {
  std::lock_guard<std::mutex> lock(capture_mutex_);
  if (capturing_ && !capture_.failed) {
    capture_.failed = true;
    char name[kFileNameSize];
    getFileName(name);
    try {
      capture_.failed_file = name;
    } catch (const std::bad_alloc&) {
      // The failure stands without the name.
    }
  }
}

void CErrorLog::FailLocked() {
  NoteWriteFailure();
  {
    // What the buffer still holds is written once more by the close.
    GuardRestOfHold();
    const PipeSignalGuard no_write_signal;
    stream_.close();
  }
  if (hold_depth_.load() > 0) {
    broken_ = true;
    broken_generation_ = name_generation_.load();
    left_for_hold_end_.store(true);
  }
  UnlockHeld();
  throw CQ7Exception(Q7_ERROR_ILLEGAL_FILE_NAME);
}

bool CErrorLog::HeldStreamCurrent() const {
  if (!stream_.is_open() || open_generation_ != name_generation_.load()) return false;
  if (open_directory_.empty()) return true;
  char here[4096];
  return getcwd(here, sizeof here) != nullptr && open_directory_ == here;
}

void CErrorLog::OpenLocked() {
  const unsigned generation = name_generation_.load();
  // A FIFO whose reader left must not be opened again: that open would wait for good.
  if (hold_depth_.load() > 0 && broken_ && broken_generation_ == generation) {
    NoteWriteFailure();
    UnlockHeld();
    throw CQ7Exception(Q7_ERROR_ILLEGAL_FILE_NAME);
  }
  if (stream_.is_open()) {
    if (HeldStreamCurrent()) return;
    // A hold's file under an earlier name or directory: its lines were flushed one by one.
    GuardRestOfHold();
    const PipeSignalGuard no_write_signal;
    if (stream_.close() != 0) FailLocked();
  }
  char name[kFileNameSize];
  getFileName(name);
  // Opened directly rather than through zpk_open: import workers write this log, and the error
  // ring must not be written from worker threads. The open of a FIFO waits for its reader, and a
  // host's signal handler may end that wait without the open having failed.
  while (stream_.open(name, kZpkAppend, 1) != 0) {
    if (errno != EINTR) FailLocked();
  }
  // Set before the stream can be left open for a hold (CloseOrFlushLocked reads the depth after).
  left_for_hold_end_.store(true);
  open_generation_ = generation;
  open_directory_.clear();
  if (name[0] != '/') {
    char here[4096];
    try {
      if (getcwd(here, sizeof here) != nullptr) open_directory_ = here;
    } catch (const std::bad_alloc&) {
      // Without it the file counts as current wherever the process is: the next line goes into it.
    }
  }
}

int CErrorLog::CloseOrFlushLocked() { return hold_depth_.load() > 0 ? stream_.flush() : stream_.close(); }

void CErrorLog::WriteLineLocked(const char* text) {
  // The log's name may be a pipe, and the file may pass the file-size limit: a reader that went
  // away, or the limit, fails the write, never the host. A line that fills the stream's buffer
  // writes here; the rest goes at the close, which its caller guards as well.
  GuardRestOfHold();
  const PipeSignalGuard no_write_signal;
  if (isBegin) {
    char name[kFileNameSize];
    getFileName(name);
    const time_t now = time(nullptr);
    char when[64] = {};
    ctime_r(&now, when);
    // Refused its memory, the banner stays pending for the next line.
    const std::string banner = FormatCatalogBanner(name, when);
    isBegin = false;
    if (stream_.write(banner.data(), banner.size()) != 0 || stream_.write("\n\n", 2) != 0) FailLocked();
  }
  if (stream_.write(text, strlen(text)) != 0 || stream_.write("\n", 1) != 0) FailLocked();
}

void CErrorLog::RecordLocked(const char* text, bool nested) {
  NoteLine(text);
  if (nested) {
    WriteLineLocked(text);
    return;
  }
  // The bytes of a short line reach the file only in the close, or the hold's flush.
  GuardRestOfHold();
  const PipeSignalGuard no_write_signal;
  OpenLocked();
  WriteLineLocked(text);
  // A failure here means the line did not reach the file.
  if (CloseOrFlushLocked() != 0) FailLocked();
  UnlockHeld();
}

void CErrorLog::RecordLine(const char* text, bool nested) {
  try {
    RecordLocked(text, nested);
  } catch (...) {
    // Nested, the log is its fopen's to give back (fclose, CloseAfterFailure).
    RethrowHeld(!nested);
  }
}

void CErrorLog::recordMesg(const char* text) {
  const bool nested = HeldByThisThread();
  if (!nested) LockHeld();
  RecordLine(text != nullptr ? text : "", nested);
}

void CErrorLog::fopen() {
  LockHeld();
  try {
    OpenLocked();
  } catch (...) {
    RethrowHeld(true);
  }
}

void CErrorLog::fclose() {
  if (!HeldByThisThread()) return;
  // The lines gathered since fopen are flushed here: a close that fails lost some of them, which is
  // a line that could not be written.
  GuardRestOfHold();
  const PipeSignalGuard no_write_signal;
  if (CloseOrFlushLocked() != 0) FailLocked();
  UnlockHeld();
}

void CErrorLog::CloseAfterFailure() noexcept {
  if (!HeldByThisThread()) return;
  GuardRestOfHold();
  const PipeSignalGuard no_write_signal;
  if (CloseOrFlushLocked() != 0) {
    NoteWriteFailure();
    stream_.close();
    if (hold_depth_.load() > 0) {
      broken_ = true;
      broken_generation_ = name_generation_.load();
      left_for_hold_end_.store(true);
    }
  }
  UnlockHeld();
}

void CErrorLog::BeginHold() noexcept {
  hold_depth_.fetch_add(1);
  ++t_holds;
}

bool CErrorLog::EndHold() noexcept {
  // The thread's guard ends after the hold's close, whose failure it answers too.
  struct EndGuardAfterClose {
    ~EndGuardAfterClose() {
      if (--t_holds == 0) EndHoldGuard();
    }
  } end_guard_after_close;
  if (hold_depth_.fetch_sub(1) != 1) return true;
  // A thread that holds the log still (between fopen and fclose) leaves the file to its fclose,
  // which closes it now that no hold is left.
  if (HeldByThisThread()) return true;
  if (!left_for_hold_end_.load()) return true;
  LockHeld();
  bool closed = true;
  if (hold_depth_.load() == 0) {
    left_for_hold_end_.store(false);
    if (stream_.is_open()) {
      const PipeSignalGuard no_write_signal;
      if (stream_.close() != 0) {
        NoteWriteFailure();
        closed = false;
      }
    }
    broken_ = false;
  }
  UnlockHeld();
  return closed;
}

void CErrorLog::recordMesg2(const char* text) {
  if (!HeldByThisThread()) throw CQ7Exception(Q7_ERROR_ILLEGAL_FILE_NAME);
  try {
    WriteLineLocked(text != nullptr ? text : "");
  } catch (...) {
    RethrowHeld(false);
  }
}

void CErrorLog::mutex_initialize() {}

void CErrorLog::mutex_lock() { LockHeld(); }

void CErrorLog::mutex_unlock() {
  if (HeldByThisThread()) UnlockHeld();
}

void LogMsg(const char* format, ...) {
  CErrorLog* log = CErrorLog::Instance();
  const bool nested = log->HeldByThisThread();
  if (!nested) log->LockHeld();
  va_list args;
  va_start(args, format);
  vsnprintf(g_message, sizeof g_message, format, args);
  va_end(args);
  log->RecordLine(g_message, nested);
}

void LogMsg2(const char* format, ...) {
  CErrorLog* log = CErrorLog::Instance();
  if (!log->HeldByThisThread()) throw CQ7Exception(Q7_ERROR_ILLEGAL_FILE_NAME);
  va_list args;
  va_start(args, format);
  vsnprintf(g_message, sizeof g_message, format, args);
  va_end(args);
  try {
    log->NoteLine(g_message);
    log->WriteLineLocked(g_message);
  } catch (...) {
    log->RethrowHeld(false);
  }
}
