// The error ring's order and cuts, and CQ7Exception's codes and messages.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "foundation/CQ7Exception.h"
#include "foundation/ErrorRing.h"
#include "tests/support/test_support.h"

namespace {

// A ring registered for the test's lifetime, standing in for the engine's own.
class ErrorRingTest : public q7test::RingTest {};

// An empty ring returns 0 and writes none of its outputs, so the -7 and "keep" sentinels survive.
TEST_F(ErrorRingTest, EmptyRingLeavesOutputsUntouched) {
  int time = -7, code = -7;
  char name[ErrorRing::kNameSize] = "keep";
  char message[ErrorRing::kMessageSize] = "keep";
  EXPECT_EQ(ring_.Get(&time, name, &code, message), 0);
  EXPECT_EQ(time, -7);
  EXPECT_EQ(code, -7);
  EXPECT_STREQ(name, "keep");
  EXPECT_STREQ(message, "keep");
}

// The ring holds eight entries, so f1 and f2 are overwritten; reads return f3 through f10, oldest
// first, and later reads keep returning 0.
TEST_F(ErrorRingTest, TenFailuresKeepTheLastEightOldestFirst) {
  for (int i = 1; i <= 10; ++i) PutErrorLog(("f" + std::to_string(i)).c_str(), -i, "m");
  int time = 0, code = 0;
  char name[ErrorRing::kNameSize], message[ErrorRing::kMessageSize];
  for (int want = 3; want <= 10; ++want) {
    ASSERT_EQ(ring_.Get(&time, name, &code, message), 1);
    EXPECT_EQ(code, -want);
    EXPECT_EQ(std::string(name), "f" + std::to_string(want));
  }
  EXPECT_EQ(ring_.Get(&time, name, &code, message), 0);
  EXPECT_EQ(ring_.Get(&time, name, &code, message), 0);
}

TEST_F(ErrorRingTest, LongTextsAreCut) {
  const std::string name(100, 'n'), message(300, 'm');
  PutErrorLog(name.c_str(), Q7_ERROR_OUT_OF_MEMORY, message.c_str());
  int time = 0, code = 0;
  char name_out[ErrorRing::kNameSize], message_out[ErrorRing::kMessageSize];
  ASSERT_EQ(ring_.Get(&time, name_out, &code, message_out), 1);
  // 62 name characters and 126 message characters, each with its terminator, fill the 63- and
  // 127-byte slots that the layout test checks.
  EXPECT_EQ(std::string(name_out), name.substr(0, 62));
  EXPECT_EQ(std::string(message_out), message.substr(0, 126));
  EXPECT_EQ(code, Q7_ERROR_OUT_OF_MEMORY);
}

// The ring's fields in their fixed order, each right after the one before, and the engine's own
// count of puts only after the slots.
TEST(ErrorRingLayout, FieldsKeepTheirOrder) {
  struct Field {
    const char* name;
    size_t offset;
    size_t want;
  };
  // There are three 4-byte ints, then eight 4-byte codes from offset 12, eight times from 44,
  // eight 63-byte names from 76, and eight messages from 580.
  const Field fields[] = {
      {"count", offsetof(ErrorRing, count), 0},
      {"readIndex", offsetof(ErrorRing, readIndex), 4},
      {"writeIndex", offsetof(ErrorRing, writeIndex), 8},
      {"code", offsetof(ErrorRing, code), 12},
      {"time", offsetof(ErrorRing, time), 12 + 8 * 4},
      {"funcName", offsetof(ErrorRing, funcName), 12 + 2 * 8 * 4},
      {"message", offsetof(ErrorRing, message), 12 + 2 * 8 * 4 + 8 * 63},
  };
  for (const Field& f : fields) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(f.offset, f.want);
  }
  EXPECT_EQ(sizeof(ErrorRing::message), 8u * 127u);
  EXPECT_GE(offsetof(ErrorRing, puts), offsetof(ErrorRing, message) + sizeof(ErrorRing::message));
}

TEST(ErrorRingNoEngine, PutWithoutRingDoesNothing) {
  ErrorRing* saved = GetErrorRing();
  // With no ring registered, a put must return without any effect.
  SetErrorRing(nullptr);
  PutErrorLog("f", -1, "m");  // must not crash
  SetErrorRing(saved);
}

TEST(CQ7Exception, ConstructorsSetCodeAndMessage) {
  const std::string long_text(600, 'x');
  // A format-only exception gets the INVALID_OPERATION code, and its text is cut to 499
  // characters.
  CQ7Exception formatted("%s", long_text.c_str());
  EXPECT_EQ(formatted.ErrorCode(), Q7_ERROR_INVALID_OPERATION);
  EXPECT_EQ(std::string(formatted.Message()), long_text.substr(0, 499));

  CQ7Exception coded(Q7_ERROR_NO_SUCH_TABLE);
  EXPECT_EQ(coded.ErrorCode(), Q7_ERROR_NO_SUCH_TABLE);
  EXPECT_STREQ(coded.Message(), "");

  // The single-argument form keeps its text as it is, so the % here is not read as a format, and
  // its code is 0.
  char text[] = "100% plain";
  CQ7Exception plain(text);
  EXPECT_EQ(plain.ErrorCode(), 0);
  EXPECT_STREQ(plain.Message(), "100% plain");

  CQ7Exception both(Q7_ERROR_NO_SUCH_FILTER, "No Such Filter: %d", 5);
  EXPECT_EQ(both.ErrorCode(), Q7_ERROR_NO_SUCH_FILTER);
  EXPECT_STREQ(both.Message(), "No Such Filter: 5");
}

TEST(CQ7Exception, GetStringCutsAt499) {
  const std::string long_text(600, 'y');
  // getString applies the same 499-character cut as the formatted constructor.
  EXPECT_EQ(std::string(getString("%s", long_text.c_str())), long_text.substr(0, 499));
  EXPECT_STREQ(getString("No Such Table: %d ", 3), "No Such Table: 3 ");
}

TEST(CQ7Exception, AlignmentCheck) {
  alignas(8) char block[16];
  // An 8-aligned address passes, while one byte past it throws ADDRESS_ALIGNMENT.
  EXPECT_NO_THROW(check_addr_alignment(block));
  EXPECT_EQ(q7test::CodeOf([&] { check_addr_alignment(block + 1); }), Q7_ERROR_ADDRESS_ALIGNMENT);
}

}  // namespace
