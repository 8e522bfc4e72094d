// CQ7Exception and the helpers that build failure messages.
#include "foundation/CQ7Exception.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "foundation/FailureCode.h"

namespace {
// One buffer for the whole process, shared by every getString call; each call overwrites what the
// previous one returned.
char g_string_buffer[CQ7Exception::kMessageSize];
}

CQ7Exception::CQ7Exception() : message{}, code(0) {}

CQ7Exception::CQ7Exception(int c) : message{}, code(c) {}

CQ7Exception::CQ7Exception(char* text) : CQ7Exception(text, 0) {}

CQ7Exception::CQ7Exception(char* text, int c) : message{}, code(c) {
  // A null text gives an empty message rather than a fault in strlen.
  qz7_strlcpy(message, text ? text : "", sizeof message);
}

CQ7Exception::CQ7Exception(const char* format, ...) : message{}, code(Q7_ERROR_INVALID_OPERATION) {
  va_list args;
  va_start(args, format);
  // vsnprintf always zero-terminates within the 500 bytes, so a longer result is cut to 499
  // characters.
  vsnprintf(message, sizeof message, format, args);
  va_end(args);
}

CQ7Exception::CQ7Exception(int c, const char* format, ...) : message{}, code(c) {
  va_list args;
  va_start(args, format);
  vsnprintf(message, sizeof message, format, args);
  va_end(args);
}

CQ7Exception CQ7Exception::OutOfMemory() {
  CQ7Exception e(Q7_ERROR_OUT_OF_MEMORY);
  qz7_strlcpy(e.message, kOutOfMemoryText, sizeof e.message);
  return e;
}

char* getString(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vsnprintf(g_string_buffer, sizeof g_string_buffer, format, args);
  va_end(args);
  return g_string_buffer;
}

size_t qz7_strlcpy(char* dst, const char* src, size_t size) {
  const size_t len = strlen(src);
  if (size > 0) {
    // Example: size 5 and src "abcdefg" gives n = 4, so dst becomes "abcd" and 7 is returned; a
    // return of size or more shows the text was cut.
    const size_t n = len < size - 1 ? len : size - 1;
    memcpy(dst, src, n);
    dst[n] = '\0';
  }
  return len;
}

void check_addr_alignment(const void* address) {
  // Any of the low three bits set means not a multiple of 8; for example, 0x1004 & 7 = 4 throws.
  if (reinterpret_cast<uintptr_t>(address) & 7) throw CQ7Exception(Q7_ERROR_ADDRESS_ALIGNMENT);
}
