// Merging two value lists of one type into one, and renumbering the row arrays into them.
#include "values/Accommodation.h"

#include <cstring>
#include <memory>

#include "foundation/CQ7Exception.h"
#include "foundation/ErrorRing.h"
#include "values/ArrayFunctions.h"
#include "values/CCompiler.h"
#include "values/CompileSupport.h"
#include "values/TDoubleArray.h"
#include "values/TIntArray.h"
#include "values/TNumericArray.h"
#include "values/TStrArray.h"
#include "values/ValueListShare.h"

using namespace vlc;  // NOLINT: this folder's own helpers

namespace {

// Walks both lists once in order; fills the maps and the addresses of the merged elements.
// Returns the merged count.
template <class JCmp, class Addr1, class Addr2>
int32_t WalkLists(int32_t n1, int32_t n2, int32_t* map1, int32_t* map2, const void** addr, JCmp jcmp,
                  Addr1 addr1, Addr2 addr2) {
  // Both lists must be ascending. Equal elements share one merged slot. Example: list1 {1,3} and
  // list2 {2,3} give map1 {0,2}, map2 {1}, then map2 {1,2}, with k = 3.
  int32_t i = 0, j = 0, k = 0;
  while (i < n1 && j < n2) {
    const void* e;
    // The comparer reports the order and hands back the address of the smaller element, or list1's
    // element on a tie.
    const int c = jcmp(i, j, &e);
    addr[k] = e;
    if (c == 0) {
      map1[i++] = k;
      map2[j++] = k;
    } else if (c < 0) {
      map1[i++] = k;
    } else {
      map2[j++] = k;
    }
    ++k;
  }
  // Once one list runs out, the rest of the other is appended in order.
  for (; i < n1; ++i, ++k) {
    addr[k] = addr1(i);
    map1[i] = k;
  }
  for (; j < n2; ++j, ++k) {
    addr[k] = addr2(j);
    map2[j] = k;
  }
  return k;
}

// Each row code indexes its old list and must lie within it, because map has one entry per old
// element. Each code is rewritten to the merged position.
void Renumber(TIntArray* rows, const int32_t* map) {
  int32_t* r = rows->PIntAr();
  const int32_t n = rows->FArraySize;
  for (int32_t i = 0; i < n; ++i) r[i] = map[r[i]];
}

// The fixed-width lists: the merged values copied out of the recorded addresses.
template <class Array>
TBaseArray* FixedWidthList(int32_t k, const void* const* addr, size_t width) {
  // The block stays owned by the guard until the array is built, so an allocation failure frees
  // it.
  ZpkBlock<unsigned char> block(static_cast<size_t>(k) * width);
  for (int32_t i = 0; i < k; ++i) memcpy(block.get() + width * static_cast<size_t>(i), addr[i], width);
  // The values at each recorded address are copied first, so the array holds no pointers into the
  // source lists.
  auto* list = new (std::nothrow) Array(k, block.get());
  if (list == nullptr) throw CQ7Exception::OutOfMemory();
  block.Release();
  return list;
}

}  // namespace

// A fresh compiler is made for each call, because the merge stores the source lists' pointers on
// it.
int AccommodationMain(TIntArray* rows1, TBaseArray* list1, TIntArray* rows2, TBaseArray* list2,
                      TBaseArray** merged) {
  CCompiler compiler;
  return compiler.AccommodationMain(rows1, list1, rows2, list2, merged);
}

// Returns the comparison sign and outputs list1's element when it is smaller or equal, otherwise
// list2's.
int CCompiler::JCompInt(int i, int j, const void** out) const {
  const int c = CompareInt(int_list1[i], int_list2[j]);
  *out = c <= 0 ? static_cast<const void*>(int_list1 + i) : static_cast<const void*>(int_list2 + j);
  return c;
}

int CCompiler::JCompDouble(int i, int j, const void** out) const {
  const int c = CompareDouble(dbl_list1[i], dbl_list2[j]);
  *out = c <= 0 ? static_cast<const void*>(dbl_list1 + i) : static_cast<const void*>(dbl_list2 + j);
  return c;
}

// Texts are found through each list's offsets into its own string area.
int CCompiler::JCompStr(int i, int j, const void** out) const {
  const char* a = str_area1 + str_offsets1[i];
  const char* b = str_area2 + str_offsets2[j];
  const int c = CompareText(a, b);
  *out = c <= 0 ? a : b;
  return c;
}

// Decimal elements are 16 bytes each, so element i starts at byte 16 × i.
int CCompiler::JCompDecimal(int i, int j, const void** out) const {
  const unsigned char* a = static_cast<const unsigned char*>(dec_list1) + 16 * static_cast<size_t>(i);
  const unsigned char* b = static_cast<const unsigned char*>(dec_list2) + 16 * static_cast<size_t>(j);
  const int c = CompareDecimal(a, b);
  *out = c <= 0 ? a : b;
  return c;
}

namespace {

// The merge itself: a new list (null when the lists are identical) and the two maps. Changes
// neither list nor any row array.
std::unique_ptr<TBaseArray> MergeLists(CCompiler& c, TBaseArray* list1, TBaseArray* list2,
                                       ZpkBlock<int32_t>& map1, ZpkBlock<int32_t>& map2) {
  // Both lists must share one of the codes 2, 3, 6 or 8. The switch below reads 2 as int, 3 as
  // double, 8 as 16-byte decimal, and 6 as strings.
  const int type = list1->GetDataType();
  if (type != list2->GetDataType() || (type != 2 && type != 3 && type != 6 && type != 8)) {
    PutErrorLog("AccommodationMain", Q7_ERROR_DATA_TYPE_MISMATCH, "Illegal data type");
    throw CQ7Exception(Q7_ERROR_DATA_TYPE_MISMATCH);
  }
  // Identical lists need no merge. The maps stay unallocated, and the null result tells callers to
  // change nothing.
  if (CheckSame(list1, list2)) return nullptr;

  const int32_t n1 = list1->FArraySize;
  const int32_t n2 = list2->FArraySize;
  map1.Reset(static_cast<int32_t*>(zpk_malloc(sizeof(int32_t) * static_cast<size_t>(n1))));
  map2.Reset(static_cast<int32_t*>(zpk_malloc(sizeof(int32_t) * static_cast<size_t>(n2))));
  // n1 + n2 is the largest merged count, reached when no element matches.
  ZpkBlock<const void*> addr(static_cast<size_t>(n1) + n2);
  std::unique_ptr<TBaseArray> list;
  int32_t k = 0;

  switch (type) {
    case 2: {
      c.int_list1 = static_cast<const int32_t*>(list1->FData);
      c.int_list2 = static_cast<const int32_t*>(list2->FData);
      k = WalkLists(
          n1, n2, map1.get(), map2.get(), addr.get(),
          [&c](int i, int j, const void** e) { return c.JCompInt(i, j, e); },
          [&c](int i) { return static_cast<const void*>(c.int_list1 + i); },
          [&c](int j) { return static_cast<const void*>(c.int_list2 + j); });
      list.reset(FixedWidthList<TIntArray>(k, addr.get(), 4));
      break;
    }
    case 3: {
      c.dbl_list1 = static_cast<const double*>(list1->FData);
      c.dbl_list2 = static_cast<const double*>(list2->FData);
      k = WalkLists(
          n1, n2, map1.get(), map2.get(), addr.get(),
          [&c](int i, int j, const void** e) { return c.JCompDouble(i, j, e); },
          [&c](int i) { return static_cast<const void*>(c.dbl_list1 + i); },
          [&c](int j) { return static_cast<const void*>(c.dbl_list2 + j); });
      list.reset(FixedWidthList<TDoubleArray>(k, addr.get(), 8));
      // The extend type is taken from list1 only.
      static_cast<TDoubleArray*>(list.get())
          ->SetExtendType(static_cast<TDoubleArray*>(list1)->GetExtendType());
      break;
    }
    case 8: {
      c.dec_list1 = list1->FData;
      c.dec_list2 = list2->FData;
      const auto* d1 = static_cast<const unsigned char*>(c.dec_list1);
      const auto* d2 = static_cast<const unsigned char*>(c.dec_list2);
      k = WalkLists(
          n1, n2, map1.get(), map2.get(), addr.get(),
          [&c](int i, int j, const void** e) { return c.JCompDecimal(i, j, e); },
          [d1](int i) { return static_cast<const void*>(d1 + 16 * static_cast<size_t>(i)); },
          [d2](int j) { return static_cast<const void*>(d2 + 16 * static_cast<size_t>(j)); });
      list.reset(FixedWidthList<TNumericArray>(k, addr.get(), 16));
      break;
    }
    default: {
      // Only code 6 reaches this branch, given the check above.
      auto* s1 = static_cast<TStrArray*>(list1);
      auto* s2 = static_cast<TStrArray*>(list2);
      c.str_offsets1 = s1->Offsets();
      c.str_offsets2 = s2->Offsets();
      c.str_area1 = s1->FStrArea;
      c.str_area2 = s2->FStrArea;
      k = WalkLists(
          n1, n2, map1.get(), map2.get(), addr.get(),
          [&c](int i, int j, const void** e) { return c.JCompStr(i, j, e); },
          [&c](int i) { return static_cast<const void*>(c.str_area1 + c.str_offsets1[i]); },
          [&c](int j) { return static_cast<const void*>(c.str_area2 + c.str_offsets2[j]); });
      // The new list copies the texts and keeps the address array as its offsets.
      auto* strings =
          new (std::nothrow) TStrArray(k, reinterpret_cast<char**>(const_cast<void**>(addr.get())));
      if (strings == nullptr) throw CQ7Exception::OutOfMemory();
      // The string array now holds the address array, so the guard must not free it.
      addr.Release();
      list.reset(strings);
      break;
    }
  }
  // k may be below n1 + n2 when elements matched, so the size is set from the merged count.
  list->SetArraySize(k);
  list->AdjustMemArea();
  return list;
}

}  // namespace

int CCompiler::AccommodationMain(TIntArray* rows1, TBaseArray* list1, TIntArray* rows2, TBaseArray* list2,
                                 TBaseArray** merged) {
  *merged = nullptr;
  ZpkBlock<int32_t> map1;
  ZpkBlock<int32_t> map2;
  std::unique_ptr<TBaseArray> list = MergeLists(*this, list1, list2, map1, map2);
  // 0 means the lists were identical, and no row array was touched.
  if (!list) return 0;
  // Last, so that every failure above leaves the row arrays as they were.
  Renumber(rows1, map1.get());
  Renumber(rows2, map2.get());
  *merged = list.release();
  return 1;
}

// The user area is copied byte for byte. Double lists also get the display type, and decimal lists
// get scale and rounding mode.
void CopyListAttributes(TBaseArray* from, TBaseArray* to) {
  memcpy(to->FUserArea, from->FUserArea, sizeof(to->FUserArea));
  switch (to->GetDataType()) {
    case 3: {
      auto* f = static_cast<TDoubleArray*>(from);
      static_cast<TDoubleArray*>(to)->SetDispType(f->DispFirst(), f->DispSecond());
      break;
    }
    case 8: {
      NumericInfo info;
      static_cast<TNumericArray*>(from)->GetDecimalInfo(&info);
      static_cast<TNumericArray*>(to)->SetDecimalInfo(&info);
      break;
    }
    default:
      break;
  }
}

// Replaces both columns' lists with one merged list, carrying list1's attributes and held twice.
// Returns 0 and changes nothing for identical lists.
int AccommodateColumns(TIntArray* rows1, TBaseArray** list1, TIntArray* rows2, TBaseArray** list2) {
  CCompiler compiler;
  ZpkBlock<int32_t> map1;
  ZpkBlock<int32_t> map2;
  std::unique_ptr<TBaseArray> merged = MergeLists(compiler, *list1, *list2, map1, map2);
  if (!merged) return 0;
  CopyListAttributes(*list1, merged.get());
  RetainValueList(merged.get());  // two holders: both columns. Nothing below throws.
  Renumber(rows1, map1.get());
  Renumber(rows2, map2.get());
  // The old lists are saved before the pointers are overwritten, so each can be released once both
  // columns point at the merged list.
  TBaseArray* old1 = *list1;
  TBaseArray* old2 = *list2;
  *list1 = *list2 = merged.release();
  ReleaseValueList(old1);
  ReleaseValueList(old2);
  return 1;
}
