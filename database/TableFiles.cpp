// The pieces the database-file and table-file readers and writers share: names, replacing files, checks.
#include "database/TableFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "database/TFilter.h"
#include "foundation/CQ7Exception.h"
#include "foundation/zpk_memory.h"
#include "values/TBaseArray.h"
#include "values/TIntArray.h"

namespace table_files {

std::string WithExtension(const char* name, const char* ext) {
  const size_t len = strlen(name);
  const size_t ext_len = strlen(ext);
  if (len >= 5 && len >= ext_len && strcmp(name + len - ext_len, ext) == 0) return name;
  return std::string(name) + ext;
}

// ---- WorkingDirectory ----

WorkingDirectory::WorkingDirectory() : path_{} { remembered_ = getcwd(path_, sizeof path_) != nullptr; }

WorkingDirectory::~WorkingDirectory() { Restore(); }

void WorkingDirectory::Restore() {
  // A directory that vanished meanwhile cannot be re-entered; there is nobody to tell in a
  // destructor, and the call's own result already stands.
  if (remembered_ && chdir(path_) != 0) path_[0] = '\0';
  remembered_ = false;
}

bool WorkingDirectory::Enter(const char* dir) { return dir != nullptr && chdir(dir) == 0; }

bool WorkingDirectory::Current(char* out, size_t size) {
  char buf[PATH_MAX];
  if (getcwd(buf, sizeof buf) == nullptr || strlen(buf) >= size) return false;
  memcpy(out, buf, strlen(buf) + 1);
  return true;
}

// ---- ReplacingFile ----

namespace {

std::atomic<unsigned> g_temp_counter{0};
std::atomic<bool> g_device_flush{true};

// The file a save replaces: the target itself, or the file at the end of its chain of links.
// Empty when there is none to replace safely: a link that dangles or loops, or an existing file that
// is not a regular one (a rename over a directory, a device or a pipe is never what a save means).
// A target that does not exist yet is new.
std::string ResolveTarget(const std::string& target) {
  struct stat st;
  if (lstat(target.c_str(), &st) != 0) return errno == ENOENT ? target : std::string();
  if (S_ISREG(st.st_mode)) return target;
  if (!S_ISLNK(st.st_mode)) return std::string();
  char real[PATH_MAX];
  if (realpath(target.c_str(), real) == nullptr) return std::string();
  if (stat(real, &st) != 0 || !S_ISREG(st.st_mode)) return std::string();
  return real;
}

std::string DirectoryOf(const std::string& file) {
  const size_t slash = file.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : file.substr(0, slash);
}

// A rename is an entry of the directory, and only a flush of the directory puts it on the device.
bool FlushDirectory(const std::string& dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A directory that may be written and searched but not read cannot be opened for the flush. The
  // file's contents are on the device already, so a crash brings back at worst the complete old
  // file; refusing such directories would break saves that worked.
  if (fd < 0) return true;
  // File systems that keep no directory state to flush answer EINVAL.
  const bool ok = fsync(fd) == 0 || errno == EINVAL;
  close(fd);
  return ok;
}

// The longest tail a writer puts after a target's stem: ".<pid>.<n>.tmp", each number up to 10 digits.
constexpr size_t kLongestTail = 1 + 10 + 1 + 10 + 4;

size_t NameMax(const std::string& dir) {
  const long limit = pathconf(dir.c_str(), _PC_NAME_MAX);
  return limit > 0 ? static_cast<size_t>(limit) : 255;
}

std::string LastName(const std::string& file) {
  const size_t slash = file.rfind('/');
  return slash == std::string::npos ? file : file.substr(slash + 1);
}

// A name in dir, as DirectoryOf gives it ("." for a name without a folder, which stays without).
std::string InDirectory(const std::string& dir, const std::string& name) {
  if (dir == ".") return name;
  return dir == "/" ? "/" + name : dir + "/" + name;
}

// The first part of the names of a target's temporary and part files in dir: the target's own name,
// or, where that and the longest tail would not fit one name, as much of it as fits with a hash of
// the whole name. It never depends on the process or the count, so every writer of the target
// finds the files a killed one left.
std::string AsideStem(const std::string& dir, const std::string& base) {
  const size_t name_max = NameMax(dir);
  if (base.size() + kLongestTail <= name_max) return base;
  uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (const char c : base) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  char tag[24];
  snprintf(tag, sizeof tag, "~%016llx", static_cast<unsigned long long>(hash));
  const size_t room = name_max > kLongestTail + strlen(tag) ? name_max - kLongestTail - strlen(tag) : 0;
  size_t keep = std::min(room, base.size());
  // Not in the middle of a character of a multi-byte text.
  while (keep > 0 && (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80) --keep;
  return base.substr(0, keep) + tag;
}

// The process ID in the name of a temporary or part file of the stem ("<stem>.<pid>.<n>.tmp",
// "<stem>.<pid>.<n>.prf"), or 0 when the name is neither.
pid_t AsideOwner(const std::string& name, const std::string& stem) {
  if (name.size() <= stem.size() + 1 || name.compare(0, stem.size(), stem) != 0 || name[stem.size()] != '.')
    return 0;
  const char* p = name.c_str() + stem.size() + 1;
  if (!isdigit(static_cast<unsigned char>(*p))) return 0;
  char* end = nullptr;
  errno = 0;
  const long pid = strtol(p, &end, 10);
  if (end == p || *end != '.' || errno != 0 || pid <= 0 || pid > INT32_MAX) return 0;
  p = end + 1;
  if (!isdigit(static_cast<unsigned char>(*p))) return 0;
  (void)strtoul(p, &end, 10);
  return strcmp(end, ".tmp") == 0 || strcmp(end, ".prf") == 0 ? static_cast<pid_t>(pid) : 0;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A save or export killed before its rename leaves its temporary file, as large as what it wrote,
// and an export its part files, and nothing else would ever remove them. A new writer of the same
// target removes those of its own user that no writer holds: every writer holds a lock (flock) on
// its file from its creation until it is renamed or removed, which every process on the machine
// sees alike, whatever its pid namespace. Only a file the sweep could lock itself, still under the
// name it was opened by, goes. Names carrying this process's ID are left alone: they are its own
// writers', and a file system that emulates flock by record locks would let this process lock them.
void RemoveLeftAsides(const std::string& dir, const std::string& stem) {
  if (stem.empty()) return;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  const pid_t self = getpid();
  const uid_t user = geteuid();
  while (const dirent* entry = readdir(d)) {
    const std::string name = entry->d_name;
    const pid_t owner = AsideOwner(name, stem);
    if (owner == 0 || owner == self) continue;
    const std::string path = InDirectory(dir, name);
    // Any access will do for the lock; a file its owner may not read may still be written.
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) fd = open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat held;
    struct stat named;
    if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == user &&
        flock(fd, LOCK_EX | LOCK_NB) == 0 && lstat(path.c_str(), &named) == 0 && SameFile(held, named)) {
      (void)unlink(path.c_str());
    }
    close(fd);
  }
  closedir(d);
}

std::string AsideName(const std::string& dir, const std::string& stem, const char* suffix) {
  char tail[48];
  snprintf(tail, sizeof tail, ".%d.%u%s", static_cast<int>(getpid()), g_temp_counter.fetch_add(1), suffix);
  return InDirectory(dir, stem + tail);
}

// Creates a new, empty file named for the target in dir and locks it. On failure the file is not
// ok() and errno tells why.
AsideFile CreateLocked(const std::string& dir, const std::string& target, const char* suffix, mode_t mode) {
  const std::string stem = AsideStem(dir, LastName(target));
  RemoveLeftAsides(dir, stem);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = AsideName(dir, stem, suffix);
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return AsideFile();
    }
    // Between the creation and the lock another writer's sweep may have taken the file for a left
    // one: it holds the lock, or removed the file; either way a new name is made.
    struct stat held;
    struct stat named;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || fstat(fd, &held) != 0 || held.st_nlink == 0 ||
        stat(name.c_str(), &named) != 0 || !SameFile(held, named)) {
      close(fd);
      continue;
    }
    return AsideFile(std::move(name), fd);
  }
  errno = EEXIST;
  return AsideFile();
}

// A folder where no file can be made: the aside file cannot be had there.
bool Unwritable(int err) { return err == EACCES || err == EPERM || err == EROFS; }

// A folder with the sticky bit (as /tmp) lets only the owner of a file, or of the folder, rename
// over it: another user's file there that the process may write can only be written in place.
bool RenameRefused(const std::string& dir, const struct stat& target) {
  struct stat folder;
  const uid_t user = geteuid();
  return user != 0 && stat(dir.c_str(), &folder) == 0 && (folder.st_mode & S_ISVTX) != 0 &&
         target.st_uid != user && folder.st_uid != user;
}

// Opens the stream on path for writing, or throws the refusal.
void OpenForWriting(zpk_fstream& stream, const std::string& path, const ReplaceOptions& options) {
  const int mode = options.raw ? kZpkWrite : kZpkWrite | kZpkBinary;
  if (options.quiet) {
    if (path.empty() || stream.open(path.c_str(), mode, options.raw ? 1 : 0) != 0)
      throw CQ7Exception(Q7_ERROR_ILLEGAL_FILE_NAME);
    return;
  }
  // An empty name fails in zpk_open like any file that cannot be created.
  zpk_open(stream, path.c_str(), mode, options.raw ? 1 : 0);
}

}  // namespace

// ---- AsideFile ----

AsideFile::AsideFile(std::string name, int fd) : name_(std::move(name)), fd_(fd) {}

AsideFile::AsideFile(AsideFile&& other) noexcept : name_(std::move(other.name_)), fd_(other.fd_) {
  other.fd_ = -1;
}

AsideFile& AsideFile::operator=(AsideFile&& other) noexcept {
  if (this != &other) {
    Release();
    name_ = std::move(other.name_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

AsideFile::~AsideFile() { Release(); }

void AsideFile::Release() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

void AsideFile::Remove() {
  // Removed while still locked, so that no sweep can take the name for a left file meanwhile.
  if (fd_ >= 0) (void)unlink(name_.c_str());
  Release();
}

AsideFile CreatePartFile(const std::string& target, const std::string& dir) {
  return CreateLocked(dir.empty() ? DirectoryOf(target) : dir, target, ".prf", 0666);
}

std::string SystemTempDirectory() {
  const char* dir = getenv("TMPDIR");
  return dir != nullptr && dir[0] == '/' ? std::string(dir) : std::string("/tmp");
}

// ---- ReplacingFile ----

bool ReplacingFile::Replaceable(const std::string& target) { return !ResolveTarget(target).empty(); }

ReplacingFile::ReplacingFile(const std::string& target) : ReplacingFile(target, ReplaceOptions{}) {}

ReplacingFile::ReplacingFile(const std::string& target, const ReplaceOptions& options)
    : target_(ResolveTarget(target)), device_flush_(options.device_flush) {
  if (target_.empty() && options.in_place_otherwise) {
    target_ = target;
    in_place_ = true;
    // A link that ends nowhere makes its end, as an ordinary open does, with the mode a new file
    // of this kind has.
    struct stat st;
    if (stat(target_.c_str(), &st) != 0 && errno == ENOENT) {
      const int fd = open(target_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, options.new_mode);
      if (fd >= 0) close(fd);
    }
  } else if (!target_.empty()) {
    struct stat old_st;
    const bool had_target = stat(target_.c_str(), &old_st) == 0 && S_ISREG(old_st.st_mode);
    // A host that links a log or a spool file under several names expects every name to see what
    // is written, and another user's file in a sticky folder cannot be renamed over: such a file is
    // written through, as an ordinary open writes it.
    in_place_ = options.in_place_otherwise && had_target &&
                (old_st.st_nlink > 1 || RenameRefused(DirectoryOf(target_), old_st));
    if (!in_place_) {
      temp_ = CreateLocked(DirectoryOf(target_), target_, ".tmp", options.new_mode);
      // A folder the process may not write still lets it write a file there that it may write.
      in_place_ = !temp_.ok() && options.in_place_otherwise && Unwritable(errno);
    }
    if (temp_.ok() && had_target) {
      // Only a privileged process may give the file away; an owner may still hand it to one of
      // its own groups. Either failure leaves the process's own, which is no reason to refuse the
      // save. The owner goes first because a change of owner may clear the set-ID bits.
      const int fd = temp_.Descriptor();
      if (fchown(fd, old_st.st_uid, old_st.st_gid) != 0)
        (void)fchown(fd, static_cast<uid_t>(-1), old_st.st_gid);
      (void)fchmod(fd, old_st.st_mode & 07777);
    }
  }
  // The file passes through the page cache, which needs the memory the kept blocks hold (a save
  // beside a full store of them took a third longer); a save takes no large blocks of its own.
  if (options.release_kept) zpk_release_kept();
  try {
    // A refused target has no file to open: its empty name fails like any file that cannot be made.
    OpenForWriting(stream_, in_place_ || temp_.ok() ? Path() : std::string(), options);
  } catch (...) {
    // No destructor runs for a constructor that throws.
    temp_.Remove();
    throw;
  }
}

ReplacingFile::~ReplacingFile() {
  if (committed_) return;
  stream_.close();
  temp_.Remove();
}

void ReplacingFile::SetDeviceFlushForBenchmarks(bool on) { g_device_flush.store(on); }

void ReplacingFile::Commit() {
  committed_ = true;  // every path below removes the temporary file itself or renames it
  if (in_place_) {
    if (stream_.close() != 0) throw CQ7Exception(Q7_ERROR_ILLEGAL_FILE_NAME);
    return;
  }
  const bool flush = device_flush_ && g_device_flush.load();
  // fclose reports the write errors that buffering delayed, and fsync those that the page cache
  // delayed. Only a complete file may replace the old one, and a rename that reaches the device
  // before the contents do could leave an empty or partial file under the name after a crash. The
  // flush is of the file, not of the descriptor: it takes what writers wrote by the file's name too.
  const bool flushed = !flush || stream_.sync() == 0;
  const bool closed = stream_.close() == 0;
  if (!flushed || !closed || rename(temp_.Name().c_str(), target_.c_str()) != 0) {
    temp_.Remove();
    throw CQ7Exception(Q7_ERROR_ILLEGAL_FILE_NAME);
  }
  temp_.Release();
  if (flush && !FlushDirectory(DirectoryOf(target_))) throw CQ7Exception(Q7_ERROR_ILLEGAL_FILE_NAME);
}

std::string PartFileName(const std::string& target) {
  const std::string dir = DirectoryOf(target);
  return AsideName(dir, AsideStem(dir, LastName(target)), ".prf");
}

// ---- Reading and checking ----

int32_t ReadInt(zpk_fstream& fs) {
  int32_t v = 0;
  zpk_read(fs, &v, 4, 1);
  return v;
}

void WriteInt(zpk_fstream& fs, int32_t value) { zpk_write(fs, &value, 4, 1); }

void Damaged(const char* what, int64_t value) {
  throw CQ7Exception(Q7_ERROR_ILLEGAL_ARRAY_DATA, "Damaged table record: %s %lld", what,
                     static_cast<long long>(value));
}

void CheckRange(int64_t value, int64_t lo, int64_t hi, const char* what) {
  if (value < lo || value > hi) Damaged(what, value);
}

void CheckRecords(const TIntArray& rows, int records, const char* what) {
  const int* p = static_cast<const int*>(rows.FData);
  // Record numbers 1..records become 0..records-1 (0 and negatives wrap to the top).
  const unsigned top = MppMaxUint32Minus(p, static_cast<size_t>(std::max(rows.FArraySize, 0)), 1u);
  if (rows.FArraySize > 0 && top >= static_cast<unsigned>(records)) Damaged(what, static_cast<int>(top + 1u));
}

void CheckValueNumbers(const TFilter& f, int records) {
  if (f.PV == nullptr || f.VL == nullptr) Damaged("filter without arrays", f.FFilterID);
  CheckRange(f.PV->FArraySize, int64_t{records} + 1, int64_t{records} + 1, "value-number count");
  CheckRange(f.VL->FArraySize, 1, INT32_MAX, "value-list count");
  const unsigned top = MppMaxUint32Minus(f.PV->FData, static_cast<size_t>(f.PV->FArraySize), 0u);
  if (top >= static_cast<unsigned>(f.VL->FArraySize)) Damaged("value number", static_cast<int>(top));
}

void CheckBytesLeft(zpk_fstream& fs, int64_t bytes, const char* what) {
  const int64_t left = fs.remaining();
  if (left >= 0 && bytes > left) {
    throw CQ7Exception(Q7_ERROR_ILLEGAL_ARRAY_DATA, "Damaged table record: %s beyond the end of the file",
                       what);
  }
}

}  // namespace table_files
