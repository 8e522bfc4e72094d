// The error ring after a catalog import or append, a single-column file or a decimal column's new
// scale is refused for memory at each of its engine allocations in turn, on both import roads: one
// entry says that memory ran out, whichever step was refused and whichever steps record such a
// refusal themselves, and the import's own entry (the first line of its message log) stays beside
// it. The checked import writes no entry at all: its logs are its report.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "foundation/zpk_memory.h"
#include "opsets_support.h"
#include "q7api.h"
#include "tests/support/test_support.h"

namespace {

using opsets_test::Entry;

// No form takes anywhere near this many engine allocations.
constexpr long kMaxEntryRefusals = 100000;

constexpr char kCatalog[] =
    "//CSV\n"
    "I\t4\tCODE\n"
    "N\t12\tPRICE\t2\tROUNDHALFUP\n"
    "A\t10\tNAME\n";
constexpr char kSourceRows[] =
    "1,12.34,apple\n"
    "2,1.5,pear\n"
    ",,apple\n"
    "4,0.01,\n";
constexpr int kRowCount = 4;

bool SaysOutOfMemory(const Entry& e) { return e.message.rfind("Out of memory", 0) == 0; }

// What a refusal leaves in the ring besides the entry saying memory ran out.
enum class Beside {
  kNothing,      // the call's entry is that one
  kImportEntry,  // once the import has begun, its own entry under the call's name, carrying the code
  kNoEntry,      // the checked import: no entry at all
};

struct Form {
  const char* what;
  const char* api;  // the exported function
  Beside beside;
  // The call on table t (a fresh table imported from the catalog) with the files in d.
  std::function<int(int t, const std::string& d)> call;
  // A text that some refusal of the sweep must record (null: none asked).
  const char* some_refusal_says = nullptr;
};

int Filter(int t, const char* name) { return RQ7GetFilterIDFromName(t, name); }

const Form kForms[] = {
    {"RQ7AddCatalogFile", "RQ7AddCatalogFile", Beside::kImportEntry,
     [](int, const std::string& d) { return RQ7AddCatalogFile(d.c_str(), "cat.txt"); }},
    {"RQ7AddCatalogFileEx2", "RQ7AddCatalogFileEx2", Beside::kImportEntry,
     [](int, const std::string& d) {
       return RQ7AddCatalogFileEx2(d.c_str(), "cat.txt", d.c_str(), "SrcData.dat", "added");
     }},
    {"RQ7AddCatalogFileChecker", "RQ7AddCatalogFileChecker", Beside::kNoEntry,
     [](int, const std::string& d) {
       return RQ7AddCatalogFileChecker(d.c_str(), "cat.txt", d.c_str(), "SrcData.dat", "checked");
     }},
    {"RQ7AppendCatalogFile parallel", "RQ7AppendCatalogFile", Beside::kImportEntry,
     [](int t, const std::string& d) { return RQ7AppendCatalogFile(t, -1, -1, d.c_str(), "cat.txt"); }},
    {"RQ7AppendCatalogFile serial", "RQ7AppendCatalogFile", Beside::kImportEntry,
     [](int t, const std::string& d) {
       return RQ7AppendCatalogFile(t, -1, kRowCount, d.c_str(), "cat.txt");
     }},
    {"RQ7AppendCatalogFile serial from record 3", "RQ7AppendCatalogFile", Beside::kImportEntry,
     [](int t, const std::string& d) { return RQ7AppendCatalogFile(t, 3, kRowCount, d.c_str(), "cat.txt"); }},
    {"RQ7AppendCatalogFileEx2 parallel", "RQ7AppendCatalogFileEx2", Beside::kImportEntry,
     [](int t, const std::string& d) {
       return RQ7AppendCatalogFileEx2(t, -1, -1, d.c_str(), "cat.txt", d.c_str(), "SrcData.dat");
     }},
    {"RQ7AppendCatalogFileEx2 serial", "RQ7AppendCatalogFileEx2", Beside::kImportEntry,
     [](int t, const std::string& d) {
       return RQ7AppendCatalogFileEx2(t, -1, kRowCount, d.c_str(), "cat.txt", d.c_str(), "SrcData.dat");
     }},
    {"RQ7AppendRealFilter2 INTEGER", "RQ7AppendRealFilter2", Beside::kNothing,
     [](int t, const std::string& d) {
       return RQ7AppendRealFilter2(t, Filter(t, "CODE"), Q7_TYPE_INTEGER, -1, -1, d.c_str(), "codes.txt");
     }},
    {"RQ7AppendRealFilter2 DECIMAL", "RQ7AppendRealFilter2", Beside::kNothing,
     [](int t, const std::string& d) {
       return RQ7AppendRealFilter2(t, Filter(t, "PRICE"), Q7_TYPE_DECIMAL, 2, -1, d.c_str(), "prices.txt");
     }},
    {"RQ7AppendRealFilter2 STRING", "RQ7AppendRealFilter2", Beside::kNothing,
     [](int t, const std::string& d) {
       return RQ7AppendRealFilter2(t, Filter(t, "NAME"), Q7_TYPE_STRING, -1, kRowCount, d.c_str(),
                                   "names.bin");
     }},
    {"RQ7AddRealFilter2 INTEGER", "RQ7AddRealFilter2", Beside::kNothing,
     [](int t, const std::string& d) {
       return RQ7AddRealFilter2(t, -1, "NEW", Q7_TYPE_INTEGER, kRowCount, 4, d.c_str(), "codes.txt");
     }},
    {"RQ7AddRealFilter2 STRING", "RQ7AddRealFilter2", Beside::kNothing,
     [](int t, const std::string& d) {
       return RQ7AddRealFilter2(t, -1, "NEW", Q7_TYPE_STRING, kRowCount, 8, d.c_str(), "words.txt");
     }},
    {"RQ7AddRealFilter2Numeric", "RQ7AddRealFilter2Numeric", Beside::kNothing,
     [](int t, const std::string& d) {
       return RQ7AddRealFilter2Numeric(t, -1, "NEW", kRowCount, 1, Q7_ROUND_HALF_UP, d.c_str(), "prices.txt");
     }},
    {"RQ7SearchByFieldNValuesFromCSV", "RQ7SearchByFieldNValuesFromCSV", Beside::kNothing,
     [](int t, const std::string& d) {
       return RQ7SearchByFieldNValuesFromCSV(t, Filter(t, "CODE"), 1, d.c_str(), "wanted.csv");
     }},
    // A new scale merges the values it made equal: a refusal of the merge's work arrays says so.
    {"RQ7SetNumericInfo", "RQ7SetNumericInfo", Beside::kNothing,
     [](int t, const std::string&) {
       const NumericInfo info{0, Q7_ROUND_DOWN};
       return RQ7SetNumericInfo(t, Filter(t, "PRICE"), &info, true);
     },
     "Out of memory (ConvArray Area )"},
};

class MemoryEntryRefusals : public opsets_test::OpTest {
 protected:
  void SetUp() override {
    OpTest::SetUp();
    dir_ = temp_.Dir();
    q7test::WriteAll(dir_ + "/cat.txt", kCatalog);
    q7test::WriteAll(dir_ + "/SrcData.dat", kSourceRows);
    q7test::WriteAll(dir_ + "/codes.txt", "7\n1\n\n9\n");
    q7test::WriteAll(dir_ + "/prices.txt", "3.14\n12.34\n\n0.01\n");
    q7test::WriteAll(dir_ + "/words.txt", "kiwi\napple\n\nfig\n");
    q7test::WriteAll(dir_ + "/wanted.csv", "1,4,9\n");
    std::string names;
    for (const std::string text : {"kiwi", "apple", "", "fig"}) {
      names += std::string{'\0', '\0', '\0', static_cast<char>(text.size())} + text;
    }
    q7test::WriteAll(dir_ + "/names.bin", names);
  }

  q7test::TempDir temp_;
  std::string dir_;
};

TEST_F(MemoryEntryRefusals, EachRefusalLeavesOneEntrySayingSo) {
  const opsets_test::RefusalsDisarmed disarm;
  const opsets_test::WorkIn in(dir_);
  for (const Form& form : kForms) {
    SCOPED_TRACE(form.what);
    OpTest::SetUp();  // an empty database for each form
    const int table = RQ7AddCatalogFileEx2(dir_.c_str(), "cat.txt", dir_.c_str(), "SrcData.dat", "target");
    ASSERT_GT(table, 0);
    Drain();
    std::set<std::string> texts;
    long refused = 0;
    size_t with_import_entry = 0;
    for (long n = 0; n < kMaxEntryRefusals; ++n) {
      FailAllocationsAfterForTest(n);
      const int code = form.call(table, dir_);
      FailAllocationsAfterForTest(-1);
      const std::vector<Entry> ring = Drain();
      if (code >= 0) break;
      ++refused;
      ASSERT_EQ(code, Q7_ERROR_OUT_OF_MEMORY) << "allocation " << n;
      std::vector<Entry> saying;
      std::vector<Entry> import_entries;
      for (const Entry& e : ring) {
        if (SaysOutOfMemory(e)) {
          saying.push_back(e);
          texts.insert(e.message);
        } else if (e.api == form.api && e.code == Q7_ERROR_OUT_OF_MEMORY) {
          import_entries.push_back(e);
        }
      }
      const size_t want_saying = form.beside == Beside::kNoEntry ? 0 : 1;
      const size_t want_import = form.beside == Beside::kImportEntry ? 1 : 0;
      with_import_entry += import_entries.size();
      const bool one = saying.size() == want_saying && import_entries.size() <= want_import &&
                       (form.beside != Beside::kNoEntry || ring.empty()) &&
                       (saying.empty() || saying[0].code == Q7_ERROR_OUT_OF_MEMORY);
      EXPECT_TRUE(one) << "allocation " << n << ": " << testing::PrintToString(ring);
      if (!one) break;  // the rest of the sweep would repeat the form's fault
    }
    EXPECT_GT(refused, 0);
    EXPECT_EQ(with_import_entry > 0, form.beside == Beside::kImportEntry);
    if (form.some_refusal_says != nullptr) {
      EXPECT_EQ(texts.count(form.some_refusal_says), 1u);
    }
  }
}

}  // namespace
