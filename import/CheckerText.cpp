// The small text functions of the checked catalog import.
#include "import/CheckerText.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "foundation/CQ7Exception.h"
#include "foundation/TextHelpers.h"
#include "import/ImportText.h"
#include "q7api.h"
#include "values/DateTime.h"
#include "values/Numeric.h"

namespace {

// Removes, in place, every byte for which drop() holds.
template <class Drop>
char* RemoveBytes(char* text, Drop drop) {
  // Compacts in one pass: the write pointer trails the read pointer, so kept bytes shift left over
  // dropped ones and no second buffer is needed; an empty text stays empty.
  char* out = text;
  for (const char* in = text; *in != '\0'; ++in) {
    if (!drop(static_cast<unsigned char>(*in))) *out++ = *in;
  }
  *out = '\0';
  return text;
}

bool BlankOrTab(char c) { return c == ' ' || c == '\t'; }
bool Empty(const char* text) { return text == nullptr || text[0] == '\0'; }

}  // namespace

char* AsciiUpper(char* text) {
  for (char* p = text; *p != '\0'; ++p) {
    // Only ASCII a..z change; bytes of 128 and above keep their values.
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
  }
  return text;
}

char* AsciiExcludeSpace(char* text) {
  return RemoveBytes(text, [](unsigned char c) { return c == ' '; });
}

char* AsciiCutControl(char* text) {
  // Every control byte but tab goes, and so does every byte of 128 or above, so a multibyte
  // character is removed whole, not cut.
  return RemoveBytes(text, [](unsigned char c) { return (c < 32 && c != '\t') || c >= 128; });
}

char* CutExtension(char* text) {
  // The last dot anywhere in the text ends it: "a.b.c" becomes "a.b"; a text without a dot is left
  // as it is.
  char* dot = strrchr(text, '.');
  if (dot != nullptr) *dot = '\0';
  return text;
}

size_t ExcludeTabSpaceComma(const char* src, char* dst, unsigned long n) {
  // With n of 0 there is no room even for the NUL.
  if (n == 0) throw CQ7Exception(Q7_ERROR_LOG_TEXT_OVERFLOW);
  while (BlankOrTab(*src)) ++src;
  size_t len = 0;
  // len + 1 < n keeps a byte for the NUL; longer input is cut at n - 1 bytes.
  for (const char* p = src; *p != '\0' && len + 1 < n; ++p) {
    if (*p == ',' && p != src) continue;
    dst[len++] = *p;
  }
  // Trailing blanks are cut after the commas went, so that "12 ," ends as "12".
  while (len > 0 && BlankOrTab(dst[len - 1])) --len;
  dst[len] = '\0';
  return len;
}

int ToLogText(const char* src, char* dst, int n) {
  if (n < 512) throw CQ7Exception(Q7_ERROR_LOG_TEXT_OVERFLOW);
  // n - 3 leaves room for the two quotes and the NUL around the content.
  const size_t room = std::min(static_cast<size_t>(n) - 3, kMaxLogText);
  size_t len = 0;
  dst[len++] = '"';
  for (const char* p = src != nullptr ? src : ""; *p != '\0'; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    const size_t need = c == '"' ? 2 : 1;
    // len - 1 counts the content so far (byte 0 is the opening quote). A doubled quote that would
    // not fit whole stops the copy. With room 4, ab"c gives a, b, then "" (2 + 2 = 4 fits), then c
    // (4 + 1 > 4) stops it.
    if (len - 1 + need > room) break;
    if (c == '"') {
      dst[len++] = '"';
      dst[len++] = '"';
    } else {
      dst[len++] = c < 32 ? '!' : static_cast<char>(c);
    }
  }
  dst[len++] = '"';
  dst[len] = '\0';
  // The length without the NUL, at most room + 2.
  return static_cast<int>(len);
}

char* i2s(int value, int width, char* out) {
  const int w = width < 0 ? -width : width;
  // out must hold max(|width|, 11) + 1 bytes, 11 being the length of INT_MIN's text; padding
  // spaces become '0', so i2s(42, 5) gives "00042".
  const size_t size = static_cast<size_t>(std::max(w, 11)) + 1;
  snprintf(out, size, "%*d", width, value);
  for (char* p = out; *p != '\0'; ++p) {
    if (*p == ' ') *p = '0';
  }
  return out;
}

char* getCodeName(unsigned char code, char* out) {
  // Any code not listed gives "UNKNOWN".
  const char* name = "UNKNOWN";
  switch (code) {
    case 17:
      name = "CP1252";
      break;
    case 18:
      name = "MS932";
      break;
    case 19:
      name = "MS949";
      break;
    case 20:
      name = "Shift-JIS";
      break;
    case 33:
      name = "UTF-8";
      break;
    case 49:
      name = "EUC";
      break;
    case 65:
      name = "MS936";
      break;
    default:
      break;
  }
  qz7_strlcpy(out, name, kCheckerNameSize);
  return out;
}

char* getDataTypeName(char type, char* out) {
  static const char* const kNames[] = {"INTEGER", "DOUBLE", "DATE", "TIME", "STRING", "DATETIME", "DECIMAL"};
  const int t = static_cast<unsigned char>(type);
  qz7_strlcpy(out, t >= 2 && t <= 8 ? kNames[t - 2] : "???", kCheckerNameSize);
  return out;
}

const char* getRoundTypeName(int mode) {
  return q7num::IsValidMode(mode) ? q7num::kRoundingModeNames[mode] : "ERROR. Undefined round mode";
}

int CheckNumericRoundType(const char* text) {
  if (text != nullptr) {
    // Names are compared exactly, case included; a null text or no match falls back to
    // Q7_ROUND_HALF_UP.
    for (int mode = 0; mode <= 6; ++mode) {
      if (strcmp(text, q7num::kRoundingModeNames[mode]) == 0) return mode;
    }
  }
  return Q7_ROUND_HALF_UP;
}

int StrToInt(const char* text, int* error) {
  *error = 0;
  // An empty or null text gives INT_MIN with *error 0, a text that fails gives INT_MIN with *error
  // 1, so only *error tells them apart.
  if (Empty(text)) return INT_MIN;
  int err = 0;
  const int v = Str2Int(text, 1, &err);
  if (err != 0) {
    *error = 1;
    return INT_MIN;
  }
  return v;
}

namespace {

template <class Reader>
double ReadDouble(const char* text, int* error, Reader read) {
  *error = 0;
  // As StrToInt: -HUGE_VAL for an empty text (*error 0) and for a failure (*error 1).
  if (Empty(text)) return -HUGE_VAL;
  int err = 0;
  const double v = read(text, &err);
  if (err != 0) {
    *error = 1;
    return -HUGE_VAL;
  }
  return v;
}

}  // namespace

double StrToDouble(const char* text, int* error) {
  // As the catalog import's DOUBLE cells: the text export's plus infinity reads back.
  return ReadDouble(text, error, [](const char* t, int* e) {
    return IsExportedInfinity(t) ? HUGE_VAL : Str2Double(t, 1, e);
  });
}

double StrToDate(const char* text, int* error) {
  return ReadDouble(text, error, [](const char* t, int* e) { return Str2Date(t, 1, e); });
}

double StrToTime(const char* text, int* error) {
  return ReadDouble(text, error, [](const char* t, int* e) { return Str2Time(t, 1, e); });
}

double StrToDateTime(const char* text, int* error) {
  return ReadDouble(text, error, [](const char* t, int* e) { return Str2DateTime(t, 1, e); });
}

namespace {

// Kept for the process's life (never destroyed) so that a dump from a thread still running at exit
// never meets a destroyed mutex.
struct DumpArrays {
  std::mutex mutex;
  char strings[kDumpCount][kDumpTextSize] = {};
  int ints[kDumpCount] = {};
  double doubles[kDumpCount] = {};
  Numeric numerics[kDumpCount] = {};
};

DumpArrays& Dumps() {
  // In the library's own storage, which an unload takes along.
  alignas(DumpArrays) static unsigned char storage[sizeof(DumpArrays)];
  // Placement new into static raw storage: no destructor is ever registered, so the object
  // outlives static destruction.
  static DumpArrays* const kDumps = new (storage) DumpArrays;
  return *kDumps;
}

int DumpCount(int count, const void* values) {
  // A null array or a negative count gives 0, which still zeroes the array; a count above
  // kDumpCount is cut to it.
  return values == nullptr || count < 0 ? 0 : std::min(count, kDumpCount);
}

// Zeroes one array and copies the first values into it, under the dumps' lock.
template <class T, class Copy>
void Dump(T (&array)[kDumpCount], int count, Copy copy) {
  DumpArrays& dumps = Dumps();
  std::lock_guard<std::mutex> lock(dumps.mutex);
  // Zeroed first so slots past count read as 0 or empty text, not as an earlier dump's values.
  memset(array, 0, sizeof array);
  for (int i = 0; i < count; ++i) copy(array[i], i);
}

}  // namespace

void dump_Str(int count, char* const* values) {
  Dump(Dumps().strings, DumpCount(count, values), [&](char(&slot)[kDumpTextSize], int i) {
    // snprintf cuts a text at kDumpTextSize - 1 bytes; a null pointer leaves its slot empty.
    if (values[i] != nullptr) snprintf(slot, kDumpTextSize, "%s", values[i]);
  });
}

void dump_Int(int count, const int* values) {
  Dump(Dumps().ints, DumpCount(count, values), [&](int& slot, int i) { slot = values[i]; });
}

void dump_Dbl(int count, const double* values) {
  Dump(Dumps().doubles, DumpCount(count, values), [&](double& slot, int i) { slot = values[i]; });
}

void dump_Num(int count, const Numeric* values) {
  Dump(Dumps().numerics, DumpCount(count, values), [&](Numeric& slot, int i) { slot = values[i]; });
}

void DumpedStrings(char (*out)[kDumpTextSize]) {
  std::lock_guard<std::mutex> lock(Dumps().mutex);
  // out must hold kDumpCount texts; the lock keeps a dump running at the same time from being
  // copied half-done.
  memcpy(out, Dumps().strings, sizeof Dumps().strings);
}

void DumpedInts(int* out) {
  std::lock_guard<std::mutex> lock(Dumps().mutex);
  memcpy(out, Dumps().ints, sizeof Dumps().ints);
}

void DumpedDoubles(double* out) {
  std::lock_guard<std::mutex> lock(Dumps().mutex);
  memcpy(out, Dumps().doubles, sizeof Dumps().doubles);
}

void DumpedNumerics(Numeric* out) {
  std::lock_guard<std::mutex> lock(Dumps().mutex);
  memcpy(out, Dumps().numerics, sizeof Dumps().numerics);
}
