// The cosine table as a whole file and its two means: the lower-triangle
// mean with and without zeros, the divisions by zero, identical and disjoint
// columns, exact symmetry, and the answers that leave the table blank.
#include <gtest/gtest.h>

#include <cmath>

#include "netbuild/parallel.h"
#include "tests/unit/square_phases_support.h"

namespace {

using netbuild::Flow;
using platform::Number;
using platform::testing::expectedTable;
using namespace squaretest;

class CosineTest : public testsupport::ScratchDirTest {
 protected:
  // All phases up to the cosines, with `vcos` as given.
  void runPhases(const Rows& rows, const char* vcos = "y") {
    run = std::make_unique<squaretest::PhaseRun>(vcos);
    run->state.vmean = kUnset;
    run->state.vmean2 = kUnset;
    testsupport::RecordingAlert making;
    squaretest::writeMatrix(rows, making);
    netbuild::makeSquareTables(run->rt, run->state);
    ASSERT_EQ(netbuild::computeColumnStatistics(run->rt, run->state), Flow::Continue);
    netbuild::fillCooccurrences(run->rt, run->state);
    netbuild::fillCosines(run->rt, run->state);
    run->rt.tables.closeAll();
    EXPECT_TRUE(run->alerts.errors.empty());
  }
  static constexpr Number kUnset{-1, 3, 0};
  std::unique_ptr<squaretest::PhaseRun> run;
};

// cosine.dbf with the given cells, row by row: N appends, then one
// write-back per cell (the table goes to the row again for every cell).
std::string expectedCosine(const std::vector<std::vector<double>>& cells) {
  const int n = static_cast<int>(cells.size());
  std::vector<std::string> records;
  for (const auto& row : cells) {
    std::vector<std::string> texts;
    for (double v : row) texts.push_back(cell(v, 10, 6));
    records.push_back(record(texts));
  }
  return expectedTable(numericFields(columnNames(n), 10, 6), records, 1 + n + n * n);
}

void expectNumber(const Number& n, double value, int decimals, const char* what) {
  EXPECT_EQ(n.value, value) << what;
  EXPECT_EQ(n.decimals, decimals) << what;
}

// The cells made on the calling thread alone, and on several threads from
// pieces of one cell each, in batches of a few cells: the same bytes and
// figures.
class CosineThreadsTest : public CosineTest, public ::testing::WithParamInterface<int> {
 protected:
  CosineThreadsTest() { netbuild::setWorkerThreads(GetParam(), 1); }
  ~CosineThreadsTest() override { netbuild::setWorkerThreads(0); }
};

INSTANTIATE_TEST_SUITE_P(Threads, CosineThreadsTest, ::testing::Values(1, 4));

// Place 1 alone in document 1, place 3 in documents 2 to 5, place 2 in
// documents 1, 2, 6 and 7: cosines 0.5 (1, 2), 0 (1, 3) and 0.25 (2, 3).
TEST_P(CosineThreadsTest, MeansOfTheLowerTriangle) {
  runPhases({{1, 1, 0}, {0, 1, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 1, 0}, {0, 1, 0}});
  EXPECT_EQ(readFile("cosine.dbf"), expectedCosine({{0, 0.5, 0}, {0.5, 0, 0.25}, {0, 0.25, 0}}));
  expectNumber(run->state.vmean, 0.25, 6, "vmean");
  expectNumber(run->state.vmean2, 0.375, 6, "vmean2");
}

TEST_F(CosineTest, OnePlaceDividesByZeroTwice) {
  runPhases({{2}, {1}});
  EXPECT_EQ(readFile("cosine.dbf"), expectedCosine({{0}}));
  expectNumber(run->state.vmean, 0, 0, "vmean");
  expectNumber(run->state.vmean2, 0, 0, "vmean2");
}

TEST_F(CosineTest, PlacesThatShareNoDocument) {
  runPhases({{1, 0, 0}, {0, 2, 0}, {0, 0, 3}});
  EXPECT_EQ(readFile("cosine.dbf"), expectedCosine({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}));
  expectNumber(run->state.vmean, 0, 6, "vmean");
  expectNumber(run->state.vmean2, 0, 0, "vmean2");  // no positive cosine
}

TEST_P(CosineThreadsTest, IdenticalColumnsGiveOneOffTheDiagonalOnly) {
  runPhases({{2, 2, 1}, {3, 3, 0}, {0, 0, 4}});
  const double k = 2 / std::sqrt(13.0 * 17.0);
  EXPECT_EQ(readFile("cosine.dbf"), expectedCosine({{0, 1, k}, {1, 0, k}, {k, k, 0}}));
  double sum = 0;  // in row order, as the cells are computed
  for (double v : {0.0, 1.0, k, 1.0, 0.0, k, k, k, 0.0}) sum += v;
  expectNumber(run->state.vmean, sum / 6, 6, "vmean");
  expectNumber(run->state.vmean2, sum / 6, 6, "vmean2");  // the six cells off the diagonal
}

TEST_P(CosineThreadsTest, SymmetricDigitForDigit) {
  const int n = 15;
  runPhases(squaretest::zipfMatrix(n, 60, 21));
  platform::Tables& t = run->rt.tables;
  t.use("cosine");
  std::vector<std::vector<std::string>> texts(n + 1, std::vector<std::string>(n + 1));
  for (int i = 1; i <= n; ++i) {
    t.go(i);
    for (int j = 1; j <= n; ++j) texts[i][j] = std::string(t.rawField(j));
  }
  t.close();
  int positive = 0;
  for (int i = 1; i <= n; ++i) {
    EXPECT_EQ(texts[i][i], "  0.000000") << i;
    for (int j = 1; j <= n; ++j) {
      EXPECT_EQ(texts[i][j], texts[j][i]) << i << ", " << j;
      const double v = std::stod(texts[i][j]);
      EXPECT_TRUE(v >= 0 && v <= 1) << texts[i][j];
      positive += v > 0;
    }
  }
  EXPECT_GT(positive, 0);
}

// The phase runs only when `vcos` begins with "y"; otherwise cosine.dbf
// keeps its blank records and the means are never set.
TEST_F(CosineTest, OnlyAnAnswerBeginningWithYFillsTheTable) {
  const Rows rows = {{1, 1}, {1, 0}};
  const double k = 1 / std::sqrt(2.0);
  for (const char* vcos : {"y", "yes"}) {
    testsupport::ScratchDir dir;
    runPhases(rows, vcos);
    EXPECT_EQ(readFile("cosine.dbf"), expectedCosine({{0, k}, {k, 0}})) << vcos;
    expectNumber(run->state.vmean, 2 * k / 2, 6, vcos);
  }
  for (const char* vcos : {"n", "N", "", " y", "Y", "x"}) {
    testsupport::ScratchDir dir;
    runPhases(rows, vcos);
    EXPECT_EQ(readFile("cosine.dbf"),
              expectedTable(numericFields(columnNames(2), 10, 6),
                            {record({blank(10), blank(10)}), record({blank(10), blank(10)})}, 3))
        << '"' << vcos << '"';
    expectNumber(run->state.vmean, kUnset.value, kUnset.decimals, vcos);
    expectNumber(run->state.vmean2, kUnset.value, kUnset.decimals, vcos);
  }
}

}  // namespace
