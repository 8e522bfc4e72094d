// Array records: byte layout, round trips through every target, records of a 32-bit writer, and
// refusal of truncated or corrupted records.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/CErrorLog.h"
#include "foundation/CMemFile.h"
#include "foundation/CQ7Exception.h"
#include "foundation/SystemHeader.h"
#include "foundation/TMemStream.h"
#include "foundation/zpk_fstream.h"
#include "tests/support/test_support.h"
#include "values/TDoubleArray.h"
#include "values/TIntArray.h"
#include "values/TNumericArray.h"
#include "values/TStrArray.h"

namespace {

using q7test::CodeOf;
using q7test::TempDir;

// An 8-aligned block of bytes.
class AlignedBlock {
 public:
  // Holds size bytes in zeroed 64-bit words, so the bytes start 8-aligned. It takes (size + 7) / 8
  // words plus one: a size of 12 gets 3 words (24 bytes), and a size of 0 still gets one word and
  // a non-null pointer.
  explicit AlignedBlock(size_t size) : words_((size + 7) / 8 + 1, 0), size_(size) {}
  // Copies data into the zeroed block, so a record built in a byte vector is read from an aligned
  // start.
  AlignedBlock(const void* data, size_t size) : AlignedBlock(size) { memcpy(bytes(), data, size); }
  uint8_t* bytes() { return reinterpret_cast<uint8_t*>(words_.data()); }
  size_t size() const { return size_; }

 private:
  std::vector<uint64_t> words_;
  size_t size_;
};

// Builds an image by hand with the writers' padding rule: (position & 7) zero bytes before each
// non-empty field.
class ImageBuilder {
 public:
  // A header as a writer of the given word size (1 = 32-bit) on a little-endian system writes it.
  explicit ImageBuilder(int word_size) {
    // The header is kSysHeaderSize zero bytes with its first five set. Byte 1 carries the
    // little-endian flag together with word_size.
    bytes_.assign(kSysHeaderSize, 0);
    bytes_[0] = 0xFF;
    bytes_[1] = static_cast<uint8_t>(0x30 | kSysEndianLittle | word_size);
    bytes_[2] = 8;
    bytes_[3] = 8;
    bytes_[4] = 33;
  }
  template <class T>
  void Put(const T& v) {
    Field(&v, sizeof v);
  }
  void Field(const void* p, size_t n) {
    // An empty field adds nothing, not even padding, as the writers do for an empty array's
    // elements.
    if (n == 0) return;
    // Pads by position & 7 rather than up to the next multiple of 8. At position 257 one zero byte
    // is added and the field starts at 258, where FileRoundTripAfterHeader also finds the writer's
    // int record after the header and marker.
    bytes_.resize(bytes_.size() + (bytes_.size() & 7), 0);
    const auto* b = static_cast<const uint8_t*>(p);
    bytes_.insert(bytes_.end(), b, b + n);
  }
  void UserArea(uint8_t first) {
    // A 64-byte user area whose first byte is set and whose rest is zeroed by aggregate
    // initialisation. The date record puts Q7_TYPE_DATE there, and the check reads it back through
    // GetExtendType.
    uint8_t area[64] = {first};
    Field(area, sizeof area);
  }
  std::vector<uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// ASSERT_* returns from this helper only, so the calling test carries on after a failed open or a
// short write.
void WriteFile(const std::string& path, const void* data, size_t n) {
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(fwrite(data, 1, n, f), n);
  fclose(f);
}

// Reads the whole file byte for byte; the braced {} is the default end-of-stream iterator.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The arrays every round trip carries, each after a one-byte field that shifts its start.
struct Sample {
  // The first constructor argument is the starting count, as CheckLoaded shows: strs loads with 4
  // elements, and the unset last one reads back "".
  TIntArray ints{0, 1};
  TIntArray empty_ints;
  TDoubleArray dates{3, 1};
  TStrArray strs{4, 1};
  TStrArray empty_strs;
  TNumericArray decimals{2, 1};

  Sample() {
    // Three appends to the empty ints give count 3 in a capacity of 10000. A copying reader
    // shrinks the capacity to 3, while an in-place one keeps 10000. 0x7fffffff checks that the top
    // of the int range survives.
    for (int v : {7, -3, 0x7fffffff}) ints.AppendData(&v);  // capacity 10000, count 3
    ints.FUserArea[63] = 0xAB;
    dates.SetExtendType(Q7_TYPE_DATE);
    dates.SetDispType(2, 1);
    dates.PutDouble(0, 2.0);
    dates.PutDouble(2, 73415.0);
    // An empty text at 0 and a rewritten text at 1 leave area bytes that no offset reaches. The
    // file and stream writers compact them (FCompact becomes 1); the memory-image writer keeps
    // them, and FPCLast stays unchanged.
    strs.PutPChar(0, "");
    strs.PutPChar(1, "one");
    strs.PutPChar(2, "two");
    strs.PutPChar(1, "uno");  // leaves dead bytes
    decimals.SetDecimalInfo(-3, Q7_ROUND_FLOOR);
    // The low word is all ones and the high word is negative, so both halves and the high word's
    // sign must come back through every target.
    const Numeric n{~0ull, -2};
    decimals.PutDecimal(1, &n);
  }
  // This order is the order LoadSample reads in, and each read expects a marker first. Reordering
  // one list without the other breaks every load from the first mismatch on.
  std::vector<TBaseArray*> All() { return {&ints, &empty_ints, &dates, &strs, &empty_strs, &decimals}; }
};

// Reads back what Sample wrote, from a source that makes one array per call.
struct Loaded {
  std::unique_ptr<TIntArray> ints, empty_ints;
  std::unique_ptr<TDoubleArray> dates;
  std::unique_ptr<TStrArray> strs, empty_strs;
  std::unique_ptr<TNumericArray> decimals;
};

// in_place marks arrays mapped from shared memory. They keep the stored capacity and set FNotOwned
// to 1, while copying readers shrink the capacity to the count and own their data.
void CheckLoaded(const Loaded& l, bool in_place) {
  ASSERT_EQ(l.ints->FArraySize, 3);
  if (!in_place) {
    EXPECT_EQ(l.ints->FAllocSize, 3);
  }
  EXPECT_EQ(l.ints->GetInt(2), 0x7fffffff);
  EXPECT_EQ(l.ints->GetInt(1), -3);
  EXPECT_EQ(l.ints->FUserArea[63], 0xAB);
  EXPECT_EQ(l.empty_ints->FArraySize, 0);
  EXPECT_EQ(l.dates->GetExtendType(), Q7_TYPE_DATE);
  EXPECT_EQ(l.dates->DispFirst(), 2);
  EXPECT_EQ(l.dates->GetDouble(2), 73415.0);
  ASSERT_EQ(l.strs->FArraySize, 4);
  EXPECT_STREQ(l.strs->GetPChar(0), "");
  EXPECT_STREQ(l.strs->GetPChar(1), "uno");
  EXPECT_STREQ(l.strs->GetPChar(2), "two");
  EXPECT_STREQ(l.strs->GetPChar(3), "");
  // A freshly read string array reports FCompact 0, whether or not its writer compacted the
  // record.
  EXPECT_EQ(l.strs->FCompact, 0);
  EXPECT_EQ(l.empty_strs->FArraySize, 0);
  EXPECT_EQ(l.decimals->GetScale(), -3);
  EXPECT_EQ(l.decimals->GetRoundingMode(), Q7_ROUND_FLOOR);
  Numeric n{};
  l.decimals->GetDecimal(1, &n);
  EXPECT_EQ(n.low, ~0ull);
  EXPECT_EQ(n.high, -2);
  const uint8_t owned = in_place ? 1 : 0;
  EXPECT_EQ(l.ints->FNotOwned, owned);
  EXPECT_EQ(l.strs->FNotOwned, owned);
}

// Reads the sample back: `marker` reads the one-byte field, `make` builds each array.
template <class Marker, class Make>
Loaded LoadSample(Marker&& marker, Make&& make) {
  // make receives a null pointer of the wanted array type only as a tag. The generic lambdas strip
  // the pointer from decltype(tag) to know which class to build, so one lambda serves all four
  // types.
  Loaded l;
  marker();
  l.ints.reset(make(static_cast<TIntArray*>(nullptr)));
  marker();
  l.empty_ints.reset(make(static_cast<TIntArray*>(nullptr)));
  marker();
  l.dates.reset(make(static_cast<TDoubleArray*>(nullptr)));
  marker();
  l.strs.reset(make(static_cast<TStrArray*>(nullptr)));
  marker();
  l.empty_strs.reset(make(static_cast<TStrArray*>(nullptr)));
  marker();
  l.decimals.reset(make(static_cast<TNumericArray*>(nullptr)));
  return l;
}

// Written before each record, so each record follows an odd-sized field and the writers' padding
// rule comes into play.
const char kMarker = 'm';

}  // namespace

TEST(ArrayRecord, LayoutFromAnAlignedStart) {
  TIntArray ints(0, 1);
  for (int v : {1, 2, 3}) ints.AppendData(&v);
  ints.SetAllocSize(10);
  ints.FUserArea[5] = 0x11;
  // From an 8-aligned start the int record has its type at 0, the 64-byte user area at 8, the unit
  // size at 72, the count at 80, the capacity (8 bytes) at 88 and the elements at 96. Each 4-byte
  // field at 4 mod 8 is followed by 4 zero bytes, which the reads at 4, 76 and 84 check.
  AlignedBlock block(512);
  CMemFile mf(block.bytes(), static_cast<long>(block.size()));
  ints.SaveArray2Mem(&mf);
  // Three 4-byte elements after the 96-byte head put the cursor at 108, with no padding after the
  // last field.
  ASSERT_EQ(mf.Cursor() - reinterpret_cast<char*>(block.bytes()), 96 + 12);
  const uint8_t* b = block.bytes();
  auto i32 = [&](int at) {
    int32_t v;
    memcpy(&v, b + at, 4);
    return v;
  };
  auto i64 = [&](int at) {
    int64_t v;
    memcpy(&v, b + at, 8);
    return v;
  };
  EXPECT_EQ(i32(0), 2);
  EXPECT_EQ(i32(4), 0);
  EXPECT_EQ(b[8 + 5], 0x11);
  EXPECT_EQ(i32(72), 4);
  EXPECT_EQ(i32(76), 0);
  EXPECT_EQ(i32(80), 3);
  EXPECT_EQ(i32(84), 0);
  // The capacity of 10 is stored, but only the count's 3 elements follow it.
  EXPECT_EQ(i64(88), 10);
  EXPECT_EQ(i32(96), 1);
  EXPECT_EQ(i32(104), 3);

  TStrArray strs(0, 1);
  strs.AppendData("ab");
  strs.AppendData("c");
  AlignedBlock sblock(512);
  CMemFile smf(sblock.bytes(), static_cast<long>(sblock.size()));
  strs.SaveArray2Mem(&smf);
  // The string record has the same head, then its offsets as 8-byte values (0 at 96, 3 at 104),
  // FPCLast at 112 and the text area at 120. "ab" with its NUL takes 3 bytes, so "c" starts at 3,
  // FPCLast is 5 and the cursor ends at 125.
  const uint8_t* s = sblock.bytes();
  int32_t type_no;
  memcpy(&type_no, s, 4);
  EXPECT_EQ(type_no, 6);
  uint64_t off1;
  memcpy(&off1, s + 96 + 8, 8);
  EXPECT_EQ(off1, 3u);
  int64_t last;
  memcpy(&last, s + 96 + 16, 8);
  EXPECT_EQ(last, 5);
  EXPECT_EQ(memcmp(s + 104 + 16, "ab\0c\0", 5), 0);
  EXPECT_EQ(smf.Cursor() - reinterpret_cast<char*>(sblock.bytes()), 104 + 16 + 5);
}

TEST(ArrayRecord, FileRoundTripAfterHeader) {
  TempDir dir;
  const std::string path = dir.File("arrays.bin");
  Sample sample;
  {
    zpk_fstream fs;
    zpk_open(fs, path.c_str(), kZpkWrite | kZpkBinary, 0);
    ASSERT_EQ(fs.writeFileHeader(), 0);
    for (TBaseArray* a : sample.All()) {
      zpk_write(fs, &kMarker, 1, 1);
      a->SaveArray(fs);
    }
    zpk_close(fs);
  }
  EXPECT_EQ(sample.strs.FCompact, 1);  // the file writer compacts first
  // The int record starts right after the header's 256 bytes and the marker (padding 1 at 257).
  const std::vector<uint8_t> bytes = ReadFile(path);
  int32_t type_no;
  memcpy(&type_no, bytes.data() + 258, 4);
  EXPECT_EQ(type_no, 2);

  zpk_fstream fs;
  zpk_open(fs, path.c_str(), kZpkRead | kZpkBinary, 0);
  fs.readFileHeader(false);
  Loaded l = LoadSample(
      [&] {
        char c = 0;
        zpk_read(fs, &c, 1, 1);
        ASSERT_EQ(c, kMarker);
      },
      [&](auto* tag) { return new std::remove_pointer_t<decltype(tag)>(fs, nullptr, 0); });
  CheckLoaded(l, false);
  // Nothing may remain after the sixth record: each reader consumed exactly its own record.
  EXPECT_EQ(fs.remaining(), 0);
}

TEST(ArrayRecord, MemoryImageRoundTripKeepsDeadBytesAndSizesExactly) {
  Sample sample;
  const int64_t dead_last = sample.strs.FPCLast;
  // Used here only to count. The first pass sums the header, the markers and the records, so the
  // block below can be sized from SizeCount().
  CMemFile sizing;
  sizing.sizeFileHeader();
  for (TBaseArray* a : sample.All()) {
    zpk_size_write2mem(&sizing, &kMarker, 1, 1);
    a->SizeArray2Mem(&sizing);
  }
  // One (bytes + 8) per non-empty field: the string record's area is counted with dead bytes.
  CMemFile one;
  const int64_t str_count = sample.strs.SizeArray2Mem(&one);
  EXPECT_EQ(str_count,
            (4 + 8) + (64 + 8) + (4 + 8) + (4 + 8) + (8 + 8) + (32 + 8) + (8 + 8) + (dead_last + 8));
  // What the call returns and what the counter adds agree, so the sizing pass above sums the
  // records' own counts.
  EXPECT_EQ(static_cast<int64_t>(one.SizeCount()), str_count);

  // The block has the counted size (rounded up by AlignedBlock), and the writers below must stay
  // within it.
  AlignedBlock block(sizing.SizeCount());
  {
    CMemFile mf(block.bytes(), static_cast<long>(block.size()));
    mf.writeFileHeader();
    for (TBaseArray* a : sample.All()) {
      zpk_write2mem(&mf, &kMarker, 1, 1);
      a->SaveArray2Mem(&mf);
    }
  }
  EXPECT_EQ(sample.strs.FPCLast, dead_last);  // not compacted
  EXPECT_EQ(sample.strs.FCompact, 0);

  CMemFile rf(block.bytes(), static_cast<long>(block.size()));
  rf.readFileHeader();
  Loaded l = LoadSample(
      [&] {
        char c = 0;
        zpk_readmem(&rf, &c, 1, 1);
        ASSERT_EQ(c, kMarker);
      },
      [&](auto* tag) { return new std::remove_pointer_t<decltype(tag)>(&rf, nullptr, 0); });
  CheckLoaded(l, false);
  EXPECT_EQ(l.strs->FPCLast, dead_last);
}

TEST(ArrayRecord, MemoryStreamRoundTrip) {
  Sample sample;
  std::vector<uint8_t> image;
  // MemStream is the global stream that SaveArrayMem and the arrays' one-argument constructors
  // use. It is made and deleted around each use, and reset to nullptr afterwards.
  MemStream = new TMemStream();
  MemStream->writeStreamHeader();
  for (TBaseArray* a : sample.All()) {
    ASSERT_EQ(MemStream->writeStream(&kMarker, 1, 1), 1);
    a->SaveArrayMem();
  }
  image.assign(MemStream->pArea(), MemStream->pArea() + MemStream->nUsed());
  delete MemStream;
  MemStream = nullptr;
  // Like the file writer, the stream writer compacted the string array before writing it.
  EXPECT_EQ(sample.strs.FCompact, 1);

  MemStream = new TMemStream(static_cast<long>(image.size()), image.data());
  MemStream->readStreamHeader();
  Loaded l = LoadSample(
      [&] {
        char c = 0;
        ASSERT_EQ(MemStream->readStream(&c, 1, 1), 1);
        ASSERT_EQ(c, kMarker);
      },
      [&](auto* tag) { return new std::remove_pointer_t<decltype(tag)>(0); });
  CheckLoaded(l, false);
  // The stream's position equals its used size: the six reads consumed the image fully.
  EXPECT_EQ(MemStream->Pos(), MemStream->nUsed());
  // Reading past the end is refused with a code, not a partial array.
  EXPECT_NE(CodeOf([] { TIntArray extra(0); }), 0);
  delete MemStream;
  MemStream = nullptr;
  // With no MemStream, both reading and writing a record are refused with
  // Q7_ERROR_INVALID_MEMSTREAM.
  EXPECT_EQ(CodeOf([] { TIntArray none(0); }), Q7_ERROR_INVALID_MEMSTREAM);
  TIntArray some(2, 1);
  EXPECT_EQ(CodeOf([&] { some.SaveArrayMem(); }), Q7_ERROR_INVALID_MEMSTREAM);
}

TEST(ArrayRecord, SharedMemoryMapsInPlace) {
  Sample sample;
  int64_t reserve = 0;
  // With a null cursor, zpk_shm_write and WriteToSharedMemory return the bytes they would write.
  // The sums size the block before the second pass writes through a real cursor.
  for (TBaseArray* a : sample.All()) {
    reserve += static_cast<int64_t>(zpk_shm_write(&kMarker, 1, 1, nullptr));
    reserve += a->WriteToSharedMemory(nullptr);
  }
  AlignedBlock block(static_cast<size_t>(reserve));
  void* cursor = block.bytes();
  for (TBaseArray* a : sample.All()) {
    zpk_shm_write(&kMarker, 1, 1, &cursor);
    EXPECT_EQ(a->WriteToSharedMemory(&cursor), 0);
  }
  ASSERT_LE(static_cast<uint8_t*>(cursor) - block.bytes(), reserve);

  void* rc = block.bytes();
  Loaded l = LoadSample(
      [&] {
        char c = 0;
        zpk_shm_read(&rc, &c, 1, 1);
        ASSERT_EQ(c, kMarker);
      },
      [&](auto* tag) { return new std::remove_pointer_t<decltype(tag)>(&rc, cursor, nullptr, 0); });
  CheckLoaded(l, true);
  EXPECT_EQ(rc, cursor);
  EXPECT_EQ(l.ints->FAllocSize, 10000);  // the stored capacity stays
  // An in-place array counts only its object as memory, because its elements stay in the block.
  EXPECT_EQ(l.ints->GetMemSize(), static_cast<int64_t>(sizeof(TIntArray)));
  EXPECT_EQ(l.strs->GetMemSize(), static_cast<int64_t>(sizeof(TStrArray)));
  EXPECT_GE(reinterpret_cast<uint8_t*>(l.ints->FData), block.bytes());
  EXPECT_EQ(CodeOf([&] { l.strs->PutPChar(0, "a text that needs room"); }), Q7_ERROR_SHARED_READ_ONLY);
  // Destroying the loaded arrays frees nothing of the block (the sanitizer build would object).
}

// An array mapped in place keeps the capacity its writer stored, which lies beyond the image's
// bytes for it: the field after its elements (or the end of the image) follows them directly.
// Every way of raising its count is refused, room or not, and the image stays as it was.
TEST(ArrayRecord, MappedArraysNeverGrowWhateverTheirStoredCapacity) {
  const int one_int = 9;
  const double one_double = 9.5;
  const Numeric one_decimal{9, 0};
  struct Case {
    const char* what;
    std::function<TBaseArray*()> make;
    std::function<TBaseArray*(void**, const void*)> map;
    const void* element;
  };
  const Case cases[] = {
      {"int", [] { return new TIntArray(0, 1); },
       [](void** c, const void* e) { return new TIntArray(c, e, nullptr, 0); }, &one_int},
      {"double", [] { return new TDoubleArray(0, 1); },
       [](void** c, const void* e) { return new TDoubleArray(c, e, nullptr, 0); }, &one_double},
      {"decimal", [] { return new TNumericArray(0, 1); },
       [](void** c, const void* e) { return new TNumericArray(c, e, nullptr, 0); }, &one_decimal},
      {"string", [] { return new TStrArray(0, 1); },
       [](void** c, const void* e) { return new TStrArray(c, e, nullptr, 0); }, "nine"},
  };
  // A fixed 8-byte trailer written straight after the record. A mapped array that wrote into the
  // room its stored capacity claims would change it, and the byte comparison below would fail.
  const uint64_t kTrailer = 0x5A5A5A5A5A5A5A5Aull;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<TBaseArray> source(c.make());
    for (int i = 0; i < 2; ++i) source->AppendData(c.element);
    // Precondition: two appends leave spare capacity in the source, so the stored capacity exceeds
    // the count and a growth that has room is possible.
    ASSERT_GT(source->FAllocSize, source->FArraySize);
    const int64_t reserve =
        source->WriteToSharedMemory(nullptr) + static_cast<int64_t>(zpk_shm_write(&kTrailer, 8, 1, nullptr));
    AlignedBlock block(static_cast<size_t>(reserve));
    void* cursor = block.bytes();
    source->WriteToSharedMemory(&cursor);
    zpk_shm_write(&kTrailer, 8, 1, &cursor);
    const std::vector<uint8_t> before(block.bytes(), block.bytes() + block.size());

    void* rc = block.bytes();
    // The limit is the block's end, so the trailer lies inside the image that the mapped array may
    // read.
    std::unique_ptr<TBaseArray> mapped(c.map(&rc, block.bytes() + block.size()));
    ASSERT_EQ(mapped->FNotOwned, 1);
    ASSERT_EQ(mapped->FArraySize, 2);
    ASSERT_GT(mapped->FAllocSize, 2);
    const int64_t capacity = mapped->FAllocSize;
    // Growths below, at and above the stored capacity, and a change of capacity. Each must throw
    // and leave both the count and the capacity as they were.
    const std::function<void()> growths[] = {
        [&] { mapped->AppendData(c.element); },
        [&] { mapped->SetArraySize(3); },
        [&] { mapped->SetArraySize(static_cast<int>(capacity)); },
        [&] { mapped->SetArraySize(static_cast<int>(capacity) + 1); },
        [&] { mapped->SetAllocSize(capacity * 2); },
    };
    for (const auto& grow : growths) {
      EXPECT_EQ(CodeOf(grow), Q7_ERROR_SHARED_READ_ONLY);
      EXPECT_EQ(mapped->FArraySize, 2);
      EXPECT_EQ(mapped->FAllocSize, capacity);
    }
    EXPECT_EQ(std::vector<uint8_t>(block.bytes(), block.bytes() + block.size()), before);
    // The mapped elements still read as written ("nine" and its NUL for the texts).
    const size_t width = mapped->GetDataType() == Q7_TYPE_STRING ? 5 : static_cast<size_t>(mapped->FUnitSize);
    EXPECT_EQ(memcmp(mapped->GetAddress(1), source->GetAddress(1), width), 0);
  }
}

TEST(ArrayRecord, RecordsOfA32BitWriter) {
  ImageBuilder img(1);
  img.Field(&kMarker, 1);  // start the records off alignment
  // A string array: 4-byte capacity, offsets and FPCLast.
  img.Put(int32_t{6});
  img.UserArea(0);
  img.Put(int32_t{4});
  img.Put(int32_t{3});
  img.Put(int32_t{3});
  // Offsets into the 10-byte area "abc\0defg\0\0": "abc" is at 0, "defg" at 4 (after "abc" and its
  // NUL), and "" at 9. FPCLast 10 is the area's length.
  const uint32_t offsets[] = {0, 4, 9};
  img.Field(offsets, sizeof offsets);
  img.Put(int32_t{10});
  img.Field("abc\0defg\0\0", 10);
  // An integer array whose 4-byte capacity is larger than its count.
  img.Put(int32_t{2});
  img.UserArea(0);
  img.Put(int32_t{4});
  img.Put(int32_t{2});
  // A capacity of 8 with count 2: only two elements follow, and the reader loads a capacity of 2,
  // as check expects.
  img.Put(int32_t{8});
  const int32_t values[] = {-5, 6};
  img.Field(values, sizeof values);
  // A double array of dates.
  img.Put(int32_t{3});
  img.UserArea(Q7_TYPE_DATE);
  img.Put(int32_t{8});
  img.Put(int32_t{1});
  img.Put(int32_t{1});
  img.Put(36526.0);
  std::vector<uint8_t>& bytes = img.bytes();

  // After loading, the offsets are 8 bytes wide (FUnitSize 8), whatever width the writer stored.
  auto check = [](TStrArray& s, TIntArray& i, TDoubleArray& d) {
    EXPECT_EQ(s.FUnitSize, 8);
    ASSERT_EQ(s.FArraySize, 3);
    EXPECT_EQ(s.Offsets()[1], 4u);
    EXPECT_STREQ(s.GetPChar(0), "abc");
    EXPECT_STREQ(s.GetPChar(1), "defg");
    EXPECT_STREQ(s.GetPChar(2), "");
    EXPECT_EQ(s.FPCLast, 10);
    ASSERT_EQ(i.FArraySize, 2);
    EXPECT_EQ(i.FAllocSize, 2);
    EXPECT_EQ(i.GetInt(0), -5);
    EXPECT_EQ(i.GetInt(1), 6);
    EXPECT_EQ(d.GetExtendType(), Q7_TYPE_DATE);
    EXPECT_EQ(d.GetDouble(0), 36526.0);
  };
  {
    SCOPED_TRACE("memory image");
    AlignedBlock block(bytes.data(), bytes.size());
    CMemFile mf(block.bytes(), static_cast<long>(block.size()));
    mf.readFileHeader();
    char c;
    zpk_readmem(&mf, &c, 1, 1);
    // The three arrays are read one after another from the same cursor, each field placed by the
    // builder's padding rule.
    TStrArray s(&mf, nullptr, 0);
    TIntArray i(&mf, nullptr, 0);
    TDoubleArray d(&mf, nullptr, 0);
    check(s, i, d);
    EXPECT_EQ(mf.BytesLeft(), 0);
  }
  {
    SCOPED_TRACE("file");
    TempDir dir;
    const std::string path = dir.File("old32.bin");
    WriteFile(path, bytes.data(), bytes.size());
    zpk_fstream fs;
    zpk_open(fs, path.c_str(), kZpkRead | kZpkBinary, 0);
    fs.readFileHeader(false);
    char c;
    zpk_read(fs, &c, 1, 1);
    TStrArray s(fs, nullptr, 0);
    TIntArray i(fs, nullptr, 0);
    TDoubleArray d(fs, nullptr, 0);
    check(s, i, d);
  }
  {
    SCOPED_TRACE("memory stream");
    MemStream = new TMemStream(static_cast<long>(bytes.size()), bytes.data());
    MemStream->readStreamHeader();
    char c;
    MemStream->readStream(&c, 1, 1);
    // The one-argument constructors read from the global MemStream set up just above.
    TStrArray s(0);
    TIntArray i(0);
    TDoubleArray d(0);
    check(s, i, d);
    delete MemStream;
    MemStream = nullptr;
  }
}

TEST(ArrayRecord, EmptyRecordsLoadWithoutData) {
  // Word size 2 here, and capacities are written as 8-byte fields.
  ImageBuilder img(2);
  img.Put(int32_t{2});
  img.UserArea(0);
  img.Put(int32_t{4});
  img.Put(int32_t{0});
  // With count 0 the int record ends at its capacity: no element field follows, since Field writes
  // nothing for 0 bytes.
  img.Put(int64_t{0});
  img.Put(int32_t{6});
  img.UserArea(0);
  img.Put(int32_t{8});
  img.Put(int32_t{0});
  // The string record's capacity is -5 with count 0, and it still loads. FPCLast 0 follows, and no
  // offsets or area.
  img.Put(int64_t{-5});
  img.Put(int64_t{0});
  AlignedBlock block(img.bytes().data(), img.bytes().size());
  CMemFile mf(block.bytes(), static_cast<long>(block.size()));
  mf.readFileHeader();
  TIntArray i(&mf, nullptr, 0);
  EXPECT_EQ(i.FArraySize, 0);
  // An empty record leaves FData null: no storage is taken when there are no elements.
  EXPECT_EQ(i.FData, nullptr);
  TStrArray s(&mf, nullptr, 0);
  EXPECT_EQ(s.FArraySize, 0);
  EXPECT_EQ(s.FPCLast, 0);
  EXPECT_EQ(mf.BytesLeft(), 0);
  // Usable afterwards.
  s.AppendData("x");
  EXPECT_STREQ(s.GetPChar(0), "x");
}

namespace {

// A memory image (header + one string record of 3 texts) and the offsets of its fields.
struct StrImage {
  std::vector<uint8_t> bytes;
  // The record starts right after the header, with no marker, so each field lies at kRec plus its
  // place in the layout shown in LayoutFromAnAlignedStart. Three 8-byte offsets take 24 bytes, so
  // FPCLast sits at kOffsets + 24 and the area follows it.
  static constexpr size_t kRec = kSysHeaderSize;
  static constexpr size_t kType = kRec + 0, kUnit = kRec + 72, kCount = kRec + 80, kAlloc = kRec + 88,
                          kOffsets = kRec + 96, kLast = kRec + 96 + 24;

  StrImage() {
    TStrArray s(0, 1);
    // The texts give offsets 0, 1 and 6 and an area of 1 + 5 + 6 = 12 bytes, which the corruption
    // cases rely on.
    for (const char* t : {"", "beta", "gamma"}) s.AppendData(t);
    s.AdjustMemArea();
    AlignedBlock block(1024);
    CMemFile mf(block.bytes(), static_cast<long>(block.size()));
    mf.writeFileHeader();
    s.SaveArray2Mem(&mf);
    // The image is cut at the writer's cursor, so it holds exactly the header and the record.
    bytes.assign(block.bytes(), reinterpret_cast<uint8_t*>(mf.Cursor()));
  }
  template <class T>
  void Set(size_t at, T v) {
    memcpy(bytes.data() + at, &v, sizeof v);
  }
};

// Loads one string record through a memory image, a file and the memory stream; returns the codes.
std::vector<int> LoadEverywhere(const std::vector<uint8_t>& bytes, const TempDir& dir) {
  std::vector<int> codes;
  {
    AlignedBlock block(bytes.data(), bytes.size());
    // The memory file is given the length of bytes, not the rounded-up block size, so the reader
    // sees exactly what was passed in.
    CMemFile mf(block.bytes(), static_cast<long>(bytes.size()));
    codes.push_back(CodeOf([&] {
      // The header is read inside CodeOf, so a header cut short is counted as a refusal too.
      mf.readFileHeader();
      TStrArray s(&mf, nullptr, 0);
    }));
  }
  {
    const std::string path = dir.File("cut.bin");
    WriteFile(path, bytes.data(), bytes.size());
    zpk_fstream fs;
    codes.push_back(CodeOf([&] {
      zpk_open(fs, path.c_str(), kZpkRead | kZpkBinary, 0);
      fs.readFileHeader(false);
      TStrArray s(fs, nullptr, 0);
    }));
    // After a refused load, the file stream must be closed.
    EXPECT_TRUE(codes.back() == 0 || !fs.is_open());
  }
  {
    std::vector<uint8_t> copy(bytes);
    MemStream = new TMemStream(static_cast<long>(copy.size()), copy.data());
    codes.push_back(CodeOf([&] {
      MemStream->readStreamHeader();
      TStrArray s(0);
    }));
    delete MemStream;
    MemStream = nullptr;
  }
  return codes;
}

}  // namespace

TEST(ArrayRecord, EveryTruncationIsRefusedWithACode) {
  TempDir dir;
  const StrImage image;
  for (int code : LoadEverywhere(image.bytes, dir)) EXPECT_EQ(code, 0);
  // The intact image must load with code 0 in all three readers. Every length from the bare header
  // up to one byte short must then fail in each of them.
  for (size_t len = kSysHeaderSize; len < image.bytes.size(); ++len) {
    SCOPED_TRACE(len);
    const std::vector<uint8_t> cut(image.bytes.begin(), image.bytes.begin() + static_cast<long>(len));
    for (int code : LoadEverywhere(cut, dir)) EXPECT_NE(code, 0);
  }
}

TEST(ArrayRecord, CorruptedRecordsAreRefused) {
  TempDir dir;
  struct Case {
    const char* what;
    std::function<void(StrImage&)> corrupt;
    int code;
  };
  const int kBad = Q7_ERROR_ILLEGAL_ARRAY_DATA;
  // "offset at the end" sets the third offset to 12, the area's length, which leaves a text with
  // no bytes at all. "area without its last NUL" overwrites the image's last byte, the area's
  // final NUL. A negative count has its own code.
  const Case cases[] = {
      {"type", [](StrImage& i) { i.Set(StrImage::kType, int32_t{2}); }, kBad},
      {"unit", [](StrImage& i) { i.Set(StrImage::kUnit, int32_t{4}); }, kBad},
      {"negative count", [](StrImage& i) { i.Set(StrImage::kCount, int32_t{-1}); }, Q7_ERROR_NEGATIVE_SIZE},
      {"count above capacity", [](StrImage& i) { i.Set(StrImage::kCount, int32_t{4}); }, kBad},
      {"count without capacity", [](StrImage& i) { i.Set(StrImage::kAlloc, int64_t{0}); }, kBad},
      {"count beyond the data",
       [](StrImage& i) {
         // The count and the capacity are raised together, so the capacity check passes and only
         // the lack of data for 100000000 offsets can refuse the record.
         i.Set(StrImage::kCount, int32_t{100000000});
         i.Set(StrImage::kAlloc, int64_t{100000000});
       },
       kBad},
      {"offset at the end", [](StrImage& i) { i.Set(StrImage::kOffsets + 16, uint64_t{12}); }, kBad},
      {"offset far out", [](StrImage& i) { i.Set(StrImage::kOffsets + 8, ~uint64_t{0}); }, kBad},
      {"area beyond the data", [](StrImage& i) { i.Set(StrImage::kLast, int64_t{1} << 40); }, kBad},
      {"negative area", [](StrImage& i) { i.Set(StrImage::kLast, int64_t{-1}); }, kBad},
      {"area without its last NUL", [](StrImage& i) { i.bytes.back() = 'a'; }, kBad},
      {"unknown word size", [](StrImage& i) { i.bytes[1] = 0x37; }, kBad},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StrImage image;
    c.corrupt(image);
    // Each corruption must give the same code through the memory image, the file and the stream.
    for (int code : LoadEverywhere(image.bytes, dir)) EXPECT_EQ(code, c.code);
  }
}

TEST(ArrayRecord, InPlaceReaderChecksWhatItMaps) {
  TStrArray s(0, 1);
  for (const char* t : {"a", "bc"}) s.AppendData(t);
  AlignedBlock block(static_cast<size_t>(s.WriteToSharedMemory(nullptr)));
  void* cursor = block.bytes();
  s.WriteToSharedMemory(&cursor);
  // The second offset points past the area.
  uint64_t bad = 5;
  // The image starts aligned, with no header, so the second offset is at 104. The area "a\0bc\0"
  // is 5 bytes long, so an offset of 5 is its end.
  memcpy(block.bytes() + 96 + 8, &bad, 8);
  void* rc = block.bytes();
  EXPECT_EQ(CodeOf([&] { TStrArray t(&rc, block.bytes() + block.size(), nullptr, 0); }),
            Q7_ERROR_ILLEGAL_ARRAY_DATA);
  // A count above the stored capacity.
  const int32_t count = 3;
  const int64_t alloc = 2;
  // The count is at 80 and the capacity at 88, as in the layout above.
  memcpy(block.bytes() + 80, &count, 4);
  memcpy(block.bytes() + 88, &alloc, 8);
  rc = block.bytes();
  EXPECT_EQ(CodeOf([&] { TStrArray t(&rc, block.bytes() + block.size(), nullptr, 0); }),
            Q7_ERROR_ILLEGAL_ARRAY_DATA);
}

// The in-place reader is given the image's end: a record cut anywhere is refused with a code, and
// nothing at or past the end is read.
TEST(ArrayRecord, InPlaceReaderStopsAtTheImageEnd) {
  TStrArray s(0, 1);
  for (const char* t : {"a", "bc", "def"}) s.AppendData(t);
  std::vector<uint8_t> image(static_cast<size_t>(s.WriteToSharedMemory(nullptr)));
  void* cursor = image.data();
  s.WriteToSharedMemory(&cursor);
  const size_t size = static_cast<size_t>(static_cast<uint8_t*>(cursor) - image.data());
  for (size_t cut = 0; cut < size; ++cut) {
    SCOPED_TRACE(cut);
    // A fresh 8-aligned buffer of at least one word, holding only the first cut bytes. The
    // reader's limit is block + cut, so anything at or past it was never copied from the image.
    std::unique_ptr<uint64_t[]> block(new uint64_t[cut / 8 + 1]);
    memcpy(block.get(), image.data(), cut);
    void* rc = block.get();
    const int code =
        CodeOf([&] { TStrArray t(&rc, reinterpret_cast<char*>(block.get()) + cut, nullptr, 0); });
    // Either code counts as a refusal of the cut record.
    EXPECT_TRUE(code == Q7_ERROR_INVALID_READ_SIZE || code == Q7_ERROR_ILLEGAL_ARRAY_DATA) << code;
  }
}

TEST(ArrayRecord, VerboseReaderLogsEachField) {
  TempDir dir;
  char saved[CErrorLog::kFileNameSize];
  // The log's file name is saved and pointed into the scratch folder. It is put back once the
  // verbose read is done, so later tests log where they did before.
  LOGOBJ->getFileName(saved);
  const std::string log_path = dir.File("catalog_err_log.txt");
  LOGOBJ->setFileName(log_path.c_str());

  const std::string path = dir.File("verbose.bin");
  TStrArray s(0, 1);
  for (const char* t : {"x", "yz"}) s.AppendData(t);
  {
    zpk_fstream fs;
    zpk_open(fs, path.c_str(), kZpkWrite | kZpkBinary, 0);
    fs.writeFileHeader();
    s.SaveArray(fs);
  }
  {
    zpk_fstream fs;
    zpk_open(fs, path.c_str(), kZpkRead | kZpkBinary, 0);
    fs.readFileHeader(false);
    // The fourth argument 1 turns on the field-by-field log that is checked below.
    TStrArray loaded(fs, nullptr, 0, 1);
    EXPECT_STREQ(loaded.GetPChar(1), "yz");
    EXPECT_EQ(loaded.FAllocSize, 2);  // what was read, not the writer's 10000
  }
  LOGOBJ->setFileName(saved);
  std::ifstream in(log_path);
  std::stringstream text;
  text << in.rdbuf();
  // The log shows the stored values: the writer's capacity of 10000, although the loaded array's
  // capacity is 2, and FPCLast 5 for "x\0yz\0".
  for (const char* line :
       {"TypeNo\t= 6\n", "FUnitSize\t= 8\n", "FArraySize\t= 2\n", "FAllocSize = 10000\n", "FPCLast = 5\n"}) {
    EXPECT_NE(text.str().find(line), std::string::npos) << line;
  }
}
