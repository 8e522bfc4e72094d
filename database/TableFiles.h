// What the database-file and table-file readers and writers share: the file-name rules, the
// working-directory guard, the replacing writer and the checks of counts read from a file.
//
// Thread safety: the working directory belongs to the process; the guards are used under the API
// lock, one call at a time.
#pragma once

#include <sys/types.h>

#include <climits>
#include <cstdint>
#include <string>

#include "foundation/zpk_fstream.h"

class TFilter;
class TIntArray;

namespace table_files {

inline constexpr char kDatabaseExt[] = ".Q7D";
inline constexpr char kTableExt[] = ".Q7T";
// Kind tags of the table records.
inline constexpr int32_t kKindReal = 0;
inline constexpr int32_t kKindJoin = 2;

// name + ext, unless name is at least 5 bytes long and already ends in ext.
std::string WithExtension(const char* name, const char* ext);

// Remembers the current directory (a PATH_MAX buffer) and returns to it when destroyed, whatever
// happened in between. Nothing is remembered (and nothing restored) when it cannot be read.
class WorkingDirectory {
 public:
  WorkingDirectory();
  ~WorkingDirectory();
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;

  bool Remembered() const { return remembered_; }
  const char* Path() const { return path_; }
  // chdir(dir): true on success.
  static bool Enter(const char* dir);
  // Returns to the remembered directory now (the destructor then does nothing more).
  void Restore();
  // The absolute current directory into out (size bytes); false when it cannot be read or does
  // not fit.
  static bool Current(char* out, size_t size);

 private:
  char path_[PATH_MAX];
  bool remembered_ = false;
};

// How a ReplacingFile writes.
struct ReplaceOptions {
  // Text written byte for byte (exports, catalogs, dumps): no alignment padding, mode "w".
  bool raw = false;
  // A refusal throws without an error-ring entry: for callers that record their own, or whose
  // failures were never recorded.
  bool quiet = false;
  // For the files a host names. A target that is there but is no regular file (a device, a pipe), or
  // a link that ends nowhere, is written in place, as an ordinary open writes it: there is no old
  // file to keep, and a rename over a device or a pipe is never what a host naming one means. So is
  // a regular file with other hard links (a host that links a log or a spool file expects every
  // name to see what is written), and one in a folder where the file beside it cannot be made
  // (EACCES, EPERM, EROFS): the process may still write a file there that it may write; another
  // user's file in a folder with the sticky bit, which only that user may rename over; and a file
  // whose folder's path leaves no room for any name beside it within PATH_MAX (ENAMETOOLONG), which
  // an ordinary open still writes. Off (the saves), those are split or refused, so that a saved
  // database is never written half way.
  bool in_place_otherwise = false;
  // With in_place_otherwise: a target written in place is neither opened nor emptied by the
  // constructor (nor a dangling link's end made), but by OpenInPlace, which the writer calls when
  // its first byte is ready: a writer that fails before leaves the target as it was. Commit opens
  // it when the writer never did. A pipe (named, a link to one, /dev/fd/N of one) is opened by the
  // constructor all the same, waiting there for a reader as an ordinary open does: it has nothing
  // to keep, a writer must not make its part files before it knows a reader takes them, and a
  // writer that fails must close it so that its reader sees the end.
  bool open_in_place_later = false;
  // The mode a new target is created with, less the umask.
  mode_t new_mode = 0666;
  // Commit flushes the file and its directory to the device. Without, the target still holds the
  // old file or the whole new one whenever the process ends, but a crash of the machine just after
  // the rename may find either under the name, or on some file systems the new one cut.
  bool device_flush = true;
  // The engine's kept and scratch blocks go back before the file is written: a large file passes
  // through the page cache, which needs that memory. A small file leaves them for the next step.
  bool release_kept = true;
};

// Text files a host names: exports and the catalogs beside them. They are not flushed to the
// device: an export can be made again, and the flush of a large one took longer than its writing
// (bench/README.md, export_bench).
inline constexpr ReplaceOptions kHostTextFile{.raw = true, .in_place_otherwise = true, .device_flush = false};

// A file made for a writer beside a target, locked (flock) from its creation for as long as the
// object holds it: a sweep (below) never removes a file some writer holds, and never one this
// process holds (the objects record the device and inode of their files, under a mutex of their
// own, so they may be released on any thread). Move-only.
class AsideFile {
 public:
  AsideFile() = default;
  AsideFile(std::string name, int fd);
  AsideFile(AsideFile&& other) noexcept;
  AsideFile& operator=(AsideFile&& other) noexcept;
  AsideFile(const AsideFile&) = delete;
  AsideFile& operator=(const AsideFile&) = delete;
  // Releases the lock; the file stays.
  ~AsideFile();

  bool ok() const { return fd_ >= 0; }
  const std::string& Name() const { return name_; }
  // The descriptor that holds the lock (open for writing).
  int Descriptor() const { return fd_; }
  // Releases the lock; the file stays (renamed away, or to be removed by its name).
  void Release();
  // Removes the file while still holding it, then releases it. Nothing when not ok().
  void Remove();

 private:
  std::string name_;
  int fd_ = -1;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  bool registered_ = false;  // in the process's record of the files it holds
};

// A file written under a temporary name beside the file it replaces and renamed over it by Commit,
// so that the old file stays whole until the new one is complete and on the device.
//  - A target that is a symbolic link, or a chain of them, is followed: the file at the end of the
//    chain is replaced and the links stay as they are. The temporary file goes beside that file, so
//    that the rename stays within one file system.
//  - The temporary file (as every part file) is created readable and writable by its owner alone,
//    whatever the umask, and stays so while it is written and flushed. Commit gives it, after the
//    flush and just before the rename, the old file's mode and, where the process has the right, its
//    owner and group (failing that, its group alone where the process
//    may give it); for a new target, the mode that any newly created file gets there
//    (ReplaceOptions::new_mode less the umask, or as the folder's default access list has it,
//    learnt from an empty file made and removed at once beside it).
//  - A file with several hard links is split by the saves: the name saved to gets the new file, the
//    other names keep the old contents. Writing the new image into the shared file instead would
//    leave every name holding a half-written file after a crash in the middle of the copy; with the
//    rename each name holds a complete file, old or new, at every moment. With
//    ReplaceOptions::in_place_otherwise it is written through instead (and so is a target in a
//    folder where no file can be made): such targets lose the old-or-new promise.
//  - Commit flushes the file to the device before the rename and the directory after it, so that a
//    crash after a save that succeeded finds the new file whole, and a crash before finds the old
//    (unless ReplaceOptions::device_flush is off).
//  - The temporary file is named "<stem>.<pid>.<n>.tmp", and the part files a writer makes
//    (CreatePartFile) "<stem>.<pid>.<n>.prf". The stem is the target's name; where that name and the
//    longest tail (".<10 digits>.<10 digits>.tmp") would pass the folder's limit on a name
//    (pathconf _PC_NAME_MAX, 255 when unknown), it is the name's first bytes, "~" and 16 hex digits
//    of a hash of the whole name; where the whole path of such a file would reach PATH_MAX, it is
//    "~" and the hash alone (and where even that does not fit, there is none: the file cannot be
//    made, ENAMETOOLONG). It is the same for every writer of the target in every process.
//  - Each such file is locked (flock) by its writer from its creation until it is renamed or
//    removed. Before creating its own, a writer removes the target's temporary and part files in
//    the folder (of either form of the stem) that are left: regular files of the process's own
//    user that this process does not hold itself (AsideFile) and that it can lock (a file some
//    writer holds is never removed, whatever pid namespace that writer runs in; the pid in a name
//    decides nothing). Root's writer also removes the temporary files beside the target that belong
//    to the target's owner, as a root writer killed between giving its file away and the rename
//    leaves one; no other user's writer removes a file not its own.
// Destroyed without Commit, it removes the temporary file. The stream is open for writing (binary,
// not raw, unless the options say raw) after construction (for a target written in place with
// ReplaceOptions::open_in_place_later, after OpenInPlace). A writer may instead write the file by
// its name (Path()) and leave the stream alone: Commit flushes the file whichever descriptor wrote
// it. A link that names nothing or loops, a target (or link end) that exists but is not a regular
// file (unless written in place), a temporary file that cannot be created (unless written in
// place) and a target that cannot be opened in place are refused before anything is written: the
// refusal records ("zpk_open", Q7_ERROR_ILLEGAL_FILE_NAME, "Illegal FileName"), unless quiet, and
// throws that code.
class ReplacingFile {
 public:
  explicit ReplacingFile(const std::string& target);
  ReplacingFile(const std::string& target, const ReplaceOptions& options);
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  // Whether a file at target would be replaced: it is missing, a regular file or a chain of links
  // ending at one (else it is refused, or written in place).
  static bool Replaceable(const std::string& target);

  zpk_fstream& stream() { return stream_; }
  // The file being written: the temporary file, or the target itself when written in place.
  const std::string& Path() const { return in_place_ ? target_ : temp_.Name(); }
  // Whether the target is written in place (ReplaceOptions::in_place_otherwise): nothing is
  // renamed, and Commit only closes the stream.
  bool InPlace() const { return in_place_; }
  // The file replaced: the given name, or the end of its chain of links.
  const std::string& Target() const { return target_; }
  // Opens (and empties, as an ordinary open does) a target written in place whose opening the
  // options left to the writer; nothing otherwise, or when it is open already. A target that
  // cannot be opened is refused as by the constructor.
  void OpenInPlace();
  // Flushes and closes the stream, gives the file the target's mode and owner, and renames it over
  // the target; a flush, close or rename failure throws Q7_ERROR_ILLEGAL_FILE_NAME with the target
  // untouched and the temporary file removed. A failure to flush the directory after the rename
  // throws the same code; the target holds the new file then, but a crash may still bring back the
  // old one. In place it only closes the stream (opening it first when the writer never did; a
  // failure throws the same code).
  void Commit();

  // For benchmarks only: with false, Commit skips both flushes to the device, to measure what they
  // cost. Saves flush by default. Not to be changed while a save runs.
  static void SetDeviceFlushForBenchmarks(bool on);

 private:
  std::string target_;  // the file replaced: the given name, or the end of its chain of links
  ReplaceOptions options_;
  AsideFile temp_;
  zpk_fstream stream_;
  // What Commit gives the temporary file before its rename.
  mode_t final_mode_ = 0600;
  bool keep_owner_ = false;
  uid_t owner_ = 0;
  gid_t group_ = 0;
  bool device_flush_ = true;
  bool in_place_ = false;
  bool committed_ = false;
};

// A new name for a part file beside target (a ReplacingFile's Target()): "<stem>.<pid>.<n>.prf",
// n counted per process; where no such name fits a whole path there, one in SystemTempDirectory().
// The name alone: no file is made.
std::string PartFileName(const std::string& target);

// Creates a new, empty part file for target (a ReplacingFile's Target()) in dir (empty: the
// target's folder), named as the temporary file is named but for ".prf", readable and writable by
// its owner alone, and locks it, after removing the target's left temporary and part files there.
// Not ok() when it cannot be made (errno tells why; ENAMETOOLONG when no name fits). Its writer
// removes it (AsideFile::Remove); one that a killed process left goes when target is next written.
AsideFile CreatePartFile(const std::string& target, const std::string& dir);

// The folder for part files of a target whose own folder cannot take them: TMPDIR when it is an
// absolute name, else "/tmp".
std::string SystemTempDirectory();

// For a writer that fails before it opens a target it was given: a pipe at path (a named one, a
// link to one, /dev/fd/N of one) is opened for writing and closed at once, the open waiting for a
// reader as an ordinary open does, so that its reader sees the end instead of waiting for a writer
// for good. Nothing is written, and nothing happens for any other path (or null), or for a pipe the
// process may not open.
void EndPipeUnwritten(const char* path);

// Reads one int32 (a short file closes the stream and throws Q7_ERROR_ILLEGAL_FILE_NAME).
int32_t ReadInt(zpk_fstream& fs);
void WriteInt(zpk_fstream& fs, int32_t value);
// Throws Q7_ERROR_ILLEGAL_ARRAY_DATA, naming what was found damaged and the value read.
[[noreturn]] void Damaged(const char* what, int64_t value);
// Damaged(what, value) unless lo <= value <= hi.
void CheckRange(int64_t value, int64_t lo, int64_t hi, const char* what);
// Throws Q7_ERROR_ILLEGAL_ARRAY_DATA when the file is known to hold fewer than `bytes` bytes after
// the position: a count read from the file must be backed by data before anything is allocated.
void CheckBytesLeft(zpk_fstream& fs, int64_t bytes, const char* what);
// Damaged(what, ...) unless every element of rows is a record number 1 .. records: set and view
// elements index the value-number arrays.
void CheckRecords(const TIntArray& rows, int records, const char* what);
// Damaged unless the filter has both arrays, records + 1 value numbers, a value list of at least
// one entry and every value number indexing it (a pending, negative number never reaches a store).
void CheckValueNumbers(const TFilter& filter, int records);

}  // namespace table_files
