# Fails when the shared library reaches a thread-local variable through a model that can keep a host
# from loading it or end the host later:
# - the static model (TPOFF relocations, the STATIC_TLS flag): loaded with dlopen, the library then
#   needs its block, and that of the C++ library whose variables it reaches, in the static room
#   the C library keeps for such blocks; the load fails when other libraries took that room, or
#   when the host already used the C++ library's block dynamically;
# - with DESCRIPTORS=ON (the compiler takes TLS descriptors), the plain dynamic model (DTPMOD64,
#   DTPOFF64): it allocates a thread's block at the thread's first use, and when that allocation
#   is refused (an address-space limit) the C library ends the host. Through descriptors the C
#   library places the blocks in the static room while some is left for them.
# And when the library's thread-local block (its PT_TLS segment) grows past MAX_BYTES: loaded with
# dlopen, each load takes its block, rounded up to its alignment, from the C library's optional
# static room (512 bytes unless a host tunes glibc.rtld.optional_static_tls), and no unload gives
# it back; what a load takes, a host's own initial-exec library loaded later cannot have, and once
# the room is spent a later load's block is allocated at each thread's first use (see above).
#   cmake -DREADELF=readelf -DLIBRARY=libqz7engine.so -DDESCRIPTORS=ON -DMAX_BYTES=64
#         -P check_tls_model.cmake
cmake_minimum_required(VERSION 3.25)
foreach(var READELF LIBRARY DESCRIPTORS MAX_BYTES)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_tls_model: ${var} is not set")
  endif()
endforeach()
execute_process(COMMAND "${READELF}" -drW "${LIBRARY}"
                OUTPUT_VARIABLE dynamic_section RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "check_tls_model: ${READELF} failed: ${errors}")
endif()
set(forbidden "R_X86_64_TPOFF(32|64)|\\(FLAGS\\)[^\n]*STATIC_TLS")
if(DESCRIPTORS)
  string(APPEND forbidden "|R_X86_64_DTP(MOD|OFF)64")
endif()
string(REGEX MATCHALL "[^\n]*(${forbidden})[^\n]*" found "${dynamic_section}")
if(found)
  list(JOIN found "\n" lines)
  message(FATAL_ERROR "check_tls_model: thread-local variables reached through a model that can fail a "
                      "load or end a host:\n${lines}")
endif()

execute_process(COMMAND "${READELF}" -lW "${LIBRARY}"
                OUTPUT_VARIABLE segments RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "check_tls_model: ${READELF} failed: ${errors}")
endif()
# "TLS offset vaddr paddr filesz memsz flags align": the block is memsz bytes.
if(segments MATCHES "\n *TLS +0x[0-9a-f]+ +0x[0-9a-f]+ +0x[0-9a-f]+ +0x[0-9a-f]+ +0x([0-9a-f]+)")
  math(EXPR block_bytes "0x${CMAKE_MATCH_1}")
  if(block_bytes GREATER MAX_BYTES)
    message(FATAL_ERROR "check_tls_model: the thread-local block is ${block_bytes} bytes, more than "
                        "${MAX_BYTES}: each load takes it from the C library's static room for good")
  endif()
endif()
