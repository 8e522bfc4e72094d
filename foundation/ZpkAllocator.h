// A standard allocator over zpk_malloc / zpk_free, for the work vectors that grow with the data, and
// the other ways a large block of the engine's comes from zpk_malloc: an array owned by a unique_ptr
// (ZpkArray) and the objects of a large class (ZpkObject).
//
// A std::vector of the C library's malloc that a worker fills lands, once the C library has raised
// its mapping threshold, in that worker's own heap, whose free top stays resident after the work
// (see kMappedBlockMin); and the free of one the C library mapped (any of 128 KiB or more, on any
// thread) raises that threshold for the whole process, the host's blocks included. A ZpkVector's
// storage of kMappedBlockMin bytes or more is a mapping of the engine's own instead, given back
// when freed. Exhaustion throws CQ7Exception::OutOfMemory(), as zpk_malloc does.
// Stateless: any two allocators are equal, so vectors swap and move their storage freely.
#pragma once

#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "foundation/CQ7Exception.h"
#include "foundation/zpk_memory.h"

template <class T>
class ZpkAllocator {
 public:
  using value_type = T;

  ZpkAllocator() = default;
  template <class U>
  ZpkAllocator(const ZpkAllocator<U>&) noexcept {}

  T* allocate(size_t n) {
    if (n > std::numeric_limits<size_t>::max() / sizeof(T)) throw CQ7Exception::OutOfMemory();
    return static_cast<T*>(zpk_malloc(n * sizeof(T)));
  }
  void deallocate(T* p, size_t) noexcept { zpk_free(p); }

  template <class U>
  bool operator==(const ZpkAllocator<U>&) const noexcept {
    return true;
  }
};

template <class T>
using ZpkVector = std::vector<T, ZpkAllocator<T>>;

// The deleter of a zpk_malloc block held by a unique_ptr.
struct ZpkFree {
  void operator()(void* p) const noexcept { zpk_free(p); }
};

// An owned array of a trivial type over zpk_malloc, for a work buffer of fixed size (a read buffer, a
// table of records) where a std::unique_ptr<T[]> of new[] would take it from the C library.
template <class T>
using ZpkArray = std::unique_ptr<T[], ZpkFree>;

// n elements, zero-filled when `zeroed` (as make_unique<T[]> gives them), else left as they come.
// Throws CQ7Exception::OutOfMemory() as zpk_malloc does.
template <class T>
ZpkArray<T> MakeZpkArray(size_t n, bool zeroed = true) {
  static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>);
  if (n > std::numeric_limits<size_t>::max() / sizeof(T)) throw CQ7Exception::OutOfMemory();
  ZpkArray<T> array(static_cast<T*>(zpk_malloc(n * sizeof(T))));
  if (zeroed) std::memset(array.get(), 0, n * sizeof(T));
  return array;
}

// As MakeZpkArray, but an empty array when memory runs out, for a caller that reports that itself.
template <class T>
ZpkArray<T> TryMakeZpkArray(size_t n, bool zeroed = true) noexcept {
  try {
    return MakeZpkArray<T>(n, zeroed);
  } catch (...) {
    return nullptr;
  }
}

// A base class whose objects, made with new (arrays and the nothrow form too), come from zpk_malloc
// and go back through zpk_free: for a class whose objects are large (kMappedBlockMin bytes or more,
// its arrays inline), which new would take from the C library. The plain forms throw
// std::bad_alloc, as every allocation function of new does and as the callers of new expect (the
// catches that turn an engine failure into a code leave a failed new to the levels that record
// it); the nothrow forms give null. Empty: it adds nothing to the object.
class ZpkObject {
 public:
  static void* operator new(size_t size) { return AllocOrThrow(size); }
  static void* operator new[](size_t size) { return AllocOrThrow(size); }
  static void* operator new(size_t size, const std::nothrow_t&) noexcept { return TryAlloc(size); }
  static void* operator new[](size_t size, const std::nothrow_t&) noexcept { return TryAlloc(size); }
  static void* operator new(size_t, void* place) noexcept { return place; }
  static void operator delete(void* p) noexcept { zpk_free(p); }
  static void operator delete[](void* p) noexcept { zpk_free(p); }
  static void operator delete(void* p, const std::nothrow_t&) noexcept { zpk_free(p); }
  static void operator delete[](void* p, const std::nothrow_t&) noexcept { zpk_free(p); }
  static void operator delete(void*, void*) noexcept {}

 private:
  static void* TryAlloc(size_t size) noexcept {
    try {
      return zpk_malloc(size);
    } catch (...) {
      return nullptr;
    }
  }
  static void* AllocOrThrow(size_t size) {
    if (void* p = TryAlloc(size)) return p;
    throw std::bad_alloc();
  }
};
