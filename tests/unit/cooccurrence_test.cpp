// The co-occurrence table as a whole file: the sums of products over the
// document rows in both mirror cells, an explicit 0 for places that never
// meet, six blanks on the diagonal, and the field limit.
#include <gtest/gtest.h>

#include "tests/unit/square_phases_support.h"

namespace {

using netbuild::Flow;
using platform::testing::expectedTable;
using namespace squaretest;

class CooccurrenceTest : public testsupport::ScratchDirTest {};

// coocc.dbf as the phase leaves it, worked out from the matrix: the products
// summed over the document rows, the diagonal blank, and a value too wide for
// the field blank as well. Change counter: the N appends, then two writes
// per pair of places.
std::string expectedCoocc(const Rows& rows) {
  const int n = rows.empty() ? 0 : static_cast<int>(rows[0].size());
  std::vector<std::string> records;
  for (int i = 0; i < n; ++i) {
    std::vector<std::string> cells;
    for (int j = 0; j < n; ++j) {
      double sum = 0;
      for (const auto& row : rows) sum += row[i] * row[j];
      cells.push_back(i == j || sum > 999999 ? blank() : cell(sum));
    }
    records.push_back(record(cells));
  }
  return expectedTable(numericFields(columnNames(n), 6, 0), records, 1 + n + n * (n - 1));
}

// The phases up to the co-occurrences on the given matrix.
struct CooccurrenceRun {
  explicit CooccurrenceRun(const Rows& rows) {
    testsupport::RecordingAlert making;
    squaretest::writeMatrix(rows, making);
    netbuild::makeSquareTables(phases.rt, phases.state);
    EXPECT_EQ(netbuild::computeColumnStatistics(phases.rt, phases.state), Flow::Continue);
    netbuild::fillCooccurrences(phases.rt, phases.state);
  }
  squaretest::PhaseRun phases;
};

TEST_F(CooccurrenceTest, WholeTableForEveryShape) {
  struct Case {
    const char* name;
    Rows rows;
  };
  const Case cases[] = {
      {"four places, two that never meet",
       {{1, 2, 3, 0}, {1, 0, 4, 0}, {1, 0, 0, 5}, {1, 0, 0, 0}}},
      {"identical columns", {{2, 2, 1}, {3, 3, 0}, {0, 0, 4}}},
      // The statistics row (4 and 9) never counts: the pair's sum is 6.
      {"one document", {{2, 3}}},
      {"one place", {{2}, {5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::ScratchDir dir;
    CooccurrenceRun run(c.rows);
    platform::Tables& t = run.phases.rt.tables;
    const int n = static_cast<int>(c.rows[0].size());
    EXPECT_EQ(t.selected(), 1);
    EXPECT_EQ(t.eof(), n > 1);
    t.select(2);
    EXPECT_EQ(t.recno(), n > 1 ? static_cast<std::uint32_t>(n) : 1u);
    t.closeAll();
    EXPECT_EQ(readFile("coocc.dbf"), expectedCoocc(c.rows));
    EXPECT_TRUE(run.phases.alerts.errors.empty());
  }
}

TEST_F(CooccurrenceTest, FourPlacesCellByCell) {
  CooccurrenceRun run({{1, 2, 3, 0}, {1, 0, 4, 0}, {1, 0, 0, 5}, {1, 0, 0, 0}});
  run.phases.rt.tables.closeAll();
  const std::string recordsWritten = record({blank(), cell(2), cell(7), cell(5)}) +
                                     record({cell(2), blank(), cell(6), cell(0)}) +
                                     record({cell(7), cell(6), blank(), cell(0)}) +
                                     record({cell(5), cell(0), cell(0), blank()});
  const std::string file = readFile("coocc.dbf");
  ASSERT_EQ(file.size(), 32u * 4 + 33 + 4 * 25);
  EXPECT_EQ(file.substr(32 * 4 + 33), recordsWritten);
  EXPECT_EQ(file[31], static_cast<char>(1 + 4 + 12));
}

// 999999 fits; a pair of places whose sum passes it (only after the
// statistics row overflowed for both) shows the overflow alert for each
// mirror cell and leaves both blank.
TEST_F(CooccurrenceTest, FieldLimit) {
  const Rows rows = {{999, 999, 1000, 1000}, {44, 44, 0, 0}, {7, 7, 0, 0}, {3, 3, 0, 0}, {2, 2, 0, 0}};
  CooccurrenceRun run(rows);
  run.phases.rt.tables.closeAll();
  EXPECT_EQ(readFile("coocc.dbf"), expectedCoocc(rows));
  const std::string overflow = "numeric field overflow in assign;1000000.00 = 1000000 > N6.0 field";
  ASSERT_EQ(run.phases.alerts.errors.size(), 4u);  // V3 and V4 of the statistics row, both cells
  for (const auto& e : run.phases.alerts.errors) {
    EXPECT_EQ(e.code, platform::err::kOverflow);
    EXPECT_EQ(e.description, overflow);
  }
  const std::string file = readFile("coocc.dbf");
  EXPECT_EQ(file.substr(32 * 4 + 33 + 1, 24), blank() + "999999999000999000");
}

}  // namespace
