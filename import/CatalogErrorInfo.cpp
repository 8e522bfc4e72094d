// CatalogErrorInfo: an import worker's bad-line reports and their lines in the catalog log.
#include "import/CatalogErrorInfo.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "foundation/CErrorLog.h"
#include "foundation/CQ7Exception.h"

// A Block must occupy exactly kBlockBytes.
static_assert(sizeof(CatalogErrorInfo::Block) == CatalogErrorInfo::kBlockBytes);

// The table is indexed by code, and each entry's number equals its index, which is what lets
// FormatEntry index the table by code directly. Each format's arguments follow the order in which
// the matching SetLogMsg stores them.
const CatalogErrFormat CatalogErrTable[9] = {
    {0, ""},
    {1, "DATA OVERFLOW ERROR - MAX_STRING_SIZE EXCEED \t\t @  Row = %d @ File = %s "},
    {2, "OUT_OF_MEMORY  ERROR \t\t @  Row = %d "},
    {3, "DATA PARSE ERROR \t\t @ Row = %d "},
    {4, "DATA ERROR \t\t----->\t[%s] = \"%s\"  \t@ Row = %d , Col = %d "},
    {5, "FILTER MISMATCH \t----->\tFilters - Items [%d - %d] \t@ Row = %d "},
    {6, "Q7_ERROR_OUT_OF_MEMORY"},
    {7, "FILTER MISMATCH \t----->\tFilters != Items [%d - (> %d) ] \t@ Row = %d "},
    {8, "ITEM SIZE MISMATCH \t----->\t Field Length  != Item length [%d - %d] \t@ Row = %d "},
};

namespace {

// Entries are little-endian whatever the host's order, so a record reads the same everywhere.
void PutInt(std::string& out, int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  // The low byte is written first.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
}

int32_t GetInt(const char* p) {
  uint32_t u = 0;
  // The bytes are cast to unsigned char so that a high byte does not sign-extend into the others.
  for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(static_cast<unsigned char>(p[i])) << (8 * i);
  return static_cast<int32_t>(u);
}

// A text cut so that every entry fits one block whatever the caller hands in.
void PutText(std::string& out, const char* text) {
  // A text takes at most kMaxTextBytes-1 bytes plus its NUL. A null text is stored as just the
  // NUL.
  const size_t n = text == nullptr ? 0 : strnlen(text, CatalogErrorInfo::kMaxTextBytes - 1);
  out.append(text == nullptr ? "" : text, n);
  out.push_back('\0');
}

// Starts an entry: room for the size, then the code.
std::string Begin(int code) {
  std::string e;
  e.reserve(64);
  // The entry layout is a 4-byte size, a 4-byte code, then the payload. Finish fills in the size.
  PutInt(e, 0);
  PutInt(e, code);
  return e;
}

void Finish(std::string& e) {
  const int32_t size = static_cast<int32_t>(e.size());
  std::string head;
  PutInt(head, size);
  // The size covers the whole entry, header included. Example: a code-only entry is 8 bytes, and
  // one with a row is 12.
  e.replace(0, 4, head);
}

}  // namespace

// One block always exists, so current_ indexes a valid block from the start.
CatalogErrorInfo::CatalogErrorInfo() { blocks_.push_back(NewBlock()); }

CatalogErrorInfo::~CatalogErrorInfo() {
  for (Block* b : blocks_) delete b;
}

CatalogErrorInfo::Block* CatalogErrorInfo::NewBlock() {
  Block* b = new (std::nothrow) Block();  // value-initialised: zero-filled
  if (b == nullptr) throw CQ7Exception::OutOfMemory();
  return b;
}

void CatalogErrorInfo::MemCopyErrMsgArea(const void* entry, unsigned long size) {
  // Empty entries, or ones as large as the area, are dropped without a trace.
  if (size == 0 || size >= kAreaBytes) return;  // never built by the recorders below
  Block* cur = blocks_[static_cast<size_t>(current_)];
  // An entry that does not fit the rest of the current block starts a new block. Entries never
  // span blocks, which the readers rely on when they walk each block by its count.
  if (cur->used + size >= kAreaBytes) {
    Block* b = NewBlock();
    try {
      blocks_.push_back(b);
    } catch (const std::bad_alloc&) {
      // If the vector cannot grow, the new block is freed rather than lost.
      delete b;
      throw CQ7Exception::OutOfMemory();
    }
    current_ = static_cast<int32_t>(blocks_.size() - 1);
    cur = b;
  }
  memcpy(cur->area + cur->used, entry, size);
  cur->used += size;
  cur->count += 1;
}

namespace {
template <class Fill>
void Record(CatalogErrorInfo* info, int code, Fill fill) {
  std::string e;
  try {
    e = Begin(code);
    fill(e);
    Finish(e);
  } catch (const std::bad_alloc&) {
    throw CQ7Exception::OutOfMemory();
  }
  info->MemCopyErrMsgArea(e.data(), e.size());
}
}  // namespace

void CatalogErrorInfo::SetLogMsg(int code) {
  Record(this, code, [](std::string&) {});
}

void CatalogErrorInfo::SetLogMsg(int code, int a) {
  Record(this, code, [&](std::string& e) { PutInt(e, a); });
}

void CatalogErrorInfo::SetLogMsg(int code, int a, const char* text) {
  Record(this, code, [&](std::string& e) {
    PutInt(e, a);
    PutText(e, text);
  });
}

void CatalogErrorInfo::SetLogMsg(int code, const char* name, const char* text, int row, int column) {
  Record(this, code, [&](std::string& e) {
    PutText(e, name);
    PutText(e, text);
    PutInt(e, row);
    PutInt(e, column);
  });
}

void CatalogErrorInfo::SetLogMsg(int code, int a, int b, int c) {
  Record(this, code, [&](std::string& e) {
    PutInt(e, a);
    PutInt(e, b);
    PutInt(e, c);
  });
}

int CatalogErrorInfo::EntrySize(const char* entry) { return GetInt(entry); }
int CatalogErrorInfo::EntryCode(const char* entry) { return GetInt(entry + 4); }

void CatalogErrorInfo::GetErrorMsgDetails(const char* entry, int* row) { *row = GetInt(entry + 8); }

// The row follows the header, and the text starts right after the row.
void CatalogErrorInfo::GetErrorMsgDetails(const char* entry, int* row, const char** text) {
  *row = GetInt(entry + 8);
  *text = entry + 12;
}

void CatalogErrorInfo::GetErrorMsgDetails(const char* entry, const char** name, const char** text, int* row,
                                          int* column) {
  // The name and text are NUL-terminated one after another, and the row and column follow the
  // second NUL.
  const char* p = entry + 8;
  *name = p;
  p += strlen(p) + 1;
  *text = p;
  p += strlen(p) + 1;
  *row = GetInt(p);
  *column = GetInt(p + 4);
}

void CatalogErrorInfo::GetErrorMsgDetails(const char* entry, int* a, int* b, int* c) {
  *a = GetInt(entry + 8);
  *b = GetInt(entry + 12);
  *c = GetInt(entry + 16);
}

int CatalogErrorInfo::EntryCount() const {
  int n = 0;
  for (const Block* b : blocks_) n += static_cast<int>(b->count);
  return n;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
const char* CatalogErrorInfo::LogMsgPrint(const char* entry, int lineOffset) {
  // Two texts of at most 4095 bytes and the longest format fit.
  char line[2 * kMaxTextBytes + 512];
  // The next entry's address is returned even for an unknown code, so the walk over a block goes
  // on.
  if (FormatEntry(entry, lineOffset, line, sizeof line)) LogMsg2("%s", line);
  return entry + EntrySize(entry);
}

bool CatalogErrorInfo::FormatEntry(const char* entry, int line_offset, char* line, size_t size) {
  const int code = EntryCode(entry);
  // Codes outside 1 to 8 write nothing and return false.
  if (code < 1 || code > 8) return false;
  const char* format = CatalogErrTable[code].format;
  switch (code) {
    case 1: {
      int row = 0;
      const char* file = nullptr;
      GetErrorMsgDetails(entry, &row, &file);
      // Every stored row is shifted by line_offset when it is printed.
      snprintf(line, size, format, row + line_offset, file);
      break;
    }
    case 2:
    case 3: {
      int row = 0;
      GetErrorMsgDetails(entry, &row);
      snprintf(line, size, format, row + line_offset);
      break;
    }
    case 4: {
      const char* name = nullptr;
      const char* text = nullptr;
      int row = 0;
      int column = 0;
      GetErrorMsgDetails(entry, &name, &text, &row, &column);
      snprintf(line, size, format, name, text, row + line_offset, column);
      break;
    }
    case 6:
      // Code 6's text has no arguments, so it is passed through %s rather than used as a format.
      snprintf(line, size, "%s", format);
      break;
    default: {  // 5, 7, 8: the row is the last integer
      int a = 0;
      int b = 0;
      int row = 0;
      // a, b and c are read back in the order SetLogMsg(code, a, b, c) stored them.
      GetErrorMsgDetails(entry, &a, &b, &row);
      snprintf(line, size, format, a, b, row + line_offset);
      break;
    }
  }
  return true;
}
#pragma GCC diagnostic pop

void CatalogErrorInfo::AllLogMsgPrint(int lineOffset) {
  CatalogReportPrinter printer;
  printer.Print(*this, lineOffset);
  printer.Finish();
}

CatalogReportPrinter::~CatalogReportPrinter() {
  // A printer left open, when Finish was never reached, releases the log as after a failure.
  if (open_) CErrorLog::Instance()->CloseAfterFailure();
}

void CatalogReportPrinter::Print(CatalogErrorInfo& record, int line_offset) {
  // An empty record does not open the log at all.
  if (record.EntryCount() == 0) return;
  CErrorLog* log = CErrorLog::Instance();
  if (!open_) {
    try {
      // The log is opened once per printer, so several records printed through one printer share
      // one open.
      log->fopen();
    } catch (const CQ7Exception&) {
      // The first report still reaches the import's caller, who cannot read it from the file.
      char line[2 * CatalogErrorInfo::kMaxTextBytes + 512];
      for (int k = 0; k < record.BlockCount(); ++k) {
        const CatalogErrorInfo::Block& b = record.BlockAt(k);
        const char* p = b.area;
        for (uint32_t i = 0; i < b.count; ++i, p += CatalogErrorInfo::EntrySize(p)) {
          // Only the first entry that can be formatted is noted before the open failure is
          // rethrown.
          if (CatalogErrorInfo::FormatEntry(p, line_offset, line, sizeof line)) {
            log->NoteLine(line);
            throw;
          }
        }
      }
      throw;
    }
    open_ = true;
  }
  try {
    for (int k = 0; k < record.BlockCount(); ++k) {
      const char* p = record.BlockAt(k).area;
      for (uint32_t i = 0; i < record.BlockAt(k).count; ++i) p = record.LogMsgPrint(p, line_offset);
    }
  } catch (const std::bad_alloc&) {
    // open_ is cleared first, so the destructor does not release the log a second time. A
    // bad_alloc becomes OutOfMemory, and other exceptions pass through unchanged.
    open_ = false;
    log->CloseAfterFailure();
    throw CQ7Exception::OutOfMemory();
  } catch (...) {
    // A line that could not be written released the log already.
    open_ = false;
    log->CloseAfterFailure();
    throw;
  }
}

void CatalogReportPrinter::Finish() {
  if (!open_) return;
  // open_ is cleared before fclose, so the destructor does not close the log again if fclose
  // throws.
  open_ = false;
  CErrorLog::Instance()->fclose();
}
