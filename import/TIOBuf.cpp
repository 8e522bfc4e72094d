// TIOBuf: the checked import's cell reader over a 64 KiB window of the data file.
#include "import/TIOBuf.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "foundation/CQ7Exception.h"
#include "foundation/FailureCode.h"
#include "import/ImportText.h"
#include "import/TCorrectLog.h"
#include "q7api.h"

namespace {

// The byte that ends the data. kind_ maps it to kEndMark, and AfterLineEnd compares against it
// directly.
constexpr int kEndOfData = 26;  // ^Z

// Measures the text with a first vsnprintf on args, then writes it through a copy taken before
// that pass, because a va_list can be walked only once. A zero or negative length leaves a
// one-byte empty buffer. The final resize drops the terminating NUL, so size() is the text length.
std::string Format(const char* format, va_list args) {
  va_list again;
  va_copy(again, args);
  const int need = vsnprintf(nullptr, 0, format, args);
  std::string text(need > 0 ? static_cast<size_t>(need) + 1 : 1, '\0');
  if (need > 0) vsnprintf(text.data(), text.size(), format, again);
  va_end(again);
  text.resize(strlen(text.c_str()));
  return text;
}

// Offsets are printed with %lX, which expects an unsigned long.
unsigned long Hex(int64_t offset) { return static_cast<unsigned long>(offset); }

}  // namespace

TIOBuf::TIOBuf(const char* dir, const char* file, const char* separators, int count, TCorrectLog* log)
    : log_(log), buffer_(kReadSize), cell_(kMaxCell + 1) {
  // Every byte starts as plain and the bytes with a meaning of their own are set next. Separators
  // are applied only after that, so a '"' or LF passed as a separator keeps its kQuote or
  // kLineFeed kind.
  for (Kind& k : kind_) k = kPlain;
  kind_[static_cast<unsigned char>('\n')] = kLineFeed;
  kind_[static_cast<unsigned char>('\r')] = kReturn;
  kind_[kEndOfData] = kEndMark;
  kind_[static_cast<unsigned char>('"')] = kQuote;
  kind_[0] = kNul;
  // A separator never takes the place of a byte that has a meaning of its own.
  for (int i = 0; i < std::min(count, kMaxSeparators); ++i) {
    const unsigned char s = static_cast<unsigned char>(separators[i]);
    if (kind_[s] == kPlain) kind_[s] = kSeparator;
  }
  const char* folder = dir != nullptr ? dir : "";
  const char* name = file != nullptr ? file : "";
  // Leaves room for both parts, a joining byte and the NUL. The resize then trims to what
  // build_AbsoluteName wrote.
  path_.assign(strlen(folder) + strlen(name) + 2, '\0');
  build_AbsoluteName(folder, name, path_.data());
  path_.resize(strlen(path_.c_str()));
  Note("Trying to open data file[%s]", path_.c_str());
  struct stat st;
  // An empty path never reaches fopen. The "e" in the mode asks for close-on-exec.
  file_ = path_.empty() ? nullptr : fopen(path_.c_str(), "rbe");
  // Only a real fopen failure on a non-empty path is passed on with its errno, before the general
  // failure below.
  if (file_ == nullptr && !path_.empty()) ThrowWhenOpenRefusedForMemory(errno);
  // A directory, or a file fstat cannot describe, is refused like an unopenable one. Each case
  // closes what was opened, logs, and throws Q7_ERROR_ILLEGAL_FILE_NAME.
  if (file_ == nullptr || fstat(fileno(file_), &st) != 0 || S_ISDIR(st.st_mode)) {
    if (file_ != nullptr) fclose(file_);
    file_ = nullptr;
    Note("ERROR. Failed to open Data file[%s]", path_.c_str());
    throw CQ7Exception(Q7_ERROR_ILLEGAL_FILE_NAME);
  }
  // The size is taken at open time. IsDataExists compares the read offset with it, so bytes
  // appended later do not count there.
  size_ = static_cast<int64_t>(st.st_size);
}

TIOBuf::~TIOBuf() {
  if (file_ != nullptr) fclose(file_);
}

bool TIOBuf::IsDataExists() const { return Offset() < size_; }

void TIOBuf::Note(const char* format, ...) {
  if (log_ == nullptr) return;
  va_list args;
  va_start(args, format);
  const std::string text = Format(format, args);
  va_end(args);
  log_->AddData(0, 0, "", "", "", text.c_str());
}

void TIOBuf::Fail(const char* format, ...) {
  if (log_ != nullptr) {
    va_list args;
    va_start(args, format);
    const std::string text = Format(format, args);
    va_end(args);
    log_->AddData(0, 0, "", "", "", text.c_str());
  }
  throw CQ7Exception(Q7_CATALOG_PARSE_ERROR);
}

// Advances start_ past the used window before reading, so Offset() stays the absolute file offset.
// For example, after two full reads start_ is 131072. A zero-byte read without a stream error
// means end of file and gives false.
bool TIOBuf::Refill() {
  start_ += static_cast<int64_t>(fill_);
  pos_ = 0;
  fill_ = fread(buffer_.data(), 1, kReadSize, file_);
  if (fill_ == 0 && ferror(file_) != 0) Fail("ERROR. nextChar() failed at [0x%lX].", Hex(Offset()));
  return fill_ > 0;
}

// Refills only once the window is used up. The byte is returned as unsigned, so 0..255 never
// collides with the -1 end marker.
int TIOBuf::Peek() {
  if (pos_ == fill_ && !Refill()) return -1;
  return static_cast<unsigned char>(buffer_[pos_]);
}

// Clears the cell first, so the end of data and every failure leave an empty cell and a length of
// 0.
char* TIOBuf::getOneCell(char* state) {
  cell_len_ = 0;
  cell_[0] = '\0';
  const int64_t cell_start = Offset();
  bool quoted = false;
  try {
    const int first = Peek();
    if (first < 0) {
      *state = 2;
      return cell_.data();
    }
    // Only a quote as the very first byte makes a cell quoted. A quote later in a plain cell is
    // refused by ReadPlain.
    quoted = first == '"';
    bool cut;
    if (quoted) {
      Skip();
      cut = ReadQuoted();
    } else {
      cut = ReadPlain();
    }
    cell_[cell_len_] = '\0';
    *state = cut ? 0 : EndCell();
    return cell_.data();
  } catch (const CQ7Exception&) {
    cell_len_ = 0;
    cell_[0] = '\0';
    Note("Error cell starts at[%ld]", static_cast<long>(cell_start + (quoted ? 1 : 0)));
    return nullptr;
  }
}

bool TIOBuf::ReadPlain() {
  for (;;) {
    if (pos_ == fill_ && !Refill()) return false;
    // At the cap, the cell counts as cut only when the next byte would have continued it. A plain
    // cell of exactly kMaxCell bytes followed by a separator returns false, and EndCell takes the
    // separator.
    if (cell_len_ == kMaxCell) {
      const Kind next = kind_[static_cast<unsigned char>(buffer_[pos_])];
      return next == kPlain || next == kQuote || next == kNul;
    }
    const char* p = buffer_.data() + pos_;
    // Copies a run of plain bytes in one step, bounded by both the bytes left in the window and
    // the room left in the cell.
    const size_t limit = std::min(fill_ - pos_, kMaxCell - cell_len_);
    size_t n = 0;
    while (n < limit && kind_[static_cast<unsigned char>(p[n])] == kPlain) ++n;
    memcpy(cell_.data() + cell_len_, p, n);
    cell_len_ += n;
    pos_ += n;
    // The run stopped at a limit, not at a special byte. Either the window ran out (refilled next
    // turn) or the cell is full (checked at the top).
    if (n == limit) continue;
    switch (kind_[static_cast<unsigned char>(p[n])]) {
      case kQuote:
        Fail("ERROR. illegal char(\") appeared at [0x%lX].", Hex(Offset()));
      case kNul:
        Fail("ERROR. illegal char(0) appeared at [0x%lX].", Hex(Offset()));
      default:
        return false;  // a separator, line end or ^Z: EndCell takes it
    }
  }
}

bool TIOBuf::ReadQuoted() {
  for (;;) {
    const int c = Peek();
    if (c < 0) Fail("ERROR. File ended inside double quates at [0x%lX].", Hex(Offset()));
    if (c == '"') {
      Skip();
      // A lone quote closes the cell. For "" the first quote is dropped here, and the second falls
      // through to Skip and Put as one data quote.
      if (Peek() != '"') return false;
      // The second quote of a pair that no longer fits begins the next cell.
      if (cell_len_ == kMaxCell) return true;
    } else if (c == 0) {
      Fail("ERROR. Inside double quates, char(0) appeared at [0x%lX].", Hex(Offset()));
    } else if (cell_len_ == kMaxCell) {
      // Stops before taking the byte, so the next call reads it as the start of a new cell.
      return true;
    }
    Skip();
    Put(static_cast<char>(c));
  }
}

char TIOBuf::EndCell() {
  const int c = Peek();
  if (c < 0) return 2;
  // c is 0..255 here, so it indexes kind_ directly.
  switch (kind_[c]) {
    case kSeparator:
      Skip();
      return 0;
    case kLineFeed:
      Skip();
      return AfterLineEnd(false);
    case kReturn:
      Skip();
      return AfterLineEnd(true);
    case kEndMark: {
      const int64_t at = Offset();
      Skip();
      return AfterEndMark(at);
    }
    default:
      break;
  }
  // Only a quoted cell can stop before a byte that does not end it.
  Note("ERROR. Separator,cr/lf,eof expected here[0x%lX], but appeared char was [0x%X].", Hex(Offset()),
       static_cast<unsigned>(c));
  // The stray byte is logged and dropped, and the cell ends as at a separator without an
  // exception.
  Skip();
  return 0;
}

// CR LF counts as one line end. A ^Z right after the line end ends the data.
char TIOBuf::AfterLineEnd(bool after_return) {
  int c = Peek();
  if (after_return && c == '\n') {
    Skip();
    c = Peek();
  }
  if (c == kEndOfData) {
    const int64_t at = Offset();
    Skip();
    return AfterEndMark(at);
  }
  // Gives state 1 when data follows the line end, or 2 when the file ends right after it.
  return c < 0 ? 2 : 1;
}

char TIOBuf::AfterEndMark(int64_t at) {
  // Refuses any byte after the ^Z, logging the ^Z's own offset rather than the current one.
  if (Peek() >= 0) Fail("ERROR. illegal char(^Z) appeared before file end at [0x%lX].", Hex(at));
  return 2;
}

void TIOBuf::SkipMark(int code) {
  if (Offset() != 0 || Peek() < 0) return;
  // Acts only at file offset 0 with data present, so a later call does nothing. Utf8MarkLength
  // decides, from the code and the bytes at hand, how many bytes to step over.
  pos_ += Utf8MarkLength(code, buffer_.data() + pos_, fill_ - pos_);
}

// Reads cells until one ends with a non-zero state, that is the first line end or the end of data.
// The cells themselves are discarded.
int TIOBuf::CutTop() {
  for (;;) {
    char state = 0;
    if (getOneCell(&state) == nullptr) {
      Note("CUTTOP failed.");
      return Q7_CATALOG_PARSE_ERROR;
    }
    if (state != 0) return 0;
  }
}
