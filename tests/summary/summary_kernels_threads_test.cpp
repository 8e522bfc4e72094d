// The parallel cell-address sort gives the serial reference's keys, payload rows and group sizes
// for every worker count, in both its one-pass and its two-pass forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "foundation/zpk_memory.h"
#include "summary/noncube/CellAddrSort.h"
#include "tests/support/test_support.h"

namespace {

// Each row is one key plus W payload ints, stored row-major. The sizes and groups fields are
// filled only by the reference and by the sort under test.
struct CellRows {
  std::vector<int> keys;
  std::vector<int> payload;
  std::vector<int> sizes;
  int groups = 0;
};

// Keys clustered on a few hot cells plus a uniform spread, so buckets differ widely in size and
// the per-bucket shares of the workers are uneven.
CellRows MakeRows(int N, int K, int W, uint32_t seed) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> any(0, K - 1);
  std::uniform_int_distribution<int> coin(0, 3);
  // About one row in four (coin 0 of 0..3) takes a hot cell, rotating through 0, K/2 and K-1 by i
  // % 3. The rest spread uniformly over 0..K-1.
  const int hot[] = {0, K / 2, K - 1};
  CellRows r;
  r.keys.resize(static_cast<size_t>(N));
  r.payload.resize(static_cast<size_t>(N) * W);
  for (int i = 0; i < N; ++i) {
    r.keys[i] = coin(gen) == 0 ? hot[i % 3] : any(gen);
    // Each word holds its row number XORed with the word index shifted into the top byte, so every
    // word differs. Any misplaced row or swapped word changes the payload. For example, row 5,
    // word 1 holds 5 ^ 0x1000000.
    for (int w = 0; w < W; ++w) r.payload[static_cast<size_t>(i) * W + w] = i ^ (w << 24);
  }
  return r;
}

// A stable sort of row indices means equal keys keep their input order, so the test requires the
// same of SortForCellAddr. Sizes count runs of equal keys: keys 3,1,3 give order 1,0,2, keys
// 1,3,3, sizes {1,2} and groups 2.
CellRows Reference(const CellRows& in, int W) {
  std::vector<int> order(in.keys.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return in.keys[a] < in.keys[b]; });
  CellRows r;
  r.keys.reserve(order.size());
  r.payload.reserve(in.payload.size());
  for (const int i : order) {
    r.keys.push_back(in.keys[i]);
    r.payload.insert(r.payload.end(), in.payload.begin() + static_cast<ptrdiff_t>(i) * W,
                     in.payload.begin() + static_cast<ptrdiff_t>(i + 1) * W);
  }
  for (size_t i = 0; i < r.keys.size(); ++i) {
    if (i == 0 || r.keys[i] != r.keys[i - 1]) r.sizes.push_back(0);
    ++r.sizes.back();
  }
  r.groups = static_cast<int>(r.sizes.size());
  return r;
}

struct Case {
  const char* name;
  int N;
  int K;
  int W;
};
// By their names, K up to 65535 takes the one-pass form and K from 65536 takes the two-pass form.
// W from 1 to 3 varies the payload row width.
const Case kCases[] = {
    {"one pass, small space", 150000, 1000, 2},      {"one pass, largest space", 150000, 65535, 1},
    {"two passes, 2^16", 150000, 65536, 1},          {"two passes, 2^22", 150000, 1 << 22, 3},
    {"two passes, sparse 2^24", 100000, 1 << 24, 1},
};
const int kKernelCaps[] = {1, 2, 3, 0};  // 0: every active worker

TEST(CellAddrSortThreads, EveryWorkerCountGivesTheSerialResult) {
  for (const auto& c : kCases) {
    const CellRows in = MakeRows(c.N, c.K, c.W, 17);
    const CellRows want = Reference(in, c.W);
    for (const int cap : kKernelCaps) {
      SCOPED_TRACE(std::string(c.name) + " cap=" + std::to_string(cap));
      // The worker cap holds while limit lives, which is this one iteration.
      q7test::WorkerCap limit(cap);
      // The sort rewrites keys and payload in place, so it works on a copy and leaves in intact.
      CellRows got = in;
      int* sizes = nullptr;
      got.groups = SortForCellAddr(c.N, c.K, c.W, got.keys.data(), got.payload.data(), &sizes);
      ASSERT_NE(sizes, nullptr);
      // std::max stops a negative return from becoming a negative length.
      got.sizes.assign(sizes, sizes + std::max(got.groups, 0));
      zpk_free(sizes);
      EXPECT_EQ(got.groups, want.groups);
      EXPECT_TRUE(got.keys == want.keys);
      EXPECT_TRUE(got.payload == want.payload);
      EXPECT_TRUE(got.sizes == want.sizes);
    }
  }
}

TEST(CellAddrSortThreads, ABadKeyOnAnyWorkerLeavesTheArraysAsTheyWere) {
  // Per the case names, 5000 uses the one-pass form and 1 << 20 the two-pass form.
  for (const int K : {5000, 1 << 20}) {
    for (const int cap : kKernelCaps) {
      SCOPED_TRACE(std::to_string(K) + " cap=" + std::to_string(cap));
      q7test::WorkerCap limit(cap);
      CellRows in = MakeRows(100000, K, 1, 23);
      // K is one past the valid range 0..K-1.
      in.keys[99999] = K;  // in the last worker's range
      const CellRows before = in;
      int* sizes = nullptr;
      EXPECT_EQ(
          q7test::CodeOf([&] { SortForCellAddr(100000, K, 1, in.keys.data(), in.payload.data(), &sizes); }),
          Q7_ERROR_INVALID_PARAMETER);
      EXPECT_TRUE(in.keys == before.keys);
      EXPECT_TRUE(in.payload == before.payload);
      // On failure the sizes pointer must be left unset.
      EXPECT_EQ(sizes, nullptr);
    }
  }
}

}  // namespace
