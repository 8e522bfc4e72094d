// The parallel CSV export (CCMultiThreadExport): its file equals the table's serial export byte for
// byte whatever the worker count and the part size, the parts are cut and joined as stated and
// leave nothing behind, and the refusals, the serial roads and the format file behave as stated.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "database/TFilter.h"
#include "database/TRealTable.h"
#include "database/TTableCollection.h"
#include "foundation/CSmpEngine.h"
#include "import/CCMultiThreadExport.h"
#include "q7api.h"
#include "tests/database/table_test_support.h"
#include "tests/import/export_parts_support.h"
#include "tests/support/test_support.h"
#include "values/TNumericArray.h"

namespace {

using q7test::ReadAll;
using q7test::TempDir;
using q7test::WorkerCap;

// Row count of the test table; the 900-entry set below draws its row numbers from 1..kRows.
constexpr int kRows = 1000;

// Deterministic generator, so every run builds the same table and the same set.
class ExportLcg {
 public:
  explicit ExportLcg(uint32_t seed) : state_(seed) {}
  uint32_t Next(uint32_t bound) {
    // The unsigned arithmetic wraps, so the state steps modulo 2^32.
    state_ = state_ * 1664525u + 1013904223u;
    // The low 8 bits are dropped before reducing into 0..bound-1; bound must not be 0.
    return (state_ >> 8) % bound;
  }

 private:
  uint32_t state_;
};

// Falls back to an empty string when getcwd fails; the tests compare it before and after an export
// to check that the working directory is left as it was.
std::string Cwd() {
  char buf[PATH_MAX];
  return getcwd(buf, sizeof buf) != nullptr ? buf : "";
}

// Each test gets a fresh 1000-row table with seven typed columns and a 900-entry set, and its own
// temporary directory; TearDown drops the table.
class MppExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = CSmpEngine::Instance()->Database();
    ASSERT_NE(db_, nullptr);
    std::string name = "exported";
    table_id_ = db_->AddRealTable(name.data(), kRows);
    ASSERT_GT(table_id_, 0);
    table_ = static_cast<TRealTable*>(db_->GetTable(table_id_));
    // Every type, NULLs throughout, quotes and separators in the texts.
    ExportLcg rng(77);
    std::vector<int32_t> ints(kRows);
    std::vector<double> doubles(kRows), dates(kRows), times(kRows), stamps(kRows);
    std::vector<std::string> texts(kRows);
    std::vector<Numeric> decimals(kRows);
    // Written into the double-based columns (PRICE, DAY, AT, STAMP) for the rows drawn as NULL.
    const double null_double = -std::numeric_limits<double>::infinity();
    for (int i = 0; i < kRows; ++i) {
      // About one row in ten; the same flag blanks every column of that row.
      const bool null = rng.Next(10) == 0;
      // Non-NULL values span -1000000..999999.
      ints[i] = null ? INT_MIN : static_cast<int32_t>(rng.Next(2000000)) - 1000000;
      // The draw spans [-2^29, 2^29) and is divided by 997, so most prices carry a fraction.
      doubles[i] = null ? null_double : (static_cast<double>(rng.Next(1u << 30)) - (1 << 29)) / 997.0;
      // Day numbers 36526..56525.
      dates[i] = null ? null_double : 36526 + rng.Next(20000);
      // A fraction of a day in millisecond steps (86400000 ms per day).
      times[i] = null ? null_double : rng.Next(86400000) / 86400000.0;
      // The stamp is the row's own day plus its own time, so the three columns agree.
      stamps[i] = null ? null_double : dates[i] + times[i];
      // About a quarter of the texts end in a quote, a comma and a TAB, so both separators the
      // tests use, and a quote, occur inside data.
      texts[i] = null ? "" : "t" + std::to_string(rng.Next(50)) + (rng.Next(4) == 0 ? "\"q\",\t" : "");
      // The value goes in as a 64-bit word with a sign word of -1 for negatives and 0 otherwise;
      // NULL rows use {0, INT64_MIN}.
      const int64_t units = static_cast<int64_t>(rng.Next(2000000)) - 1000000;
      decimals[i] = null ? Numeric{0, INT64_MIN} : Numeric{static_cast<uint64_t>(units), units < 0 ? -1 : 0};
    }
    // These pointers point into texts, which is not touched again, so they stay valid through the
    // Add calls.
    std::vector<const char*> text_ptrs;
    for (const std::string& s : texts) text_ptrs.push_back(s.c_str());
    // The order of these calls fixes the 1-based column numbers the tests pass: 1 ID, 2 PRICE, 5
    // NAME, 7 AMOUNT.
    Add("ID", Q7_TYPE_INTEGER, 4, ints.data());
    Add("PRICE", Q7_TYPE_DOUBLE, 8, doubles.data());
    Add("DAY", Q7_TYPE_DATE, 8, dates.data());
    Add("AT", Q7_TYPE_TIME, 8, times.data());
    Add("NAME", Q7_TYPE_STRING, 8, text_ptrs.data());
    Add("STAMP", Q7_TYPE_DATETIME, 8, stamps.data());
    Add("AMOUNT", Q7_TYPE_DECIMAL, 16, decimals.data());
    // Index 6 is the seventh filter added, AMOUNT; the cast relies on its VL being a
    // TNumericArray.
    static_cast<TNumericArray*>(table_->FFilters[6]->VL)->SetDecimalInfo(3, Q7_ROUND_HALF_EVEN);
    // A set in an order of its own, holding some records twice and missing others.
    std::vector<int> rows;
    // 900 draws with replacement from 1..1000, so some rows repeat and others are left out.
    for (int i = 0; i < 900; ++i) rows.push_back(1 + static_cast<int>(rng.Next(kRows)));
    set_id_ = table_->AddSetFromRows(static_cast<int>(rows.size()), rows.data());
    // The tests also pass set 1 as an existing set, so the added set must get an ID above it.
    ASSERT_GT(set_id_, 1);
  }
  void TearDown() override { db_->DelTable(table_id_); }

  void Add(std::string name, int type, int width, const void* data) {
    // A failed ASSERT here only leaves Add; SetUp goes on with the next column.
    ASSERT_GT(table_->AddFilter2(1024, name.data(), type, kRows, width, data, 0, -1), 0) << name;
  }

  // An export bracketed as the task object brackets it.
  int Mpp(int set, const int* columns, int first, int last, int separator, int date_separator,
          const std::string& dir, const char* file, const char* format_file = nullptr) {
    CCMultiThreadExport* ex = CCMultiThreadExport::Instance();
    ex->init();
    const int rc = MppCsvExport(table_id_, set, columns, first, last, separator, date_separator, dir.c_str(),
                                file, format_file);
    // Read before free_mem ends the bracket, so the assertions can check how many parts were cut.
    parts_ = ex->getPartCount();
    ex->free_mem();
    return rc;
  }

  TTableCollection* db_ = nullptr;
  int table_id_ = 0;
  TRealTable* table_ = nullptr;
  int set_id_ = 0;
  int parts_ = 0;
  TempDir dir_;
};

// A range passed to the parallel export, and the one the serial reference export needs for the
// same rows.
struct Range {
  int first;
  int last;
  // Differs from last only where last runs past the 900 set entries: {1, 5000} is compared with
  // the serial export of 1..900.
  int serial_last;  // what the serial export is given for the same rows
};

TEST_F(MppExportTest, EqualsTheSerialExportForEveryWorkerCount) {
  // A minimum of one row lets even the 11-row range be cut into many parts; the destructor puts
  // back 0.
  MinPartRows small_parts(1);
  // -1 means from the first entry or to the last.
  const Range ranges[] = {{-1, -1, -1}, {17, 800, 800}, {5, 5, 5}, {890, -1, -1}, {1, 5000, 900}};
  // The list ends at -1.
  const int some[] = {7, 5, 1, -1};  // AMOUNT, NAME, ID
  for (const int* columns : {static_cast<const int*>(nullptr), some}) {
    for (const Range& r : ranges) {
      for (char separator : {',', '\t'}) {
        // The reference is rewritten for every range and separator, then compared with each worker
        // count.
        ASSERT_EQ(table_->Export(set_id_, columns, r.first, r.serial_last, separator, '-', dir_.Dir().c_str(),
                                 "serial.csv"),
                  0);
        const std::string want = ReadAll(dir_.File("serial.csv"));
        for (int workers : {1, 2, 3, 8}) {
          SCOPED_TRACE(std::to_string(r.first) + ".." + std::to_string(r.last) + " on " +
                       std::to_string(workers));
          WorkerCap cap(workers);
          ASSERT_EQ(Mpp(set_id_, columns, r.first, r.last, separator, '-', dir_.Dir(), "mpp.csv"), 0);
          EXPECT_EQ(ReadAll(dir_.File("mpp.csv")), want);
          // 17..800 gives 784 rows, 890..-1 gives 11, 5..5 gives 1, and 1..5000 gives 900.
          const int rows = (r.last == -1 || r.last > 900 ? 900 : r.last) - (r.first == -1 ? 1 : r.first) + 1;
          const int used = std::min(std::min(workers, CSmpEngine::Instance()->ThreadCount()), rows);
          // One worker means one part; otherwise parts are capped by the rows, so 890..-1 on 8
          // workers yields at most 11 parts.
          EXPECT_EQ(parts_, used == 1 ? 1 : std::min(used * CCMultiThreadExport::kPartsPerWorker, rows));
          // Only the two outputs may remain: every part file must be joined and removed.
          EXPECT_EQ(q7test::DirectoryNames(dir_.Dir()), (std::vector<std::string>{"mpp.csv", "serial.csv"}));
        }
      }
    }
  }
  // Without the test's part size, a small export stays one part.
  CCMultiThreadExport::SetMinRowsPerPartForTest(0);
  // With the default minimum part size restored, this export is not split.
  ASSERT_EQ(Mpp(-1, nullptr, -1, -1, ',', '/', dir_.Dir(), "one.csv"), 0);
  EXPECT_EQ(parts_, 1);
}

struct SplitCase {
  int first;
  int last;
  // Passed in as the worker count; on return n holds the number of parts made.
  int requested;
  int code;
  std::vector<CsvLineDiv_t> parts;
};

TEST(CsvExportSplit, PartsAndTheirNames) {
  // 1..10 in 3 gives 3, 3 and 4 rows, the last part taking the remainder; 5..6 asked for 4 yields
  // only 2 parts. A first of 0, a reversed range or 0 workers is refused.
  const SplitCase cases[] = {
      {1, 10, 3, 0, {{1, 3}, {4, 6}, {7, 10}}},
      {5, 6, 4, 0, {{5, 5}, {6, 6}}},
      {1, 1, 8, 0, {{1, 1}}},
      {3, 12, 1, 0, {{3, 12}}},
      {0, 10, 2, Q7_ERROR_INVALID_PARAMETER, {}},
      {5, 4, 2, Q7_ERROR_INVALID_PARAMETER, {}},
      {1, 10, 0, Q7_ERROR_INVALID_PARAMETER, {}},
  };
  CCMultiThreadExport* ex = CCMultiThreadExport::Instance();
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + ".." + std::to_string(c.last) + " / " +
                 std::to_string(c.requested));
    int n = c.requested;
    ZpkVector<CsvLineDiv_t> parts;
    ZpkVector<CsvPartFileName_t> names;
    ASSERT_EQ(ex->SetCsvtable(4, 2, c.first, c.last, '\t', '-', &n, &parts, "out.csv", &names), c.code);
    // Table and separator are stored even when the split is refused.
    EXPECT_EQ(ex->m_nTableID, 4);
    EXPECT_EQ(ex->m_cSeparator, '\t');
    if (c.code != 0) continue;
    ASSERT_EQ(n, static_cast<int>(c.parts.size()));
    // Each part is named after the file and this process, and no two alike.
    const std::string pattern = "out\\.csv\\." + std::to_string(getpid()) + "\\.[0-9]+\\.prf";
    std::set<std::string> distinct;
    for (size_t i = 0; i < c.parts.size(); ++i) {
      EXPECT_EQ(parts[i].first, c.parts[i].first);
      EXPECT_EQ(parts[i].last, c.parts[i].last);
      EXPECT_TRUE(q7test::FullMatch(names[i].name, pattern.c_str())) << names[i].name;
      distinct.insert(names[i].name);
    }
    EXPECT_EQ(distinct.size(), c.parts.size());
  }
  ex->free_mem();
}

TEST(CsvExportJoin, PartsAreAppendedInOrder) {
  TempDir dir;
  CCMultiThreadExport* ex = CCMultiThreadExport::Instance();
  ex->init();
  // 3 MiB of 'b'.
  const std::string big(3 << 20, 'b');  // more than one copy buffer
  const std::string target = dir.Write("t.csv", "head\n");
  std::vector<CsvPartFileName_t> names(4);
  snprintf(names[0].name, sizeof names[0].name, "%s", target.c_str());
  snprintf(names[1].name, sizeof names[1].name, "%s", dir.Write("p1", big).c_str());
  snprintf(names[2].name, sizeof names[2].name, "%s", dir.Write("p2", "two\n").c_str());
  snprintf(names[3].name, sizeof names[3].name, "%s", dir.Write("p3", "three\n").c_str());
  // Entry 0 is the target itself; entries 1..3 are appended to what the target already holds.
  ASSERT_EQ(ex->CreateCsvExportFile(target.c_str(), names.data(), 4), 0);
  EXPECT_EQ(ReadAll(target), "head\n" + big + "two\nthree\n");

  // An empty part ends the joining; a missing one, or the target itself, fails.
  dir.Write("t.csv", "head\n");
  // With p2 empty, p3 is not appended either, though it exists.
  dir.Write("p2", "");
  ASSERT_EQ(ex->CreateCsvExportFile(target.c_str(), names.data(), 4), 0);
  EXPECT_EQ(ReadAll(target), "head\n" + big);
  snprintf(names[1].name, sizeof names[1].name, "%s", dir.File("gone").c_str());
  EXPECT_EQ(ex->CreateCsvExportFile(target.c_str(), names.data(), 4), Q7_ERROR_ILLEGAL_FILE_NAME);
  snprintf(names[1].name, sizeof names[1].name, "%s", target.c_str());
  EXPECT_EQ(ex->CreateCsvExportFile(target.c_str(), names.data(), 4), Q7_ERROR_ILLEGAL_FILE_NAME);
  // With a count of 1 there are no parts, yet a target that does not exist still fails.
  EXPECT_EQ(ex->CreateCsvExportFile(dir.File("none.csv").c_str(), names.data(), 1),
            Q7_ERROR_ILLEGAL_FILE_NAME);
  ex->free_mem();
}

struct RefusalCase {
  const char* what;
  int table;  // 0: the test's table
  int set;
  int first;
  int last;
  int date_separator;
  const char* dir;  // null: the test's directory
  int code;
  // The reported entry as name, code and message.
  const char* ring;  // "name|code|message", or ""
};

TEST_F(MppExportTest, Refusals) {
  const RefusalCase cases[] = {
      {"date separator", 0, 1, -1, -1, '.', nullptr, Q7_ERROR_INVALID_PARAMETER,
       "MppCsvExport|00000000|Invalid Parameter : Datesep(46)"},
      {"set below -1", 0, -2, -1, -1, '/', nullptr, Q7_ERROR_INVALID_PARAMETER,
       "MppCsvExport|00000000|No Such Set: -2"},
      {"directory", 0, 1, -1, -1, '/', "/no/such/dir", Q7_ERROR_INVALID_PATH, ""},
      {"table", 9999, 1, -1, -1, '/', nullptr, Q7_ERROR_NO_SUCH_TABLE, ""},
      {"set", 0, 77, -1, -1, '/', nullptr, Q7_ERROR_NO_SUCH_SET, "SetID2Pos|E0000071|No Such Set: 77"},
      {"first 0", 0, 1, 0, 5, '/', nullptr, Q7_ERROR_INVALID_PARAMETER, ""},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Collects the messages reported during one case.
    q7test::RingScope ring;
    const std::string before = Cwd();
    CCMultiThreadExport* ex = CCMultiThreadExport::Instance();
    ex->init();
    EXPECT_EQ(MppCsvExport(c.table != 0 ? c.table : table_id_, c.set, nullptr, c.first, c.last, ',',
                           c.date_separator, c.dir != nullptr ? c.dir : dir_.Dir().c_str(), "x.csv", nullptr),
              c.code);
    ex->free_mem();
    EXPECT_EQ(ring.TakeCoded(), c.ring);
    // Even a refused export leaves the working directory as it found it and writes no file.
    EXPECT_EQ(Cwd(), before);
    EXPECT_TRUE(q7test::DirectoryNames(dir_.Dir()).empty());
  }
  // A column that names no filter: every part fails, and no part file stays.
  MinPartRows small_parts(1);
  WorkerCap cap(4);
  // Filter 42 does not exist among the seven; with part size 1 and four workers the export is cut
  // into parts, each of which fails.
  const int bad[] = {1, 42, -1};
  EXPECT_EQ(Mpp(1, bad, -1, -1, ',', '/', dir_.Dir(), "x.csv"), Q7_ERROR_ILLEGAL_FILTER);
  EXPECT_TRUE(q7test::DirectoryNames(dir_.Dir()).empty());
}

TEST_F(MppExportTest, JoinTablesAreHandedToTheirOwnSetsAndParts) {
  std::string name = "other";
  const int other = db_->AddRealTable(name.data(), 3);
  std::vector<int32_t> keys{1, 2, 3};
  ASSERT_GT(static_cast<TRealTable*>(db_->GetTable(other))
                ->AddFilter2(1024, std::string("K").data(), Q7_TYPE_INTEGER, 3, 4, keys.data(), 0, -1),
            0);
  // A join is not refused by its kind: its own set lookup answers (a description has no sets).
  const int join = db_->IssueTableID();
  // The join is built over column 1 of the test table and column 1 of other.
  db_->AppendTable(new ttest::JoinStandIn(join, db_, table_id_, 1, other, 1));
  CCMultiThreadExport* ex = CCMultiThreadExport::Instance();
  ex->init();
  EXPECT_EQ(MppCsvExport(join, -1, nullptr, -1, -1, ',', '/', dir_.Dir().c_str(), "j.csv", nullptr),
            Q7_ERROR_NO_SUCH_SET);
  ex->free_mem();
  // A refused join writes no file.
  EXPECT_TRUE(q7test::DirectoryNames(dir_.Dir()).empty());
  db_->DelTable(join);
  db_->DelTable(other);
}

// Rows the set does not reach, an empty set and a range of 0..0 take the table's serial export,
// which writes an empty file; a relative directory is entered once, not twice.
TEST_F(MppExportTest, SerialRoadsWriteEmptyFilesInTheRightDirectory) {
  const std::string before = Cwd();
  // Entering the temporary directory makes "sub" relative; a second entry would look for sub/sub,
  // and the files below would not be found.
  ASSERT_EQ(chdir(dir_.Dir().c_str()), 0);
  std::filesystem::create_directory("sub");
  // A set made from zero rows is still a valid set.
  const int empty_set = table_->AddSetFromRows(0, nullptr);
  ASSERT_GT(empty_set, 0);
  struct Case {
    int set;
    int first;
    int last;
    const char* file;
  };
  // 950 lies past the set's 900 entries; the empty set is tried with and without an explicit
  // range; 0..0 asks for no rows.
  const Case cases[] = {{set_id_, 950, -1, "beyond.csv"},
                        {empty_set, -1, -1, "empty.csv"},
                        {empty_set, 1, 3, "explicit.csv"},
                        {set_id_, 0, 0, "none.csv"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(Mpp(c.set, nullptr, c.first, c.last, ',', '/', "sub", c.file), 0);
    EXPECT_EQ(Cwd(), dir_.Dir());
    EXPECT_TRUE(std::filesystem::exists(dir_.File(std::string("sub/") + c.file)));
    EXPECT_EQ(ReadAll(dir_.File(std::string("sub/") + c.file)), "");
  }
  // Restores the working directory for the tests that follow.
  ASSERT_EQ(chdir(before.c_str()), 0);
}

TEST_F(MppExportTest, FormatFileShapesThePartsAndItsFailuresAreIgnored) {
  MinPartRows small_parts(1);
  WorkerCap cap(3);
  const int columns[] = {2, 7, -1};  // PRICE, AMOUNT
  // PRICE gets 1 digit with ROUNDUP and AMOUNT 0 digits; NAME is listed but not exported, and the
  // comment line is skipped.
  dir_.Write("fmt.txt", "// digits per filter\nPRICE\t1\tROUNDUP\nAMOUNT\t0\nNAME\n");
  ASSERT_EQ(Mpp(set_id_, columns, -1, -1, ',', '/', dir_.Dir(), "f.csv", "fmt.txt"), 0);
  const std::string text = ReadAll(dir_.File("f.csv"));
  size_t lines = 0;
  // Counts only lines that end in a line feed.
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1, ++lines) {
    const std::string line = text.substr(start, end - start);
    const size_t comma = line.find(',');
    ASSERT_NE(comma, std::string::npos) << line;
    const std::string price = line.substr(0, comma);
    const std::string amount = line.substr(comma + 1);
    // Empty fields are the NULL rows.
    EXPECT_TRUE(price.empty() || q7test::FullMatch(price, "-?[0-9]+\\.[0-9]")) << line;
    EXPECT_TRUE(amount.empty() || q7test::FullMatch(amount, "-?[0-9]+")) << line;
  }
  // One line per set entry, duplicates included.
  EXPECT_EQ(lines, 900u);
  // A format file that cannot be read is an export without one.
  ASSERT_EQ(Mpp(set_id_, columns, -1, -1, ',', '/', dir_.Dir(), "g.csv", "missing.txt"), 0);
  ASSERT_EQ(table_->Export(set_id_, columns, -1, -1, ',', '/', dir_.Dir().c_str(), "h.csv"), 0);
  EXPECT_EQ(ReadAll(dir_.File("g.csv")), ReadAll(dir_.File("h.csv")));
}

}  // namespace
