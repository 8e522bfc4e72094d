// The small text, path, file and memory-mapping helpers of the catalog reader and line parsers.
#include "import/ImportText.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "foundation/CQ7Exception.h"
#include "foundation/TextHelpers.h"
#include "foundation/ZpkAllocator.h"
#include "foundation/zpk_fstream.h"
#include "q7api.h"
#include "values/Numeric.h"

// ---- Lines ----

char* readLineNCR(zpk_fstream& fs, char* buffer, int size, int* length) {
  // fs.gets fills at most size - 1 bytes and a NUL, so size 1 could hold no byte of the line; the
  // buffer check comes first, before anything is read.
  if (buffer == nullptr || size < 2 || fs.gets(buffer, size) == nullptr) return nullptr;
  size_t n = strlen(buffer);
  // The line feed is stripped only when this piece ends with one, so a longer line's first pieces
  // keep every byte. A carriage return is stripped only right before that line feed.
  if (n > 0 && buffer[n - 1] == '\n') {
    buffer[--n] = '\0';
    // "ab\r\n" becomes "ab" with length 2, while "ab\r" at the end of the file keeps its carriage
    // return.
    if (n > 0 && buffer[n - 1] == '\r') buffer[--n] = '\0';
  }
  if (length != nullptr) *length = static_cast<int>(n);
  return buffer;
}

char* readLine(zpk_fstream& fs, char* buffer, int size) {
  if (buffer == nullptr || size < 2) return nullptr;
  // Nothing is stripped here, so a caller sees the line feed and can tell a whole line from a
  // piece of a longer one.
  return fs.gets(buffer, size);
}

// ---- Files ----

int64_t getFileSize2(const char* path) {
  struct stat st;
  // A missing file and a file of zero bytes both give 0, so callers such as get_AverageLines
  // cannot tell them apart.
  if (path == nullptr || stat(path, &st) != 0) return 0;
  return static_cast<int64_t>(st.st_size);
}

int IsFileExist(const char* path) {
  struct stat st;
  // Any kind of entry counts, a directory too; only a stat that fails gives 0.
  return path != nullptr && stat(path, &st) == 0 ? 1 : 0;
}

int64_t getFileLineSize(const char* path) {
  if (path == nullptr) return 0;
  zpk_fstream fs;
  if (fs.open(path, kZpkRead, 1) != 0) return 0;
  // The sample buffer is allocated without throwing; when it cannot be had, the estimate is 0
  // rather than an error.
  const ZpkArray<char> line = TryMakeZpkArray<char>(kLineSampleBuffer, false);
  if (!line) return 0;
  int pieces = 0;
  while (pieces < 3 && fs.gets(line.get(), kLineSampleBuffer) != nullptr) ++pieces;
  // The stream position after the pieces covers exactly their bytes, so dividing by the pieces
  // read gives the average. For example, three lines of 40, 50 and 60 bytes end at 150, which
  // gives 50.
  if (pieces == 0) return 0;
  const int64_t bytes = fs.tellg();
  return bytes > 0 ? bytes / pieces : 0;
}

int64_t get_AverageLines(const char* path) {
  const int64_t size = getFileSize2(path);
  // 1 rather than 0 keeps a caller that divides by this estimate, or sizes a table from it, on a
  // usable value.
  if (size == 0) return 1;
  const int64_t line = getFileLineSize(path);
  if (line == 0) return 1;
  // A 1000-byte file whose first lines average 50 bytes is estimated at 20 lines.
  return size / line;
}

int ReadWholeFile(const char* path, ZpkArray<char>* data, size_t* size) {
  data->reset();
  *size = 0;
  // The "e" mode flag of the GNU C library opens the stream close-on-exec.
  FILE* fp = path == nullptr ? nullptr : fopen(path, "rbe");
  // A stream refused its memory is no file that cannot be opened.
  if (fp == nullptr)
    return path != nullptr && errno == ENOMEM ? Q7_ERROR_OUT_OF_MEMORY : Q7_ERROR_ILLEGAL_FILE_NAME;
  // The size is taken from what was opened, and the read must deliver exactly that much.
  struct stat st;
  if (fstat(fileno(fp), &st) != 0 || !S_ISREG(st.st_mode)) {
    fclose(fp);
    return Q7_ERROR_ILLEGAL_FILE_NAME;
  }
  // The buffer gets one byte more than the file so that the text can be NUL-ended for the string
  // functions.
  const size_t n = static_cast<size_t>(st.st_size);
  ZpkArray<char> block = TryMakeZpkArray<char>(n + 1, false);
  if (!block) {
    fclose(fp);
    return Q7_ERROR_OUT_OF_MEMORY;
  }
  // An empty file skips fread and still yields a one-byte buffer holding only the NUL.
  const size_t got = n == 0 ? 0 : fread(block.get(), 1, n, fp);
  fclose(fp);
  // A short read, for example from a file that shrank after fstat, is reported like a file that
  // cannot be read, and *data stays empty.
  if (got != n) return Q7_ERROR_ILLEGAL_FILE_NAME;
  block[n] = '\0';
  *data = std::move(block);
  *size = n;
  return 0;
}

// ---- Paths ----

int CnvRelativeToAbsolute(const char* path, char* out) {
  if (out == nullptr) return -1;
  out[0] = '\0';
  char resolved[PATH_MAX];
  // A null path and the empty text are treated alike.
  if (path == nullptr || path[0] == '\0') {
    if (getcwd(resolved, sizeof resolved) == nullptr) return -1;
  } else {
    // Resolved without entering it, so the working directory never changes (nothing to restore on
    // any path); "entered" means a directory this process may search.
    struct stat st;
    // realpath resolves every symbolic link and dot, and the stat and access calls then demand a
    // directory this process may search.
    if (realpath(path, resolved) == nullptr || stat(resolved, &st) != 0 || !S_ISDIR(st.st_mode) ||
        access(resolved, X_OK) != 0)
      return -1;
  }
  // The check leaves room for the NUL, so a result of exactly kImportPathSize characters is
  // refused and out stays empty.
  if (strlen(resolved) >= kImportPathSize) return -1;
  strcpy(out, resolved);
  return 0;
}

char* build_AbsoluteName(const char* dir, const char* name, char* out) {
  if (name == nullptr || name[0] == '\0') {
    out[0] = '\0';
    return out;
  }
  // A null dir acts as the empty one, so out is just the name.
  const char* d = dir == nullptr ? "" : dir;
  const size_t dl = strlen(d);
  // memmove: out may be dir itself.
  memmove(out, d, dl);
  size_t n = dl;
  // "/tmp" and "a.txt" give "/tmp/a.txt"; "/tmp/" gives the same, with no doubled slash.
  if (dl > 0 && d[dl - 1] != '/') out[n++] = '/';
  const size_t nl = strlen(name);
  memmove(out + n, name, nl);
  out[n + nl] = '\0';
  return out;
}

char* get_Path(char* path) {
  char* slash = path == nullptr ? nullptr : strrchr(path, '/');
  // Without a slash, even a bare file name, null comes back and the text is left as it is.
  if (slash == nullptr) return nullptr;
  *slash = '\0';
  return path;
}

char* get_FileName(char* path) {
  // "dir/sub/f.txt" gives a pointer to "f.txt" inside the same buffer; nothing is copied.
  char* slash = strrchr(path, '/');
  return slash == nullptr ? path : slash + 1;
}

char* rafo_strrchr(const char* text, unsigned char c) {
  // The NUL check is needed because strrchr would otherwise find the text's terminator.
  if (text == nullptr || c == 0) return nullptr;
  return const_cast<char*>(strrchr(text, static_cast<char>(c)));
}

// ---- Blanks, quotes, tokens ----

char* stripSpace(char* text, int) {
  while (*text == ' ' || *text == ',') ++text;
  char* o = text;
  // Commas are compacted in place, but blanks after the first kept character stay: " ,1,234" gives
  // "1234" and "1, 2" gives "1 2".
  for (char* p = text; *p != '\0'; ++p) {
    if (*p != ',') *o++ = *p;
  }
  *o = '\0';
  return text;
}

char* stripWhiteSpace(char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  return text;
}

int scanWhiteSpace(const char* text) { return strpbrk(text, " \t") != nullptr ? 1 : 0; }

int scanWhiteSpaceForDateTime(const char* text) {
  // A single inner blank, as between a date part and a time part, does not count; only a leading
  // blank or a tab anywhere does.
  return text[0] == ' ' || text[0] == '\t' || strchr(text, '\t') != nullptr ? 1 : 0;
}

namespace {
char* RemoveChars(char* text, const char* drop) {
  // Above the limit, nothing is removed at all, not even the first part of the text.
  if (strlen(text) > kRemoveSpaceLimit) return text;
  char* o = text;
  for (char* p = text; *p != '\0'; ++p) {
    if (strchr(drop, *p) == nullptr) *o++ = *p;
  }
  *o = '\0';
  return text;
}
}  // namespace

char* removeSpace(int, char* text) { return RemoveChars(text, " "); }
char* removeSpaceTab(char* text) { return RemoveChars(text, " \t"); }
char* removeSpaceCR(int, char* text) { return RemoveChars(text, " \r"); }

char* removeQuotes(char* text) {
  const size_t n = strlen(text);
  // For "\"ab\"" (n = 4), the two inner bytes move one place to the left and a NUL goes at index
  // 2; "\"\"" becomes the empty text.
  if (n >= 2 && text[0] == '"' && text[n - 1] == '"') {
    memmove(text, text + 1, n - 2);
    text[n - 2] = '\0';
  }
  return text;
}

namespace {
bool EndsToken(char c) { return c == '\t' || c == '\n' || c == '\r'; }
}  // namespace

char* get_TabSepToken(int, const char* text, char* token) {
  const char* p = text;
  while (*p != '\0' && !EndsToken(*p)) ++p;
  const size_t n = static_cast<size_t>(p - text);
  memmove(token, text, n);
  token[n] = '\0';
  // The separator itself is consumed, so a text that ends right after a tab returns a pointer to
  // the empty rest, not null.
  return *p == '\0' ? nullptr : const_cast<char*>(p + 1);
}

namespace {

// Splits at tabs into the given buffers; a line feed or carriage return ends the line. Returns the
// position after the last token taken (null when the line ended before all were taken).
const char* Dissolve(const char* line, char* const* tokens, int count) {
  const char* p = line;
  for (int i = 0; i < count; ++i) {
    if (p == nullptr) {
      tokens[i][0] = '\0';
      continue;
    }
    const char* e = p;
    while (*e != '\0' && !EndsToken(*e)) ++e;
    const size_t n = static_cast<size_t>(e - p);
    // The token is copied without a length check, so each buffer must hold the rest of the line.
    memcpy(tokens[i], p, n);
    tokens[i][n] = '\0';
    // Only a tab continues the split. After a line feed or carriage return every remaining buffer
    // is emptied by the null check above.
    p = *e == '\t' ? e + 1 : nullptr;
  }
  return p;
}

bool IsSkipWord(const char* p, const char* end) { return end - p == 4 && strncasecmp(p, "SKIP", 4) == 0; }

}  // namespace

int DissolveLine(const char* line, char* t1, char* t2, char* t3, char* t4, char* t5) {
  char* const tokens[] = {t1, t2, t3, t4, t5};
  // Only the first token decides the result, so a line beginning with a tab gives 0 even when
  // later tokens are filled.
  Dissolve(line, tokens, 5);
  return t1[0] == '\0' ? 0 : 1;
}

int DissolveLine(const char* line, char* t1, char* t2, char* t3, char* t4, char* t5, char* t6) {
  char* const tokens[] = {t1, t2, t3, t4, t5, t6};
  Dissolve(line, tokens, 6);
  return t1[0] == '\0' ? 0 : 1;
}

int DissolveLine(const char* line, char* type, char* size, char* name, char* param1, char* param2,
                 int* skip) {
  char* const tokens[] = {type, size, name, param1, param2};
  const char* rest = Dissolve(line, tokens, 5);
  // strcasecmp compares whole tokens, so "skip" matches and "SKIPPED" does not.
  bool skipped = strcasecmp(param1, "SKIP") == 0 || strcasecmp(param2, "SKIP") == 0;
  // Tokens past the fifth are not kept, but any of them may still mark the field skipped.
  while (!skipped && rest != nullptr) {
    const char* e = rest;
    while (*e != '\0' && !EndsToken(*e)) ++e;
    skipped = IsSkipWord(rest, e);
    rest = *e == '\t' ? e + 1 : nullptr;
  }
  if (skip != nullptr) *skip = skipped ? 1 : 0;
  // The two parameters may be empty; only the first three tokens are required.
  return type[0] == '\0' || size[0] == '\0' || name[0] == '\0' ? 0 : 1;
}

// ---- Character codes ----

char* UpperCase(int code, char* text) {
  unsigned char* p = reinterpret_cast<unsigned char*>(text);
  while (*p != '\0') {
    // Any count of 0 or 1 is treated as a single byte, so a code without multibyte characters only
    // upper-cases ASCII letters.
    const int n = countMultiBytes(code, *p);
    if (n <= 1) {
      if (*p >= 'a' && *p <= 'z') *p = static_cast<unsigned char>(*p - 'a' + 'A');
      ++p;
      continue;
    }
    // Step over the whole character, but never past the end of the text.
    for (int i = 0; i < n && *p != '\0'; ++i) ++p;
  }
  return text;
}

int sjis(char) { return 0; }

// ---- Catalog words ----

void CutComment(char* line) {
  const char* p = line;
  while (*p == ' ' || *p == '\t') ++p;
  // Only a comment at the start of the line is cut; "//" after other text stays.
  if (p[0] == '/' && p[1] == '/') line[0] = '\0';
}

int TransNumericRoundType(const char* text) {
  if (text != nullptr) {
    for (int mode = 0; mode <= 6; ++mode) {
      // The index into q7num::kRoundingModeNames is the mode number, so its names must stay in
      // mode order 0 to 6.
      if (strcmp(text, q7num::kRoundingModeNames[mode]) == 0) return mode;
    }
  }
  return INT_MIN;
}

const char* TransNumericRoundType2Str(int mode) {
  if (mode < 0 || mode > 6) return "";
  return q7num::kRoundingModeNames[mode];
}

int flag_build(unsigned short mode, char* out) {
  int value = 0;
  // For mode 0x4120 (bits 14 and 8), the value is 16 + 1 = 17; bit 5 and bit 8 together still add
  // only 1.
  if ((mode & (1u << 14)) != 0) value = 16;
  if ((mode & ((1u << 5) | (1u << 8))) != 0) value += 1;
  if (out != nullptr) *out = static_cast<char>(value);
  return value;
}

void assignValue(const char* from, char* to, int n) {
  // A zero or negative n copies nothing instead of becoming a huge size_t.
  if (n > 0) memcpy(to, from, static_cast<size_t>(n));
}

// ---- Memory-mapped files ----

int mmf_create(const char* path, int* error) {
  const int fd = path == nullptr ? -1 : open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (error != nullptr) *error = Q7_ERROR_ILLEGAL_FILE_NAME;
    return Q7_ERROR_ILLEGAL_FILE_NAME;
  }
  if (error != nullptr) *error = 0;
  return fd;
}

void* mmf_mapview(int fd, unsigned long length, unsigned long offset) {
  if (fd < 0 || length == 0) return nullptr;
  // MAP_PRIVATE with PROT_READ never writes back to the file. mmap fails when offset is not a
  // multiple of the page size, and this returns null then.
  void* view = mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, static_cast<off_t>(offset));
  return view == MAP_FAILED ? nullptr : view;
}

void mmf_unmap(void* view, unsigned long length) {
  if (view != nullptr && length > 0) munmap(view, length);
}

void mmf_close(int fd) {
  if (fd >= 0) close(fd);
}

int64_t SystemPageSize() {
  const long page = sysconf(_SC_PAGESIZE);
  // A sysconf failure returns -1, and the fallback keeps page-size arithmetic away from zero and
  // negative values.
  return page > 0 ? page : 4096;
}

uint64_t FindLineEnd(int fd, uint64_t from, uint64_t size) {
  std::unique_ptr<char[]> block(new char[65536]);
  while (from < size) {
    // The file is scanned in 64 KiB blocks. For from = 100 and a line feed at index 5 of the first
    // block, the result is 106.
    const size_t want = static_cast<size_t>(std::min<uint64_t>(65536, size - from));
    const ssize_t n = pread(fd, block.get(), want, static_cast<off_t>(from));
    // A read cut short by a signal is retried at the same offset; any other failure, or 0 bytes
    // before size, throws.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw CQ7Exception(Q7_ERROR_FILE_OPERATION_FAILED);
    const void* lf = std::memchr(block.get(), '\n', static_cast<size_t>(n));
    if (lf != nullptr) return from + static_cast<uint64_t>(static_cast<const char*>(lf) - block.get()) + 1;
    from += static_cast<uint64_t>(n);
  }
  return size;
}

bool ReadFileAt(int fd, char* buf, uint64_t length, uint64_t offset) {
  while (length > 0) {
    // Each pread asks for at most 1 GiB, and a short read just continues from where it stopped.
    const size_t want = static_cast<size_t>(std::min<uint64_t>(length, uint64_t{1} << 30));
    const ssize_t n = pread(fd, buf, want, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    buf += n;
    length -= static_cast<uint64_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

// length_ is declared before view_, so it is already set when view_'s initializer passes it to
// mmf_mapview.
MappedView::MappedView(int fd, uint64_t length, uint64_t offset, bool populate)
    : length_(static_cast<unsigned long>(length)),
      view_(mmf_mapview(fd, length_, static_cast<unsigned long>(offset))) {
#ifdef MADV_POPULATE_READ
  // A refusal (older kernels) leaves the faults.
  if (populate && view_ != nullptr) madvise(view_, length_, MADV_POPULATE_READ);
#else
  (void)populate;
#endif
}

// A failed mapping leaves view_ null, and mmf_unmap then does nothing.
MappedView::~MappedView() { mmf_unmap(view_, length_); }

size_t Utf8MarkLength(int code, const char* head, size_t len) {
  // Any other character code never has a mark skipped, even when its bytes match.
  if (code != kCharCodeUtf8 || head == nullptr || len < kUtf8MarkLength) return 0;
  return std::memcmp(head, kUtf8Mark, kUtf8MarkLength) == 0 ? kUtf8MarkLength : 0;
}

uint64_t Utf8MarkLength(int code, int fd, uint64_t size) {
  if (code != kCharCodeUtf8 || size < kUtf8MarkLength) return 0;
  char head[kUtf8MarkLength];
  // The caller has already ensured size is at least the mark's length, so a failed read here means
  // the file changed or cannot be read.
  if (!ReadFileAt(fd, head, kUtf8MarkLength, 0)) throw CQ7Exception(Q7_ERROR_FILE_OPERATION_FAILED);
  return Utf8MarkLength(code, head, kUtf8MarkLength);
}

bool IsExportedInfinity(const char* text) {
  // The match is exact and case-sensitive: "inf" or "INF " is not it.
  return text != nullptr && std::strcmp(text, kExportedInfinity) == 0;
}
