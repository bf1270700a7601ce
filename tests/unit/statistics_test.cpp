// The column statistics: the sums of squares in the statistics row, the two
// ends of the Pearson interval with the trackers behind them, the field
// limit, and the zero-column stop, both as a phase and as the end of a whole
// run of the module.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/io/deletion.h"
#include "platform/io/file.h"
#include "platform/io/written_marks.h"
#include "tests/unit/square_phases_support.h"

namespace {

using netbuild::Flow;
using platform::testing::expectedTable;
using namespace squaretest;

class StatisticsTest : public testsupport::ScratchDirTest {
 protected:
  Flow runStatistics(const Rows& rows) {
    testsupport::RecordingAlert making;
    squaretest::writeMatrix(rows, making);
    netbuild::makeSquareTables(run.rt, run.state);
    return netbuild::computeColumnStatistics(run.rt, run.state);
  }
  squaretest::PhaseRun run;
};

// The column ratio as the phase forms it: sum / sqrt(sum of squares).
double ratio(double sum, double squares) { return sum / std::sqrt(squares); }

std::vector<std::string> recordsOf(const Rows& rows) {
  std::vector<std::string> out;
  for (const auto& row : rows) {
    std::vector<std::string> cells;
    for (double v : row) cells.push_back(cell(v));
    out.push_back(record(cells));
  }
  return out;
}

TEST_F(StatisticsTest, WorkedExample) {
  const Rows rows = {{1, 2, 3}, {1, 0, 4}, {1, 0, 0}, {1, 0, 0}};
  ASSERT_EQ(runStatistics(rows), Flow::Continue);
  const double r1 = ratio(4, 4), r2 = ratio(2, 4), r3 = ratio(7, 25);
  EXPECT_EQ(run.state.vosrik.value, r1 * r3 / 4);
  EXPECT_EQ(run.state.vosrikMin.value, r3 * r2 / 4);
  EXPECT_EQ(numericText(run.state.vosrik), "0.700000");
  EXPECT_EQ(numericText(run.state.vosrikMin), "0.350000");
  platform::Tables& t = run.rt.tables;
  EXPECT_EQ(t.selected(), 1);
  EXPECT_EQ(t.recno(), 1u);
  t.closeAll();
  std::vector<std::string> records = recordsOf(rows);
  records.push_back(record({cell(4), cell(4), cell(25)}));
  // The copy: two writes per record; then the appended row and its three
  // fields, each written back when the table goes to the top.
  EXPECT_EQ(readFile("matrix2.dbf"),
            expectedTable(numericFields(columnNames(3), 6, 0), records, 1 + 8 + 1 + 3));
  EXPECT_TRUE(run.alerts.errors.empty());
}

TEST_F(StatisticsTest, OneAndTwoPlaces) {
  struct Case {
    Rows rows;
    double vosrik, vosrikMin;
    const char* statisticsRow;
  };
  const double root2 = ratio(2, 2);
  const Case cases[] = {
      {{{2}, {1}}, 0, 0, "     5"},  // h2 and h5 keep their 0
      {{{1, 2}, {1, 0}}, root2 * 1 / 2, root2 * 1 / 2, "     2     4"},
      {{{3, 1}, {0, 1}, {0, 1}}, 1 * ratio(3, 3) / 3, 1 * ratio(3, 3) / 3, "     9     3"},
  };
  for (const Case& c : cases) {
    testsupport::ScratchDir dir;
    squaretest::PhaseRun one;
    testsupport::RecordingAlert making;
    squaretest::writeMatrix(c.rows, making);
    netbuild::makeSquareTables(one.rt, one.state);
    ASSERT_EQ(netbuild::computeColumnStatistics(one.rt, one.state), Flow::Continue);
    EXPECT_EQ(one.state.vosrik.value, c.vosrik) << c.statisticsRow;
    EXPECT_EQ(one.state.vosrikMin.value, c.vosrikMin) << c.statisticsRow;
    EXPECT_EQ(one.state.vosrik.decimals, 6);
    EXPECT_EQ(one.state.vosrikMin.decimals, 6);
    one.rt.tables.goBottom();
    EXPECT_EQ(std::string(one.rt.tables.rawField(1)) + std::string(one.rt.tables.rawField(2)),
              c.statisticsRow);
  }
}

// Columns of k ones among 9 documents have the ratio sqrt(k): 1, 1.41, 2, 3.
// The upper pair ends as the two largest ratios and the lower pair as the
// two smallest; equal ratios are separate entries, and a ratio equal to the
// member it would replace changes nothing.
TEST_F(StatisticsTest, TrackersKeepTheTwoLargestAndTheTwoSmallest) {
  struct Case {
    std::vector<int> ones;  // per column
    int upper1, upper2, lower1, lower2;
  };
  const Case cases[] = {
      {{1, 1, 1}, 1, 1, 1, 1},
      {{4, 4, 1}, 4, 4, 4, 1},
      {{1, 4, 4}, 4, 4, 1, 4},
      {{1, 9, 4}, 9, 4, 1, 4},  // between the members: replaces the smaller
      {{9, 1, 4, 2, 9}, 9, 9, 2, 1},
      {{2, 2, 2, 2}, 2, 2, 2, 2},
  };
  auto r = [](int k) { return ratio(k, k); };
  for (const Case& c : cases) {
    testsupport::ScratchDir dir;
    Rows rows(9, std::vector<double>(c.ones.size(), 0));
    for (std::size_t col = 0; col < c.ones.size(); ++col)
      for (int d = 0; d < c.ones[col]; ++d) rows[d][col] = 1;
    squaretest::PhaseRun one;
    testsupport::RecordingAlert making;
    squaretest::writeMatrix(rows, making);
    netbuild::makeSquareTables(one.rt, one.state);
    ASSERT_EQ(netbuild::computeColumnStatistics(one.rt, one.state), Flow::Continue);
    EXPECT_EQ(one.state.vosrik.value, r(c.upper1) * r(c.upper2) / 9) << ::testing::PrintToString(c.ones);
    EXPECT_EQ(one.state.vosrikMin.value, r(c.lower1) * r(c.lower2) / 9) << ::testing::PrintToString(c.ones);
  }
}

// 999999 fits the statistics field; 1000000 shows the overflow alert and
// leaves the field blank, while the ratio and the interval come from the
// sum itself.
TEST_F(StatisticsTest, SumOfSquaresAtTheFieldLimit) {
  const Rows rows = {{999, 1000, 1}, {44, 0, 1}, {7, 0, 0}, {3, 0, 0}, {2, 0, 0}};
  ASSERT_EQ(runStatistics(rows), Flow::Continue);
  ASSERT_EQ(run.alerts.errors.size(), 1u);
  EXPECT_EQ(run.alerts.errors[0].code, platform::err::kOverflow);
  EXPECT_EQ(run.alerts.errors[0].description,
            "numeric field overflow in assign;1000000.00 = 1000000 > N6.0 field");
  const double r1 = ratio(1055, 999999), r2 = ratio(1000, 1000000), r3 = ratio(2, 2);
  EXPECT_EQ(run.state.vosrik.value, r1 * r3 / 5);
  EXPECT_EQ(run.state.vosrikMin.value, r1 * r2 / 5);
  run.rt.tables.closeAll();
  std::vector<std::string> records = recordsOf(rows);
  records.push_back(record({"999999", blank(), cell(2)}));
  EXPECT_EQ(readFile("matrix2.dbf"),
            expectedTable(numericFields(columnNames(3), 6, 0), records, 1 + 10 + 1 + 3));
}

// The message screen of the zero-column stop, as it stands while the run
// waits for the key: rows counted from 0, the prompt on the line below the
// cleared row 22.
std::string stopScreen(const std::string& name) {
  platform::MemoryScreen screen;
  screen.put(10, 5, "The sumtotal of one of the variables (columns) adds up to zero. ");
  screen.put(11, 5, "This can generate problems in the analysis; ");
  screen.put(12, 5, "the program execution is therefore interrupted ");
  screen.put(13, 5, "and the results will be incomplete. ");
  screen.put(16, 5, "The problem is generated by the variable named " + name);
  screen.put(17, 5, "Please, return after correction of the problem in the input file. ");
  screen.put(23, 0, "Press any key to continue ... ");
  return screen.dump();
}

TEST_F(StatisticsTest, ZeroColumnStopsTheRunAfterOneKey) {
  struct Case {
    const char* name;
    Rows rows;
    int zeroColumn;  // 1-based
  };
  const Case cases[] = {
      {"middle", {{1, 1, 1, 1, 0, 1, 1, 1}, {0, 2, 0, 1, 0, 0, 3, 1}, {1, 0, 1, 0, 0, 1, 0, 2}}, 5},
      {"first", {{0, 1, 1}, {0, 2, 0}}, 1},
      {"no documents", {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::ScratchDir dir;
    squaretest::PhaseRun one;
    const auto names = columnNames(c.rows.empty() ? 4 : static_cast<int>(c.rows[0].size()));
    testsupport::RecordingAlert making;
    squaretest::writeMatrix(names, c.rows, making);
    one.screen.put(22, 0, "left over from the progress screen");
    one.screen.pushKeys({'x', 'y'});
    netbuild::makeSquareTables(one.rt, one.state);
    ASSERT_EQ(netbuild::computeColumnStatistics(one.rt, one.state), Flow::Stopped);

    EXPECT_EQ(one.screen.dump(), stopScreen("V" + std::to_string(c.zeroColumn)));
    EXPECT_EQ(one.screen.cursorRow(), 23);
    EXPECT_EQ(one.screen.cursorCol(), 30);
    EXPECT_EQ(one.screen.keysLeft(), 1u);
    // Clear all: every table closed, every variable released.
    for (int area : {1, 2, 3}) {
      one.rt.tables.select(area);
      EXPECT_FALSE(one.rt.tables.used()) << area;
    }
    EXPECT_FALSE(one.rt.vars.exists("vcos"));
    EXPECT_FALSE(one.rt.channels.alternateOn());
    EXPECT_TRUE(one.alerts.errors.empty());

    // The statistics row holds the sums of squares up to the zero column.
    std::vector<std::string> records = recordsOf(c.rows), statistics;
    for (int col = 1; col <= static_cast<int>(names.size()); ++col) {
      double squares = 0;
      for (const auto& row : c.rows) squares += row[col - 1] * row[col - 1];
      statistics.push_back(col < c.zeroColumn ? cell(squares) : blank());
    }
    records.push_back(record(statistics));
    const int documents = static_cast<int>(c.rows.size());
    EXPECT_EQ(readFile("matrix2.dbf"),
              expectedTable(numericFields(names, 6, 0), records,
                            1 + 2 * documents + 1 + (c.zeroColumn - 1)));
    const int n = static_cast<int>(names.size());
    EXPECT_EQ(readFile("coocc.dbf"),
              expectedTable(numericFields(names, 6, 0),
                            std::vector<std::string>(n, std::string(6 * n + 1, ' ')), 1 + n));
    EXPECT_TRUE(platform::fileExists("temp.dbf"));
    EXPECT_FALSE(platform::fileExists("coocc.dat"));
  }
}

// The stop ends a whole run of the module: the answer to the cosine
// question, then one key on the message screen, and the process ends with
// status 0. The runtime's closing new line scrolls the last screen up by one.
class ZeroColumnRunTest : public testsupport::ScratchDirTest,
                          public ::testing::WithParamInterface<int> {};

TEST_P(ZeroColumnRunTest, WholeRunEndsWithStatusZeroAfterOneKey) {
  const int zeroPlace = GetParam();
  platform::ErrorAlert alert;
  testsupport::RecordingAlert making;
  alert.setHandler(&making);
  {
    platform::Tables t(alert);
    ASSERT_TRUE(t.create("inv", {{"nr", "C", 8, 0}, {"city", "C", 30, 0}, {"state", "C", 4, 0},
                                 {"country", "C", 3, 0}}));
    ASSERT_TRUE(t.create("words", {{"word", "C", 50, 0}, {"varname", "C", 10, 0}}));
    t.use("inv");
    for (int d = 1; d <= 4; ++d) {
      for (int place = 1; place <= 8; ++place) {
        if (place == zeroPlace || (place + d) % 3 == 0) continue;
        t.appendBlank();
        t.replace("nr", platform::Value::character("P000000" + std::to_string(d)));
        t.replace("city", platform::Value::character("Town" + std::to_string(place)));
        t.replace("country", platform::Value::character("NL"));
      }
    }
    t.use("words");
    for (int place = 1; place <= 8; ++place) {
      t.appendBlank();
      t.replace("word", platform::Value::character("Town" + std::to_string(place) + ", NL"));
    }
    t.closeAll();
  }
  ASSERT_TRUE(making.errors.empty());

  platform::MemoryScreen screen;
  screen.pushKeys({'n', 'x'});
  testsupport::RecordingAlert alerts;
  int status = -1;
  EXPECT_EQ(testsupport::endStatusOf([&] {
              status = platform::runModule(netbuild::module(), screen, &alerts, {}, 4242);
            }),
            -1);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(screen.keysLeft(), 0u);
  EXPECT_TRUE(alerts.errors.empty());

  platform::MemoryScreen expected;
  const std::string atTheKey = stopScreen("V" + std::to_string(zeroPlace));
  for (int row = 1; row < 24; ++row)
    expected.put(row - 1, 0, atTheKey.substr(static_cast<std::size_t>(row) * 81, 80));
  EXPECT_EQ(screen.dump(), expected.dump());
  EXPECT_EQ(screen.cursorRow(), 23);
  EXPECT_EQ(screen.cursorCol(), 0);
  EXPECT_TRUE(platform::fileExists("temp.dbf"));
  EXPECT_TRUE(platform::fileExists("matrix.txt"));
  EXPECT_FALSE(platform::fileExists("coocc.dat"));
  EXPECT_FALSE(platform::fileExists("cosine.dat"));
}

INSTANTIATE_TEST_SUITE_P(FirstAndMiddle, ZeroColumnRunTest, ::testing::Values(1, 5));

}  // namespace
