// CErrorLog: the catalog message log, the text file (default "catalog_err_log.txt", relative to
// the working directory at the time of writing) that the catalog import writes bad-line reports
// into and that the table readers and file verifiers use for their messages.
//
// The file is appended to and never truncated. The first line written by the process is
// preceded by a dated banner naming the file (CErrorLog::isBegin is set until then).
//
// Two ways to write:
//  - LogMsg / recordMesg: one line, the file opened and closed around it, under the log's mutex;
//  - fopen(), then LogMsg2 / recordMesg2 for many lines, then fclose(): the mutex is held from
//    fopen to fclose, so one reader's lines stay together.
// Within a hold (BeginHold .. EndHold: every call of the interface holds the log, api/frame/frame.h)
// the file is opened once, at the first line, and kept open until the hold ends or the log's name
// is set again: each line (LogMsg / recordMesg) and each fclose flushes instead of closing. The
// file may be a FIFO, whose reader is known only to the open that met it: a second open after
// that reader left would wait for good. For the same reason, once a line of the hold failed, every
// later line of it under the same name fails at once, without opening the file again.
// Every message is formatted and written under the mutex, so lines from several threads (import
// workers) never mix.
//
// Failures: an open, write or close failure (a close flushes the lines still buffered) closes the
// file, releases the mutex, marks the capture failed and throws Q7_ERROR_ILLEGAL_FILE_NAME
// (0xE000008D); the log is usable again afterwards. Calling fclose after a failure (or without
// fopen) does nothing. The file may be a pipe, and may pass the file-size limit: a reader that went
// away, or the limit, is such a write failure, and no SIGPIPE or SIGXFSZ reaches the process, in
// the writes, the flushes or the closes (foundation/PipeSignalGuard.h). An open interrupted by a
// signal (a FIFO's open waits for its reader) is made again.
// A refusal for memory (the line kept for the capture, the banner, the stream's own block) is the
// call's, not the file's: the line is not written, the capture is not marked failed, the mutex
// taken for the line (LogMsg, recordMesg, fopen) is released, and CQ7Exception::OutOfMemory
// (Q7_ERROR_OUT_OF_MEMORY) is thrown; between fopen and fclose the mutex stays the caller's to
// release (CloseAfterFailure).
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

#include "foundation/zpk_fstream.h"

// What the log saw of one import (CErrorLog::BeginCapture .. EndCapture), so that its caller can
// tell a host that cannot read the file why the import failed.
struct CatalogLogCapture {
  std::string first_line;   // the first line written or attempted (empty: none)
  int failure_code = 0;     // the code the import noted for its own failure (0: none noted)
  bool failed = false;      // a line could not be written: the file could not be opened or written
  std::string failed_file;  // the file name at that failure
};

class CErrorLog {
 public:
  static constexpr size_t kFileNameSize = 1024;
  static constexpr size_t kMessageBufferSize = 2101248;

  // The singleton, built on first use (LOGOBJ holds it from load on).
  static CErrorLog* Instance();

  // Changes the file for later writes (cut to 1023 characters). Takes effect at the next open.
  void setFileName(const char* name);
  // Copies the current file name into out (kFileNameSize bytes).
  void getFileName(char* out);

  // One line: takes the mutex, opens for appending, writes the banner when pending, the text and
  // a line feed, closes, releases. From a thread that holds the log (between fopen and fclose)
  // the line goes into the open file instead, so the call cannot deadlock.
  void recordMesg(const char* text);
  // Takes the mutex and opens the file for appending (the mutex is released again when the open
  // fails, before the throw). A thread that holds the log must not call it again.
  void fopen();
  // Closes the file and releases the mutex; does nothing unless this thread holds the log. A close
  // that fails is a write failure (above): released, and 0xE000008D thrown.
  void fclose();
  // fclose for a caller that is failing already: a failed close is noted in the capture as a write
  // failure, never thrown.
  void CloseAfterFailure() noexcept;
  // Between fopen and fclose: the banner when pending, the text and a line feed. Called by a
  // thread that does not hold the log, it throws 0xE000008D and writes nothing.
  void recordMesg2(const char* text);

  // The mutex is ready from construction; mutex_initialize is kept for callers that
  // initialise explicitly and does nothing. mutex_lock / mutex_unlock take and release it
  // (the same lock as fopen / fclose).
  // The hold (above), nested or not, on the thread of an interface call. EndHold of the outermost
  // hold closes the file when it is open; false when that close failed (noted in the capture as a
  // write failure, never thrown).
  void BeginHold() noexcept;
  bool EndHold() noexcept;

  void mutex_initialize();
  void mutex_lock();
  void mutex_unlock();

  // Capture for one import, on the thread that runs it (workers may write meanwhile): begins
  // empty; every line written or attempted, a write failure and the failure code noted are kept
  // until EndCapture hands them over and stops the capture. Outside a capture nothing is kept.
  void BeginCapture();
  CatalogLogCapture EndCapture();
  // The code the import is about to fail with after its next line (the first one noted is kept):
  // when that line cannot be written, the log's own failure takes the code's place.
  void NoteFailureCode(int code);
  // A line the import meant to write but could not reach the file with (the first line kept).
  // Throws std::bad_alloc when the line cannot be kept.
  void NoteLine(const char* text);

  // Banner pending: set at load, cleared by the first line written. Read and written under the
  // mutex.
  static bool isBegin;

 private:
  friend void LogMsg(const char* format, ...);
  friend void LogMsg2(const char* format, ...);

  CErrorLog();
  void LockHeld();
  void UnlockHeld();
  bool HeldByThisThread() const;
  void OpenLocked();
  // fclose's step: within a hold a flush, else a close; 0 or -1.
  int CloseOrFlushLocked();
  // The hold's file is the one the log's name and the working directory now give.
  bool HeldStreamCurrent() const;
  void WriteLineLocked(const char* text);
  // One line by recordMesg's steps; the caller holds the mutex (nested: inside fopen/fclose).
  void RecordLocked(const char* text, bool nested);
  // RecordLocked, a refusal for memory inside it answered as RethrowHeld(!nested) does.
  void RecordLine(const char* text, bool nested);
  [[noreturn]] void FailLocked();
  // In a catch block, with the mutex maybe held by this thread: a refusal for memory releases the
  // mutex when `release` and this thread still holds it, and throws CQ7Exception::OutOfMemory;
  // anything else is rethrown as it is.
  [[noreturn]] void RethrowHeld(bool release);
  // Marks the capture failed (when capturing) with the current file name.
  void NoteWriteFailure() noexcept;

  char file_name_[kFileNameSize];
  zpk_fstream stream_;
  // Bumped by every setFileName, so that a hold's file opened under an earlier name (or one that an
  // import removed and names again) is not written after it.
  std::atomic<unsigned> name_generation_{0};
  std::atomic<int> hold_depth_{0};
  // Set under mutex_ when the stream was opened or a hold's line failed, cleared by the last
  // EndHold that closed it: an interface call that wrote no line ends its hold without the mutex.
  std::atomic<bool> left_for_hold_end_{false};
  // Under mutex_: the name generation and working directory the open stream_ was opened in, and
  // the generation of a hold whose line failed (broken_).
  unsigned open_generation_ = 0;
  std::string open_directory_;
  bool broken_ = false;
  unsigned broken_generation_ = 0;
  std::mutex mutex_;
  std::mutex name_mutex_;  // guards file_name_ alone, so setFileName never waits for a writer
  std::atomic<std::thread::id> holder_{};
  std::mutex capture_mutex_;  // guards capture_ and capturing_; taken after mutex_, never before
  bool capturing_ = false;
  CatalogLogCapture capture_;
};

// The catalog message log, set by a static initialiser at load.
extern CErrorLog* LOGOBJ;

// Formats printf-style (cut to 2,101,247 characters) and writes it as one line with
// recordMesg's steps, formatting under the log's mutex.
void LogMsg(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats and writes one line into the file opened by CErrorLog::fopen (recordMesg2's steps).
void LogMsg2(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The catalog-style banner naming `name`, dated with the ctime text `when` (no line breaks
// after it); the history log's Log_message uses it too.
std::string FormatCatalogBanner(const char* name, const char* when);
