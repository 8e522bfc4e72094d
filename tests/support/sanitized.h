// Q7_TEST_SANITIZED: defined in the builds instrumented by AddressSanitizer or ThreadSanitizer,
// whose runtimes replace the C library's allocator (g++ names them by macro, clang by feature): a
// test that replaces or measures that allocator itself leaves it to them there.
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define Q7_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define Q7_TEST_SANITIZED 1
#endif
#endif
