// The parallel text export of joins (the task object's Export and ExportWithF, which cut the joined
// rows into parts written on the worker pool) gives the join's serial export byte for byte, for
// inner and outer joins, master- and slave-driven sets, whatever the worker count.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "api/task/CDBTask.h"
#include "database/TFilter.h"
#include "import/CCMultiThreadExport.h"
#include "task_test_support.h"
#include "tests/import/export_parts_support.h"
#include "tests/support/test_support.h"
#include "values/Numeric.h"
#include "values/TNumericArray.h"

namespace {

using tasktest::kDoubleNull;
using tasktest::kIntNull;
using tasktest::TaskTest;

constexpr int kMasters = 4000;
constexpr int kSlaves = 3000;

// Reads the whole file in binary, so the comparisons below are byte for byte. A file that cannot
// be opened yields an empty string, which fails those comparisons instead of throwing.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Builds a master and a slave real table with NULLs, repeated keys and quoted or formatted values.
// It also writes the format file that the ExportWithF runs read.
class JoinExportRoadsTest : public TaskTest {
 protected:
  // Masters: K (keys repeat, some NULL), NAME (quotes and commas), AMOUNT (DECIMAL scale 3). Slaves:
  // K, PRICE (DOUBLE), DAY (DATE), NOTE (STRING).
  void SetUp() override {
    TaskTest::SetUp();
    master_ = NewTable("M", kMasters);
    slave_ = NewTable("S", kSlaves);
    std::vector<int> keys(kMasters);
    std::vector<Numeric> amounts(kMasters);
    std::vector<const char*> names(kMasters);
    // texts_ is sized for both sides before any c_str() is taken, so no later growth can move the
    // strings that names and notes point into.
    texts_.resize(kMasters + kSlaves);
    for (int i = 0; i < kMasters; ++i) {
      // Every 29th master key is NULL. (i * 7) % 1000 repeats every 1000 rows, so keys are shared:
      // rows 1 and 1001 both get 7.
      keys[i] = i % 29 == 0 ? kIntNull : (i * 7) % 1000;
      // units runs from -100000 to 100000. For example, i = 1000 gives 131000 % 200001 - 100000 =
      // 31000.
      const int64_t units = (i * 131) % 200001 - 100000;
      // Every 31st row takes the fixed pair {0, INT64_MIN}. Other rows carry units, with the
      // second member -1 when units is negative and 0 otherwise.
      amounts[i] =
          i % 31 == 0 ? Numeric{0, INT64_MIN} : Numeric{static_cast<uint64_t>(units), units < 0 ? -1 : 0};
      // Every 11th name is empty; the rest hold a quote and a comma, e.g. i = 5 gives n"5,x. This
      // makes the writer quote and escape fields.
      texts_[i] = i % 11 == 0 ? "" : "n\"" + std::to_string(i % 97) + ",x";
      names[i] = texts_[i].c_str();
    }
    master_key_ = AddFilter(master_, "K", Q7_TYPE_INTEGER, 4, keys.data());
    AddFilter(master_, "NAME", Q7_TYPE_STRING, 8, names.data());
    const int amount = AddFilter(master_, "AMOUNT", Q7_TYPE_DECIMAL, 16, amounts.data());
    // The scale and rounding are set on the column's value list after it is added, so AMOUNT
    // exports with three decimals.
    static_cast<TNumericArray*>(Real(master_)->GetFilter(amount)->VL)->SetDecimalInfo(3, Q7_ROUND_HALF_EVEN);

    // The key vector is reused for the slave side, refilled to kSlaves zeros before the loop
    // overwrites each entry.
    keys.assign(kSlaves, 0);
    std::vector<double> prices(kSlaves), days(kSlaves);
    std::vector<const char*> notes(kSlaves);
    for (int i = 0; i < kSlaves; ++i) {
      // Every 23rd slave key is NULL. Slave keys are multiples of 3 up to 1197, so some have no
      // master (1002 and above), and master keys that are not multiples of 3 have no slave.
      keys[i] = i % 23 == 0 ? kIntNull : (i * 3) % 1200;
      // Every 13th price is NULL. The others are fractional, e.g. i = 1 gives 53 / 7.0 - 500 ≈
      // -492.43, so rounding them through the format file changes the text.
      prices[i] = i % 13 == 0 ? kDoubleNull : ((i * 53) % 9973) / 7.0 - 500;
      days[i] = i % 17 == 0 ? kDoubleNull : 40000 + (i * 7) % 1000;
      texts_[kMasters + i] = "s" + std::to_string(i % 401);
      notes[i] = texts_[kMasters + i].c_str();
    }
    slave_key_ = AddFilter(slave_, "K", Q7_TYPE_INTEGER, 4, keys.data());
    AddFilter(slave_, "PRICE", Q7_TYPE_DOUBLE, 8, prices.data());
    AddFilter(slave_, "DAY", Q7_TYPE_DATE, 8, days.data());
    AddFilter(slave_, "NOTE", Q7_TYPE_STRING, 8, notes.data());
    // Guards the next line, which would otherwise write the format file under an empty directory
    // name.
    ASSERT_TRUE(dir_.Dir().size() > 0);
    std::ofstream(dir_.File("fmt.txt")) << "PRICE\t2\tROUNDHALFUP\n";
  }

  // Joins M and S on K. The key lists are 0-terminated. EXPECT is used instead of ASSERT because
  // gtest's fatal assertions only compile in void functions.
  int MakeJoin(int outer) {
    int master_keys[] = {master_key_, 0};
    int slave_keys[] = {slave_key_, 0};
    char name[] = "J";
    const int id = db()->MppAddJoinTable(name, outer, master_, -1, master_keys, slave_, -1, slave_keys);
    EXPECT_GT(id, 0);
    return id;
  }

  int master_ = 0, slave_ = 0, master_key_ = 0, slave_key_ = 0;
  std::vector<std::string> texts_;
  q7test::TempDir dir_;
};

TEST_F(JoinExportRoadsTest, PartsOnAnyWorkerCountGiveTheSerialFile) {
  // Held for the whole test body, so every export below runs with it in force.
  MinPartRows small_parts(500);
  const std::string dir = dir_.Dir();
  const std::string format = dir_.File("fmt.txt");
  // Column list passed unchanged to every serial and parallel export, so all runs write the same
  // columns.
  const int all[] = {-1};
  for (int outer : {0, 1}) {
    const int join_id = MakeJoin(outer);
    auto* join = static_cast<TJoinTable*>(db()->GetTable(join_id));
    // Set 1 is master-driven; a sort by a slave column drives the joined rows from the slave side.
    const int by_slave = join->MppSortByField(join->FnMasterColumn + 2, 1, 1);
    // The new set must differ from set 1, or the slave-driven case would repeat the master-driven
    // one.
    ASSERT_GT(by_slave, 1);
    Drain();
    for (int set : {1, by_slave}) {
      // The join's own serial export gives the reference bytes that every worker cap must
      // reproduce.
      ASSERT_EQ(join->Export(set, all, -1, -1, ',', '/', dir.c_str(), "serial.csv"), 0);
      ASSERT_EQ(join->Export(set, all, -1, -1, ',', '/', dir.c_str(), "serial_f.csv", format.c_str()), 0);
      const std::string serial = ReadFile(dir_.File("serial.csv"));
      const std::string serial_f = ReadFile(dir_.File("serial_f.csv"));
      // Ensures the join produced enough rows for the file to be cut into parts at all.
      ASSERT_GT(serial.size(), 50000u);
      ASSERT_NE(serial, serial_f) << "the format file shaped nothing";
      // Caps of 1, 2 and 3 workers and then 0. Each run overwrites mpp.csv and mpp_f.csv.
      for (int cap : {1, 2, 3, 0}) {
        SCOPED_TRACE(testing::Message() << (outer ? "outer" : "inner") << ", set " << set << ", cap " << cap);
        q7test::WorkerCap workers(cap);
        ASSERT_EQ(DBTASK()->Export(join_id, set, all, -1, -1, '/', dir.c_str(), "mpp.csv", ','), 0);
        // With one worker the export must still record a part; with more it must have cut the rows
        // into at least two.
        EXPECT_GT(CCMultiThreadExport::Instance()->getPartCount(), cap == 1 ? 0 : 1);
        EXPECT_EQ(ReadFile(dir_.File("mpp.csv")), serial);
        ASSERT_EQ(DBTASK()->ExportWithF(join_id, set, all, -1, -1, '/', dir.c_str(), "mpp_f.csv",
                                        format.c_str(), ','),
                  0);
        EXPECT_EQ(ReadFile(dir_.File("mpp_f.csv")), serial_f);
      }
      // All the exports together must leave no ring entry.
      EXPECT_EQ(Drain(), std::vector<tasktest::RingEntry>{});
    }
    // The join is deleted so that the next outer value builds its own.
    ASSERT_EQ(db()->DelTable(join_id), 0);
  }
}

}  // namespace
