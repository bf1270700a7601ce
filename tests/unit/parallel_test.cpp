// Work cut into pieces for several threads: every item is taken exactly
// once, whatever the count, the threads and the smallest piece.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "netbuild/parallel.h"

namespace netbuild {
namespace {

TEST(InParallelTest, TakesEveryItemOnce) {
  struct Case {
    std::size_t count;
    int threads;
    std::size_t grain;
  };
  const Case cases[] = {{0, 4, 1}, {1, 4, 1}, {7, 1, 1}, {7, 3, 1},   {7, 8, 1},
                        {100, 4, 30}, {100, 4, 200}, {1000, 3, 1}, {5, 4, 2}};
  for (const Case& c : cases) {
    setWorkerThreads(c.threads);
    std::vector<std::atomic<int>> taken(c.count);
    std::atomic<int> pieces{0};
    inParallel(c.count, c.grain, [&](std::size_t first, std::size_t last) {
      ASSERT_LT(first, last);
      ++pieces;
      for (std::size_t i = first; i < last; ++i) ++taken[i];
    });
    for (std::size_t i = 0; i < c.count; ++i) EXPECT_EQ(taken[i], 1) << c.count << " item " << i;
    // Never more pieces than threads, nor pieces below the grain.
    EXPECT_LE(pieces, c.threads) << c.count;
    if (c.count > 0) {
      EXPECT_LE(static_cast<std::size_t>(pieces), std::max<std::size_t>(1, c.count / c.grain));
    }
  }
  setWorkerThreads(0);
}

// A failure on any thread reaches the caller as an exception, once every
// piece has ended, as a failure of the calling thread alone would.
TEST(InParallelTest, AFailingPieceIsThrownOnTheCallingThreadAfterEveryPieceEnded) {
  struct Case {
    std::vector<std::size_t> failing;  // the first items of the pieces that throw
    const char* thrown;
  };
  // Eight items in four pieces of two, the first on the calling thread.
  const Case cases[] = {{{0}, "piece 0"}, {{6}, "piece 6"}, {{6, 2}, "piece 2"}};
  for (const Case& c : cases) {
    setWorkerThreads(4, 1);
    std::atomic<int> ended{0};
    try {
      inParallel(8, 1, [&](std::size_t first, std::size_t) {
        ++ended;
        if (std::count(c.failing.begin(), c.failing.end(), first))
          throw std::runtime_error("piece " + std::to_string(first));
      });
      ADD_FAILURE() << "nothing thrown for " << c.thrown;
    } catch (const std::runtime_error& failure) {
      EXPECT_STREQ(failure.what(), c.thrown);
    }
    EXPECT_EQ(ended, 4) << c.thrown;
  }
  setWorkerThreads(0);
}

TEST(InParallelTest, ChosenGrainStandsForTheCallers) {
  setWorkerThreads(4, 1);
  std::atomic<int> pieces{0};
  inParallel(8, 1000, [&](std::size_t, std::size_t) { ++pieces; });
  EXPECT_EQ(pieces, 4);
  EXPECT_EQ(batchOf(1000000), 4u);
  setWorkerThreads(0);
  EXPECT_EQ(batchOf(1000000), 1000000u);
  EXPECT_GE(workerThreads(), 1);
}

}  // namespace
}  // namespace netbuild
