// The engine, version, environment, character-code and error-log calls, as a host sees them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "q7api.h"

namespace {

// The layout checks fix the record the host shares with the engine at 352 bytes. The two
// character-code names start at 288 and 320, so the OS name spans at most 32 bytes, and the
// database name runs from 320 to the end of the record.
static_assert(sizeof(_TREnvironment) == 352);
static_assert(offsetof(_TREnvironment, osKind) == 256);
static_assert(offsetof(_TREnvironment, hardwareSecond) == 284);
static_assert(offsetof(_TREnvironment, osCharCode) == 288);
static_assert(offsetof(_TREnvironment, dbCharCode) == 320);
static_assert(sizeof(_TRMemInfo) == 16);
static_assert(offsetof(_TRMemInfo, free) == 8);

// One ring record, copied into owned strings so the read buffers can be reused on the next pass.
struct Entry {
  int time = 0;
  std::string api;
  int code = 0;
  std::string message;
};

// Reads the ring empty and returns what it held, oldest first.
std::vector<Entry> DrainEngineRing() {
  std::vector<Entry> entries;
  for (;;) {
    Entry e;
    char api[63], message[127];
    // A return of 1 means an entry was taken; 0 from an empty ring, or any other value, ends the
    // drain instead of looping.
    if (RQ7GetErrorLog(&e.time, api, &e.code, message) != 1) return entries;
    e.api = api;
    e.message = message;
    entries.push_back(e);
  }
}

// Reads the current database character-code name back through the environment record; a nonzero
// return counts as a test failure, but the name is still returned.
std::string DBCharCodeName() {
  _TREnvironment env;
  EXPECT_EQ(RQ7GetEnvironment(&env), 0);
  return env.dbCharCode;
}

class EngineApi : public ::testing::Test {
 protected:
  // Draining first means each test sees only the entries its own calls leave, not those left by an
  // earlier test.
  void SetUp() override { DrainEngineRing(); }
  // Puts the code back to UTF8, which EnvironmentDescribesThisMachine expects, whatever the test
  // left set.
  void TearDown() override { RQ7SetDBCharCode("UTF8"); }
};

TEST_F(EngineApi, EmptyRingGivesZeroAndLeavesBuffersUntouched) {
  int time = -7, code = -7;
  char api[63] = "keep", message[127] = "keep";
  EXPECT_EQ(RQ7GetErrorLog(&time, api, &code, message), 0);
  EXPECT_EQ(time, -7);
  EXPECT_EQ(code, -7);
  EXPECT_STREQ(api, "keep");
  EXPECT_STREQ(message, "keep");

  char* api_ptr = api;
  char* message_ptr = message;
  // The mirror form takes pointers to the caller's buffers; on an empty ring it also returns 0 and
  // writes through none of them.
  EXPECT_EQ(Q7GetErrorLog(&time, &api_ptr, &code, &message_ptr), 0);
  EXPECT_EQ(code, -7);
  EXPECT_STREQ(api, "keep");
}

TEST_F(EngineApi, CharacterCodeNamesAndLocalesSetTheCode) {
  // Each name is paired with the number RQ7SetKanjiCode takes for the same code, e.g. locale 1
  // must make the name read back as "MS932".
  const std::pair<const char*, int> kNames[] = {{"Cp1252", 5}, {"MS932", 1},  {"MS949", 2}, {"Shift_JIS", 0},
                                                {"UTF8", 3},   {"EUC_JP", 4}, {"MS936", 6}};
  for (const auto& [name, locale] : kNames) {
    SCOPED_TRACE(name);
    EXPECT_EQ(RQ7SetDBCharCode(name), 0);
    EXPECT_EQ(DBCharCodeName(), name);
    // Resetting to UTF8 between the setters shows that RQ7SetKanjiCode itself set the name, not
    // the call before it.
    EXPECT_EQ(RQ7SetDBCharCode("UTF8"), 0);
    EXPECT_EQ(RQ7SetKanjiCode(locale), 0);
    EXPECT_EQ(DBCharCodeName(), name);
    EXPECT_EQ(Q7SetKanjiCode(3), 0);
    EXPECT_EQ(DBCharCodeName(), "UTF8");
  }
  EXPECT_TRUE(DrainEngineRing().empty());
}

TEST_F(EngineApi, UnknownCharacterCodeIsRefusedAndChangesNothing) {
  ASSERT_EQ(RQ7SetDBCharCode("MS932"), 0);
  // Names match exactly: "utf8" differs from "UTF8" only in case and is still refused, like the
  // empty string and null.
  const char* kBadNames[] = {"nonsense", "utf8", "", nullptr};
  for (const char* name : kBadNames) {
    SCOPED_TRACE(name ? name : "(null)");
    EXPECT_EQ(RQ7SetDBCharCode(name), Q7_ERROR_INVALID_CHAR_CODE);
  }
  EXPECT_EQ(RQ7SetKanjiCode(7), Q7_ERROR_INVALID_CHAR_CODE);
  EXPECT_EQ(Q7SetKanjiCode(-1), Q7_ERROR_INVALID_CHAR_CODE);
  EXPECT_EQ(DBCharCodeName(), "MS932");
  // The setters run in the light frame and their operation records nothing: the host sees the
  // code only.
  EXPECT_TRUE(DrainEngineRing().empty());
}

TEST_F(EngineApi, RefusedEnvironmentRecordLeavesOneRingEntry) {
  // Unlike the setters, a refused environment query leaves exactly one entry naming the call, its
  // code and the parameter.
  EXPECT_EQ(RQ7GetEnvironment(nullptr), Q7_ERROR_INVALID_PARAMETER);
  const auto entries = DrainEngineRing();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].api, "RQ7GetEnvironment");
  EXPECT_EQ(entries[0].code, Q7_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(entries[0].message, "Invalid Parameter : env");
  // The same entry read through the mirror's pointer-to-buffer form.
  EXPECT_EQ(RQ7GetEnvironment(nullptr), Q7_ERROR_INVALID_PARAMETER);
  char api[63] = {}, message[127] = {};
  char* api_ptr = api;
  char* message_ptr = message;
  int time = 0, code = 0;
  // Returns 1 and copies the entry into the buffers that api_ptr and message_ptr point to.
  EXPECT_EQ(Q7GetErrorLog(&time, &api_ptr, &code, &message_ptr), 1);
  EXPECT_STREQ(api, "RQ7GetEnvironment");
  EXPECT_EQ(code, Q7_ERROR_INVALID_PARAMETER);
}

TEST_F(EngineApi, SystemMemInfoGivesTheMachinesMemory) {
  _TRMemInfo info;
  // The 0xA5 fill shows that the call overwrites both figures, setting free to 0 rather than
  // leaving the pattern.
  memset(&info, 0xA5, sizeof info);
  // The system query's own result: the free figure is not measured.
  EXPECT_EQ(RQ7GetSystemMemInfo(&info), -1);
  // Total is page size times physical pages, e.g. 4096 × 4,194,304 pages gives 16 GiB.
  EXPECT_EQ(info.total,
            static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) * static_cast<uint64_t>(sysconf(_SC_PHYS_PAGES)));
  EXPECT_EQ(info.free, 0u);
  // The -1 result records nothing; only the null argument below leaves an entry.
  EXPECT_EQ(DrainEngineRing().size(), 0u);
  EXPECT_EQ(RQ7GetSystemMemInfo(nullptr), Q7_ERROR_INVALID_PARAMETER);
  const auto entries = DrainEngineRing();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].api, "RQ7GetSystemMemInfo");
  EXPECT_EQ(entries[0].code, Q7_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(entries[0].message, "Invalid Parameter : info");
}

TEST_F(EngineApi, VersionNumbersAndCopyright) {
  int versions[4] = {};
  char copyright[512] = {};
  EXPECT_EQ(RQ7GetVersion(versions, copyright), 0);
  EXPECT_EQ(versions[0], 0x01001001);
  EXPECT_EQ(versions[0], Q7_INTERFACE_VERSION);
  EXPECT_EQ(versions[1], 25);
  EXPECT_EQ(versions[2], 1);
  EXPECT_EQ(versions[3], 20170503);
  EXPECT_GT(strlen(copyright), 0u);

  int* engine_versions = nullptr;
  char* engine_copyright = nullptr;
  // The mirror form hands back the engine's own array and text rather than filling the caller's;
  // both must match the copies made above.
  EXPECT_EQ(Q7GetVersion(&engine_versions, &engine_copyright), 0);
  ASSERT_NE(engine_versions, nullptr);
  EXPECT_EQ(memcmp(engine_versions, versions, sizeof versions), 0);
  EXPECT_STREQ(engine_copyright, copyright);
}

TEST_F(EngineApi, EnvironmentDescribesThisMachine) {
  _TREnvironment env;
  // The 0x5A fill lets the zero-fill loops below catch bytes the call left unwritten.
  memset(&env, 0x5A, sizeof env);
  ASSERT_EQ(RQ7GetEnvironment(&env), 0);
  char host[256] = {};
  // Passing one byte less keeps the last byte zero if a long name is cut off without a terminator.
  gethostname(host, sizeof host - 1);
  EXPECT_STREQ(env.hostName, host);
  EXPECT_EQ(env.osKind, 53);
  EXPECT_GT(env.osMajor, 0);
  EXPECT_GE(env.osMinor, 0);
  EXPECT_EQ(env.hardwareThird, 6);
  EXPECT_EQ(env.endian, 4);
  EXPECT_EQ(env.wordSize, 64);
  EXPECT_EQ(env.processors, sysconf(_SC_NPROCESSORS_ONLN));
  EXPECT_EQ(env.hardwareSecond, -1);
  EXPECT_STREQ(env.osCharCode, "UTF8");
  EXPECT_STREQ(env.dbCharCode, "UTF8");
  // The name fields are zero-filled behind the name.
  for (size_t i = strlen(env.osCharCode); i < sizeof env.osCharCode; ++i) EXPECT_EQ(env.osCharCode[i], 0);
  for (size_t i = strlen(env.dbCharCode); i < sizeof env.dbCharCode; ++i) EXPECT_EQ(env.dbCharCode[i], 0);
}

TEST_F(EngineApi, LogInitAcceptsEveryOption) {
  for (int option : {1, 2, 3, 0}) {
    EXPECT_EQ(RQ7LogInit(option, "hist.log"), 0);
    // A null file name must be accepted for every option too.
    EXPECT_EQ(Q7LogInit(option, nullptr), 0);
  }
}

TEST_F(EngineApi, ReInitializeKeepsTheRing) {
  ASSERT_EQ(RQ7GetEnvironment(nullptr), Q7_ERROR_INVALID_PARAMETER);
  // The entry from the refused call above must survive reinitialisation.
  EXPECT_EQ(RQ7ReInitializeMS(), 0);
  const auto entries = DrainEngineRing();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].api, "RQ7GetEnvironment");
  // The engine answers as before.
  int versions[4] = {};
  EXPECT_EQ(RQ7GetVersion(versions, nullptr), 0);
  EXPECT_EQ(versions[0], 0x01001001);
}

}  // namespace
