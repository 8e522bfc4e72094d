// The filter calls as a host sees them: describing and copying out filters of each value type,
// attribute blocks, adding, copying, moving and deleting filters, and decimal scales.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "q7api.h"

namespace {

using q7host::Decimal;
using q7host::DrainRing;
using q7host::kDecimalNull;
using q7host::kDoubleNull;
using q7host::kIntNull;
using q7host::RingEntry;

// Fill byte written over buffers before a call, so that any byte still equal to it afterwards was
// left unwritten; four copies of it make the 0xA5A5A5A5 a failed RQ7GetFilterInfo must leave in
// rowCount.
constexpr unsigned char kFilterUntouched = 0xA5;

// Each test starts from an empty database and an empty ring, and the id fields hold the table and
// the five column filters that BuildTable makes.
class FiltersApi : public ::testing::Test {
 protected:
  // Draining the ring after the clear drops entries from earlier tests, so every DrainRing
  // comparison below sees only the calls of its own test.
  void SetUp() override {
    ASSERT_EQ(RQ7ClearDB(), 0);
    DrainRing();
  }
  // The result is not checked here; the clear only keeps this test's table out of the next test.
  void TearDown() override { RQ7ClearDB(); }

  // Four records with a repeated value and a NULL in each column.
  void BuildTable() {
    // The table has four records, and each column below gives exactly four values in record order.
    table_ = q7host::AddTable("values", 4);
    ASSERT_GT(table_, 0);
    // Record 2 is NULL and 5 repeats, so the filter keeps a NULL entry and the distinct values 5
    // and 7: three values.
    int_ = q7host::AddIntColumn(table_, "qty", {5, kIntNull, 7, 5});
    double_ = q7host::AddDoubleColumn(table_, "price", {1.5, kDoubleNull, 2.5, 1.5});
    // Record 4 is 0.0, not the NULL marker, so the date filter keeps four values (NULL, the two
    // dates, 0.0) where the other columns keep three.
    date_ = q7host::AddDoubleColumn(
        table_, "day", {q7host::DateSerial(2020, 1, 2), kDoubleNull, q7host::DateSerial(2021, 3, 4), 0.0},
        Q7_TYPE_DATE);
    // Record 2's empty string stands where the other columns have NULL; "Oslo" and "Rome" are kept
    // once each, so the string area is 1 + 5 + 5 = 11 bytes.
    string_ = q7host::AddStringColumn(table_, "city", {"Oslo", "", "Rome", "Oslo"});
    // Values are scaled integers at scale 2: Decimal(1234) is 12.34 and Decimal(-5) is -0.05.
    decimal_ = q7host::AddDecimalColumn(
        table_, "amount", {Decimal(1234), kDecimalNull, Decimal(-5), Decimal(1234)}, 2, Q7_ROUND_HALF_EVEN);
    // An ASSERT in a helper returns only from BuildTable, not from the calling test.
    for (int id : {int_, double_, date_, string_, decimal_}) ASSERT_GT(id, 0);
    // Drained so that entries left while building never reach a test's ring expectations.
    DrainRing();
  }

  // Ids of the table and of each column's filter; they stay 0 until BuildTable runs.
  int table_ = 0;
  int int_ = 0;
  int double_ = 0;
  int date_ = 0;
  int string_ = 0;
  int decimal_ = 0;
};

// ---- Describing and copying out ----

TEST_F(FiltersApi, FilterInfoDescribesAColumnOfEachType) {
  BuildTable();
  struct Case {
    int filter;
    const char* name;
    int type;
    int unit;
    int value_count;  // the NULL entry and the distinct values
    int string_area;  // "Oslo\0Rome\0" after the leading zero
  };
  // Units are 4 bytes for integers, 8 for doubles, dates and strings, and 16 for decimals; value
  // counts follow from the data above, e.g. qty is NULL plus 5 and 7.
  const Case cases[] = {
      {int_, "qty", Q7_TYPE_INTEGER, 4, 3, 0},         {double_, "price", Q7_TYPE_DOUBLE, 8, 3, 0},
      {date_, "day", Q7_TYPE_DATE, 8, 4, 0},           {string_, "city", Q7_TYPE_STRING, 8, 3, 11},
      {decimal_, "amount", Q7_TYPE_DECIMAL, 16, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    _TRFilterInfo info;
    // Filled first so that a field the call fails to set cannot match its expected value by
    // chance.
    memset(&info, kFilterUntouched, sizeof info);
    ASSERT_EQ(RQ7GetFilterInfo(table_, c.filter, &info), 0);
    EXPECT_EQ(info.rowCount, 5);  // element 0 stands before the first record
    EXPECT_EQ(info.type, c.type);
    EXPECT_EQ(info.unit, c.unit);
    EXPECT_EQ(info.valueCount, c.value_count);
    EXPECT_EQ(info.stringAreaSize, c.string_area);
    EXPECT_STREQ(info.name, c.name);
    // The single-purpose type call must agree with the type in the info record.
    EXPECT_EQ(RQ7GetFilterType(table_, c.filter), c.type);
  }
  EXPECT_EQ(RQ7GetNFilter(table_), 5);
  int ids[512];
  // The list comes back in the order the columns were added, and the return is its length.
  ASSERT_EQ(RQ7GetFilterIDList(table_, ids), 5);
  EXPECT_EQ(std::vector<int>(ids, ids + 5), (std::vector<int>{int_, double_, date_, string_, decimal_}));
  // None of these successful reads leaves a ring entry.
  EXPECT_EQ(DrainRing(), std::vector<RingEntry>{});
}

TEST_F(FiltersApi, AllFilterInfoDescribesTheFirstFiltersAndTheirBlocks) {
  BuildTable();
  unsigned char block[64];
  // Bytes 1 to 64: none is zero and none equals the fill byte, so a copied block is told apart
  // from an untouched one.
  for (int i = 0; i < 64; ++i) block[i] = static_cast<unsigned char>(i + 1);
  ASSERT_EQ(RQ7SetFilterAttr(table_, string_, block), 0);
  // Creation order, which is the order RQ7GetAllFilterInfo fills its arrays in.
  const int ids[] = {int_, double_, date_, string_, decimal_};

  // Room for four: the count says five, the first four are described, the rest untouched.
  _TRFilterInfo infos[5];
  char attributes[5][64];
  memset(infos, kFilterUntouched, sizeof infos);
  memset(attributes, kFilterUntouched, sizeof attributes);
  int count = -1;
  // Capacity 4 while the arrays hold five, so the fifth slots show whether anything is written
  // past the capacity.
  ASSERT_EQ(RQ7GetAllFilterInfo(table_, 4, &count, infos, attributes), 0);
  // The count reports every filter of the table, not only those described.
  EXPECT_EQ(count, 5);
  // Each described entry must match what the single-filter calls give for the same id.
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    _TRFilterInfo one;
    ASSERT_EQ(RQ7GetFilterInfo(table_, ids[i], &one), 0);
    EXPECT_STREQ(infos[i].name, one.name);
    EXPECT_EQ(infos[i].type, one.type);
    EXPECT_EQ(infos[i].valueCount, one.valueCount);
    unsigned char want[64];
    ASSERT_EQ(RQ7GetFilterAttr(table_, ids[i], want), 0);
    EXPECT_EQ(memcmp(attributes[i], want, 64), 0);
  }
  // The fourth filter is the string column, whose block was set above.
  EXPECT_EQ(memcmp(attributes[3], block, 64), 0);
  // Both fifth slots keep the fill byte: nothing is written past the stated capacity.
  EXPECT_EQ(static_cast<unsigned char>(attributes[4][0]), kFilterUntouched);
  EXPECT_EQ(reinterpret_cast<unsigned char*>(&infos[4])[0], kFilterUntouched);

  // Only the count, with no records to fill.
  count = -1;
  // A zero capacity with null arrays writes only the count.
  EXPECT_EQ(RQ7GetAllFilterInfo(table_, 0, &count, nullptr, nullptr), 0);
  EXPECT_EQ(count, 5);
  EXPECT_EQ(DrainRing(), std::vector<RingEntry>{});

  // A missing table is a bad parameter here.
  EXPECT_EQ(RQ7GetAllFilterInfo(99, 3, &count, infos, attributes), Q7_ERROR_INVALID_PARAMETER);
  // Only the last entry is checked; its message ends with a space, unlike the GetTable messages
  // below.
  const std::vector<RingEntry> ring = DrainRing();
  ASSERT_FALSE(ring.empty());
  EXPECT_EQ(ring.back(),
            (RingEntry{"innerRQ7GetAllFilterInfo", Q7_ERROR_INVALID_PARAMETER, "No Such Table: 99 "}));
}

TEST_F(FiltersApi, FilterBodyValueNumbersIndexTheValuesTheHostWrote) {
  BuildTable();
  int numbers[5];
  int32_t ints[3];
  // Fields in order: room for value numbers (5, the rowCount with element 0), their buffer, room
  // for values (3, the valueCount), their buffer, and the string area's size and buffer.
  _TRFilterBody body{5, numbers, 3, ints, 0, nullptr};
  ASSERT_EQ(RQ7GetFilterBody(table_, int_, &body), 0);
  const int32_t wrote[] = {5, kIntNull, 7, 5};
  // numbers[record] picks the record's value: records 1 and 4 share the index of 5, and record 2
  // indexes the NULL entry holding kIntNull.
  for (int record = 1; record <= 4; ++record) EXPECT_EQ(ints[numbers[record]], wrote[record - 1]) << record;

  // A decimal buffer starts with the column's scale and mode.
  unsigned char decimals[8 + 3 * 16];
  body = {5, numbers, 3, decimals, 0, nullptr};
  ASSERT_EQ(RQ7GetFilterBody(table_, decimal_, &body), 0);
  NumericInfo scale;
  memcpy(&scale, decimals, sizeof scale);
  EXPECT_EQ(scale.scale, 2);
  EXPECT_EQ(scale.roundingMode, Q7_ROUND_HALF_EVEN);
  Numeric third;
  // Record 3's value sits at offset 8 + 16 * its value number.
  memcpy(&third, decimals + 8 + 16 * numbers[3], sizeof third);
  EXPECT_TRUE(q7host::SameDecimal(third, Decimal(-5)));

  char area[32];
  // With no room for numbers or values only the string area is filled.
  body = {0, nullptr, 0, nullptr, sizeof area, area};
  ASSERT_EQ(RQ7GetFilterBody(table_, string_, &body), 0);
  // The length is given explicitly because the area holds zero bytes.
  EXPECT_EQ(std::string(area, 11), std::string("\0Oslo\0Rome\0", 11));
}

TEST_F(FiltersApi, FilterBodyWritesNoMoreThanEachCapacity) {
  BuildTable();
  struct Case {
    int numbers, values, bytes;
  };
  // No room, less room than needed, exactly enough (5 numbers, 3 values, 11 bytes) and more than
  // enough.
  const Case cases[] = {{0, 0, 0}, {2, 1, 3}, {5, 3, 11}, {9, 9, 99}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.numbers << "," << c.values << "," << c.bytes);
    // Every buffer is larger than any case asks for: 16 four-byte numbers and 16 eight-byte
    // values, so writes past a capacity land on fill bytes.
    std::vector<unsigned char> numbers(16 * 4, kFilterUntouched), values(16 * 8, kFilterUntouched),
        area(128, kFilterUntouched);
    _TRFilterBody body{c.numbers, reinterpret_cast<int32_t*>(numbers.data()), c.values, values.data(),
                       c.bytes,   reinterpret_cast<char*>(area.data())};
    ASSERT_EQ(RQ7GetFilterBody(table_, string_, &body), 0);
    // Length up to the last byte that differs from the fill byte; a written byte equal to 0xA5 at
    // the end would be missed, so the value and area checks are only upper bounds.
    const auto written = [](const std::vector<unsigned char>& buffer) {
      size_t n = buffer.size();
      while (n > 0 && buffer[n - 1] == kFilterUntouched) --n;
      return n;
    };
    // Numbers are checked exactly: for {2, 1, 3} that is 8 bytes, with at most 8 bytes of values
    // and 3 of area.
    EXPECT_EQ(written(numbers), 4u * std::min(c.numbers, 5));
    EXPECT_LE(written(values), 8u * std::min(c.values, 3));
    EXPECT_LE(written(area), static_cast<size_t>(std::min(c.bytes, 11)));
  }
  // A decimal buffer of one value: its scale and mode, one Numeric, nothing after them.
  std::vector<unsigned char> decimals(64, kFilterUntouched);
  _TRFilterBody body{0, nullptr, 1, decimals.data(), 0, nullptr};
  ASSERT_EQ(RQ7GetFilterBody(table_, decimal_, &body), 0);
  // Header 8 bytes plus one 16-byte Numeric ends at byte 24; every byte from there on must keep
  // the fill byte.
  for (size_t i = 24; i < decimals.size(); ++i) ASSERT_EQ(decimals[i], kFilterUntouched) << i;
}

TEST_F(FiltersApi, FilterBodyRefusesANegativeCapacityBeforeCopying) {
  BuildTable();
  struct Case {
    int numbers, values, bytes;
    const char* message;
  };
  // One negative capacity per case; the message lists the three capacities in the order numbers,
  // values, bytes, with a trailing space.
  const Case cases[] = {{-1, 4, 4, "Illegal Buffer size: -1, 4, 4 "},
                        {4, -2, 4, "Illegal Buffer size: 4, -2, 4 "},
                        {4, 4, -3, "Illegal Buffer size: 4, 4, -3 "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // One buffer serves all three pointers, so a write through any of them would show.
    std::vector<unsigned char> buffer(64, kFilterUntouched);
    _TRFilterBody body{c.numbers, reinterpret_cast<int32_t*>(buffer.data()), c.values, buffer.data(),
                       c.bytes,   reinterpret_cast<char*>(buffer.data())};
    EXPECT_EQ(RQ7GetFilterBody(table_, string_, &body), Q7_ERROR_INVALID_PARAMETER);
    // The refusal comes before any copy: the buffer is left as it was.
    EXPECT_EQ(buffer, std::vector<unsigned char>(64, kFilterUntouched));
    EXPECT_EQ(DrainRing(), (std::vector<RingEntry>{{"RQ7GetFilterBody", Q7_ERROR_NO_SUCH_TABLE, c.message}}));
  }
}

TEST_F(FiltersApi, FilterInfoOfAMissingTableOrFilterLeavesTheStatedEntries) {
  BuildTable();
  _TRFilterInfo info;
  memset(&info, kFilterUntouched, sizeof info);
  // A missing table leaves two entries, the lookup's and then the call's, with the same message.
  EXPECT_EQ(RQ7GetFilterInfo(99, 1, &info), Q7_ERROR_NO_SUCH_TABLE);
  EXPECT_EQ(DrainRing(),
            (std::vector<RingEntry>{{"GetTable", Q7_ERROR_NO_SUCH_TABLE, "No Such Table: 99"},
                                    {"RQ7GetFilterInfo", Q7_ERROR_NO_SUCH_TABLE, "No Such Table: 99"}}));
  // A missing filter leaves only the call's own entry.
  EXPECT_EQ(RQ7GetFilterInfo(table_, 77, &info), Q7_ERROR_NO_SUCH_FILTER);
  EXPECT_EQ(DrainRing(),
            (std::vector<RingEntry>{{"RQ7GetFilterInfo", Q7_ERROR_NO_SUCH_TABLE, "No Such Filter: 77"}}));
  EXPECT_EQ(info.rowCount, static_cast<int32_t>(0xA5A5A5A5));  // nothing written on failure
}

// ---- Attribute blocks ----

TEST_F(FiltersApi, AttributeBlocksKeepWhatTheHostStores) {
  BuildTable();
  // The two blocks differ at every byte, so a filter block read back as the set block, or the
  // reverse, is caught.
  unsigned char filter_block[64], set_block[64], read[64];
  for (int i = 0; i < 64; ++i) {
    filter_block[i] = static_cast<unsigned char>(i);
    set_block[i] = static_cast<unsigned char>(200 - i);
  }
  ASSERT_EQ(RQ7SetFilterAttr(table_, string_, filter_block), 0);
  ASSERT_EQ(RQ7SetSubsetAttr(table_, 1, set_block), 0);
  ASSERT_EQ(RQ7GetFilterAttr(table_, string_, read), 0);
  EXPECT_EQ(memcmp(read, filter_block, 64), 0);
  ASSERT_EQ(RQ7GetSubsetAttr(table_, 1, read), 0);
  EXPECT_EQ(memcmp(read, set_block, 64), 0);
  // The plain form hands out the engine's own block.
  void* engine = nullptr;
  ASSERT_EQ(Q7GetFilterAttr(table_, string_, &engine, false), 0);
  // The block handed out holds the same 64 bytes the host stored.
  EXPECT_EQ(memcmp(engine, filter_block, 64), 0);
  ASSERT_EQ(Q7GetSubsetAttr(table_, 1, &engine, false), 0);
  EXPECT_EQ(memcmp(engine, set_block, 64), 0);
}

// One failing call per frame kind, with exactly the entries each leaves.
TEST_F(FiltersApi, FailingAttributeCallsLeaveTheirFramesEntries) {
  BuildTable();
  unsigned char block[64];
  // Filled so the final check shows that no failing get wrote into the host's block.
  memset(block, kFilterUntouched, sizeof block);
  // Result check: the operation's entry, then the frame's with an empty message.
  EXPECT_EQ(RQ7GetFilterAttr(table_, 9, block), Q7_ERROR_NO_SUCH_FILTER);
  EXPECT_EQ(DrainRing(),
            (std::vector<RingEntry>{{"Q7GetFilterAttr", Q7_ERROR_NO_SUCH_TABLE, "No Such Filter: 9"},
                                    {"RQ7GetFilterAttr", Q7_ERROR_NO_SUCH_FILTER, ""}}));
  // Full frame: the operation's entry only.
  EXPECT_EQ(RQ7GetSubsetAttr(table_, 9, block), Q7_ERROR_NO_SUCH_SET);
  EXPECT_EQ(DrainRing(),
            (std::vector<RingEntry>{{"Q7GetSubsetAttr", Q7_ERROR_NO_SUCH_TABLE, "No Such Set: 9"}}));
  // A check of the frame's own.
  EXPECT_EQ(RQ7SetFilterAttr(table_, int_, nullptr), Q7_ERROR_INVALID_PARAMETER);
  // A null block is refused by the frame itself, and its message names the parameter.
  EXPECT_EQ(DrainRing(), (std::vector<RingEntry>{{"RQ7SetFilterAttr", Q7_ERROR_INVALID_PARAMETER,
                                                  "Invalid Parameter : Attribute"}}));
  // Plain frame: the operation's entry only.
  void* engine = nullptr;
  EXPECT_EQ(Q7GetFilterAttr(table_, 9, &engine, false), Q7_ERROR_NO_SUCH_FILTER);
  EXPECT_EQ(DrainRing(),
            (std::vector<RingEntry>{{"Q7GetFilterAttr", Q7_ERROR_NO_SUCH_TABLE, "No Such Filter: 9"}}));
  // None of the failing calls above wrote into the host's block.
  EXPECT_EQ(block[0], kFilterUntouched);
}

// ---- Adding filters ----

TEST_F(FiltersApi, AddRealFilter2TakesNoSourceOrAnEmptyFile) {
  q7host::TempDir dir;
  ASSERT_TRUE(dir.ok());
  // Created and closed at once, so reading it finds no lines.
  FILE* empty = fopen(dir.File("empty.txt").c_str(), "w");
  ASSERT_NE(empty, nullptr);
  fclose(empty);
  const int table = q7host::AddTable("t", 3);
  struct Case {
    const char* dir;
    const char* file;
  };
  // Four sources with no data: null folder and file, empty strings, a folder with an empty file
  // name, and an empty file.
  const Case cases[] = {
      {nullptr, nullptr}, {"", ""}, {dir.path().c_str(), ""}, {dir.path().c_str(), "empty.txt"}};
  for (const Case& c : cases) {
    // Each case adds one filter of 3 records, all of which read as NULL.
    const int filter = RQ7AddRealFilter2(table, 1024, "n", Q7_TYPE_INTEGER, 3, 0, c.dir, c.file);
    ASSERT_GT(filter, 0);
    int type = 0;
    int32_t value = 0;
    // The call returns the value's width, 4 bytes for an integer; record 3 is the last one.
    ASSERT_EQ(RQ7GetData1(table, filter, 1, 3, &type, &value), 4);
    EXPECT_EQ(value, kIntNull);
  }
  // One filter per case, four in all, with no ring entries left.
  EXPECT_EQ(RQ7GetNFilter(table), 4);
  EXPECT_EQ(DrainRing(), std::vector<RingEntry>{});
}

TEST_F(FiltersApi, AddRealFilter2RefusalsAddNothing) {
  q7host::TempDir dir;
  ASSERT_TRUE(dir.ok());
  // Two lines for the two-record table.
  FILE* full = fopen(dir.File("values.txt").c_str(), "w");
  ASSERT_NE(full, nullptr);
  fputs("1\n2\n", full);
  fclose(full);
  FILE* too_long = fopen(dir.File("long.txt").c_str(), "w");
  ASSERT_NE(too_long, nullptr);
  // The second line has 4096 characters, which the string reader refuses as too long.
  fputs(("1\n" + std::string(4096, 'x') + "\n").c_str(), too_long);
  fclose(too_long);
  // The reader's reports go to the catalog message log of the working directory.
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // The working directory becomes the scratch folder, so the reader's message log is written
  // there.
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  const int table = q7host::AddTable("t", 2);
  // The 600-character folder makes the joined path too long; the 256-character name is refused as
  // a filter name.
  const std::string long_dir(600, 'd');
  const std::string long_name(256, 'n');
  struct Case {
    const char* what;
    const char* name;
    int type;
    const char* dir;
    const char* file;
    int code;
    std::vector<RingEntry> ring;
  };
  // Each refused add with its code and exactly the ring entries it leaves; some leave none, and
  // the long name leaves two identical entries when no file is given.
  const Case cases[] = {
      {"decimal",
       "n",
       Q7_TYPE_DECIMAL,
       nullptr,
       nullptr,
       Q7_ERROR_INVALID_DATA_TYPE,
       {{"RQ7AddRealFilter2", Q7_ERROR_INVALID_DATA_TYPE, "Invalid Parameter : DataType(8)"}}},
      {"text too long",
       "n",
       Q7_TYPE_STRING,
       dir.path().c_str(),
       "long.txt",
       Q7_ERROR_DATA_OVERFLOW,
       {{"parseLine", Q7_ERROR_DATA_OVERFLOW, "StringSize overflow"},
        {"validateRet", Q7_ERROR_DATA_OVERFLOW, "DataSize overflow"}}},
      {"missing file", "n", Q7_TYPE_INTEGER, dir.path().c_str(), "none.txt", Q7_ERROR_ILLEGAL_FILE_NAME, {}},
      {"long path",
       "n",
       Q7_TYPE_INTEGER,
       long_dir.c_str(),
       "f",
       Q7_ERROR_ILLEGAL_FILE_NAME,
       {{"RQ7AddRealFilter2", Q7_ERROR_ILLEGAL_FILE_NAME, "Invalid Parameter : FileName(f...)"}}},
      {"long name, file",
       long_name.c_str(),
       Q7_TYPE_INTEGER,
       dir.path().c_str(),
       "values.txt",
       Q7_ERROR_ILLEGAL_FILTER_NAME,
       {}},
      {"long name",
       long_name.c_str(),
       Q7_TYPE_INTEGER,
       nullptr,
       nullptr,
       Q7_ERROR_ILLEGAL_FILTER_NAME,
       {{"Q7AddRealFilter2", Q7_ERROR_ILLEGAL_FILTER_NAME, "Illegal FilterName"},
        {"Q7AddRealFilter2", Q7_ERROR_ILLEGAL_FILTER_NAME, "Illegal FilterName"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(RQ7AddRealFilter2(table, 1024, c.name, c.type, 2, 0, c.dir, c.file), c.code);
    EXPECT_EQ(DrainRing(), c.ring);
  }
  // Back to the former working directory before the checks that follow.
  ASSERT_EQ(chdir(cwd), 0);
  // No refusal left a filter behind.
  EXPECT_EQ(RQ7GetNFilter(table), 0);
  // Table 42 does not exist: the lookup's entry comes first, then the call's.
  EXPECT_EQ(RQ7AddRealFilter2(42, 1024, "n", Q7_TYPE_INTEGER, 2, 0, nullptr, nullptr),
            Q7_ERROR_NO_SUCH_TABLE);
  EXPECT_EQ(DrainRing(),
            (std::vector<RingEntry>{{"GetTable", Q7_ERROR_NO_SUCH_TABLE, "No Such Table: 42"},
                                    {"RQ7AddRealFilter2", Q7_ERROR_NO_SUCH_TABLE, "No Such Table: 42"}}));
}

TEST_F(FiltersApi, AddRealFilter2NumericSetsScaleAndModeOrAddsNothing) {
  const int table = q7host::AddTable("t", 2);
  // Two records at scale 3 with floor rounding; no source, so both records start as NULL.
  const int filter = RQ7AddRealFilter2Numeric(table, 1024, "amount", 2, 3, Q7_ROUND_FLOOR, nullptr, nullptr);
  ASSERT_GT(filter, 0);
  NumericInfo info{};
  char mode[16] = {};
  // The mode's name is written into the 16-byte buffer as well as its number into info.
  ASSERT_EQ(RQ7GetNumericInfo(table, filter, &info, mode, false), 0);
  EXPECT_EQ(info.scale, 3);
  EXPECT_EQ(info.roundingMode, Q7_ROUND_FLOOR);
  EXPECT_STREQ(mode, "ROUNDFLOOR");

  q7host::TempDir dir;
  ASSERT_TRUE(dir.ok());
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  struct Case {
    int scale, mode;
    const char* file;
    int code;
    std::vector<RingEntry> ring;
  };
  // Scales 39 and -1 and mode 7 are refused before a filter is made.
  const Case cases[] = {
      {39,
       0,
       nullptr,
       Q7_ERROR_INVALID_PARAMETER,
       {{"RQ7AddRealFilter2Numeric", Q7_ERROR_INVALID_PARAMETER, "Invalid Parameter : scale(39)"}}},
      {-1,
       0,
       nullptr,
       Q7_ERROR_INVALID_PARAMETER,
       {{"RQ7AddRealFilter2Numeric", Q7_ERROR_INVALID_PARAMETER, "Invalid Parameter : scale(-1)"}}},
      {2,
       7,
       nullptr,
       Q7_ERROR_INVALID_PARAMETER,
       {{"RQ7AddRealFilter2Numeric", Q7_ERROR_INVALID_PARAMETER, "Invalid Parameter : rounding_mode(7)"}}},
      // The filter is made, then dropped again when its source cannot be read.
      {2, 0, "none.txt", Q7_ERROR_ILLEGAL_FILE_NAME, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(RQ7AddRealFilter2Numeric(table, 1024, "x", 2, c.scale, c.mode, dir.path().c_str(), c.file),
              c.code);
    EXPECT_EQ(DrainRing(), c.ring);
    // After every case, including the unreadable file, the table still holds only the first
    // filter.
    EXPECT_EQ(RQ7GetNFilter(table), 1);
  }
  ASSERT_EQ(chdir(cwd), 0);
}

// ---- Copying, moving, deleting ----

TEST_F(FiltersApi, DuplicatesMoveAndDeleteAsTheHostAsks) {
  BuildTable();
  // A plain copy of qty, a copy of qty as doubles, and a copy of price as decimals at scale 1 with
  // half-up rounding.
  const int copy = RQ7DupRealFilter(table_, int_);
  ASSERT_GT(copy, 0);
  const int as_double = RQ7DupRealFilterEx(table_, int_, Q7_TYPE_DOUBLE);
  ASSERT_GT(as_double, 0);
  const int as_decimal = RQ7DupRealFilterExNumeric(table_, double_, 1, Q7_ROUND_HALF_UP);
  ASSERT_GT(as_decimal, 0);
  int type = 0;
  int32_t i = 0;
  // Record 3 of qty is 7 in the copy as well; the double copy returns 8 bytes.
  ASSERT_EQ(RQ7GetData1(table_, copy, 1, 3, &type, &i), 4);
  EXPECT_EQ(i, 7);
  double d = 0;
  ASSERT_EQ(RQ7GetData1(table_, as_double, 1, 3, &type, &d), 8);
  EXPECT_EQ(d, 7.0);
  // An 8-byte NumericInfo header, then one 16-byte Numeric.
  unsigned char decimal[24];
  ASSERT_GT(RQ7GetData1(table_, as_decimal, 1, 1, &type, decimal), 0);
  Numeric value;
  memcpy(&value, decimal + 8, sizeof value);
  EXPECT_TRUE(q7host::SameDecimal(value, Decimal(15)));  // 1.5 at scale 1

  // The refused copy leaves one entry naming the scale.
  EXPECT_EQ(RQ7DupRealFilterExNumeric(table_, double_, 39, 0), Q7_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DrainRing(), (std::vector<RingEntry>{{"RQ7DupRealFilterExNumeric", Q7_ERROR_INVALID_PARAMETER,
                                                  "Invalid Parameter : scale(39)"}}));

  // A copy stands right after its source: int, as_double, copy, double, as_decimal, date, string,
  // decimal. Display positions count from 0: the last filter moves to the front.
  ASSERT_EQ(RQ7MoveRealFilter(table_, 7, 0), 0);
  // After the move the order is decimal, int, as_double, copy, double, as_decimal, date, string;
  // deleting date leaves seven.
  ASSERT_EQ(RQ7DeleteRealFilter(table_, date_), 0);
  int ids[512];
  ASSERT_EQ(RQ7GetFilterIDList(table_, ids), 7);
  EXPECT_EQ(std::vector<int>(ids, ids + 7),
            (std::vector<int>{decimal_, int_, as_double, copy, double_, as_decimal, string_}));
  // A second delete of the same id finds nothing.
  EXPECT_EQ(RQ7DeleteRealFilter(table_, date_), Q7_ERROR_NO_SUCH_FILTER);
  // Position 7 is now past the last of seven filters (positions 0 to 6), so the move is refused.
  EXPECT_EQ(RQ7MoveRealFilter(table_, 7, 0), Q7_ERROR_INVALID_KEY_PARAMETER);
}

TEST_F(FiltersApi, SetNumericInfoRescalesTheColumn) {
  BuildTable();
  // Fields in order: scale, then rounding mode.
  const NumericInfo one_digit{1, Q7_ROUND_HALF_UP};
  // Rescaling rounds every stored value: 12.34 at one digit with half-up rounding becomes 12.3.
  ASSERT_EQ(RQ7SetNumericInfo(table_, decimal_, &one_digit, true), 0);
  unsigned char read[24];
  int type = 0;
  ASSERT_GT(RQ7GetData1(table_, decimal_, 1, 1, &type, read), 0);
  NumericInfo info;
  Numeric value;
  memcpy(&info, read, sizeof info);
  memcpy(&value, read + 8, sizeof value);
  EXPECT_EQ(info.scale, 1);
  EXPECT_TRUE(q7host::SameDecimal(value, Decimal(123)));  // 12.34 -> 12.3

  const NumericInfo bad{40, 0};
  // Scale 40 is refused.
  EXPECT_EQ(RQ7SetNumericInfo(table_, decimal_, &bad, true), Q7_ERROR_INVALID_PARAMETER);
  // An integer filter has no decimal scale to report.
  EXPECT_EQ(RQ7GetNumericInfo(table_, int_, &info, nullptr, false), Q7_ERROR_ILLEGAL_FILTER);
}

// ---- Plain mirrors ----

TEST_F(FiltersApi, PlainMirrorsWorkOnTheHostsRawValues) {
  const int table = q7host::AddTable("t", 3);
  const int32_t raw[] = {3, 1, 3};
  // The plain form takes the host's values directly: 3 records of width 4; the cast only fits the
  // call's non-const parameter.
  const int filter = Q7AddRealFilter2(table, 1024, "raw", Q7_TYPE_INTEGER, 3, 4, const_cast<int32_t*>(raw));
  ASSERT_GT(filter, 0);
  _TFilterInfo info;
  ASSERT_EQ(Q7GetFilter(table, filter, &info), 0);
  // Three records plus element 0.
  ASSERT_EQ(info.rowCount, 4);
  const auto* values = static_cast<const int32_t*>(info.values);
  // Each record's value number indexes the values array the engine keeps, and must give back the
  // value the host passed.
  for (int record = 1; record <= 3; ++record) EXPECT_EQ(values[info.valueNumbers[record]], raw[record - 1]);
  EXPECT_EQ(Q7GetNFilter(table), 1);
  EXPECT_EQ(Q7GetFilterType(table, filter), Q7_TYPE_INTEGER);
  EXPECT_EQ(Q7GetFilterWidth(table, filter), 4);
}

}  // namespace
