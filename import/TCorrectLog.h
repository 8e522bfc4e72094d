// TCorrectLog: the correction log of the checked catalog import, a tab-separated text file that a
// person opens in a spreadsheet. Every decision the import takes and every value it corrects is one
// record of it.
//
// File: build_AbsoluteName(dir, name'), where name' is the caller's name cut at its last '.'
// (CutExtension), made file-safe (ToFileName) and followed by ".txt". It is written beside that name
// (table_files::ReplacingFile) and takes the name at Commit (or when destroyed), so an old log stays
// whole until the new one is: an import killed on the way leaves the old log. A log that could not
// be written whole (no file could be made, a write or the rename failed) leaves nothing under the
// name instead: an earlier import's log there would read as this one's report. A name that is a
// symbolic link keeps its link, and the file at its end is emptied, never removed. First line:
// kHeader.
// Each record is one line:
//   line "%d" TAB field "%d" TAB FieldName TAB ErrorString TAB CorrectedTo TAB Comment LF
// where the four texts are quoted log texts (ToLogText, import/CheckerText.h).
//
// Limit: the log counts events (AddData calls, dropped ones included). The event that makes the
// count kMaxEvents is written as line 0, field 0, empty texts and "Too many errors."; later events
// are counted only. Close (or Commit, or destroying the log) writes a closing record ("Log event
// occured %d times.", with the count of events before it) whatever the count; later records are
// counted only.
//
// Failures: a file that cannot be opened (or a name ToFileName refuses) makes the log silent:
// records are counted and not written. Write errors make the log lose its name at Commit as above;
// the log is a report, never the reason an import fails. A log written in place may be a pipe: one
// whose reader went away is a write error; so is a log that passes the file-size limit (RLIMIT_FSIZE).
// Neither raises SIGPIPE or SIGXFSZ on the process (foundation/PipeSignalGuard.h).
//
// Ownership and threads: the log owns its file and a work buffer of about 1 MiB; one thread uses it
// (the checked import runs under the API lock).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/PipeSignalGuard.h"
#include "foundation/ZpkAllocator.h"

namespace table_files {
class ReplacingFile;
}

class TCorrectLog {
 public:
  static constexpr int kMaxEvents = 10000;
  static constexpr char kHeader[] = "LineNo\tFieldNo\tFieldName\tErrorString\tCorrectedTo\tComment\n";

  TCorrectLog(const char* dir, const char* name);
  ~TCorrectLog();
  TCorrectLog(const TCorrectLog&) = delete;
  TCorrectLog& operator=(const TCorrectLog&) = delete;

  // One record; null texts count as empty. 0 written (or counted by a silent log), 1 dropped by the
  // limit, -1 for a negative line or field number (counted, nothing written).
  int AddData(int line, int field, const char* fieldName, const char* errorString, const char* correctedTo,
              const char* comment);
  // AddData with the comment formatted printf-style.
  int AddNote(int line, int field, const char* fieldName, const char* errorString, const char* correctedTo,
              const char* format, ...) __attribute__((format(printf, 7, 8)));
  // Writes the closing record and pushes the file's contents out of the process: the log is
  // complete, but keeps its temporary name until Commit. Once only.
  void Close();
  // Close, then the log takes its name: renamed over an old log, or, when it could not be written
  // whole, an old log is removed (emptied where its folder refuses the removal, or where the name
  // is a symbolic link: the link and its file stay; a device or a pipe is left alone). Once only;
  // throws nothing.
  void Commit() noexcept;
  // Kept for the interface; the log is not turned into a table. Returns 0.
  int MakeLogTable(const char*) { return 0; }

  int EventCount() const { return events_; }
  bool IsOpen() const { return file_ != nullptr; }
  // The file's path, the name it has once the log is destroyed (empty when the name was refused).
  const std::string& Path() const { return path_; }

 private:
  void WriteText(const char* text, char end);

  std::string path_;
  std::unique_ptr<table_files::ReplacingFile> out_;
  FILE* file_ = nullptr;  // out_'s stream until Close
  bool whole_ = false;    // a file was made and every byte written so far reached it
  bool committed_ = false;
  uint8_t closing_ = 0;
  int32_t events_ = 0;
  ZpkVector<char> work_;  // one quoted text
  // Around every write of the log, from its header to its commit: one guard, one change of the
  // thread's mask, for all its records. It looks again at what is pending before each write, so
  // that a signal the host sends the thread between records stays the host's.
  std::optional<PipeSignalGuard> no_write_signal_;
};
