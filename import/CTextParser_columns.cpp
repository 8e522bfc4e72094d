// The field buffers, the hand-over of the columns to tables, the whole-buffer CSV splitter and the
// row estimates of the line parsers (CTextParser.h); the splitting and the two parse modes are in
// CTextParser.cpp.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "foundation/CErrorLog.h"
#include "foundation/CQ7Exception.h"
#include "foundation/ErrorRing.h"
#include "foundation/FailureCode.h"
#include "import/CCatalogParser.h"
#include "import/CTextParser.h"
#include "import/ImportTask.h"
#include "import/ImportText.h"
#include "q7api.h"

// ---- CFileMonitor ----

CFileMonitor* CFileMonitor::Instance() {
  // Never destroyed, in the library's own storage: an unload takes it along.
  alignas(CFileMonitor) static unsigned char storage[sizeof(CFileMonitor)];
  // The monitor is built into static storage by placement new the first time Instance runs, and it
  // is never destroyed. The same object is returned on each later call.
  static CFileMonitor* const monitor = new (storage) CFileMonitor();
  return monitor;
}

// The pointer is set while this file's globals are initialised, so it holds the same object that
// any later Instance call returns.
CFileMonitor* FileMonitorObj = CFileMonitor::Instance();

// A known expected row count wins: it returns that count minus rows, never below 0. Otherwise it
// estimates from bytes: the average line length is the bytes read divided by the rows, and the
// unread bytes (limited to cap) are divided by it with a quarter added. Example: 1000 bytes read
// for 100 rows, file size 11000: remaining 10000, per_line 10, result 1000*5/4 = 1250.
int CFileMonitor::RemainingLines(int rows, int64_t cap) {
  if (m_nExpectedRows > 0) return std::max(m_nExpectedRows - rows, 0);
  // The bytes read so far stand for the stream position: the reader reads ahead in blocks.
  const int64_t p = m_nReadBytes;
  // It falls back to 1 when there is no stream, no rows yet, or more rows than bytes read (an
  // average under one byte).
  if (m_pStream == nullptr || rows <= 0 || rows > p) return 1;
  const int64_t remaining = std::min(std::max<int64_t>(m_nFileSize - p, 0), cap);
  const int64_t per_line = std::max<int64_t>(p / rows, 1);
  // The division comes before the *5/4, so a remainder smaller than one line is dropped before the
  // margin is added.
  return CTextParser::ClampRows(remaining / per_line * 5 / 4);
}

int CFileMonitor::get_remaining_lines(int rows) { return RemainingLines(rows, INT64_MAX); }

// The 300000000 cap bounds the unread bytes this block variant counts, so the estimate cannot grow
// with a very large file.
int CFileMonitor::get_remaining_blk_lines(int rows) { return RemainingLines(rows, 300000000); }

// ---- Field buffers ----

int CTextParser::createStrItems() {
  // Existing items are freed first, so a repeated call neither leaks nor appends. Exactly one
  // CPStr is made per field.
  freeStrVector();
  try {
    m_StrItems.reserve(static_cast<size_t>(m_nFieldCount));
    for (int i = 0; i < m_nFieldCount; ++i) m_StrItems.push_back(new CPStr());
  } catch (...) {
    // On any failure the partly built vector is freed and reported, and OutOfMemory is thrown. The
    // return of 0 therefore only ever means success.
    freeStrVector();
    Report(kReportTextSlots, 0, 0, 0);
    throw CQ7Exception::OutOfMemory();
  }
  return 0;
}

int CTextParser::genItemVector(int setting, int type, const char* name) {
  // A type without a name is treated as an unknown data type.
  if (FieldTypeName(type) == nullptr) {
    // Worker threads must not write the error ring; their caller reports the code.
    if (m_nMapped == 0)
      PutErrorLog("genItemVector", Q7_ERROR_INVALID_DATA_TYPE, getString("Illegal data type  : %d", type));
    return Q7_ERROR_INVALID_DATA_TYPE;
  }
  // The slot is reserved before CreateField allocates. If the reserve throws, nothing has been
  // created yet, and the push_back after it cannot reallocate, so a created field is always
  // stored.
  m_FieldItems.reserve(m_FieldItems.size() + 1);
  m_FieldItems.push_back(CreateField(type, setting, name));
  return 0;
}

void CTextParser::CreateCatalogFields(int capacity, bool sample, int setting) {
  for (int i = 0; i < m_nFieldCount; ++i) {
    const int type = m_pCatalog->getFieldType(i);
    // A negative setting means the parser's own m_nFieldCheck is used.
    const int r = genItemVector(setting < 0 ? m_nFieldCheck : setting, type, m_pCatalog->getFieldName(i));
    // Unlike genItemVector, a failure here throws the code rather than returning it.
    if (r < 0) throw FailureOfCode(r);
    CField* field = m_FieldItems.back();
    const int p1 = m_pCatalog->getParam1(i);
    const int p2 = m_pCatalog->getParam2(i);
    // The catalog's two parameters configure the field by its type: date and/or time formats, or
    // the numeric info for decimals. Other types ignore them.
    switch (type) {
      case Q7_TYPE_DATE:
        static_cast<CDouble_Field*>(field)->setDateFormat(p1);
        break;
      case Q7_TYPE_TIME:
        static_cast<CDouble_Field*>(field)->setTimeFormat(p1);
        break;
      case Q7_TYPE_DATETIME:
        static_cast<CDouble_Field*>(field)->setDateFormat(p1);
        static_cast<CDouble_Field*>(field)->setTimeFormat(p2);
        break;
      case Q7_TYPE_DECIMAL:
        static_cast<CNumeric_Field*>(field)->setNumericInfo(p1, p2);
        break;
      case Q7_TYPE_STRING:
        // For strings in sample mode, the average length is taken from the sampled text in the
        // same column's string item, but only when that item exists.
        if (sample && static_cast<size_t>(i) < m_StrItems.size()) {
          static_cast<CStr_Field*>(field)->AvrStrLen(m_StrItems[static_cast<size_t>(i)]->getData(), 0);
        }
        break;
      default:
        break;
    }
    field->setParser(this);
    // Each field gets a cache of capacity rows, and m_nRowCapacity then records that size for
    // realloc.
    field->CreateMemCache(capacity);
  }
  m_nRowCapacity = capacity;
}

int CTextParser::CreateMemoryCache(int rows) {
  for (CField* field : m_FieldItems) field->CreateMemCache(rows);
  m_nRowCapacity = rows;
  return rows;
}

// An out-of-range index creates nothing and returns 0.
int CTextParser::CreateMemoryCache(int i, int rows) {
  CField* field = getFieldItem(i);
  return field == nullptr ? 0 : field->CreateMemCache(rows);
}

int CTextParser::Str2Data(int i, int row, char* text) {
  CField* field = getFieldItem(i);
  if (field == nullptr) return Q7_ERROR_INVALID_PARAMETER;
  // A nonzero conversion result goes to ConvertAgain, which also counts the row. Only a clean
  // conversion is counted here.
  const int r = field->Str2Data(row, text);
  if (r != 0) return ConvertAgain(i, row, text, r);
  field->countRow();
  return 0;
}

// Q7_ERROR_NULL_DATA is taken as a full cache: all fields grow by realloc and the value is
// converted once more. A second Q7_ERROR_NULL_DATA returns without counting the row. Invalid data
// is reported, and the row is still counted, so the cell keeps its place in the column. Other
// codes are counted and returned.
int CTextParser::ConvertAgain(int i, int row, const char* text, int code) {
  // There is no bounds check here: both callers in this file pass only indices they have already
  // limited.
  CField* field = m_FieldItems[static_cast<size_t>(i)];
  int r = code;
  if (r == Q7_ERROR_NULL_DATA) {
    try {
      // Outside mapped mode this grows by m_nRowCapacity, which doubles the capacity. Example: a
      // capacity of 1000 becomes 2000, unless ClampRows limits the step.
      realloc(m_nRowCapacity);
    } catch (const CQ7Exception&) {
      if (m_nMapped == 0) PutErrorLog("Str2Data", Q7_ERROR_OUT_OF_MEMORY, "Out of memory(result realloc)");
      return Q7_ERROR_OUT_OF_MEMORY;
    }
    r = field->Str2Data(row, text);
    if (r == Q7_ERROR_NULL_DATA) {
      if (m_nMapped == 0) PutErrorLog("Str2Data", Q7_ERROR_NULL_DATA, "Out of memory");
      return r;
    }
  }
  if (r == Q7_ERROR_INVALID_DATA) {
    // Reports name the line (data lines of the source, 1-based), so they never depend on rows
    // skipped before or on where a window began.
    ReportData(field->getFilterName(), text == nullptr ? "" : text, m_nLineNumber + 1, i + 1);
  }
  field->countRow();
  return r;
}

int CTextParser::Str2Data(int items, int row) {
  // Only the columns present in all three counts are converted. Extra items, or fields without
  // text, are left alone.
  const int n = std::min({items, static_cast<int>(m_FieldItems.size()), static_cast<int>(m_StrItems.size())});
  int result = 0;
  for (int i = 0; i < n; ++i) {
    CField* field = m_FieldItems[static_cast<size_t>(i)];
    const char* text = m_StrItems[static_cast<size_t>(i)]->getData();
    int r = field->Str2Data(row, text);
    if (r == 0) {
      field->countRow();
      continue;
    }
    r = ConvertAgain(i, row, text, r);
    // Under kErrorStop the first invalid value ends the row. Otherwise it is remembered and the
    // rest of the row is still converted.
    if (r == Q7_ERROR_INVALID_DATA) {
      if (m_nErrorLogType == kErrorStop) return r;
      result = r;
    } else if (r < 0) {
      return r;
    }
  }
  return result;
}

int CTextParser::Null2Data(int items, int row) {
  const int n = std::min(items, static_cast<int>(m_FieldItems.size()));
  for (int i = 0; i < n; ++i) {
    // Each field converts a null text, so the row still gets one entry per column. The first
    // negative code stops the loop.
    const int r = Str2Data(i, row, nullptr);
    if (r < 0) return r;
  }
  return 0;
}

// The growth comes from one of three sources. In mapped mode it is the bytes still ahead divided
// by the chunk's average record length. An explicit row count is used as given. Otherwise the
// monitor's estimate is used, with at least 10 rows. Example (mapped): chunk start 0, position
// 5000, 100 rows parsed gives avg 50; a span end of 15000 leaves 10000 bytes, so growth is 200.
int CTextParser::realloc(int rows) {
  int64_t growth;
  if (m_nMapped != 0) {
    // Rows still to come before the next compile (up to the span end, else in this window) at the
    // average record length of the chunk so far.
    const uint64_t here = m_nWindowStart + m_nWindowPos;
    const int64_t done = static_cast<int64_t>(here - m_nChunkStart);
    int64_t avg = 1;
    // The average stays at 1 byte when nothing is parsed yet or the rows outnumber the bytes,
    // which also keeps the division safe.
    if (m_nRowsParsed > 0 && m_nRowsParsed <= done) avg = done / m_nRowsParsed;
    // The span end counts only while it lies ahead of the position. Otherwise the rest of the
    // current window is used.
    const int64_t left = m_nSpanEnd > here ? static_cast<int64_t>(m_nSpanEnd - here)
                                           : static_cast<int64_t>(m_nWindowLen - m_nWindowPos);
    growth = left / avg;
    if (growth <= 0) growth = 10;
  } else if (rows >= 1) {
    growth = rows;
  } else {
    const int r = std::max(m_nRowsParsed, m_nRowCount);
    CFileMonitor* monitor = CFileMonitor::Instance();
    if (monitor->m_nExpectedRows > 0) {
      growth = std::max(monitor->m_nExpectedRows - r, 1);
    } else {
      growth = monitor->get_remaining_lines(r);
    }
    growth = std::max<int64_t>(growth, 10);
  }
  // The step is never below 10 rows, even when ClampRows yields 0.
  const int add = std::max(ClampRows(growth), 10);
  for (CField* field : m_FieldItems) field->realloc(add);
  // m_nRowCapacity stays the sum of every step, matching each field's cache.
  m_nRowCapacity += add;
  return add;
}

void CTextParser::setRowCount(int n) {
  for (CField* field : m_FieldItems) field->setRowCount(n);
}

int CTextParser::Compile() {
  // The pending count is reset before compiling. A failing field stops the loop, and the fields
  // after it stay uncompiled.
  m_nPendingRows = 0;
  for (CField* field : m_FieldItems) {
    const int r = field->Compile();
    if (r < 0) return r;
  }
  return 0;
}

// ---- Handing the columns over ----

int CTextParser::write2DB(int table) {
  // Each field is written, then deleted and its slot set to null, whatever the outcome. The first
  // failure is logged and ends the loop, and under kErrorStop the table is deleted. A failure
  // therefore leaves no fields behind: the fields before it are freed here, and the rest are freed
  // by freeItemVector below.
  int result = 0;
  for (size_t i = 0; i < m_FieldItems.size(); ++i) {
    CField* field = m_FieldItems[i];
    if (field == nullptr) continue;
    char name[CField::kNameSize];
    // The name is copied now because the field is deleted before the failure is logged.
    qz7_strlcpy(name, field->getFilterName(), sizeof name);
    int r;
    bool out_of_memory = false;
    try {
      r = field->write2DB(table);
    } catch (const CQ7Exception& e) {
      r = e.ErrorCode();
      out_of_memory = r == Q7_ERROR_OUT_OF_MEMORY;
    } catch (...) {
      r = Q7_ERROR_OUT_OF_MEMORY;
      out_of_memory = true;
    }
    delete field;
    m_FieldItems[i] = nullptr;
    if (r >= 0) continue;
    // A returned Q7_ERROR_OUT_OF_MEMORY gets the same message as a thrown one.
    if (out_of_memory || r == Q7_ERROR_OUT_OF_MEMORY) {
      LogMsg("ADD FILTER FAILED \t\t----->\t = %s\t Q7_ERROR_OUT_OF_MEMORY", name);
      r = Q7_ERROR_OUT_OF_MEMORY;
    } else {
      LogMsg("ADD FILTER FAILED \t\t----->\t = %s\t ErrorCode = %d", name, r);
    }
    if (m_nErrorLogType == kErrorStop && ImportTask() != nullptr) ImportTask()->DeleteTable(table);
    result = r;
    break;
  }
  // This frees the fields left after a break. Slots already set to null are harmless to delete.
  freeItemVector();
  return result;
}

void CTextParser::setNumericParams(const int* param1, const int* param2, int append_flag) {
  const size_t n = static_cast<size_t>(m_nFieldCount);
  // Both arrays always hold m_nFieldCount entries. A null pointer leaves its array all zeros, and
  // a non-null one must hold at least m_nFieldCount ints.
  m_NumericParam1.assign(n, 0);
  m_NumericParam2.assign(n, 0);
  if (param1 != nullptr) std::copy(param1, param1 + n, m_NumericParam1.begin());
  if (param2 != nullptr) std::copy(param2, param2 + n, m_NumericParam2.begin());
  m_nAppendFlag = append_flag;
}

int CTextParser::append2DB(int table, int appendPos) {
  ImportTaskServices* services = ImportTask();
  if (services == nullptr) return Q7_ERROR_UNKNOWN;
  int ids[CCatalogParser::kMaxFields + 1];
  // ids has room for kMaxFields+1 IDs, and at most kMaxFields of them are used below.
  const int filters = services->GetFilterIDList(table, ids);
  if (filters < 0) return filters;
  const int n = std::min({m_nFieldCount, filters, CCatalogParser::kMaxFields});
  // A table without filters, or a parser without fields, is rejected.
  if (n <= 0) return Q7_ERROR_INVALID_PARAMETER;
  for (int i = 0; i < n; ++i) {
    CField* field = getFieldItem(i);
    if (field == nullptr) return Q7_ERROR_INVALID_PARAMETER;
    int r;
    const size_t k = static_cast<size_t>(i);
    // The scaled numeric path needs a decimal field, a decimal filter and stored parameters for
    // that column. Any other mix goes through the plain append.
    if (field->getType() == Q7_TYPE_DECIMAL && k < m_NumericParam1.size() &&
        services->GetFilterType(table, ids[i]) == Q7_TYPE_DECIMAL) {
      r = append2DBNumeric(table, ids[i], appendPos, i, m_NumericParam1[k], m_NumericParam2[k]);
    } else {
      r = append2DB(table, ids[i], appendPos, i);
    }
    // The first failing column stops the append, and the columns before it stay appended.
    if (r < 0) return r;
  }
  return 0;
}

int CTextParser::append2DB(int table, int filter, int appendPos, int i) {
  CField* field = getFieldItem(i);
  if (field == nullptr) return Q7_ERROR_INVALID_PARAMETER;
  try {
    // A thrown CQ7Exception becomes its code, so callers here deal only in return values.
    return field->append2DB(table, filter, appendPos);
  } catch (const CQ7Exception& e) {
    return e.ErrorCode();
  }
}

int CTextParser::append2DBNumeric(int table, int filter, int appendPos, int i, int scale, int mode) {
  CField* field = getFieldItem(i);
  if (field == nullptr) return Q7_ERROR_INVALID_PARAMETER;
  try {
    return field->append2DBNumeric(table, filter, appendPos, scale, mode);
  } catch (const CQ7Exception& e) {
    return e.ErrorCode();
  }
}

void CTextParser::setFilterName(int i, char* name) {
  CField* field = getFieldItem(i);
  // An out-of-range index is silently ignored, as it is in setFilterPos.
  if (field != nullptr) field->setFilterName(name);
}

void CTextParser::setFilterPos(int i, int pos) {
  CField* field = getFieldItem(i);
  if (field != nullptr) field->setFilterPos(pos);
}

// ---- Whole-buffer CSV ----

int CTextParser::parseCSV(char* buf, unsigned long len) {
  // It splits the whole buffer into values at commas and line ends, one flat sequence that does
  // not mark rows, and returns how many it found. Example: "a,,b" gives "a", "" and "b" (3
  // values), while "a," gives only "a", because nothing follows the last comma.
  if (buf == nullptr) return 0;
  const char* p = buf;
  const char* end = buf + len;
  // Every value's text and NUL in one block: a value takes no more bytes of the block than of the
  // buffer (its separator, or the buffer's end, stands for its NUL), so one reservation holds
  // them all and the texts never move.
  m_CsvTexts.clear();
  m_CsvStarts.clear();
  // The worst case is one NUL per value beyond the bytes: "ab,c" (4 bytes) stores "ab\0c\0", which
  // is 5 = len+1.
  m_CsvTexts.reserve(static_cast<size_t>(len) + 1);
  // A line end at p: LF, CR LF, or a CR that is the last byte. Its length, or 0.
  auto line_end = [&](const char* q) -> int {
    if (*q == '\n') return 1;
    if (*q == '\r') {
      // A CR is a line end only at the very end or before an LF. Anywhere else it is kept as text.
      if (q + 1 == end) return 1;
      if (q[1] == '\n') return 2;
    }
    return 0;
  };
  // A value longer than a text value can be fails the split, quoted or not: read again as plain
  // text from after its opening quote, a long quoted value would give values the file does not
  // hold.
  const auto too_long = [&] {
    m_CsvTexts.clear();
    m_CsvStarts.clear();
    return Q7_ERROR_DATA_OVERFLOW;
  };
  int count = 0;
  while (p < end) {
    // A byte of 255 at the start of a value ends the split, and the values before it are kept.
    if (static_cast<unsigned char>(*p) == 255) break;
    const size_t start = m_CsvTexts.size();
    int n = 0;
    // Inside quotes, commas and line ends are text. A closing quote only changes the mode, so any
    // text after it up to the separator is kept. Example: "a""b" is a, then the closing quote,
    // then a quote seen outside quotes that reopens them and is stored, then b, giving a"b.
    if (*p == '"') {
      ++p;
      bool quoted = true;
      while (p < end) {
        if (quoted) {
          if (*p == '"') {
            quoted = false;
            ++p;
            continue;
          }
        } else {
          if (*p == '"') {
            quoted = true;  // a doubled quote: one literal quote
          } else if (*p == ',') {
            ++p;
            break;
          } else if (const int e = line_end(p)) {
            p += e;
            break;
          }
        }
        // The check comes before each byte is stored, so a value holds at most kMaxFieldBytes
        // bytes.
        if (n == kMaxFieldBytes) return too_long();
        m_CsvTexts.push_back(*p++);
        ++n;
      }
    } else {
      while (p < end && *p != ',' && line_end(p) == 0) {
        if (n == kMaxFieldBytes) return too_long();
        m_CsvTexts.push_back(*p++);
        ++n;
      }
      // One separator is consumed, whether a comma, LF, CR LF or final CR.
      if (p < end) p += *p == ',' ? 1 : line_end(p);
    }
    m_CsvTexts.push_back('\0');
    m_CsvStarts.push_back(start);
    ++count;
  }
  return count;
}

char* CTextParser::getCsvValue(int i) {
  // An out-of-range index returns null. The pointer stays valid until the next parseCSV clears or
  // reserves the block.
  return i >= 0 && i < getCsvValueCount() ? m_CsvTexts.data() + m_CsvStarts[static_cast<size_t>(i)] : nullptr;
}

// ---- Estimates ----

int64_t CTextParser::get_remaining_filesz() {
  CFileMonitor* monitor = CFileMonitor::Instance();
  // With no open stream it returns 0, and the result is never negative.
  if (monitor->m_pStream == nullptr) return 0;
  return std::max<int64_t>(monitor->m_nFileSize - monitor->m_nReadBytes, 0);
}

int CTextParser::get_remaining_lines(int rows) {
  CFileMonitor* monitor = CFileMonitor::Instance();
  const int64_t p = monitor->m_nReadBytes;
  // It returns 0 in the cases where the monitor's estimate returns 1. It also adds no quarter
  // margin and no cap.
  if (monitor->m_pStream == nullptr || rows <= 0 || rows > p) return 0;
  return ClampRows(get_remaining_filesz() / std::max<int64_t>(p / rows, 1));
}

int CTextParser::calcMemRows() {
  // While parse reads the file, the monitor holds the size of what was opened.
  CFileMonitor* monitor = CFileMonitor::Instance();
  // The monitor's size is used only when it tracks this parser's own stream. Otherwise the file is
  // measured by name.
  const bool reading = m_pStream != nullptr && monitor->m_pStream == m_pStream;
  const int64_t size = reading ? monitor->m_nFileSize : getFileSize2(m_szFileName);
  int64_t lines = 1;
  if (m_nSampleLineLength > 0) lines = std::max<int64_t>(size / m_nSampleLineLength, 1);
  // One percent is added, and the result is at least 5 rows. Example: 1000000 bytes with a
  // 100-byte sample line gives 10000 + 100 = 10100 rows.
  m_nRowCapacity = std::max(ClampRows(lines + lines / 100), 5);
  return m_nRowCapacity;
}

int CTextParser::calcMemRowsEx() {
  CFileMonitor* monitor = CFileMonitor::Instance();
  // The bytes read so far stand for the stream position: the reader reads ahead in blocks.
  const int64_t p = monitor->m_nReadBytes;
  const int64_t r = m_nRowsParsed;
  int64_t lines = 1;
  if (monitor->m_pStream != nullptr && r > 0 && r <= p) {
    const int64_t remaining = std::min<int64_t>(std::max<int64_t>(monitor->m_nFileSize - p, 0), 300000000);
    // Example: 2000 bytes read for 100 rows (20 per row) with 10000 bytes left gives 500*5/4 =
    // 625, then 625 + 6 = 631 rows.
    lines = remaining / (p / r) * 5 / 4;
  }
  m_nRowCapacity = std::max(ClampRows(lines + lines / 100), 5);
  return m_nRowCapacity;
}

// Only a data overflow stops the parse; every other code lets it continue.
bool CTextParser::CanContinue(int code) { return code != Q7_ERROR_DATA_OVERFLOW; }

// ---- Access ----

void CTextParser::freeItemVector() {
  // The vectors own their pointers, so clearing without deleting would leak the objects.
  for (CField* field : m_FieldItems) delete field;
  m_FieldItems.clear();
}

void CTextParser::freeStrVector() {
  for (CPStr* item : m_StrItems) delete item;
  m_StrItems.clear();
}

void CTextParser::freeMem() {
  freeItemVector();
  freeStrVector();
}

void CTextParser::SetFileName(const char* file) {
  // A null name is stored as empty, and a long name is truncated to fit the buffer.
  qz7_strlcpy(m_szFileName, file == nullptr ? "" : file, sizeof m_szFileName);
}

CPStr* CTextParser::getStrItem(int i) {
  return i >= 0 && i < getStrItemCount() ? m_StrItems[static_cast<size_t>(i)] : nullptr;
}

CField* CTextParser::getFieldItem(int i) {
  return i >= 0 && i < getFieldItemCount() ? m_FieldItems[static_cast<size_t>(i)] : nullptr;
}

int CTextParser::ClampRows(int64_t rows) {
  // Negative rows become 0, and anything above kMaxGrowth becomes kMaxGrowth.
  return static_cast<int>(std::min<int64_t>(std::max<int64_t>(rows, 0), kMaxGrowth));
}
