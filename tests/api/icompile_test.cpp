// The exported compiles as a host calls them: results released with Q7FreeMem, refusals and
// failures as codes with both outputs null.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "q7api.h"

namespace {

TEST(ICompile, HostOwnsTheResultBlocks) {
  const int values[] = {30, -4, 30, 7, -4};
  int* numbers = nullptr;
  int* distinct = nullptr;
  ASSERT_EQ(iCompileInt(5, 2, values, &numbers, &distinct), 3);
  const int want_numbers[] = {2, 0, 2, 1, 0};
  const int want_distinct[] = {-4, 7, 30};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(numbers[i], want_numbers[i]);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(distinct[i], want_distinct[i]);
  EXPECT_EQ(Q7FreeMem(reinterpret_cast<void**>(&numbers)), 0);
  EXPECT_EQ(Q7FreeMem(reinterpret_cast<void**>(&distinct)), 0);
  EXPECT_EQ(numbers, nullptr);
}

TEST(ICompile, RefusalsAndBadInputComeBackAsCodes) {
  char a[] = "b";
  char b[] = "a";
  char* texts[] = {a, nullptr, b};
  const double doubles[] = {1.0};
  int* numbers = nullptr;
  char** list = nullptr;
  double* dlist = nullptr;
  EXPECT_EQ(iCompileFloat(0, 2, doubles, &numbers, &dlist), -1);
  EXPECT_EQ(iCompileFloat(1, 1025, doubles, &numbers, &dlist), -2);
  EXPECT_EQ(iCompileString(3, 2, texts, &numbers, &list), Q7_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(iCompileNumeric(2, 2, nullptr, &numbers, nullptr), Q7_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(numbers, nullptr);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(dlist, nullptr);
}

// ---- Every block the engine hands to the host ----

enum class Producer { kInt, kFloat, kString, kNumeric, kSetOpe2 };

struct ProducerCase {
  const char* name;
  Producer producer;
  size_t element;  // the widest element of its blocks
};
const ProducerCase kProducers[] = {
    {"iCompileInt", Producer::kInt, sizeof(int)},
    {"iCompileFloat", Producer::kFloat, sizeof(double)},
    {"iCompileString", Producer::kString, sizeof(char*)},
    {"iCompileNumeric", Producer::kNumeric, sizeof(Numeric)},
    {"Q7SetOpe2", Producer::kSetOpe2, sizeof(int)},
};

// The call's blocks for n distinct values (Q7SetOpe2: n rows), each of n elements; empty when the
// call failed. texts keeps the texts a string list points at.
std::vector<void*> Produce(Producer producer, int n, std::vector<std::string>* texts) {
  int* numbers = nullptr;
  void* distinct = nullptr;
  int got = -1;
  switch (producer) {
    case Producer::kInt: {
      std::vector<int> v(static_cast<size_t>(n));
      for (int i = 0; i < n; ++i) v[static_cast<size_t>(i)] = n - i;
      got = iCompileInt(n, 8, v.data(), &numbers, reinterpret_cast<int**>(&distinct));
      break;
    }
    case Producer::kFloat: {
      std::vector<double> v(static_cast<size_t>(n));
      for (int i = 0; i < n; ++i) v[static_cast<size_t>(i)] = 0.5 * (n - i);
      got = iCompileFloat(n, 8, v.data(), &numbers, reinterpret_cast<double**>(&distinct));
      break;
    }
    case Producer::kString: {
      std::vector<char*> v;
      for (int i = 0; i < n; ++i) texts->push_back("t" + std::to_string(n - i));
      for (std::string& t : *texts) v.push_back(t.data());
      got = iCompileString(n, 8, v.data(), &numbers, reinterpret_cast<char***>(&distinct));
      break;
    }
    case Producer::kNumeric: {
      std::vector<Numeric> v(static_cast<size_t>(n));
      for (int i = 0; i < n; ++i) v[static_cast<size_t>(i)] = Numeric{static_cast<uint64_t>(n - i), 0};
      got = iCompileNumeric(n, 8, v.data(), &numbers, reinterpret_cast<Numeric**>(&distinct));
      break;
    }
    case Producer::kSetOpe2: {
      std::vector<int> rows(static_cast<size_t>(n));
      for (int i = 0; i < n; ++i) rows[static_cast<size_t>(i)] = i + 1;
      _TSetDescript result{};
      got = Q7SetOpe2(Q7_SET_OR, n, _TSetDescript{n, rows.data()}, _TSetDescript{1, rows.data()}, &result);
      return got == n ? std::vector<void*>{result.rows} : std::vector<void*>{};
    }
  }
  return got == n ? std::vector<void*>{numbers, distinct} : std::vector<void*>{};
}

// What a host could do before the engine had slabs, it still can: free() releases each block below
// 128 KiB. Each case runs in a child, so that a block free() refuses fails the case, not the binary.
TEST(HostBlocks, FreeReleasesEveryBlockBelow128KiB) {
  const size_t kBytes[] = {1024, 40 * 1024, 127 * 1024};
  for (const ProducerCase& c : kProducers) {
    for (const size_t bytes : kBytes) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(bytes) + " bytes");
      const int n = static_cast<int>(bytes / c.element);
      EXPECT_EXIT(
          {
            std::vector<std::string> texts;
            const std::vector<void*> blocks = Produce(c.producer, n, &texts);
            for (void* block : blocks) free(block);
            // A heap that took a foreign block may only break at its next use.
            for (int i = 0; i < 64; ++i) {
              void* volatile probe = malloc(bytes);
              free(probe);
            }
            _exit(blocks.empty() ? 1 : 0);
          },
          ::testing::ExitedWithCode(0), "");
    }
  }
}

TEST(HostBlocks, Q7FreeMemReleasesEveryBlock) {
  const size_t kBytes[] = {1024, 127 * 1024, 128 * 1024, 640 * 1024};
  for (const ProducerCase& c : kProducers) {
    for (const size_t bytes : kBytes) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(bytes) + " bytes");
      std::vector<std::string> texts;
      std::vector<void*> blocks = Produce(c.producer, static_cast<int>(bytes / c.element), &texts);
      ASSERT_FALSE(blocks.empty());
      for (void*& block : blocks) {
        EXPECT_EQ(Q7FreeMem(&block), 0);
        EXPECT_EQ(block, nullptr);
      }
    }
  }
}

}  // namespace
