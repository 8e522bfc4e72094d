// A host whose process runs short of memory while it appends a catalog source on the worker pool:
// every refused append leaves the table as it was (no rows added, none of the old ones changed), so
// that the host's retry appends the source once.
//
// A child process lowers its address-space limit to a little above what it uses, step by step,
// and appends at each step until an append goes through. The child is started afresh (the
// threadsafe death-test style), as memory left free in this process's heap by earlier tests would
// serve the append whatever the limit. The sanitizers reserve far more address space than the
// limit leaves, so the test runs in the plain builds only.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "q7api.h"

namespace {

constexpr bool kAddressLimitWorks = !q7host::kUnderSanitizer;

constexpr int kRows = 40000;
constexpr long kMaxBudget = 96 << 20;  // an append of these rows fits in far less
constexpr int kMappedBlockMin = 64 * 1024;
// The rows compared after each refusal: every one would take too long over the steps.
constexpr int kSampleStride = 997;

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// The cells of the sampled rows (and the last), every filter.
std::vector<std::string> Sample(int table) {
  std::vector<std::string> cells;
  int ids[8] = {};
  const int filters = RQ7GetFilterIDList(table, ids);
  const int rows = RQ7GetTotalRows(table);
  cells.push_back(std::to_string(rows));
  std::vector<int> sampled;
  for (int row = 1; row <= rows; row += kSampleStride) sampled.push_back(row);
  if (rows > 0) sampled.push_back(rows);
  for (int row : sampled) {
    for (int f = 0; f < filters; ++f) cells.push_back(q7host::CellText(table, ids[f], row));
  }
  return cells;
}

// In the child: appends under ever larger limits until an append goes through. Writes one line per
// call and a summary "failures N" (refusals that changed the table or said something else) to
// stderr, and ends. mode: -1 the parallel road, else the serial one's row count; step: the address
// space added per step.
[[noreturn]] void AppendUnderLimits(int mode, long step) {
  mallopt(M_MMAP_THRESHOLD, kMappedBlockMin);
  int failures = 0;
  {
    q7host::TempDir dir;
    if (!dir.ok()) _exit(3);
    const std::string d = dir.path();
    // The table's decimal at scale 2, the source's at scale 6: the append rescales the table's list.
    WriteFile(d + "/table.cat", "//CSV\nI\t4\tCODE\nF\t8\tRATE\nN\t12\tPRICE\t2\tROUNDHALFUP\nA\t10\tNAME\n");
    WriteFile(d + "/add.cat", "//CSV\nI\t4\tCODE\nF\t8\tRATE\nN\t12\tPRICE\t6\tROUNDHALFUP\nA\t10\tNAME\n");
    std::string rows;
    for (int r = 0; r < kRows; ++r) {
      rows += std::to_string(r) + "," + std::to_string(r * 0.25) + "," + std::to_string(r % 1000) + "." +
              std::to_string(100000 + r % 99991).substr(1) + ",n" + std::to_string(r % 5000) + "\n";
    }
    WriteFile(d + "/rows.csv", rows);
    const int table = RQ7AddCatalogFileEx2(d.c_str(), "table.cat", d.c_str(), "rows.csv", "target");
    // A first append, to a table of its own, starts the workers and settles the allocator.
    const int warm = RQ7AddCatalogFileEx2(d.c_str(), "table.cat", d.c_str(), "rows.csv", "warm");
    if (table <= 0 || warm <= 0) _exit(3);
    if (RQ7AppendCatalogFileEx2(warm, -1, mode, d.c_str(), "add.cat", d.c_str(), "rows.csv") != kRows)
      _exit(4);
    RQ7DeleteTable(warm);
    // The engine keeps the large blocks it freed for the next call; a save gives them back, so that
    // the appends below need address space of their own.
    {
      q7host::TempDir saved;
      if (!saved.ok() || RQ7SaveRealTable(saved.path().c_str(), table) != 0) _exit(3);
    }
    const std::vector<std::string> before = Sample(table);
    q7host::TouchStack();
    q7host::DrainRing();
    rlimit unlimited{};
    getrlimit(RLIMIT_AS, &unlimited);
    for (long budget = 0; budget <= kMaxBudget; budget += step) {
      rlimit limited = unlimited;
      limited.rlim_cur = static_cast<rlim_t>(q7host::AddressSpaceInUse() + budget);
      setrlimit(RLIMIT_AS, &limited);
      const int code = RQ7AppendCatalogFileEx2(table, -1, mode, d.c_str(), "add.cat", d.c_str(), "rows.csv");
      setrlimit(RLIMIT_AS, &unlimited);
      q7host::DrainRing();
      if (code >= 0) {
        if (code != kRows || RQ7GetTotalRows(table) != 2 * kRows) ++failures;
        fprintf(stderr, "made at budget %ld: %d rows\n", budget, RQ7GetTotalRows(table));
        break;
      }
      if (code != Q7_ERROR_OUT_OF_MEMORY || Sample(table) != before) {
        ++failures;
        fprintf(stderr, "budget %ld: code 0x%08x, %d rows\n", budget, static_cast<unsigned>(code),
                RQ7GetTotalRows(table));
      } else {
        fprintf(stderr, "refused at budget %ld\n", budget);
      }
    }
  }
  fprintf(stderr, "failures %d\n", failures);
  _exit(0);
}

// A table of many records and an append of a few rows at its first record: the append notes the
// table to give it back should it fail part-way, and that note copies the value numbers of the
// records the rows overwrite, not of every record after them (kWideRows * kWideColumns * 4 bytes).
constexpr int kWideRows = 1 << 20;
constexpr int kWideColumns = 16;
constexpr int kFewRows = 5;
// Far less than a copy of every column's value numbers (64 MiB), and well above what the append
// needs on either road (the serial one reads through a block of 8 MiB).
constexpr long kFirstRowBudget = 24 << 20;

// In the child: the table, then the append at record 1 on the road (mode as above) with no more
// address space than kFirstRowBudget. Writes "appended N of M rows" to stderr when the rows written
// are the source's and the others kept theirs, or what went wrong, and ends.
[[noreturn]] void AppendAtTheFirstRecord(int mode) {
  mallopt(M_MMAP_THRESHOLD, kMappedBlockMin);
  q7host::TempDir dir;
  if (!dir.ok()) _exit(3);
  const std::string d = dir.path();
  std::string catalog = "//CSV\n";
  std::string rows;
  for (int c = 0; c < kWideColumns; ++c) catalog += "I\t4\tC" + std::to_string(c) + "\n";
  for (int r = 0; r < kFewRows; ++r) {
    for (int c = 0; c < kWideColumns; ++c) rows += (c == 0 ? "" : ",") + std::to_string(1000 + r * 100 + c);
    rows += "\n";
  }
  WriteFile(d + "/add.cat", catalog);
  WriteFile(d + "/rows.csv", rows);
  const int table = Q7AddRealTable("wide", kWideRows);
  const int warm = Q7AddRealTable("warm", kFewRows);
  if (table <= 0 || warm <= 0) _exit(3);
  {
    std::vector<int32_t> values(kWideRows);
    for (int c = 0; c < kWideColumns; ++c) {
      for (int r = 0; r < kWideRows; ++r) values[static_cast<size_t>(r)] = (r + c) % 97;
      const std::string name = "C" + std::to_string(c);
      if (Q7AddRealFilter2(table, 1024, name.c_str(), Q7_TYPE_INTEGER, kWideRows, 4, values.data()) <= 0 ||
          Q7AddRealFilter2(warm, 1024, name.c_str(), Q7_TYPE_INTEGER, kFewRows, 4, values.data()) <= 0)
        _exit(3);
    }
  }
  // A first append of the road, to a table of its own, starts the workers and settles the allocator.
  if (RQ7AppendCatalogFileEx2(warm, 1, mode, d.c_str(), "add.cat", d.c_str(), "rows.csv") != kFewRows)
    _exit(4);
  int ids[512] = {};  // the room RQ7GetFilterIDList asks for
  if (RQ7GetFilterIDList(table, ids) != kWideColumns) _exit(3);
  const std::string last_before = q7host::CellText(table, ids[kWideColumns - 1], kWideRows);
  const std::string next_before = q7host::CellText(table, ids[0], kFewRows + 1);
  q7host::TouchStack();
  q7host::DrainRing();
  rlimit unlimited{};
  getrlimit(RLIMIT_AS, &unlimited);
  rlimit limited = unlimited;
  limited.rlim_cur = static_cast<rlim_t>(q7host::AddressSpaceInUse() + kFirstRowBudget);
  setrlimit(RLIMIT_AS, &limited);
  const int code = RQ7AppendCatalogFileEx2(table, 1, mode, d.c_str(), "add.cat", d.c_str(), "rows.csv");
  setrlimit(RLIMIT_AS, &unlimited);
  if (code != kFewRows) {
    fprintf(stderr, "code 0x%08x\n", static_cast<unsigned>(code));
    _exit(0);
  }
  bool written = RQ7GetTotalRows(table) == kWideRows;
  for (int r = 0; r < kFewRows; ++r) {
    for (int c = 0; c < kWideColumns; ++c) {
      written = written && q7host::CellText(table, ids[c], r + 1) == std::to_string(1000 + r * 100 + c);
    }
  }
  const bool kept = q7host::CellText(table, ids[kWideColumns - 1], kWideRows) == last_before &&
                    q7host::CellText(table, ids[0], kFewRows + 1) == next_before;
  fprintf(stderr, "appended %d of %d rows%s%s\n", code, RQ7GetTotalRows(table),
          written ? "" : ", not as read", kept ? "" : ", others changed");
  _exit(0);
}

TEST(AppendUnderLimitsDeathTest, AnAppendAtTheFirstRecordCopiesNoColumn) {
  if (!kAddressLimitWorks) GTEST_SKIP() << "an address-space limit does not work under the sanitizers";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string report =
      "appended " + std::to_string(kFewRows) + " of " + std::to_string(kWideRows) + " rows\n";
  EXPECT_EXIT(AppendAtTheFirstRecord(-1), ::testing::ExitedWithCode(0), report) << "parallel road";
  EXPECT_EXIT(AppendAtTheFirstRecord(kFewRows), ::testing::ExitedWithCode(0), report) << "serial road";
}

TEST(AppendUnderLimitsDeathTest, ARefusedAppendLeavesTheTableAsItWas) {
  if (!kAddressLimitWorks) GTEST_SKIP() << "an address-space limit does not work under the sanitizers";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const char* kReport = "refused at budget(.|\n)*made at budget(.|\n)*failures 0\n";
  // Only the parallel road: the serial one reads the whole source before it changes the table, and
  // no budget found refuses its writes after a read that went through (the allocator seam's test,
  // tests/api/internal/import_refusals_test.cpp, refuses each of them).
  EXPECT_EXIT(AppendUnderLimits(-1, 128 << 10), ::testing::ExitedWithCode(0), kReport) << "parallel road";
}

}  // namespace
