# Fails when the shared library reaches a thread-local variable through the dynamic model: loaded
# with dlopen, such a variable is allocated at a thread's first use of it, and when that
# allocation is refused (an address-space limit) the C library ends the host's process.
#   cmake -DREADELF=readelf -DLIBRARY=libqz7engine.so -P check_static_tls.cmake
cmake_minimum_required(VERSION 3.25)
foreach(var READELF LIBRARY)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_static_tls: ${var} is not set")
  endif()
endforeach()
execute_process(COMMAND "${READELF}" -rW "${LIBRARY}"
                OUTPUT_VARIABLE relocations RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "check_static_tls: ${READELF} failed: ${errors}")
endif()
string(REGEX MATCHALL "[^\n]*R_X86_64_(DTPMOD64|DTPOFF64|TLSDESC)[^\n]*" dynamic "${relocations}")
if(dynamic)
  list(JOIN dynamic "\n" lines)
  message(FATAL_ERROR "check_static_tls: thread-local variables reached through the dynamic model:\n${lines}")
endif()
