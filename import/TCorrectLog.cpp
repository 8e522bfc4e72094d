// TCorrectLog: the checked import's correction log, a tab-separated text file.
#include "import/TCorrectLog.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "database/TableFiles.h"
#include "foundation/CQ7Exception.h"
#include "foundation/PipeSignalGuard.h"
#include "foundation/TextHelpers.h"
#include "import/CheckerText.h"
#include "import/ImportText.h"

namespace {

// The quoted text, its two quotes and the NUL.
constexpr size_t kWorkSize = kMaxLogText + 3;

// Leaves no earlier log under path: the file of that name is removed, or emptied where its folder
// refuses the removal. A name that is a symbolic link keeps its link, and the regular file at its
// end (the file a new log would have replaced) is emptied, as a truncating open would empty it: a
// file under another name, perhaps in another folder, is never removed. A device or a pipe holds
// no log to mistake (truncate leaves anything but a regular file as it is).
void DropOldLog(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISREG(st.st_mode) && unlink(path.c_str()) == 0) return;
  if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return;
  const int emptied = truncate(path.c_str(), 0);
  (void)emptied;  // nothing more can be done; the import goes on
}

}  // namespace

TCorrectLog::TCorrectLog(const char* dir, const char* name) : work_(kWorkSize) {
  std::string file(name != nullptr ? name : "");
  CutExtension(file.data());
  file.resize(strlen(file.c_str()));
  if (!ToFileName(file.data())) return;
  file += ".txt";
  const char* folder = dir != nullptr ? dir : "";
  path_.assign(strlen(folder) + file.size() + 2, '\0');
  build_AbsoluteName(folder, file.c_str(), path_.data());
  path_.resize(strlen(path_.c_str()));
  // A report of a few lines: the import that writes it wants the kept blocks.
  const table_files::ReplaceOptions options{
      .raw = true, .quiet = true, .in_place_otherwise = true, .release_kept = false};
  try {
    out_ = std::make_unique<table_files::ReplacingFile>(path_, options);
  } catch (const CQ7Exception&) {
    return;
  }
  file_ = out_->stream().handle();
  whole_ = true;
  no_write_signal_.emplace();
  (void)fputs(kHeader, file_);
}

TCorrectLog::~TCorrectLog() { Commit(); }

void TCorrectLog::Close() {
  if (closing_ != 0) return;
  closing_ = 1;
  char comment[64];
  snprintf(comment, sizeof comment, "Log event occured %d times.", events_);
  AddData(0, 0, "", "", "", comment);
  // The stream's error flag keeps a failed write (a full disk, the file-size limit, a pipe whose
  // reader went away) that the buffering hid; a log short of records is no report of this import.
  const PipeSignalGuard no_write_signal;
  if (file_ != nullptr && (fflush(file_) != 0 || ferror(file_) != 0)) whole_ = false;
  file_ = nullptr;
}

void TCorrectLog::Commit() noexcept {
  Close();
  if (committed_) return;
  committed_ = true;
  {
    // Both the commit and the removal of a log that failed close the stream, which writes what a
    // failed flush left in its buffer once more.
    const PipeSignalGuard no_write_signal;
    if (whole_) {
      try {
        out_->Commit();
      } catch (...) {
        whole_ = false;
      }
    }
    out_.reset();
  }
  no_write_signal_.reset();
  // The log is a report, never the reason an import fails; but a log that did not reach its name
  // must not leave an earlier import's there to be read as this one's.
  if (!whole_ && !path_.empty()) DropOldLog(path_);
}

int TCorrectLog::AddData(int line, int field, const char* fieldName, const char* errorString,
                         const char* correctedTo, const char* comment) {
  const int before = events_;
  if (events_ < INT32_MAX) ++events_;
  if (closing_ == 0) {
    if (before >= kMaxEvents) return 1;
    if (events_ == kMaxEvents) {
      line = 0;
      field = 0;
      fieldName = errorString = correctedTo = "";
      comment = "Too many errors.";
    }
  }
  if (line < 0 || field < 0) return -1;
  if (file_ == nullptr) return 0;
  // A log written in place may be a pipe, and any log may pass the file-size limit: a reader that
  // went away, or the limit, fails the write, and the log loses its name as for any write error,
  // instead of raising SIGPIPE or SIGXFSZ on the importing thread.
  const PipeSignalGuard no_write_signal;
  (void)fprintf(file_, "%d\t%d\t", line, field);
  WriteText(fieldName, '\t');
  WriteText(errorString, '\t');
  WriteText(correctedTo, '\t');
  WriteText(comment, '\n');
  return 0;
}

int TCorrectLog::AddNote(int line, int field, const char* fieldName, const char* errorString,
                         const char* correctedTo, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int need = vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string comment(need > 0 ? static_cast<size_t>(need) + 1 : 1, '\0');
  if (need > 0) vsnprintf(comment.data(), comment.size(), format, again);
  va_end(again);
  return AddData(line, field, fieldName, errorString, correctedTo, comment.c_str());
}

void TCorrectLog::WriteText(const char* text, char end) {
  const int len = ToLogText(text, work_.data(), static_cast<int>(work_.size()));
  work_[static_cast<size_t>(len)] = end;
  const size_t n = static_cast<size_t>(len) + 1;
  (void)fwrite(work_.data(), 1, n, file_);
}
