// The in-memory typed arrays: limits, growth, string area handling, copies and type functions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/CQ7Exception.h"
#include "foundation/ErrorRing.h"
#include "foundation/zpk_memory.h"
#include "tests/support/test_support.h"
#include "values/ArrayFunctions.h"
#include "values/TDoubleArray.h"
#include "values/TIntArray.h"
#include "values/TNumericArray.h"
#include "values/TStrArray.h"

namespace {

using q7test::CodeOf;

// Gives each test a ring of its own, so ring entries can be checked.
class ArraysTest : public q7test::RingTest {
 protected:
  // One ring record as the test reads it back: the function name, the error code and the message
  // text.
  struct Entry {
    std::string func;
    int code;
    std::string text;
  };
  // Drains the ring: the loop calls Get until it reports no record is left, so a later call sees
  // only entries written since. Tests call it both to read entries and to clear them.
  std::vector<Entry> Entries() {
    std::vector<Entry> out;
    // The buffers are sized by the ring's own name and message limits, so Get has room for the
    // longest stored text.
    char func[ErrorRing::kNameSize];
    char text[ErrorRing::kMessageSize];
    int code = 0;
    int time = 0;
    while (ring_.Get(&time, func, &code, text)) out.push_back({func, code, text});
    return out;
  }
};

// Reads every element through GetPChar into owned strings, so the result can be compared with a
// vector even after the array's text area moves.
std::vector<std::string> PCharTexts(TStrArray& a) {
  std::vector<std::string> out;
  for (int i = 0; i < a.FArraySize; ++i) out.emplace_back(a.GetPChar(i));
  return out;
}

TEST_F(ArraysTest, InitArrayLimits) {
  struct Case {
    int unit;
    int n;
    int code;
  };
  // Each row gives a unit size, an element count and the expected code. Unit sizes from 2 to 256
  // and a count of zero are accepted, negative counts are refused, and unit times count must stay
  // within the data limit.
  const Case cases[] = {
      {1, 1, Q7_ERROR_INVALID_UNIT_SIZE},
      {257, 1, Q7_ERROR_INVALID_UNIT_SIZE},
      {2, 1, 0},
      {256, 1, 0},
      {4, 0, 0},
      {4, -1, Q7_ERROR_INVALID_ARRAY_SIZE},
      // 20 x 2,000,000,001 is 40,000,000,020 bytes: above the 40,000,000,000 limit.
      {20, 2000000001, Q7_ERROR_DATA_SIZE_OVERFLOW},
      {256, 2147483647, Q7_ERROR_DATA_SIZE_OVERFLOW},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.unit << " x " << c.n);
    TIntArray a;
    // The expected code is 0 where the call must succeed. The third InitArray argument is the flag
    // the string tests call zero-fill.
    EXPECT_EQ(CodeOf([&] { a.InitArray(c.unit, c.n, 1); }), c.code);
    // On success the allocation equals the count exactly, with no growth margin.
    if (c.code == 0) {
      EXPECT_EQ(a.FUnitSize, c.unit);
      EXPECT_EQ(a.FArraySize, c.n);
      EXPECT_EQ(a.FAllocSize, c.n);
    } else {
      // A refused InitArray leaves the array empty with no data block.
      EXPECT_EQ(a.FArraySize, 0);
      EXPECT_EQ(a.FData, nullptr);
    }
  }
}

// Growth is computed from the old size as start + start/8 + 10000 elements: 0 gives 10000, 10000
// gives 10000 + 1250 + 10000 = 21250, and 80000 gives 80000 + 10000 + 10000 = 100000.
TEST_F(ArraysTest, AppendGrowsByAnEighthPlusTenThousand) {
  struct Case {
    int start;
    int64_t grown;
  };
  const Case cases[] = {{0, 10000}, {10000, 21250}, {80000, 100000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    // Construction allocates exactly start elements, so the first append is the one that must
    // grow.
    TIntArray a(c.start, 1);
    const int v = 77;
    a.AppendData(&v);
    EXPECT_EQ(a.FAllocSize, c.grown);
    // CalcMargin2 of the old size gives the same figure on its own.
    EXPECT_EQ(CalcMargin2(c.start), c.grown);
    EXPECT_EQ(a.FArraySize, c.start + 1);
    EXPECT_EQ(a.GetInt(c.start), 77);
    // While there is room, appending does not grow.
    a.AppendData(&v);
    EXPECT_EQ(a.FAllocSize, c.grown);
  }
}

TEST_F(ArraysTest, SetArraySizeNeverShrinksAndAdjustTrims) {
  TIntArray a(100, 1);
  // Shrinking the count keeps the allocation at 100; only AdjustMemArea trims it down to the
  // count.
  a.SetArraySize(10);
  EXPECT_EQ(a.FArraySize, 10);
  EXPECT_EQ(a.FAllocSize, 100);
  a.AdjustMemArea();
  EXPECT_EQ(a.FAllocSize, 10);
  // Growing past the allocation sets it to the new count exactly, 25, with no margin as AppendData
  // adds.
  a.SetArraySize(25);
  EXPECT_EQ(a.FAllocSize, 25);

  a.SetArraySize(0);
  a.AdjustMemArea();
  // An empty array trims to kDefaultAllocSize rather than to zero.
  EXPECT_EQ(a.FAllocSize, TBaseArray::kDefaultAllocSize);

  a.SetAllocSize(5);
  EXPECT_EQ(a.FAllocSize, 5);
  EXPECT_EQ(a.FArraySize, 0);
  a.SetArraySize(5);
  // SetAllocSize can cut FArraySize: an allocation of 3 on a five-element array leaves three
  // elements.
  a.SetAllocSize(3);
  EXPECT_EQ(a.FArraySize, 3);
}

TEST_F(ArraysTest, SizeFailuresAreLogged) {
  TIntArray a(4, 1);
  // Each failure throws and also writes one ring entry, in call order. None of them changes the
  // sizes, which stay 4 and 4 below.
  EXPECT_EQ(CodeOf([&] { a.SetArraySize(-1); }), Q7_ERROR_ROW_SIZE_OVERFLOW);
  EXPECT_EQ(CodeOf([&] { a.SetAllocSize(-2); }), Q7_ERROR_ROW_SIZE_OVERFLOW);
  // 10,000,000,001 ints at 4 bytes each is 40,000,000,004 bytes, above the 40,000,000,000-byte
  // limit seen in InitArrayLimits.
  EXPECT_EQ(CodeOf([&] { a.SetAllocSize(10000000001LL); }), Q7_ERROR_DATA_SIZE_OVERFLOW);
  const auto entries = Entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].func, "SetArraySize");
  EXPECT_EQ(entries[0].text, "Invalid Parameter : NewSize(-1)");
  EXPECT_EQ(entries[1].func, "SetAllocSize");
  EXPECT_EQ(entries[1].text, "Illrgal row size : NewSize(-2)");
  // Only the text of the third entry is checked.
  EXPECT_EQ(entries[2].text, "DataSize overflow");
  EXPECT_EQ(a.FArraySize, 4);
  EXPECT_EQ(a.FAllocSize, 4);
}

TEST_F(ArraysTest, IndexChecksLogOnlyWhereTheAccessorSaysSo) {
  TIntArray ints(3, 1);
  TDoubleArray doubles(3, 1);
  TStrArray strs(3, 1);
  TNumericArray decimals(3, 1);
  Numeric num{};
  char out[16] = {};
  struct Case {
    const char* what;
    std::function<void()> call;
    const char* logged;  // null: no ring entry
  };
  // Each accessor is called one past an end, and every one throws INDEX_OUT_OF_RANGE. Only the
  // int, double and string getters and GetAddress of those classes log; GetIntPtr logs under the
  // name GetInt. Puts, GetPChar2 and every decimal accessor throw with no ring entry.
  const Case cases[] = {
      {"GetInt", [&] { ints.GetInt(3); }, "GetInt"},
      {"GetIntPtr", [&] { ints.GetIntPtr(-1); }, "GetInt"},
      {"int GetAddress", [&] { ints.GetAddress(3); }, "GetAddress"},
      {"PutInt", [&] { ints.PutInt(3, 1); }, nullptr},
      {"GetDouble", [&] { doubles.GetDouble(3); }, "GetDouble"},
      {"GetDoublePtr", [&] { doubles.GetDoublePtr(3); }, "GetDoublePtr"},
      {"PutDouble", [&] { doubles.PutDouble(-1, 1.0); }, nullptr},
      {"GetPChar", [&] { strs.GetPChar(3); }, "GetPChar"},
      {"str GetAddress", [&] { strs.GetAddress(-1); }, "GetAddress"},
      {"GetPChar2", [&] { strs.GetPChar2(3); }, nullptr},
      {"PutPChar", [&] { strs.PutPChar(3, "x"); }, nullptr},
      {"GetDecimal", [&] { decimals.GetDecimal(3, &num); }, nullptr},
      {"PutDecimal", [&] { decimals.PutDecimal(-1, &num); }, nullptr},
      // The element virtuals, shared by the fixed-width classes, keep each class's names.
      {"int GetData", [&] { ints.GetData(3, out); }, "GetInt"},
      {"int PutData", [&] { ints.PutData(-1, out); }, nullptr},
      {"double GetData", [&] { doubles.GetData(-1, out); }, "GetDouble"},
      {"double GetAddress", [&] { doubles.GetAddress(3); }, "GetAddress"},
      {"double PutData", [&] { doubles.PutData(3, out); }, nullptr},
      {"decimal GetData", [&] { decimals.GetData(3, out); }, nullptr},
      {"decimal GetAddress", [&] { decimals.GetAddress(-1); }, nullptr},
      {"decimal PutData", [&] { decimals.PutData(3, out); }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CodeOf(c.call), Q7_ERROR_INDEX_OUT_OF_RANGE);
    // Entries also clears the ring, so each case sees only its own record.
    const auto entries = Entries();
    if (c.logged) {
      ASSERT_EQ(entries.size(), 1u);
      EXPECT_EQ(entries[0].func, c.logged);
      EXPECT_EQ(entries[0].code, Q7_ERROR_INDEX_OUT_OF_RANGE);
      // rfind at position 0 checks that the message starts with this prefix; the index written
      // after it is not compared.
      EXPECT_EQ(entries[0].text.rfind("Invalid Parameter : idx(", 0), 0u);
    } else {
      EXPECT_TRUE(entries.empty());
    }
  }
}

TEST_F(ArraysTest, PutPCharTakes4095CharactersAndRefuses4096) {
  TStrArray a(2, 1);
  const std::string ok(4095, 'a');
  // 4095 characters plus the NUL make 4096 bytes, the largest text PutPChar accepts.
  a.PutPChar(0, ok.c_str());
  a.PutPChar(1, "b");
  EXPECT_EQ(a.GetPChar(0), ok);
  // Sweep compacts the area and sets FCompact to 1. The refused put below still clears the flag,
  // and element 1 keeps its old text.
  a.Sweep();
  ASSERT_EQ(a.FCompact, 1);
  const std::string too_long(4096, 'b');
  EXPECT_EQ(CodeOf([&] { a.PutPChar(1, too_long.c_str()); }), Q7_ERROR_STRING_SIZE_OVERFLOW);
  EXPECT_EQ(a.FCompact, 0);
  EXPECT_STREQ(a.GetPChar(1), "b");
  // Appending has no limit.
  a.AppendData(too_long.c_str());
  // The 4096-character append lands at index 2, one past the two constructed elements.
  EXPECT_EQ(a.GetPChar(2), too_long);
}

TEST_F(ArraysTest, ReplacedTextsStayUntilSweep) {
  TStrArray a(5, 1);
  const char* texts[] = {"zero", "one", "two", "three", "four"};
  for (int i = 0; i < 5; ++i) a.PutPChar(i, texts[i]);
  // before is the end of the used area after five puts.
  const int64_t before = a.FPCLast;
  // The replacement is written at the end of the area rather than over the old text. "THREE!" is 6
  // characters plus a NUL, so FPCLast grows by 7 and the bytes of "three" stay behind.
  a.PutPChar(3, "THREE!");
  EXPECT_EQ(a.FPCLast, before + 7);
  // Sweep rewrites only live texts and drops the 6 bytes of "three", so the area ends 7 - 6 = 1
  // byte past before.
  a.Sweep();
  EXPECT_EQ(a.FCompact, 1);
  EXPECT_EQ(a.FPCLast, before + 1);  // "THREE!" is one longer than "three"
  EXPECT_EQ(PCharTexts(a), (std::vector<std::string>{"zero", "one", "two", "THREE!", "four"}));
  // Compacted means in element order, with no gaps.
  int64_t pos = 0;
  for (int i = 0; i < 5; ++i) {
    // Offsets() gives each element's byte position in the area. After a sweep the positions here
    // are 0, 5, 9, 13 and 20, each right after the previous text's NUL.
    EXPECT_EQ(a.Offsets()[i], static_cast<uint64_t>(pos));
    pos += static_cast<int64_t>(strlen(a.GetPChar(i))) + 1;
  }
}

TEST_F(ArraysTest, UnputElementsReadEmptyAndSweepSafely) {
  // Without the zero-fill flag too, and more elements than the 1024-byte area has bytes.
  TStrArray a(3000, 0);
  // A new array starts with kInitialAreaSize bytes of text area and none of it used, even with
  // 3000 elements.
  EXPECT_EQ(a.FStrAreaSize, TStrArray::kInitialAreaSize);
  EXPECT_EQ(a.FPCLast, 0);
  // Checks every 999th element: 0, 999, 1998 and 2997.
  for (int i = 0; i < a.FArraySize; i += 999) EXPECT_STREQ(a.GetPChar(i), "");
  a.Sweep();
  // Sweep gives each of the 3000 unput elements its own one-byte empty text, so FPCLast reaches
  // 3000, past the initial area.
  EXPECT_EQ(a.FPCLast, 3000);
  EXPECT_STREQ(a.GetPChar(2999), "");

  // A default-constructed array grown with SetArraySize also reads empty for every new element.
  TStrArray grown;
  grown.SetArraySize(4);
  for (int i = 0; i < 4; ++i) EXPECT_STREQ(grown.GetPChar(i), "");
  grown.PutPChar(2, "x");
  // After shrinking to 1, element 2 reads empty again instead of "x", and element 5 reads the same
  // empty text as element 0.
  grown.SetArraySize(1);
  grown.SetArraySize(6);  // elements 1..5 come back without a text of their own
  EXPECT_STREQ(grown.GetPChar(5), grown.GetPChar(0));
  EXPECT_STREQ(grown.GetPChar(2), "");
}

// An element that was never put reads the empty text, whatever has been put elsewhere since: a text
// put or appended at offset 0 (where unput elements start) must not show through them.
TEST_F(ArraysTest, UnputElementsStayEmptyAfterOtherPuts) {
  // Each case has a label, steps run on a fresh three-element array and the texts expected
  // afterwards.
  struct Case {
    const char* what;
    std::function<void(TStrArray&)> build;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"put at 0 first", [](TStrArray& a) { a.PutPChar(0, "zero"); }, {"zero", "", ""}},
      {"put elsewhere first", [](TStrArray& a) { a.PutPChar(1, "one"); }, {"", "one", ""}},
      {"appended first", [](TStrArray& a) { a.AppendData("tail"); }, {"", "", "", "tail"}},
      {"empty text put first, then more",
       [](TStrArray& a) {
         a.PutPChar(0, "");
         a.PutPChar(2, "two");
       },
       {"", "", "two"}},
      {"grown after puts",
       [](TStrArray& a) {
         a.PutPChar(0, "zero");
         a.PutPChar(2, "two");
         a.SetArraySize(5);
         a.PutPChar(4, "four");
       },
       {"zero", "", "two", "", "four"}},
      {"shrunk and grown back",
       [](TStrArray& a) {
         a.PutPChar(2, "x");
         a.SetArraySize(1);
         a.SetArraySize(3);
       },
       {"", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case runs with the zero-fill flag off and on, since unput elements must read empty
    // either way.
    for (int zero_fill : {0, 1}) {
      TStrArray a(3, zero_fill);
      c.build(a);
      EXPECT_EQ(PCharTexts(a), c.want);
      // Neither an append after the build nor a following Sweep may change the earlier texts.
      a.AppendData("later");
      std::vector<std::string> want = c.want;
      want.emplace_back("later");
      EXPECT_EQ(PCharTexts(a), want);
      a.Sweep();
      EXPECT_EQ(PCharTexts(a), want);
    }
  }

  // An array built from texts (offset 0 holds its first one), then grown.
  const char* texts[] = {"alpha", "beta"};
  // The pointer block is passed to the constructor and is not freed by the test.
  auto* ptrs = static_cast<char**>(malloc(sizeof texts));
  memcpy(ptrs, texts, sizeof texts);
  TStrArray from_texts(2, ptrs);
  // Elements 2 and 3 are added while "alpha" sits at offset 0, yet element 2 must still read
  // empty.
  from_texts.SetArraySize(4);
  from_texts.PutPChar(3, "delta");
  EXPECT_EQ(PCharTexts(from_texts), (std::vector<std::string>{"alpha", "beta", "", "delta"}));
}

TEST_F(ArraysTest, PutPCharOfOwnTextSurvivesAreaGrowth) {
  TStrArray a(2, 1);
  a.PutPChar(0, "a text that is copied onto itself");
  // After the trim FStrAreaSize equals FPCLast. Putting element 1 therefore needs a bigger area
  // while its source pointer still points into the old one.
  a.AdjustMemArea();  // area exactly full: the next put must move it
  ASSERT_EQ(a.FStrAreaSize, a.FPCLast);
  // The source is the array's own text; the check below shows it is read correctly across the
  // move.
  a.PutPChar(1, a.GetPChar(0));
  EXPECT_STREQ(a.GetPChar(1), "a text that is copied onto itself");
  // The same holds for AppendData when its source lies inside the area.
  a.AppendData(a.GetPChar(1));
  EXPECT_STREQ(a.GetPChar(2), "a text that is copied onto itself");
}

TEST_F(ArraysTest, StringAppendAndAdjustFollowTheAreaRules) {
  TStrArray a;
  // The first append on an empty array grows the element count to 10000 and the area to needed +
  // needed/8 + 10000 bytes. "abc" needs 4 bytes, giving 4 + 0 + 10000 = 10004.
  a.AppendData("abc");
  EXPECT_EQ(a.FAllocSize, 10000);
  EXPECT_EQ(a.FStrAreaSize, 4 + 4 / 8 + 10000);
  EXPECT_EQ(a.FPCLast, 4);
  // AdjustMemArea trims both allocations to what is used: one element and 4 bytes.
  a.AdjustMemArea();
  EXPECT_EQ(a.FAllocSize, 1);
  EXPECT_EQ(a.FStrAreaSize, 4);
  // Filling the area exactly also grows it.
  a.AppendData("");
  // With 4 of 4 bytes used, the empty text's NUL needs a fifth byte: 5 + 0 + 10000 = 10005.
  EXPECT_EQ(a.FStrAreaSize, 5 + 5 / 8 + 10000);

  // An array with no texts trims its area to kInitialAreaSize, not to zero.
  TStrArray empty(0, 1);
  empty.AdjustMemArea();
  EXPECT_EQ(empty.FStrAreaSize, TStrArray::kInitialAreaSize);
}

TEST_F(ArraysTest, GetPChar2SkipsTheFirstByteFromIndexOne) {
  TStrArray a(3, 1);
  a.PutPChar(0, "#null");
  a.PutPChar(1, "#abc");
  a.PutPChar(2, "");
  // At index 0 the text comes back whole. From index 1 on, the first character is dropped, so
  // "#abc" reads "abc".
  EXPECT_STREQ(a.GetPChar2(0), "#null");
  EXPECT_STREQ(a.GetPChar2(1), "abc");
  EXPECT_STREQ(a.GetPChar2(2), "");  // never past the NUL of an empty text
}

TEST_F(ArraysTest, StrGetDataCopiesAtMost4095Characters) {
  TStrArray a(2, 1);
  const std::string long_text(5000, 'q');
  // The 5000-character text is appended at index 2, after the two constructed elements, and is
  // longer than the 4095 characters GetData copies.
  a.AppendData(long_text.c_str());
  a.PutPChar(0, "short");
  // The buffer is kMaxPutBytes plus spare bytes of 'X'. Reading it back as a std::string shows
  // that a NUL ends the copy after 4095 characters.
  std::vector<char> out(TStrArray::kMaxPutBytes + 16, 'X');
  EXPECT_EQ(a.GetData(2, out.data()), 4095);
  EXPECT_EQ(std::string(out.data()), std::string(4095, 'q'));
  // GetData returns the number of characters copied, 5 for "short".
  EXPECT_EQ(a.GetData(0, out.data()), 5);
  EXPECT_STREQ(out.data(), "short");
}

TEST_F(ArraysTest, StrFromPointersMakesOneExactArea) {
  // The null pointer entry becomes an empty text.
  const char* texts[] = {"alpha", "", "gamma", nullptr};
  auto* ptrs = static_cast<char**>(malloc(sizeof texts));
  memcpy(ptrs, texts, sizeof texts);
  TStrArray a(4, ptrs);
  EXPECT_EQ(a.FCompact, 1);
  // Texts are packed in order with one NUL each: "alpha" 6, "" 1, "gamma" 6 and the null entry 1,
  // a total of 14. The area is sized to exactly that.
  EXPECT_EQ(a.FPCLast, 6 + 1 + 6 + 1);
  EXPECT_EQ(a.FStrAreaSize, a.FPCLast);
  // "gamma" begins after "alpha" and the empty text: 6 + 1 = 7.
  EXPECT_EQ(a.Offsets()[2], 7u);
  EXPECT_EQ(PCharTexts(a), (std::vector<std::string>{"alpha", "", "gamma", ""}));
}

TEST_F(ArraysTest, CopiesAreIndependentAndKeepAttributes) {
  TIntArray ints(0, 1);
  for (int v : {5, 6, 7}) ints.AppendData(&v);
  // User-area bytes and a set name are set so the copies show which attributes carry over.
  ints.FUserArea[1] = 2;
  ints.SetSetName("S1");
  TDoubleArray doubles(2, 1);
  doubles.SetExtendType(Q7_TYPE_DATE);
  doubles.SetDispType(3, 1);
  doubles.PutDouble(1, 45000.5);
  TNumericArray decimals(2, 1);
  decimals.SetDecimalInfo(2, Q7_ROUND_HALF_EVEN);
  const Numeric n{12345, 0};
  decimals.PutDecimal(1, &n);
  TStrArray strs(2, 1);
  strs.PutPChar(0, "first");
  strs.PutPChar(1, "second");
  // Replacing element 0 leaves the stale "first" in an uncompacted area.
  strs.PutPChar(0, "FIRST");
  strs.FUserArea[3] = 9;

  // CopyArray and MppCopyArray are held to the same results, and the unique_ptr deletes each new
  // copy.
  for (bool parallel : {false, true}) {
    SCOPED_TRACE(parallel);
    auto copy = [&](TBaseArray& a) {
      return std::unique_ptr<TBaseArray>(parallel ? a.MppCopyArray() : a.CopyArray());
    };
    auto ci = copy(ints);
    auto* i2 = static_cast<TIntArray*>(ci.get());
    // The copy's allocation equals its three elements, not the source's 10000 from its first
    // append.
    EXPECT_EQ(i2->FAllocSize, 3);
    EXPECT_EQ(i2->GetInt(2), 7);
    EXPECT_EQ(i2->FUserArea[1], 2);
    // User-area byte 1 carries over but the set name does not.
    EXPECT_STREQ(i2->GetSetName(), "");
    // Writing to the copy leaves the source at 5, so the data block is not shared.
    i2->PutInt(0, 99);
    EXPECT_EQ(ints.GetInt(0), 5);

    auto cd = copy(doubles);
    auto* d2 = static_cast<TDoubleArray*>(cd.get());
    EXPECT_EQ(d2->GetExtendType(), Q7_TYPE_DATE);
    EXPECT_EQ(d2->DispFirst(), 3);
    EXPECT_EQ(d2->GetDouble(1), 45000.5);

    auto cn = copy(decimals);
    auto* n2 = static_cast<TNumericArray*>(cn.get());
    EXPECT_EQ(n2->GetScale(), 2);
    EXPECT_EQ(n2->GetRoundingMode(), Q7_ROUND_HALF_EVEN);
    Numeric got{};
    n2->GetDecimal(1, &got);
    EXPECT_EQ(got.low, 12345u);

    auto cs = copy(strs);
    auto* s2 = static_cast<TStrArray*>(cs.get());
    // Copying a string array sweeps the source first, so the copy gets a compacted area.
    EXPECT_EQ(strs.FCompact, 1);  // the source is compacted first
    EXPECT_EQ(s2->FCompact, 1);
    // Unlike in the int copy, the user-area byte is not carried over.
    EXPECT_EQ(s2->FUserArea[3], 0);
    EXPECT_EQ(PCharTexts(*s2), (std::vector<std::string>{"FIRST", "second"}));
    s2->PutPChar(0, "changed");
    EXPECT_STREQ(strs.GetPChar(0), "FIRST");
  }
  TBaseArray base;
  // Copying a bare TBaseArray returns the object itself, not a new one.
  EXPECT_EQ(base.CopyArray(), &base);
}

TEST_F(ArraysTest, IntSetHelpers) {
  const int values[] = {0, 3, -1, 5};
  auto* block = static_cast<int*>(malloc(sizeof values));
  memcpy(block, values, sizeof values);
  TIntArray a(4, block);
  // Exclude0Rec drops the elements that are zero or negative, here 0 and -1. It keeps 3 and 5 in
  // order and returns the new count, while the allocation stays at 4.
  EXPECT_EQ(a.Exclude0Rec(), 2);
  EXPECT_EQ(a.FArraySize, 2);
  EXPECT_EQ(a.FAllocSize, 4);
  EXPECT_EQ(a.GetInt(0), 3);
  EXPECT_EQ(a.GetInt(1), 5);
  // InitAsSet trims the allocation and rewrites the elements as 1 to n.
  a.InitAsSet();
  EXPECT_EQ(a.FAllocSize, 2);
  EXPECT_EQ(a.GetInt(0), 1);
  EXPECT_EQ(a.GetInt(1), 2);

  const std::string long_name(400, 'n');
  // A 400-character name is cut to kSetNameSize - 1 characters.
  a.SetSetName(long_name.c_str());
  EXPECT_EQ(strlen(a.GetSetName()), static_cast<size_t>(TIntArray::kSetNameSize - 1));
}

TEST_F(ArraysTest, ExtendTypeOfDoubleArrays) {
  TDoubleArray a(1, 1);
  // A new double array has extended type 3, stored in FUserArea[0].
  EXPECT_EQ(a.GetExtendType(), 3);
  EXPECT_EQ(a.FUserArea[0], 3);
  for (int t : {3, 4, 5, 7}) {
    a.SetExtendType(t);
    EXPECT_EQ(a.GetExtendType(), t);
  }
  // Setting 0 is ignored without a throw and leaves byte 0 at 3.
  a.SetExtendType(0);
  EXPECT_EQ(a.FUserArea[0], 3);
  // Clears earlier entries so that only the SetExtendType failure is counted.
  Entries();
  // 6 is refused: the throw carries ILLEGAL_FILTER_TYPE, while the ring entry records
  // INVALID_DATA_TYPE.
  EXPECT_EQ(CodeOf([&] { a.SetExtendType(6); }), Q7_ERROR_ILLEGAL_FILTER_TYPE);
  const auto entries = Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].func, "SetExtendType");
  EXPECT_EQ(entries[0].code, Q7_ERROR_INVALID_DATA_TYPE);
  EXPECT_EQ(entries[0].text, "Illegal data type  : 6");
  // A stored byte outside the accepted values makes GetExtendType throw as well.
  a.FUserArea[0] = 9;
  EXPECT_EQ(CodeOf([&] { a.GetExtendType(); }), Q7_ERROR_ILLEGAL_FILTER_TYPE);
}

TEST_F(ArraysTest, DecimalInfoLivesInAttributeBytes) {
  // Every way of making a new array starts at the default scale and mode (a loaded one keeps its
  // stored pair: array_record_test).
  auto* block = static_cast<Numeric*>(calloc(1, sizeof(Numeric)));
  const std::unique_ptr<TNumericArray> made[] = {std::make_unique<TNumericArray>(),
                                                 std::make_unique<TNumericArray>(2, 1),
                                                 std::make_unique<TNumericArray>(1, block)};
  for (const auto& m : made) {
    // The scale lives in FUserArea[6] and the rounding mode in FUserArea[7].
    EXPECT_EQ(m->FUserArea[6], TNumericArray::kDefaultScale);
    EXPECT_EQ(m->FUserArea[7], TNumericArray::kDefaultRoundingMode);
  }
  TNumericArray a;
  EXPECT_EQ(a.FUserArea[6], 6);
  EXPECT_EQ(a.FUserArea[7], 4);
  // The scale byte is read back as signed, so 254 reads as -2.
  a.FUserArea[6] = static_cast<uint8_t>(-2);
  a.FUserArea[7] = 1;
  EXPECT_EQ(a.GetScale(), -2);
  EXPECT_EQ(a.GetRoundingMode(), 1);
  NumericInfo info{};
  a.GetDecimalInfo(&info);
  EXPECT_EQ(info.scale, -2);
  // SetDecimalInfo from a NumericInfo writes the same two bytes.
  const NumericInfo set{10, 6};
  a.SetDecimalInfo(&set);
  EXPECT_EQ(a.GetDecimalInfo()->scale, 10);
  EXPECT_EQ(a.FUserArea[7], 6);
}

TEST_F(ArraysTest, TypeFunctions) {
  TBaseArray base;
  TIntArray ints;
  TDoubleArray dates;
  dates.SetExtendType(Q7_TYPE_DATE);
  TDoubleArray plain;
  TStrArray strs;
  TNumericArray decimals;
  struct Case {
    TBaseArray* arr;
    int type;
    int type_ex;  // 0: throws
    int unit;     // 0: throws
  };
  // Each row gives the expected type, extended type and unit size. Only the date-typed double
  // array has an extended type that differs from its type. A bare TBaseArray has type 0 and throws
  // for the other two.
  const Case cases[] = {
      {&base, 0, 0, 0},  {&ints, 2, 2, 4}, {&dates, 3, 4, 8},
      {&plain, 3, 3, 8}, {&strs, 6, 6, 8}, {&decimals, 8, 8, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(ArrayDataType(c.arr), c.type);
    if (c.type_ex) {
      EXPECT_EQ(ArrayDataTypeEx(c.arr), c.type_ex);
    } else {
      EXPECT_EQ(CodeOf([&] { ArrayDataTypeEx(c.arr); }), Q7_ERROR_INVALID_DATA_TYPE);
      const auto entries = Entries();
      ASSERT_EQ(entries.size(), 1u);
      EXPECT_EQ(entries[0].func, "ArrayDataTypeEx");
      EXPECT_EQ(entries[0].text, "Invalid data type");
    }
    if (c.unit) {
      EXPECT_EQ(ArrayUnitSize(c.arr), c.unit);
    } else {
      EXPECT_EQ(CodeOf([&] { ArrayUnitSize(c.arr); }), Q7_ERROR_INVALID_DATA_TYPE);
    }
  }
  // SetArrayDataTypeEx accepts time and double on a double array and string on a string array. It
  // refuses 0 and refuses a double type on an int array, both with INVALID_DATA_TYPE.
  SetArrayDataTypeEx(&plain, Q7_TYPE_TIME);
  EXPECT_EQ(plain.GetExtendType(), Q7_TYPE_TIME);
  SetArrayDataTypeEx(&plain, Q7_TYPE_DOUBLE);
  EXPECT_EQ(plain.GetExtendType(), Q7_TYPE_DOUBLE);
  SetArrayDataTypeEx(&strs, Q7_TYPE_STRING);
  EXPECT_EQ(CodeOf([&] { SetArrayDataTypeEx(&plain, 0); }), Q7_ERROR_INVALID_DATA_TYPE);
  EXPECT_EQ(CodeOf([&] { SetArrayDataTypeEx(&ints, Q7_TYPE_DOUBLE); }), Q7_ERROR_INVALID_DATA_TYPE);
  EXPECT_EQ(CodeOf([&] { SetArrayDataTypeEx(&base, 0); }), Q7_ERROR_INVALID_DATA_TYPE);
  // CalcMargin refuses a negative size and returns 12 unchanged for 12.
  EXPECT_EQ(CodeOf([&] { CalcMargin(-1); }), Q7_ERROR_NEGATIVE_SIZE);
  EXPECT_EQ(CalcMargin(12), 12);
}

TEST_F(ArraysTest, CompareStrArray) {
  // The arrays are built by appending, so each one's texts lie in its area in element order.
  auto make = [](std::initializer_list<const char*> texts) {
    auto a = std::make_unique<TStrArray>(0, 1);
    for (const char* t : texts) a->AppendData(t);
    return a;
  };
  auto a = make({"", "apple", "pear"});
  auto b = make({"", "apple", "pear"});
  EXPECT_TRUE(CompareStrArray(a.get(), b.get()));
  auto other_text = make({"", "apple", "peas"});
  EXPECT_FALSE(CompareStrArray(a.get(), other_text.get()));
  auto shorter = make({"", "apple"});
  EXPECT_FALSE(CompareStrArray(a.get(), shorter.get()));
  TIntArray ints(3, 1);
  // A non-string array never compares equal to a string array.
  EXPECT_FALSE(CompareStrArray(a.get(), &ints));
}

TEST(CheckSame, TypeCountWidthAndContents) {
  auto ints = [](std::vector<int> v) {
    // These are raw arrays; each case deletes its pair after the checks.
    auto* a = new TIntArray(static_cast<int>(v.size()), 1);
    // The memcpy is skipped for an empty vector, whose data() may be null.
    if (!v.empty()) std::memcpy(a->FData, v.data(), v.size() * sizeof(int));
    return a;
  };
  auto doubles = [](std::vector<double> v) {
    auto* a = new TDoubleArray(static_cast<int>(v.size()), 1);
    std::memcpy(a->FData, v.data(), v.size() * sizeof(double));
    return a;
  };
  auto strings = [](std::vector<const char*> v) {
    // The pointer block comes from zpk_malloc and is passed to the TStrArray constructor.
    char** texts = static_cast<char**>(zpk_malloc(v.size() * sizeof(char*)));
    for (size_t i = 0; i < v.size(); ++i) texts[i] = const_cast<char*>(v[i]);
    return new TStrArray(static_cast<int>(v.size()), texts);
  };
  struct Case {
    const char* name;
    TBaseArray* a;
    TBaseArray* b;
    bool same;
  };
  // Each case is checked in both argument orders. Arrays match only with equal type, count and
  // element bytes; -0.0 and 0.0 differ because bytes are compared, not values.
  const Case cases[] = {
      {"equal ints", ints({1, 2, 3}), ints({1, 2, 3}), true},
      {"ints differ in one element", ints({1, 2, 3}), ints({1, 2, 4}), false},
      {"ints of other counts", ints({1, 2}), ints({1, 2, 3}), false},
      {"int and double of one count", ints({0, 0}), doubles({0.0, 0.0}), false},
      {"equal doubles", doubles({-1.5, 2.0}), doubles({-1.5, 2.0}), true},
      {"-0.0 and 0.0 differ bytewise", doubles({-0.0}), doubles({0.0}), false},
      {"equal strings", strings({"", "ab", "c"}), strings({"", "ab", "c"}), true},
      {"strings differ in one element", strings({"", "ab", "c"}), strings({"", "ab", "d"}), false},
      {"empty ints", ints({}), ints({}), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckSame(c.a, c.b), c.same) << c.name;
    EXPECT_EQ(CheckSame(c.b, c.a), c.same) << c.name;
    delete c.a;
    delete c.b;
  }
  TIntArray one(1, 1);
  // A null second argument gives false.
  EXPECT_FALSE(CheckSame(&one, nullptr));
}

TEST_F(ArraysTest, MemSizeCountsOwnedData) {
  TIntArray a(10, 1);
  // 10 ints at 4 bytes add 40 bytes of data to the object size.
  EXPECT_EQ(a.GetMemSize(), static_cast<int64_t>(sizeof(TIntArray)) + 40);
  TStrArray s(2, 1);
  // A two-element string array adds 2 offsets of 8 bytes plus its initial text area.
  EXPECT_EQ(s.GetMemSize(), static_cast<int64_t>(sizeof(TStrArray)) + 16 + TStrArray::kInitialAreaSize);
}

TEST_F(ArraysTest, NotOwnedDataIsNeverResized) {
  int outside[4] = {1, 2, 3, 4};
  TIntArray a(4, outside);
  // FNotOwned marks the stack block as memory the array must not resize.
  a.FNotOwned = 1;
  const int v = 5;
  // Growing by append or by SetArraySize throws SHARED_READ_ONLY, but shrinking the count below is
  // allowed.
  EXPECT_EQ(CodeOf([&] { a.AppendData(&v); }), Q7_ERROR_SHARED_READ_ONLY);
  EXPECT_EQ(CodeOf([&] { a.SetArraySize(8); }), Q7_ERROR_SHARED_READ_ONLY);
  a.SetArraySize(2);
  a.AdjustMemArea();  // nothing to trim on memory that is not ours
  // The allocation stays at 4, and GetMemSize counts no data bytes for memory the array does not
  // own.
  EXPECT_EQ(a.FAllocSize, 4);
  EXPECT_EQ(a.GetMemSize(), static_cast<int64_t>(sizeof(TIntArray)));
}

}  // namespace
