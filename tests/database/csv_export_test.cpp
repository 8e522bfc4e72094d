// The table side of the text export: the byte layout of the lines for every value type, the export
// format file reader, the format-shaped part writer, the growing line buffer, row ranges and the
// refusals of the serial exports. Dates are checked against std::chrono and doubles against
// snprintf, not against the engine's own rules.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "database/CsvColumnPrinter.h"
#include "database/CsvExportFormat.h"
#include "database/TFilter.h"
#include "database/TRealTable.h"
#include "foundation/CSmpEngine.h"
#include "table_test_support.h"
#include "tests/support/test_support.h"
#include "values/NumericText.h"
#include "values/TDoubleArray.h"
#include "values/TIntArray.h"
#include "values/TNumericArray.h"

namespace {

using q7test::ReadAll;
using q7test::TempDir;

// An INTEGER NULL is INT_MIN and prints as an empty field: row 2 of kCsvSlash starts with the
// separator. -2147483647, one above it, is the smallest value that still prints.
constexpr int kCsvIntNull = INT_MIN;
// DOUBLE, DATE, TIME and DATETIME columns share this NULL. Every one of them prints as an empty
// field, whatever the date separator or digit setting.
constexpr double kCsvDblNull = -std::numeric_limits<double>::infinity();
// The decimal NULL has INT64_MIN in its second word. Row 2 of the N column prints nothing after
// the last separator.
const Numeric kDecNull{0, INT64_MIN};

// The engine's serial of a civil date: days since 1899-12-30.
double DaySerial(int y, unsigned m, unsigned d) {
  using namespace std::chrono;
  // The sys_days difference counts whole days. A whole serial is midnight, and a fraction added to
  // it carries the time of day: DaySerial(...) + 0.25 prints 06:00:00.
  return (sys_days(year{y} / month{m} / day{d}) - sys_days(year{1899} / December / day{30})).count();
}

// The second word is the sign extension of the first: -1 for a negative v, 0 otherwise. With that,
// Units(-5) at scale 2 prints -0.05 rather than a huge positive count.
Numeric Units(int64_t v) { return Numeric{static_cast<uint64_t>(v), v < 0 ? int64_t{-1} : int64_t{0}}; }

// One column of every type; each row pins NULLs, quotes, separators inside texts and edge values.
struct Columns {
  std::vector<int32_t> ints{7, kCsvIntNull, -2147483647, 0};
  // 2.5 prints 2.500 with the default three digits. 1e20 falls outside the fixed range and takes
  // the E form. -0.0004 rounds to -0.000 and keeps its sign, as printf does.
  std::vector<double> doubles{kCsvDblNull, 2.5, 1e20, -0.0004};
  std::vector<double> dates{DaySerial(2024, 1, 31), kCsvDblNull, DaySerial(1900, 1, 1),
                            DaySerial(2099, 12, 31)};
  // 0.5 day is 12:00:00. 1.5/86400 is 1.5 seconds and prints 00:00:01.500. 86399/86400 prints
  // 23:59:59 with no fraction, so milliseconds appear only when they are not zero.
  std::vector<double> times{0.5, 1.5 / 86400, kCsvDblNull, 86399.0 / 86400};
  // Every text is quoted. The inner quote is doubled (a"b becomes "a""b"), while a comma or a tab
  // stays inside the quotes as is. The empty text becomes "", which differs from the empty field
  // of a NULL.
  std::vector<std::string> texts{"a\"b", "x,y", "", "tab\there"};
  std::vector<double> stamps{DaySerial(2024, 2, 1) + 0.25, kCsvDblNull,
                             DaySerial(2000, 2, 29) + 86399.0 / 86400, kCsvDblNull};
  // The list is set to scale 2 in SetUp, so 1230 reads 12.30, -5 reads -0.05 and 100000 reads
  // 1000.00.
  std::vector<Numeric> decimals{Units(1230), kDecNull, Units(-5), Units(100000)};  // scale 2
};

// The seven fields of each line follow the column order of SetUp: I, F, D, T, A, E, N.
const char kCsvSlash[] =
    "7,,2024/01/31,12:00:00,\"a\"\"b\",2024/02/01 06:00:00,12.30\n"
    ",2.500,,00:00:01.500,\"x,y\",,\n"
    "-2147483647,1.0000000000000E+20,1900/01/01,,\"\",2000/02/29 23:59:59,-0.05\n"
    "0,-0.000,2099/12/31,23:59:59,\"tab\there\",,1000.00\n";
// The values are those of kCsvSlash with a tab between fields and '-' in dates. The tab inside the
// fourth row's quoted text is written unchanged.
const char kTabDash[] =
    "7\t\t2024-01-31\t12:00:00\t\"a\"\"b\"\t2024-02-01 06:00:00\t12.30\n"
    "\t2.500\t\t00:00:01.500\t\"x,y\"\t\t\n"
    "-2147483647\t1.0000000000000E+20\t1900-01-01\t\t\"\"\t2000-02-29 23:59:59\t-0.05\n"
    "0\t-0.000\t2099-12-31\t23:59:59\t\"tab\there\"\t\t1000.00\n";

class CsvExportTest : public ttest::TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    table_ = Real(AddTable("T", 4));
    // The arrays of c live only until SetUp returns. Each Add call must therefore take its values
    // while it runs.
    Columns c;
    Add("I", Q7_TYPE_INTEGER, 4, c.ints.data());
    Add("F", Q7_TYPE_DOUBLE, 8, c.doubles.data());
    Add("D", Q7_TYPE_DATE, 8, c.dates.data());
    Add("T", Q7_TYPE_TIME, 8, c.times.data());
    std::vector<const char*> texts;
    for (const std::string& s : c.texts) texts.push_back(s.c_str());
    Add("A", Q7_TYPE_STRING, 8, texts.data());
    Add("E", Q7_TYPE_DATETIME, 8, c.stamps.data());
    Add("N", Q7_TYPE_DECIMAL, 16, c.decimals.data());
    // The stored counts are read at scale 2 with half-up rounding. Without this the N column's
    // expected texts would not hold.
    static_cast<TNumericArray*>(Filter("N")->VL)->SetDecimalInfo(2, Q7_ROUND_HALF_UP);
  }

  void Add(std::string name, int type, int width, const void* data) {
    // AddFilter2 answers a positive ID on success. The ASSERT returns only from Add, not from
    // SetUp, so the column name is streamed to show which column failed.
    ASSERT_GT(table_->AddFilter2(1024, name.data(), type, 4, width, data, 0, -1), 0) << name;
  }
  TFilter* Filter(const char* name) { return table_->FFilters[table_->FilterName2Pos(name)]; }

  // The serial export of set 1 with the given rows into a file of dir_; its bytes, or "error <code>".
  std::string Serial(char separator, char date_separator, int first = -1, int last = -1,
                     const int* ids = nullptr, const char* format_file = nullptr) {
    // An ID list that holds only the -1 end mark asks for every column. The expected files carry
    // all seven.
    const int all[] = {-1};
    // The format-file overload is called only when a name is given. This lets the tests tell the
    // two paths apart, since the range and refusal rules differ between them.
    const int rc = format_file == nullptr
                       ? table_->Export(1, ids != nullptr ? ids : all, first, last, separator, date_separator,
                                        dir_.Dir().c_str(), "out.csv")
                       : table_->Export(1, ids != nullptr ? ids : all, first, last, separator, date_separator,
                                        dir_.Dir().c_str(), "out.csv", format_file);
    // A nonzero code becomes text, so a single EXPECT_EQ compares either the file or the failure.
    if (rc != 0) return "error " + std::to_string(rc);
    return ReadAll(dir_.File("out.csv"));
  }

  // One part of a parallel export written by OutCsvPartFile; its bytes, or "error <code>".
  std::string Part(CsvExportState& state, CsvLineDiv_t rows, int buffer_size,
                   const char* format_file = nullptr) {
    // There is one slot per column plus one. GetFilterIDList fills the first FnFilter slots, which
    // leaves the last -1 as the end mark.
    std::vector<int> ids(static_cast<size_t>(table_->FnFilter) + 1, -1);
    table_->GetFilterIDList(ids.data());
    const std::string file = dir_.File("part.prf");
    // Only the rows from rows.first to rows.last of the set are written. buffer_size is passed
    // through so that tests can vary the line buffer, down to 0 or 1 byte.
    const int rc = table_->OutCsvPartFile(&state, file.c_str(), ids.data(), &rows, buffer_size, format_file);
    if (rc != 0) return "error " + std::to_string(rc);
    return ReadAll(file);
  }

  // Only the set, the two separators and the format records are set. Every other field keeps its
  // default.
  static CsvExportState State(char separator, char date_separator, EXPTFMT_t* formats = nullptr) {
    CsvExportState state;
    state.m_nSetID = 1;
    state.m_cSeparator = separator;
    state.m_cDateSeparator = date_separator;
    state.m_pFormats = formats;
    return state;
  }

  TRealTable* table_ = nullptr;
  TempDir dir_;
};

// The serial export and the part writer must give the same bytes for the full range 1..4, under
// both separator pairs.
TEST_F(CsvExportTest, LinesOfEveryTypeAreByteExact) {
  EXPECT_EQ(Serial(',', '/'), kCsvSlash);
  EXPECT_EQ(Serial('\t', '-'), kTabDash);
  CsvExportState csv = State(',', '/');
  EXPECT_EQ(Part(csv, {1, 4}, 1 << 20), kCsvSlash);
  CsvExportState tab = State('\t', '-');
  EXPECT_EQ(Part(tab, {1, 4}, 1 << 20), kTabDash);
  // Neither writer leaves a message in the error ring when it succeeds.
  EXPECT_EQ(TakeRing(), "");
}

TEST_F(CsvExportTest, DatesFollowTheEngineDateOrder) {
  CSmpEngine* eng = CSmpEngine::Instance();
  // The engine is a single shared instance, so its date order is restored at the end. EXPECT_EQ
  // does not return early, so the restore always runs.
  const int saved = eng->DateOrder();
  // Only D and E are exported, and first = last = 1 gives only row 1.
  const int ids[] = {table_->FilterName2ID("D"), table_->FilterName2ID("E"), -1};
  eng->SetDateOrder(1);
  // Order 1 puts the day first (31-01-2024), order 2 puts the month first. A DATETIME keeps its
  // time after the reordered date.
  EXPECT_EQ(Serial(',', '-', 1, 1, ids), "31-01-2024,01-02-2024 06:00:00\n");
  eng->SetDateOrder(2);
  EXPECT_EQ(Serial(',', '-', 1, 1, ids), "01-31-2024,02-01-2024 06:00:00\n");
  eng->SetDateOrder(saved);
}

TEST_F(CsvExportTest, DoublesPrintWithTheDigitSettingPlusThree) {
  const int ids[] = {table_->FilterName2ID("F"), -1};
  // Printed digits are this setting plus three: 2 gives five digits, so 2.5 prints 2.50000.
  Filter("F")->VL->FUserArea[5] = 2;  // five digits
  EXPECT_EQ(Serial(',', '/', 2, 2, ids), "2.50000\n");
  // The byte holds -3, and -3 + 3 is zero digits. The tie 2.5 then prints 2, as printf's "%.0f"
  // rounds an exact tie to even.
  Filter("F")->VL->FUserArea[5] = static_cast<uint8_t>(-3);  // none
  EXPECT_EQ(Serial(',', '/', 2, 2, ids), "2\n");
}

// The fixed form must be printf's to the last digit, ties and negative zeros included.
TEST(CsvColumnPrinter, DoublesMatchPrintf) {
  // A fixed seed makes every run check the same values.
  std::mt19937_64 rng(20240611);
  // This list covers exact ties (0.5, 1.5, 2.5), values not exact in binary (1.005, 2.675), the
  // limits ±1e18 themselves, and the smallest subnormal.
  std::vector<double> values{0.0,     -0.0,    0.5,   1.5,        2.5,   0.125,   -0.0004, 1e17,
                             9.99e17, -9.9e17, 1e18,  -1e18,      1e300, -2e-300, 5e-324,  123456.7895,
                             0.045,   1.005,   2.675, -1234.5678, 1e-7,  999.9995};
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  // rng() % 36 - 18 gives exponents from -18 to 17. Magnitudes therefore range from tiny up to
  // just under the 1e18 limit.
  for (int i = 0; i < 400; ++i)
    values.push_back(unit(rng) * std::pow(10.0, static_cast<int>(rng() % 36) - 18));
  for (int i = 0; i < 100; ++i)
    values.push_back(static_cast<double>(static_cast<int64_t>(rng() % 2000000) - 1000000) / 1000.0 + 0.0005);
  // Exact ties at each precision: t / 2^(p + 1) with t odd.
  for (int p = 0; p <= 15; ++p) {
    for (int i = 0; i < 20; ++i) {
      // For odd t, t / 2^(p+1) has exactly p + 1 decimals ending in 5, so it is an exact tie at p
      // digits. With p = 0 and t = 3 the value is 1.5. Forty-bit counts stay below 2^53 and remain
      // exact.
      const double t = static_cast<double>((rng() % (uint64_t{1} << (i < 10 ? 40 : 12))) | 1);
      values.push_back(std::ldexp(i % 2 == 0 ? t : -t, -(p + 1)));
    }
  }
  // This adds the smallest subnormal, the smallest normal and the largest double below 0.5.
  for (double tiny : {5e-324, -5e-324, 2.2250738585072014e-308, 1e-20, -4e-16, 0.49999999999999994})
    values.push_back(tiny);
  // DoubleFilter puts the NULL in element 0, so record i + 1 holds values[i].
  auto filter = ftest::DoubleFilter(values);
  // Digit counts reach 25, past the 17 that a double can hold exactly.
  for (int digits : {0, 1, 2, 3, 4, 6, 9, 12, 14, 15, 16, 17, 25}) {
    CsvColumnOptions options;
    options.double_digits = digits;
    CsvColumnPrinter printer(filter.get(), options);
    for (size_t i = 0; i < values.size(); ++i) {
      CsvLine line(1);
      printer.Append(static_cast<int>(i) + 1, line);
      char want[512];
      // The list's own value: equal values share one entry, so -0.0 may read as 0.0.
      const double x =
          static_cast<TDoubleArray*>(filter->VL)->GetDouble(filter->PV->GetInt(static_cast<int>(i) + 1));
      // The bounds are strict, so ±1e18 themselves take the E form with 13 decimals. This matches
      // the 1.0000000000000E+20 of kCsvSlash.
      if (x > -1e18 && x < 1e18) {
        snprintf(want, sizeof want, "%0.*f", digits, x);
      } else {
        snprintf(want, sizeof want, "%0.13E", x);
      }
      ASSERT_EQ(std::string(line.data(), line.size()), want) << x << " digits " << digits;
    }
  }
}

// Decimals as the decimal printer gives them, for counts of 64 bits and beyond, every scale the
// printer takes a short road for and some beyond it, with and without asked-for digits.
TEST(CsvColumnPrinter, DecimalsMatchTheDecimalPrinter) {
  std::mt19937_64 rng(61);
  // These are the extremes of a 64-bit count, where the sign extension from Units matters.
  std::vector<Numeric> values{Units(0),         Units(1), Units(-1), Units(INT64_MAX),
                              Units(INT64_MIN), Units(5), Units(-5)};
  for (int i = 0; i < 300; ++i) {
    // Shifting right by 0 to 62 bits gives counts of every length, from one digit to full width.
    const int64_t v = static_cast<int64_t>(rng()) >> (rng() % 63);
    values.push_back(Units(v));
  }
  // A random second word between -500 and 499 gives counts beyond 64 bits, both positive and
  // negative.
  for (int i = 0; i < 20; ++i) values.push_back(Numeric{rng(), static_cast<int64_t>(rng() % 1000) - 500});
  auto filter = ftest::DecimalFilter(values);
  auto* list = static_cast<TNumericArray*>(filter->VL);
  for (int scale : {0, 1, 2, 6, 17, 18, 19, 25}) {
    // -1 asks for no digits, so the expected text uses the scale. Digits equal to the scale must
    // give the same text.
    for (int digits : {-1, 0, 2, scale}) {
      // The scale is set before each printer is built, because the printer is made from the list
      // as it stands.
      list->SetDecimalInfo(scale, Q7_ROUND_HALF_EVEN);
      CsvColumnOptions options;
      options.decimal_digits = digits;
      CsvColumnPrinter printer(filter.get(), options);
      const NumericInfo info{scale, Q7_ROUND_HALF_EVEN};
      for (size_t i = 0; i < values.size(); ++i) {
        CsvLine line(1);
        printer.Append(static_cast<int>(i) + 1, line);
        Numeric stored;
        // The expected text is built from the value read back through the record's value number,
        // not from values[i].
        list->GetDecimal(filter->PV->GetInt(static_cast<int>(i) + 1), &stored);
        char want[1024];
        // A negative answer from the decimal printer means it failed, so an expected text is never
        // built from a failed call.
        ASSERT_GE(q7num::NumericNum2Str(&stored, &info, 0, digits < 0 ? scale : digits, want, sizeof want),
                  0);
        ASSERT_EQ(std::string(line.data(), line.size()), want) << "scale " << scale << " digits " << digits;
      }
    }
  }
}

TEST(CsvExportFormat, DissolveLine2SplitsThreeTabColumns) {
  struct Case {
    const char* line;
    const char* a;
    const char* b;
    const char* c;
    int result;
  };
  // The answer is 1 only when the first two tokens are both non-empty. A missing third token
  // leaves that buffer empty. A trailing \r or \n is dropped.
  const Case cases[] = {
      {"PRICE\t2\tROUNDHALFUP\n", "PRICE", "2", "ROUNDHALFUP", 1},
      {"PRICE\t2\r\n", "PRICE", "2", "", 1},
      {"PRICE\t2\tUP\textra", "PRICE", "2", "UP", 1},  // a fourth column is not read
      {"NAMEONLY\n", "NAMEONLY", "", "", 0},
      {"\t2\tUP", "", "2", "UP", 0},
      {"A\nB\tC", "A", "", "", 0},  // a line feed ends the later tokens too
      {"", "", "", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::string line = c.line;
    // The buffers are prefilled with 'x'. A token that was not terminated would show up as
    // leftover x's in the comparison.
    std::string a(line.size() + 1, 'x'), b(line.size() + 1, 'x'), t(line.size() + 1, 'x');
    EXPECT_EQ(DissolveLine2(line.data(), a.data(), b.data(), t.data()), c.result);
    EXPECT_STREQ(a.c_str(), c.a);
    EXPECT_STREQ(b.c_str(), c.b);
    EXPECT_STREQ(t.c_str(), c.c);
    EXPECT_EQ(line, c.line);  // the line is only read
  }
}

TEST(CsvExportFormat, ReaderKeepsTheRecordsBeforeABadLine) {
  TempDir dir;
  // Comment lines are skipped even after blanks and tabs. Blanks are removed inside a name as well
  // (PRI CE reads PRICE), and a blank line is skipped.
  const std::string file = dir.Write("fmt.txt",
                                     "// comment\n"
                                     "  \t// indented comment\n"
                                     " PRI CE \t 2 \t ROUNDHALFUP\r\n"
                                     "\n"
                                     "RATE\tx\tROUNDUP\n"
                                     "QTY\t3\n"
                                     "NEG\t-4\tROUNDUP\n"
                                     "NAMEONLY\n"
                                     "AFTER\t1\tROUNDUP\n");
  std::vector<EXPTFMT_t> records(kExportFormatRecords);
  // The bad line NAMEONLY ends the read with a parse error. The four records before it stay
  // filled, and AFTER is never read.
  EXPECT_EQ(readFmtInfo(file.c_str(), records.data()), Q7_CATALOG_PARSE_ERROR);
  struct Want {
    const char* name;
    int digits;
    int rounding;
  };
  const Want want[] = {
      {"PRICE", 2, Q7_ROUND_HALF_UP}, {"RATE", -1, -1}, {"QTY", 3, kNoRoundingMode}, {"NEG", -1, -1}};
  for (size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(want[i].name);
    EXPECT_STREQ(records[i].name, want[i].name);
    EXPECT_EQ(records[i].digits, want[i].digits);
    EXPECT_EQ(records[i].rounding, want[i].rounding);
  }
  EXPECT_STREQ(records[4].name, "");

  const std::string good = dir.Write("good.txt", "A\t1\tROUNDUP\nB\t2\tROUNDDOWN\nC\t3\tROUNDFLOOR\n");
  // On success the answer is the count of records read. The third argument caps it, so 2 reads
  // only A and B.
  EXPECT_EQ(readFmtInfo(good.c_str(), records.data()), 3);
  EXPECT_EQ(readFmtInfo(good.c_str(), records.data(), 2), 2);
  EXPECT_EQ(readFmtInfo(dir.File("missing.txt").c_str(), records.data()), Q7_ERROR_ILLEGAL_FILE_NAME);
  // FindExportFormat searches the first kExportFormatLookup records by name and answers nullptr
  // when no record matches.
  const EXPTFMT_t* found = FindExportFormat(records.data(), kExportFormatLookup, "B");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->digits, 2);
  EXPECT_EQ(FindExportFormat(records.data(), kExportFormatLookup, "Z"), nullptr);
}

// A format record's digits shape doubles (above 15: 3) and decimals; a decimal record without a
// mode rounds by the column's own mode rather than printing nothing.
TEST_F(CsvExportTest, FormatRecordsShapeDoublesAndDecimals) {
  auto* decimals = static_cast<TNumericArray*>(Filter("N")->VL);
  struct Case {
    int double_digits;
    int decimal_digits;
    int decimal_mode;
    int column_mode;
    const char* want_row1;  // F is NULL in row 1
    const char* want_row2;
  };
  // F is 2.5 in row 2. Digits 20 are above 15 and print three decimals; -1 leaves both columns as
  // without a record. N is 12.30 in row 1: a record without a mode (case 3) rounds by the column's
  // ROUND_DOWN.
  const Case cases[] = {
      {2, 0, Q7_ROUND_HALF_UP, Q7_ROUND_HALF_UP, ",12", "2.50,"},
      {20, 1, Q7_ROUND_UP, Q7_ROUND_HALF_UP, ",12.3", "2.500,"},
      {0, 1, kNoRoundingMode, Q7_ROUND_DOWN, ",12.3", "2,"},
      {-1, -1, -1, Q7_ROUND_HALF_UP, ",12.30", "2.500,"},
      {1, 3, kNoRoundingMode, Q7_ROUND_HALF_UP, ",12.300", "2.5,"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want_row1);
    decimals->SetDecimalInfo(2, c.column_mode);
    std::vector<EXPTFMT_t> formats(kExportFormatRecords);
    snprintf(formats[0].name, sizeof formats[0].name, "F");
    formats[0].digits = c.double_digits;
    // A negative digit count is paired with rounding -1, the same shape the reader leaves for a
    // rejected record.
    formats[0].rounding = c.double_digits < 0 ? -1 : Q7_ROUND_HALF_UP;
    snprintf(formats[1].name, sizeof formats[1].name, "N");
    formats[1].digits = c.decimal_digits;
    formats[1].rounding = c.decimal_mode;
    CsvExportState state = State(',', '/', formats.data());
    const int ids[] = {table_->FilterName2ID("F"), table_->FilterName2ID("N"), -1};
    CsvLineDiv_t rows{1, 2};
    const std::string file = dir_.File("part.prf");
    // The expected lines follow the records in state.m_pFormats. This test never writes a file
    // named fmt.txt.
    ASSERT_EQ(table_->OutCsvPartFile(&state, file.c_str(), ids, &rows, 1 << 20, "fmt.txt"), 0);
    EXPECT_EQ(ReadAll(file), std::string(c.want_row1) + "\n" + c.want_row2 + "\n");
  }
  // The rounding of the record, or the column's: 12.25 at one digit.
  const int ids[] = {table_->FilterName2ID("N"), -1};
  // 1225 at scale 2 is 12.25, an exact tie at one digit. Half-even gives 12.2 and half-up gives
  // 12.3.
  std::vector<Numeric> one{Units(1225), Units(1225), Units(1225), Units(1225)};
  // All four rows of set 1 are overwritten, starting at row 1.
  ASSERT_GE(table_->OverWriteEx(1, ids[0], 1, 4, one.data()), 0);
  table_->CheckMergeFilterTVL(false);
  std::vector<EXPTFMT_t> formats(kExportFormatRecords);
  snprintf(formats[0].name, sizeof formats[0].name, "N");
  formats[0].digits = 1;
  formats[0].rounding = kNoRoundingMode;
  for (int mode : {Q7_ROUND_HALF_EVEN, Q7_ROUND_HALF_UP}) {
    // The list is fetched again on each pass because the overwrite and merge can give the column a
    // new list.
    decimals = static_cast<TNumericArray*>(Filter("N")->VL);
    decimals->SetDecimalInfo(2, mode);
    CsvExportState state = State(',', '/', formats.data());
    CsvLineDiv_t rows{1, 1};
    const std::string file = dir_.File("part.prf");
    // A buffer size of 0 is accepted here too.
    ASSERT_EQ(table_->OutCsvPartFile(&state, file.c_str(), ids, &rows, 0, "fmt.txt"), 0);
    EXPECT_EQ(ReadAll(file), mode == Q7_ROUND_HALF_EVEN ? "12.2\n" : "12.3\n");
  }
}

// A value far longer than the line buffer (every character a quote, so the field doubles) is
// written whole whatever the block size.
TEST_F(CsvExportTest, LongQuotedValuesNeverOverrunTheLineBuffer) {
  // Every character is a quote, so the quoted field grows from 20,002 to 40,004 characters.
  const std::string quotes(20000, '"');
  const std::string longest = "x" + quotes + "y";
  // Rows 1 and 3 carry the long text, row 2 the empty one and row 4 a short one.
  std::vector<const char*> texts{longest.c_str(), "", longest.c_str(), "z"};
  ASSERT_GT(table_->AddFilter2(1024, std::string("LONG").data(), Q7_TYPE_STRING, 4, 8, texts.data(), 0, -1),
            0);
  const std::string field = "\"x" + quotes + quotes + "y\"";
  CsvExportState state = State(',', '/');
  // The sizes range from ample down to 1 and 0 bytes. The written lines must not depend on the
  // block size.
  for (int buffer_size : {1 << 20, 4096, 1, 0}) {
    SCOPED_TRACE(buffer_size);
    const std::string text = Part(state, {1, 4}, buffer_size);
    std::vector<std::string> lines;
    // Splitting on line feeds is sound here because no value in the table contains one.
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      lines.push_back(text.substr(start, end - start));
    }
    ASSERT_EQ(lines.size(), 4u);
    // LONG is the last column, so the last ",\"x" marks the start of its field.
    EXPECT_EQ(lines[0].substr(lines[0].rfind(",\"x") + 1), field);
    EXPECT_EQ(lines[1].substr(lines[1].rfind(',') + 1), "\"\"");
    EXPECT_EQ(lines[2].substr(lines[2].rfind(",\"x") + 1), field);
    EXPECT_EQ(lines[3].substr(lines[3].rfind(',') + 1), "\"z\"");
  }
}

TEST_F(CsvExportTest, PendingValuesAreReadFromThePendingList) {
  // The table has 200 rows. In the filter tests a column of at least 100 records takes writes into
  // a pending list, while a 4-row table would not.
  TRealTable* big = Real(AddTable("BIG", 200));
  std::vector<int32_t> values(200);
  for (int i = 0; i < 200; ++i) values[static_cast<size_t>(i)] = i;
  const int id =
      big->AddFilter2(1024, std::string("V").data(), Q7_TYPE_INTEGER, 200, 4, values.data(), 0, -1);
  ASSERT_GT(id, 0);
  int fresh = 777777;
  // One value is written to row 5. Row 5 holds 4 before the write, since record r holds r - 1.
  ASSERT_GE(big->OverWriteEx(1, id, 5, 1, &fresh), 0);
  ASSERT_GT(big->FFilters[0]->TVLCount, 0) << "the write did not go to the pending list";
  const int ids[] = {id, -1};
  // Rows 4 to 6 give 3, the pending 777777, and 5.
  ASSERT_EQ(big->Export(1, ids, 4, 6, ',', '/', dir_.Dir().c_str(), "big.csv"), 0);
  EXPECT_EQ(ReadAll(dir_.File("big.csv")), "3\n777777\n5\n");
}

struct RangeCase {
  int first;
  int last;
  bool with_format;
  const char* want;  // the file, or "error <code>"
};

TEST_F(CsvExportTest, SerialRowRanges) {
  const int ids[] = {table_->FilterName2ID("I"), -1};
  const std::string range_error = "error " + std::to_string(Q7_ERROR_INDEX_OUT_OF_RANGE);
  // A reversed range, or one whose first or last row is 0, writes an empty file. With a format
  // file, a last row past the end is cut to row 4.
  const RangeCase cases[] = {
      {-1, -1, false, "7\n\n-2147483647\n0\n"},
      {2, 3, false, "\n-2147483647\n"},
      {3, 2, false, ""},
      {0, 4, false, ""},
      {4, 0, false, ""},
      {3, 9, true, "-2147483647\n0\n"},
      {-1, 9, true, "7\n\n-2147483647\n0\n"},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + ".." + std::to_string(c.last));
    EXPECT_EQ(Serial(',', '/', c.first, c.last, ids, c.with_format ? "none.txt" : nullptr), c.want);
  }
  // Past the end without a format file: the export fails at the first missing row, and the file of
  // the same name written before stays as it was, with nothing left beside it.
  const std::string before = ReadAll(dir_.File("out.csv"));
  ASSERT_EQ(before, "7\n\n-2147483647\n0\n");
  EXPECT_EQ(Serial(',', '/', 3, 9, ids), range_error);
  EXPECT_EQ(ReadAll(dir_.File("out.csv")), before);
  std::vector<std::string> names;
  // The directory must hold only out.csv. A failed export leaves no second file of its own beside
  // it.
  for (const auto& e : std::filesystem::directory_iterator(dir_.Dir())) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"out.csv"});
  EXPECT_EQ(TakeRing(), "");
}

TEST_F(CsvExportTest, SerialRefusals) {
  // The unknown ID 99 sits at index 1 of the list.
  const int bad[] = {table_->FilterName2ID("I"), 99, -1};
  EXPECT_EQ(Serial(',', '/', -1, -1, bad), "error " + std::to_string(Q7_ERROR_ILLEGAL_FILTER));
  // The path without a format file reports the entry as IDList[2], and the format path reports it
  // as IDList[1]. The two paths number list positions differently.
  EXPECT_EQ(TakeRing(), "Export|Invalid Parameter : IDList[2] (99)");
  EXPECT_EQ(Serial(',', '/', -1, -1, bad, "none.txt"), "error " + std::to_string(Q7_ERROR_NO_SUCH_FILTER));
  EXPECT_EQ(TakeRing(), "Export|Invalid Parameter : IDList[1] (99)");
  EXPECT_FALSE(std::filesystem::exists(dir_.File("out.csv"))) << "a refused list must not make the file";

  const int all[] = {-1};
  // A directory that does not exist is refused with Q7_ERROR_INVALID_PATH before any file is made.
  EXPECT_EQ(table_->Export(1, all, -1, -1, ',', '/', dir_.File("no/such").c_str(), "out.csv"),
            Q7_ERROR_INVALID_PATH);
  EXPECT_EQ(TakeRing(), "Export|Invalid Parameter : Path(" + dir_.File("no/such") + ")");
  EXPECT_EQ(table_->Export(7, all, -1, -1, ',', '/', dir_.Dir().c_str(), "out.csv"), Q7_ERROR_NO_SUCH_SET);
  // An unknown set logs two messages in this order: first the lookup's, then Export's.
  EXPECT_EQ(TakeRing(), "SetID2Pos|No Such Set: 7");
  EXPECT_EQ(TakeRing(), "Export|Failed to get index SetLoc ( result SetID2Pos )");

  CsvExportState state = State(',', '/');
  const int none[] = {-1};
  CsvLineDiv_t rows{1, 4};
  const std::string part = dir_.File("p.prf");
  // The part writer refuses an empty ID list as well as one with an unknown ID. Neither call makes
  // the file.
  EXPECT_EQ(table_->OutCsvPartFile(&state, part.c_str(), none, &rows, 0, nullptr), Q7_ERROR_ILLEGAL_FILTER);
  EXPECT_EQ(table_->OutCsvPartFile(&state, part.c_str(), bad, &rows, 0, nullptr), Q7_ERROR_ILLEGAL_FILTER);
  EXPECT_FALSE(std::filesystem::exists(part));
  state.m_nSetID = 9;
  const int ok[] = {table_->FilterName2ID("I"), -1};
  EXPECT_EQ(table_->OutCsvPartFile(&state, part.c_str(), ok, &rows, 0, nullptr), Q7_ERROR_NO_SUCH_SET);
  state.m_nSetID = 1;
  rows = {3, 5};
  // Rows 3..5 run past the fourth row. Unlike the serial export with a format file, the part
  // writer does not cut the range.
  EXPECT_EQ(table_->OutCsvPartFile(&state, part.c_str(), ok, &rows, 0, nullptr), Q7_ERROR_INDEX_OUT_OF_RANGE);
  // A missing directory is reported here as Q7_ERROR_ILLEGAL_FILE_NAME, which differs from the
  // serial export's Q7_ERROR_INVALID_PATH.
  EXPECT_EQ(table_->OutCsvPartFile(&state, dir_.File("no/such/p.prf").c_str(), ok, &rows, 0, nullptr),
            Q7_ERROR_ILLEGAL_FILE_NAME);
  EXPECT_EQ(TakeRing(), "") << "part writers run on workers and must not touch the ring";
}

}  // namespace
