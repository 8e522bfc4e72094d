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
#include <mutex>
#include <new>
#include <optional>
#include <utility>
#include <vector>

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

// "~" and 16 hex digits of a hash of the target's name: what stands for a name too long to keep.
std::string HashTag(const std::string& base) {
  uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (const char c : base) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  char tag[24];
  snprintf(tag, sizeof tag, "~%016llx", static_cast<unsigned long long>(hash));
  return tag;
}

// The target's own name, or, where that and the longest tail would not fit one name of the folder,
// as much of it as fits with the hash tag.
std::string NameStem(const std::string& dir, const std::string& base) {
  const size_t name_max = NameMax(dir);
  if (base.size() + kLongestTail <= name_max) return base;
  const std::string tag = HashTag(base);
  const size_t room = name_max > kLongestTail + tag.size() ? name_max - kLongestTail - tag.size() : 0;
  size_t keep = std::min(room, base.size());
  // Not in the middle of a character of a multi-byte text.
  while (keep > 0 && (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80) --keep;
  return base.substr(0, keep) + tag;
}

// Whether a file of the stem with the longest tail has a whole path the system takes.
bool PathFits(const std::string& dir, const std::string& stem) {
  return InDirectory(dir, stem).size() + kLongestTail < PATH_MAX;
}

// The first part of the names of a target's temporary and part files in dir: NameStem, or where
// the folder's path leaves no room for that, the hash tag alone; none where even that passes the
// limit on a whole path. It never depends on the process or the count, so every writer of the
// target finds the files a killed one left.
std::optional<std::string> AsideStem(const std::string& dir, const std::string& base) {
  std::string stem = NameStem(dir, base);
  if (PathFits(dir, stem)) return stem;
  stem = HashTag(base);
  if (PathFits(dir, stem)) return stem;
  return std::nullopt;
}

// Whether name is a temporary or part file of the stem: "<stem>.<pid>.<n>.tmp" or ".prf".
bool IsAsideName(const std::string& name, const std::string& stem) {
  if (name.size() <= stem.size() + 1 || name.compare(0, stem.size(), stem) != 0 || name[stem.size()] != '.')
    return false;
  const char* p = name.c_str() + stem.size() + 1;
  if (!isdigit(static_cast<unsigned char>(*p))) return false;
  char* end = nullptr;
  errno = 0;
  const long pid = strtol(p, &end, 10);
  if (end == p || *end != '.' || errno != 0 || pid <= 0 || pid > INT32_MAX) return false;
  p = end + 1;
  if (!isdigit(static_cast<unsigned char>(*p))) return false;
  (void)strtoul(p, &end, 10);
  return strcmp(end, ".tmp") == 0 || strcmp(end, ".prf") == 0;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The files this process made beside targets and holds now (AsideFile), by device and inode. The
// sweep leaves them alone: a file system that emulates flock by record locks would let this process
// lock its own writers' files, and a pid number tells nothing (a writer that was the same number in
// another pid namespace, or before this process, is another).
struct HeldFiles {
  std::mutex mutex;
  std::vector<std::pair<dev_t, ino_t>> files;
};

HeldFiles& Held() {
  // Never destroyed: a thread still writing while the process exits registers and releases files
  // after the static objects' destructors have run. In the library's own storage, which an unload
  // takes along.
  alignas(HeldFiles) static unsigned char storage[sizeof(HeldFiles)];
  static HeldFiles* const held = new (storage) HeldFiles;
  return *held;
}

bool HeldHere(const struct stat& st) {
  HeldFiles& held = Held();
  const std::lock_guard<std::mutex> lock(held.mutex);
  return std::find(held.files.begin(), held.files.end(), std::make_pair(st.st_dev, st.st_ino)) !=
         held.files.end();
}

// A save or export killed before its rename leaves its temporary file, as large as what it wrote,
// and an export its part files, and nothing else would ever remove them. A new writer of the same
// target removes those of its own user that no writer holds: every writer holds a lock (flock) on
// its file from its creation until it is renamed or removed, which every process on the machine
// sees alike, whatever its pid namespace. Only a file the sweep could lock itself, still under the
// name it was opened by, goes, and never one this process holds itself. Both forms of the stem are
// looked for, as a target named by a longer path gets the short one.
// Root's writer gives its file the target's owner just before the rename (Commit): one killed in
// between leaves a file of that owner, which root's next write of the target takes too. Only root
// can have made such a file, so only root's sweep takes another user's, and only the target's
// owner's: another user's sweep never removes a file that is not its own.
void RemoveLeftAsides(const std::string& dir, const std::string& target) {
  const std::string base = LastName(target);
  if (base.empty()) return;
  const std::string stems[] = {NameStem(dir, base), HashTag(base)};
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  const uid_t user = geteuid();
  // Part files are never given away, nor is a file anywhere but beside the target.
  struct stat target_st {};
  const bool given_away = user == 0 && dir == DirectoryOf(target) && stat(target.c_str(), &target_st) == 0 &&
                          target_st.st_uid != user;
  while (const dirent* entry = readdir(d)) {
    const std::string name = entry->d_name;
    if (!IsAsideName(name, stems[0]) && !IsAsideName(name, stems[1])) continue;
    const std::string path = InDirectory(dir, name);
    // Any access will do for the lock; a file its owner may not read may still be written.
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) fd = open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat held;
    struct stat named;
    const bool temporary = name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0;
    if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
        (held.st_uid == user || (given_away && temporary && held.st_uid == target_st.st_uid)) &&
        !HeldHere(held) && flock(fd, LOCK_EX | LOCK_NB) == 0 && lstat(path.c_str(), &named) == 0 &&
        SameFile(held, named)) {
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

// Every file made on the way to a target is its owner's alone until it becomes the target: it
// holds rows or bytes that the target's own mode may keep from other users.
constexpr mode_t kOwnerOnly = S_IRUSR | S_IWUSR;

// Creates a new, empty file named for the target in dir, readable and writable by its owner alone,
// and locks it, after removing the target's left files there. On failure the file is not ok() and
// errno tells why (ENAMETOOLONG: no name beside the target fits a whole path). *stem gets the stem
// of its name when given.
AsideFile CreateLocked(const std::string& dir, const std::string& target, const char* suffix,
                       std::string* stem_out = nullptr) {
  const std::string base = LastName(target);
  RemoveLeftAsides(dir, target);
  const std::optional<std::string> stem = AsideStem(dir, base);
  if (!stem.has_value()) {
    errno = ENAMETOOLONG;
    return AsideFile();
  }
  if (stem_out != nullptr) *stem_out = *stem;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = AsideName(dir, *stem, suffix);
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kOwnerOnly);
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

// The mode an ordinary creation of a file in dir with mode gives it: less the umask, or as the
// folder's default access list has it. Learnt from an empty file made there and removed at once
// (named as a temporary file of the stem, so that a sweep takes one a kill left), as the umask
// cannot be read without changing it for every thread of the process. Owner only when it cannot
// be learnt.
mode_t CreationMode(const std::string& dir, const std::string& stem, mode_t mode) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = AsideName(dir, stem, ".tmp");
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) break;
    struct stat st;
    const bool known = fstat(fd, &st) == 0;
    (void)unlink(name.c_str());
    close(fd);
    if (known) return st.st_mode & 07777;
    break;
  }
  return kOwnerOnly;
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

// Whether path is a pipe (a named one, a link to one, or /dev/fd/N of one).
bool IsPipe(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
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

AsideFile::AsideFile(std::string name, int fd) : name_(std::move(name)), fd_(fd) {
  struct stat st;
  if (fstat(fd_, &st) != 0) return;
  dev_ = st.st_dev;
  ino_ = st.st_ino;
  HeldFiles& held = Held();
  const std::lock_guard<std::mutex> lock(held.mutex);
  try {
    held.files.emplace_back(dev_, ino_);
  } catch (...) {
    close(fd_);
    throw;
  }
  registered_ = true;
}

AsideFile::AsideFile(AsideFile&& other) noexcept
    : name_(std::move(other.name_)),
      fd_(other.fd_),
      dev_(other.dev_),
      ino_(other.ino_),
      registered_(other.registered_) {
  other.fd_ = -1;
  other.registered_ = false;
}

AsideFile& AsideFile::operator=(AsideFile&& other) noexcept {
  if (this != &other) {
    Release();
    name_ = std::move(other.name_);
    fd_ = other.fd_;
    dev_ = other.dev_;
    ino_ = other.ino_;
    registered_ = other.registered_;
    other.fd_ = -1;
    other.registered_ = false;
  }
  return *this;
}

AsideFile::~AsideFile() { Release(); }

void AsideFile::Release() {
  if (registered_) {
    HeldFiles& held = Held();
    const std::lock_guard<std::mutex> lock(held.mutex);
    const auto it = std::find(held.files.begin(), held.files.end(), std::make_pair(dev_, ino_));
    if (it != held.files.end()) held.files.erase(it);
    // The last one gives the list's block back: the record is never destroyed, and an unload
    // would leave the block in the host's heap.
    if (held.files.empty()) decltype(held.files)().swap(held.files);
    registered_ = false;
  }
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

void AsideFile::Remove() {
  // Removed while still locked, so that no sweep can take the name for a left file meanwhile.
  if (fd_ >= 0) (void)unlink(name_.c_str());
  Release();
}

AsideFile CreatePartFile(const std::string& target, const std::string& dir) {
  return CreateLocked(dir.empty() ? DirectoryOf(target) : dir, target, ".prf");
}

std::string SystemTempDirectory() {
  const char* dir = getenv("TMPDIR");
  return dir != nullptr && dir[0] == '/' ? std::string(dir) : std::string("/tmp");
}

void EndPipeUnwritten(const char* path) {
  struct stat st;
  if (path == nullptr || path[0] == '\0' || stat(path, &st) != 0 || !S_ISFIFO(st.st_mode)) return;
  int fd = -1;
  do {
    fd = open(path, O_WRONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) close(fd);
}

// ---- ReplacingFile ----

bool ReplacingFile::Replaceable(const std::string& target) { return !ResolveTarget(target).empty(); }

ReplacingFile::ReplacingFile(const std::string& target) : ReplacingFile(target, ReplaceOptions{}) {}

ReplacingFile::ReplacingFile(const std::string& target, const ReplaceOptions& options)
    : target_(ResolveTarget(target)), options_(options), device_flush_(options.device_flush) {
  if (target_.empty() && options.in_place_otherwise) {
    target_ = target;
    in_place_ = true;
  } else if (!target_.empty()) {
    struct stat old_st;
    const bool had_target = stat(target_.c_str(), &old_st) == 0 && S_ISREG(old_st.st_mode);
    // A host that links a log or a spool file under several names expects every name to see what
    // is written, and another user's file in a sticky folder cannot be renamed over: such a file is
    // written through, as an ordinary open writes it.
    in_place_ = options.in_place_otherwise && had_target &&
                (old_st.st_nlink > 1 || RenameRefused(DirectoryOf(target_), old_st));
    if (!in_place_) {
      std::string stem;
      temp_ = CreateLocked(DirectoryOf(target_), target_, ".tmp", &stem);
      const int err = errno;
      // A folder the process may not write still lets it write a file there that it may write, and
      // a path too long for any name beside the target still names the target.
      in_place_ = !temp_.ok() && options.in_place_otherwise && (Unwritable(err) || err == ENAMETOOLONG);
      if (temp_.ok() && had_target) {
        // The old file's mode and, where the process has the right, owner and group: given at
        // Commit, as the file becomes the target.
        keep_owner_ = true;
        owner_ = old_st.st_uid;
        group_ = old_st.st_gid;
        final_mode_ = old_st.st_mode & 07777;
      } else if (temp_.ok()) {
        final_mode_ = CreationMode(DirectoryOf(target_), stem, options.new_mode);
      }
    }
  }
  // The file passes through the page cache, which needs the memory the kept blocks hold (a save
  // beside a full store of them took a third longer); a save takes no large blocks of its own.
  if (options.release_kept) zpk_release_kept();
  if (in_place_) {
    // A pipe has nothing to keep, and its reader waits in its own open for a writer: it is
    // opened now, before the writer makes anything beside it (a writer that waits here for a reader
    // and is killed leaves nothing), and a writer that fails closes it, so that the reader sees the
    // end instead of waiting for good.
    if (!options.open_in_place_later || IsPipe(target_)) OpenInPlace();
    return;
  }
  try {
    // A refused target has no file to open: its empty name fails like any file that cannot be made.
    OpenForWriting(stream_, temp_.ok() ? Path() : std::string(), options);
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

void ReplacingFile::OpenInPlace() {
  if (!in_place_ || stream_.is_open()) return;
  // A link that ends nowhere makes its end, as an ordinary open does, with the mode a new file of
  // this kind has.
  struct stat st;
  if (stat(target_.c_str(), &st) != 0 && errno == ENOENT) {
    const int fd = open(target_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, options_.new_mode);
    if (fd >= 0) close(fd);
  }
  OpenForWriting(stream_, target_, options_);
}

void ReplacingFile::SetDeviceFlushForBenchmarks(bool on) { g_device_flush.store(on); }

void ReplacingFile::Commit() {
  if (in_place_) {
    // A writer that opens the target late and wrote nothing still leaves what an ordinary open
    // and close leave.
    OpenInPlace();
    committed_ = true;
    if (stream_.close() != 0) throw CQ7Exception(Q7_ERROR_ILLEGAL_FILE_NAME);
    return;
  }
  committed_ = true;  // every path below removes the temporary file itself or renames it
  const bool flush = device_flush_ && g_device_flush.load();
  // fclose reports the write errors that buffering delayed, and fsync those that the page cache
  // delayed. Only a complete file may replace the old one, and a rename that reaches the device
  // before the contents do could leave an empty or partial file under the name after a crash. The
  // flush is of the file, not of the descriptor: it takes what writers wrote by the file's name too.
  const bool flushed = !flush || stream_.sync() == 0;
  const bool closed = stream_.close() == 0;
  if (!flushed || !closed) {
    temp_.Remove();
    throw CQ7Exception(Q7_ERROR_ILLEGAL_FILE_NAME);
  }
  // The target's mode and owner only now, just before the rename: the flush of a large file takes
  // long, and a file killed in the middle of it would stay readable by whom the target's mode lets
  // read it, or given away to a user whose own writes never remove it. They go on the descriptor
  // that holds the lock, still open. Only a privileged process may give the file away; an owner may
  // still hand it to one of its own groups. Either failure leaves the process's own, which is no
  // reason to refuse the save. The owner goes first because a change of owner may clear the set-ID
  // bits.
  const int fd = temp_.Descriptor();
  if (keep_owner_ && fchown(fd, owner_, group_) != 0) (void)fchown(fd, static_cast<uid_t>(-1), group_);
  (void)fchmod(fd, final_mode_);
  if (rename(temp_.Name().c_str(), target_.c_str()) != 0) {
    temp_.Remove();
    throw CQ7Exception(Q7_ERROR_ILLEGAL_FILE_NAME);
  }
  temp_.Release();
  if (flush && !FlushDirectory(DirectoryOf(target_))) throw CQ7Exception(Q7_ERROR_ILLEGAL_FILE_NAME);
}

std::string PartFileName(const std::string& target) {
  const std::string base = LastName(target);
  std::string dir = DirectoryOf(target);
  std::optional<std::string> stem = AsideStem(dir, base);
  if (!stem.has_value()) {
    dir = SystemTempDirectory();
    stem = AsideStem(dir, base);
  }
  return AsideName(dir, stem.value_or(HashTag(base)), ".prf");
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
