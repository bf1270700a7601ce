// The column statistics, co-occurrences and cosines, run both ways from
// identical square tables: the real phases, which read matrix2.dbf once and
// form the co-occurrences as a sparse product, and the procedure taken
// literally (tests/unit/literal_phases.h). Every file that either leaves is
// compared byte for byte, headers and change counters included, and so are
// the figures (as doubles, with their decimals) and the alerts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/io/made_ahead.h"
#include "tests/unit/literal_phases.h"
#include "tests/unit/square_phases_support.h"

namespace {

using netbuild::Flow;
using platform::Number;
using squaretest::PhaseRun;
using squaretest::Rows;
using testsupport::readFile;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SQUARE_PHASES_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SQUARE_PHASES_SANITIZED 1
#endif
#endif

#ifdef SQUARE_PHASES_SANITIZED
// The literal co-occurrences make one pass per pair; under the sanitizers a
// smaller map keeps the proof within minutes.
constexpr int kMidPlaces = 100, kMidDocuments = 2000;
#else
constexpr int kMidPlaces = 300, kMidDocuments = 5000;
#endif

// The real phases read the tables, or take the counts that the counting
// would have noted (the cells of matrix.dbf as written), which they use
// while matrix.dbf and matrix2.dbf hold what the run wrote.
// RealMadeAhead: from the counts, with matrix2.dbf's records copied from
// matrix.dbf ahead of time, as the two-mode phase starts that copy.
enum class Way { Real, RealFromCounts, RealMadeAhead, Literal };

// How the phases meet the map, beyond matrix.dbf itself.
enum class Setting {
  Plain,
  // The statistics row could not be appended (the size limit): matrix2.dbf
  // holds the document rows only, its last record standing in for the row.
  NoStatisticsRow,
  // matrix2.dbf cannot be made: a directory holds its name.
  NoMatrix2,
};

struct Scenario {
  std::string name;
  std::vector<std::string> columns;
  Rows rows;
  const char* vcos = "y";
  Setting setting = Setting::Plain;
};

struct Outcome {
  Flow flow = Flow::Continue;
  netbuild::RunState figures;
  std::vector<std::string> alerts;  // code and text of each, in order
  std::map<std::string, std::string> files;
  std::size_t keysRead = 0;
  long copiesTaken = 0;  // copies made ahead that became matrix2.dbf (renamed into place)
};

// After the square tables: matrix2.dbf copied anew without its statistics
// row, as a failed append leaves it; the square tables open again.
void dropStatisticsRow(platform::Runtime& rt, netbuild::RunState& state) {
  platform::Tables& t = rt.tables;
  t.closeAll();
  t.select(2);
  t.use("coocc");
  t.select(3);
  t.use("cosine");
  t.select(1);
  t.use("matrix");
  t.copyTo("matrix2");
  t.use("matrix2");
  state.vn = Number{static_cast<double>(t.recCount()), 0, 0};
}

Outcome runPhases(Way way, const Scenario& s) {
  PhaseRun run(s.vcos);
  run.screen.pushKey('x');  // for the zero-column stop
  platform::Runtime& rt = run.rt;
  netbuild::RunState& state = run.state;
  if (s.setting == Setting::NoMatrix2) std::filesystem::create_directory("matrix2.dbf");
  Outcome out;
  if (way == Way::RealFromCounts || way == Way::RealMadeAhead) {
    state.known.matrixMade();
    for (std::size_t r = 0; r < s.rows.size(); ++r)
      for (std::size_t c = 0; c < s.columns.size(); ++c)
        if (c < s.rows[r].size() && s.rows[r][c] != 0)
          state.known.wrote(static_cast<std::uint32_t>(r + 1), static_cast<int>(c + 1), s.rows[r][c]);
    state.known.countingDone(static_cast<int>(s.columns.size()), static_cast<std::uint32_t>(s.rows.size()));
  }
  if (way == Way::RealMadeAhead)
    state.matrixCopy = platform::MadeAhead::startCopy(
        "trellmap." + std::to_string(::getpid()) + ".matrix2.dbf", "matrix.dbf");
  const long renamesBefore = testsupport::faults().count(platform::io::Op::Rename);
  netbuild::makeSquareTables(rt, state);
  out.copiesTaken = testsupport::faults().count(platform::io::Op::Rename) - renamesBefore;
  if (s.setting == Setting::NoStatisticsRow) dropStatisticsRow(rt, state);
  if (way != Way::Literal) {
    out.flow = netbuild::computeColumnStatistics(rt, state);
    if (out.flow == Flow::Continue) {
      netbuild::fillCooccurrences(rt, state);
      netbuild::fillCosines(rt, state);
    }
  } else {
    out.flow = literal::computeColumnStatistics(rt, state);
    if (out.flow == Flow::Continue) {
      literal::fillCooccurrences(rt);
      literal::fillCosines(rt, state);
    }
  }
  rt.tables.closeAll();
  out.figures = state;
  for (const auto& e : run.alerts.errors)
    out.alerts.push_back(std::to_string(e.code) + " " + e.description);
  for (const auto& entry : std::filesystem::directory_iterator("."))
    if (entry.is_regular_file())
      out.files[entry.path().filename().string()] = readFile(entry.path());
  out.keysRead = 1 - run.screen.keysLeft();
  return out;
}

void expectSameNumber(const Number& real, const Number& literal, const char* what) {
  EXPECT_EQ(real.value, literal.value) << what;
  EXPECT_EQ(real.decimals, literal.decimals) << what;
}

class SquarePhasesEquivalenceTest : public testsupport::ScratchDirTest {
 protected:
  // Runs the scenario both ways (the real phases from the tables and from
  // the counts), each in a directory of its own that starts with the same
  // matrix.dbf, and compares what they leave. The run that takes the counts
  // is the one that made matrix.dbf.
  void expectSameBothWays(const Scenario& s) {
    const auto home = std::filesystem::current_path();
    const std::filesystem::path countsDir = home / (s.name + "-real-from-counts");
    const std::filesystem::path realDir = home / (s.name + "-real");
    const std::filesystem::path literalDir = home / (s.name + "-literal");
    const std::filesystem::path aheadDir = home / (s.name + "-made-ahead");
    for (const auto& dir : {countsDir, realDir, literalDir, aheadDir})
      std::filesystem::create_directory(dir);
    std::filesystem::current_path(countsDir);
    testsupport::RecordingAlert makingAlerts;
    squaretest::writeMatrix(s.columns, s.rows, makingAlerts);
    std::filesystem::copy_file(countsDir / "matrix.dbf", realDir / "matrix.dbf");
    std::filesystem::copy_file(countsDir / "matrix.dbf", literalDir / "matrix.dbf");

    std::filesystem::current_path(aheadDir);
    squaretest::writeMatrix(s.columns, s.rows, makingAlerts);
    const Outcome madeAhead = runPhases(Way::RealMadeAhead, s);
    std::filesystem::current_path(countsDir);
    const Outcome fromCounts = runPhases(Way::RealFromCounts, s);
    std::filesystem::current_path(realDir);
    const Outcome real = runPhases(Way::Real, s);
    std::filesystem::current_path(literalDir);
    const Outcome literal = runPhases(Way::Literal, s);
    std::filesystem::current_path(home);
    expectSame(real, literal, s.name);
    expectSame(fromCounts, literal, s.name + " from the counts");
    expectSame(madeAhead, literal, s.name + " with the copy made ahead");
    lastCopiesTaken = madeAhead.copiesTaken;
  }

  void expectSame(const Outcome& real, const Outcome& literal, const std::string& what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(real.flow, literal.flow);
    EXPECT_EQ(real.alerts, literal.alerts);
    EXPECT_EQ(real.keysRead, literal.flow == Flow::Stopped ? 1u : 0u);
    ASSERT_EQ(real.files.size(), literal.files.size());
    for (const auto& [name, bytes] : literal.files) {
      auto it = real.files.find(name);
      ASSERT_NE(it, real.files.end()) << name;
      EXPECT_TRUE(it->second == bytes) << name << " differs (" << it->second.size() << " and "
                                       << bytes.size() << " bytes)";
    }
    expectSameNumber(real.figures.vn, literal.figures.vn, "vn");
    expectSameNumber(real.figures.vosrik, literal.figures.vosrik, "vosrik");
    expectSameNumber(real.figures.vosrikMin, literal.figures.vosrikMin, "vosrik_min");
    expectSameNumber(real.figures.vmean, literal.figures.vmean, "vmean");
    expectSameNumber(real.figures.vmean2, literal.figures.vmean2, "vmean2");
    lastFiles = real.files;
    lastFlow = real.flow;
  }

  std::map<std::string, std::string> lastFiles;
  Flow lastFlow = Flow::Continue;
  long lastCopiesTaken = 0;
};

TEST_F(SquarePhasesEquivalenceTest, MidSizeMapEveryByteAndFigure) {
  Scenario s{"mid", squaretest::columnNames(kMidPlaces),
             squaretest::zipfMatrix(kMidPlaces, kMidDocuments, 7)};
  expectSameBothWays(s);
  EXPECT_EQ(lastFlow, Flow::Continue);
  for (const char* name : {"matrix.dbf", "matrix2.dbf", "coocc.dbf", "cosine.dbf", "temp.dbf"})
    EXPECT_EQ(lastFiles.count(name), 1u) << name;
  EXPECT_EQ(lastCopiesTaken, 1);
}

// Columns that meet the statistics row again through a repeated name: the
// name reads the first field of that name, whose statistics field an
// earlier column has written.
TEST_F(SquarePhasesEquivalenceTest, RepeatedColumnNames) {
  Rows rows = squaretest::zipfMatrix(8, 50, 3);
  expectSameBothWays({"repeat", {"V1", "V2", "V3", "V2", "V5", "V6", "V2", "V8"}, rows});
  expectSameBothWays({"repeat-first", {"V1", "V1", "V1"}, squaretest::zipfMatrix(3, 20, 4)});
  Rows big = {{300, 2, 0}, {400, 0, 1}, {0, 5, 1}};
  expectSameBothWays({"repeat-wide", {"V1", "V2", "V1"}, big});
}

TEST_F(SquarePhasesEquivalenceTest, ZeroColumnsStopBothAlike) {
  Rows middle = squaretest::zipfMatrix(12, 40, 5);
  for (auto& row : middle) row[4] = 0;
  expectSameBothWays({"zero-middle", squaretest::columnNames(12), middle});
  Rows first = squaretest::zipfMatrix(8, 30, 6);
  for (auto& row : first) row[0] = 0;
  expectSameBothWays({"zero-first", squaretest::columnNames(8), first});
  Rows last = squaretest::zipfMatrix(5, 30, 8);
  for (auto& row : last) row[4] = 0;
  expectSameBothWays({"zero-last", squaretest::columnNames(5), last});
  expectSameBothWays({"no-documents", squaretest::columnNames(4), {}});
}

// Sums of squares and co-occurrences around the 999999 that a field holds.
TEST_F(SquarePhasesEquivalenceTest, CountsNearTheFieldLimit) {
  Rows rows = {
      {999, 999, 1000, 1000, 707, 1},
      {44, 44, 0, 0, 707, 1},
      {7, 7, 0, 1, 0, 0},
      {3, 3, 0, 0, 0, 1},
      {2, 2, 0, 0, 1, 0},
  };
  expectSameBothWays({"limit", squaretest::columnNames(6), rows});
  expectSameBothWays({"limit-repeat", {"V1", "V2", "V1", "V4", "V5", "V1"}, rows});
}

TEST_F(SquarePhasesEquivalenceTest, SmallAndOddShapes) {
  expectSameBothWays({"one-place", {"V1"}, {{2}, {0}, {1}, {3}}});
  expectSameBothWays({"two-places", {"V1", "V2"}, {{1, 2}, {1, 0}}});
  expectSameBothWays({"no-places", {}, {{}, {}, {}}});
  expectSameBothWays({"one-document", squaretest::columnNames(4), {{2, 3, 1, 1}}});
  Scenario noCosine{"no-cosine", squaretest::columnNames(6), squaretest::zipfMatrix(6, 20, 9)};
  noCosine.vcos = "n";
  expectSameBothWays(noCosine);
}

TEST_F(SquarePhasesEquivalenceTest, PlatformFailuresOnTheWay) {
  Scenario noRow{"no-row", squaretest::columnNames(10), squaretest::zipfMatrix(10, 30, 11)};
  noRow.setting = Setting::NoStatisticsRow;
  expectSameBothWays(noRow);
  Scenario noRowRepeat{"no-row-repeat", {"V1", "V2", "V1", "V4"}, squaretest::zipfMatrix(4, 9, 12)};
  noRowRepeat.setting = Setting::NoStatisticsRow;
  expectSameBothWays(noRowRepeat);
  Scenario noMatrix2{"no-matrix2", squaretest::columnNames(5), squaretest::zipfMatrix(5, 10, 13)};
  noMatrix2.setting = Setting::NoMatrix2;
  expectSameBothWays(noMatrix2);
}

// Small random maps of every shape: any size from no document to a few
// dozen, counts from 0 to near the limit, repeated names and zero columns.
TEST_F(SquarePhasesEquivalenceTest, RandomSmallMaps) {
  std::uint64_t state = 12345;
  auto next = [&state](std::uint64_t n) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<int>((state >> 33) % n);
  };
  const double values[] = {0, 0, 0, 1, 1, 2, 3, 10, 99, 577, 999, 1000};
  int stopped = 0, continued = 0;
  for (int round = 0; round < 40; ++round) {
    const int places = 1 + next(9);
    const int documents = next(12);
    Rows rows(documents, std::vector<double>(places, 0));
    for (auto& row : rows)
      for (auto& c : row) c = values[next(std::size(values))];
    std::vector<std::string> names = squaretest::columnNames(places);
    if (places > 1 && next(3) == 0) names[1 + next(places - 1)] = names[next(places - 1)];
    Scenario s{"random" + std::to_string(round), names, rows};
    s.vcos = next(4) == 0 ? "n" : "y";
    if (next(8) == 0) s.setting = Setting::NoStatisticsRow;
    expectSameBothWays(s);
    ++(lastFlow == Flow::Stopped ? stopped : continued);
  }
  // Both ends of the statistics are met, the full run most often.
  EXPECT_GT(stopped, 0);
  EXPECT_GT(continued, 20);
}

}  // namespace
