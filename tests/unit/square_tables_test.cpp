// The square tables and the statistics copy: coocc.dbf, cosine.dbf and
// matrix2.dbf as whole files, the scratch structure table temp.dbf, the
// number of documents and where the work areas stand afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "platform/io/made_ahead.h"
#include "tests/unit/square_phases_support.h"

namespace {

using platform::testing::expectedTable;
using namespace squaretest;
using platform::testing::kStructureTableFields;

class SquareTablesTest : public testsupport::ScratchDirTest {};

// A structure table's record: name, type, width, decimals.
std::string structureRecord(const std::string& name, int width, int decimals) {
  return " " + name + std::string(10 - name.size(), ' ') + "N" + cell(width, 3) + cell(decimals, 4);
}

std::vector<std::string> blankRecords(int count, int fields, int width) {
  return std::vector<std::string>(count, record(std::vector<std::string>(fields, blank(width))));
}

TEST_F(SquareTablesTest, ThreePlacesTwoDocumentsWholeFiles) {
  testsupport::RecordingAlert making;
  squaretest::writeMatrix({{0, 2, 0}, {1, 0, 3}}, making);
  const std::string matrix = readFile("matrix.dbf");
  squaretest::PhaseRun run;
  netbuild::makeSquareTables(run.rt, run.state);

  EXPECT_EQ(run.state.vn.value, 2);
  EXPECT_EQ(run.rt.decimals, 6);
  platform::Tables& t = run.rt.tables;
  EXPECT_EQ(t.selected(), 1);
  struct Place {
    int area;
    const char* alias;
    std::uint32_t recno, count;
  };
  for (const Place& p : {Place{1, "MATRIX2", 3, 3}, Place{2, "COOCC", 1, 3}, Place{3, "COSINE", 1, 3}}) {
    t.select(p.area);
    EXPECT_EQ(t.alias(), p.alias);
    EXPECT_EQ(t.recno(), p.recno) << p.alias;
    EXPECT_EQ(t.recCount(), p.count) << p.alias;
  }
  t.closeAll();
  EXPECT_TRUE(run.alerts.errors.empty());

  // Change counters: 1 at creation, then one for every record appended and
  // every changed record written back. The square tables: 3 appends. The
  // copy: an append and a write-back per record, then the statistics row.
  const auto names = columnNames(3);
  const std::string coocc = readFile("coocc.dbf");
  EXPECT_EQ(coocc.size(), 186u);
  EXPECT_EQ(coocc, expectedTable(numericFields(names, 6, 0), blankRecords(3, 3, 6), 1 + 3));
  const std::string cosine = readFile("cosine.dbf");
  EXPECT_EQ(cosine.size(), 222u);
  EXPECT_EQ(cosine, expectedTable(numericFields(names, 10, 6), blankRecords(3, 3, 10), 1 + 3));
  const std::string matrix2 = readFile("matrix2.dbf");
  EXPECT_EQ(matrix2.size(), 186u);
  EXPECT_EQ(matrix2, expectedTable(numericFields(names, 6, 0),
                                   {record({cell(0), cell(2), cell(0)}),
                                    record({cell(1), cell(0), cell(3)}), std::string(19, ' ')},
                                   1 + 2 * 2 + 1));
  // temp.dbf: made with 3 records (3 appends, 3 write-backs), then three
  // replacements over all records, each record written back each time.
  EXPECT_EQ(readFile("temp.dbf"),
            expectedTable(kStructureTableFields,
                          {structureRecord("V1", 10, 6), structureRecord("V2", 10, 6),
                           structureRecord("V3", 10, 6)},
                          1 + 6 + 3 + 3 + 3));
  EXPECT_EQ(readFile("matrix.dbf"), matrix);
}

TEST_F(SquareTablesTest, OnePlaceGivesOneFieldAndOneRecord) {
  testsupport::RecordingAlert making;
  squaretest::writeMatrix({{5}, {0}, {1}}, making);
  squaretest::PhaseRun run;
  netbuild::makeSquareTables(run.rt, run.state);
  run.rt.tables.closeAll();
  EXPECT_EQ(run.state.vn.value, 3);
  EXPECT_EQ(readFile("coocc.dbf"), expectedTable(numericFields({"V1"}, 6, 0), {" " + blank(6)}, 2));
  EXPECT_EQ(readFile("cosine.dbf"), expectedTable(numericFields({"V1"}, 10, 6), {" " + blank(10)}, 2));
  EXPECT_EQ(readFile("matrix2.dbf"),
            expectedTable(numericFields({"V1"}, 6, 0),
                          {record({cell(5)}), record({cell(0)}), record({cell(1)}), blank(7)}, 8));
}

// Nothing of a larger earlier run remains: every table is made anew.
TEST_F(SquareTablesTest, SecondRunStartsTheTablesAfresh) {
  testsupport::RecordingAlert making;
  squaretest::writeMatrix({{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 1, 2, 3}}, making);
  {
    squaretest::PhaseRun first;
    netbuild::makeSquareTables(first.rt, first.state);
    ASSERT_EQ(netbuild::computeColumnStatistics(first.rt, first.state), netbuild::Flow::Continue);
    netbuild::fillCooccurrences(first.rt, first.state);
    netbuild::fillCosines(first.rt, first.state);
    first.rt.tables.closeAll();
  }
  squaretest::writeMatrix({{4, 0}}, making);
  squaretest::PhaseRun second;
  netbuild::makeSquareTables(second.rt, second.state);
  second.rt.tables.closeAll();
  const auto names = columnNames(2);
  EXPECT_EQ(readFile("coocc.dbf"), expectedTable(numericFields(names, 6, 0), blankRecords(2, 2, 6), 3));
  EXPECT_EQ(readFile("cosine.dbf"), expectedTable(numericFields(names, 10, 6), blankRecords(2, 2, 10), 3));
  EXPECT_EQ(readFile("matrix2.dbf"),
            expectedTable(numericFields(names, 6, 0), {record({cell(4), cell(0)}), blank(13)}, 4));
  EXPECT_EQ(readFile("temp.dbf"),
            expectedTable(kStructureTableFields, {structureRecord("V1", 10, 6), structureRecord("V2", 10, 6)},
                          1 + 4 + 2 + 2 + 2));
  EXPECT_TRUE(second.alerts.errors.empty());
}

// A copy of matrix.dbf made ahead (as the two-mode phase starts it)
// becomes matrix2.dbf only while it still is that copy; else it is removed
// and the records are copied as always. matrix2.dbf is the same file, its
// change counter included, either way, and no temporary file is left. A
// copy taken is put in place by exchanging names: the one rename.
TEST_F(SquareTablesTest, CopyMadeAheadBecomesMatrix2OnlyWhileItHolds) {
  const Rows rows = {{0, 2, 0}, {1, 0, 3}, {4, 4, 4}};
  const auto names = columnNames(3);
  const std::string matrix2 = expectedTable(
      numericFields(names, 6, 0),
      {record({cell(0), cell(2), cell(0)}), record({cell(1), cell(0), cell(3)}),
       record({cell(4), cell(4), cell(4)}), std::string(19, ' ')},
      1 + 2 * 3 + 1);
  const std::string aheadName = "trellmap." + std::to_string(::getpid()) + ".matrix2.dbf";
  struct Case {
    const char* name;
    bool userFileAtTheName;
    std::function<void()> meanwhile;  // after the copy began
    long taken;
  };
  // Another file's write that finds the disk full: the copy gives its room
  // back, and the write, tried again, succeeds.
  auto diskFullElsewhere = [] {
    platform::File other = platform::File::open("other.txt", platform::File::Mode::Create);
    testsupport::faults().failAt(1, ENOSPC, platform::io::Op::Write);
    EXPECT_TRUE(other.writeAt(0, "x", 1));
  };
  // matrix.dbf written after the copy began, even with the bytes it held.
  auto sourceWritten = [] {
    platform::File matrix =
        platform::File::open("matrix.dbf", platform::File::Mode::ReadWrite, {.knownContent = true});
    char flag = 0;
    ASSERT_EQ(matrix.readAt(matrix.size() - 19, &flag, 1).bytes, 1u);
    EXPECT_TRUE(matrix.writeAt(matrix.size() - 19, &flag, 1));
  };
  const std::vector<Case> cases = {
      {"held", false, [] {}, 1},
      {"given up for a full disk", false, diskFullElsewhere, 0},
      {"given up: its source was written", false, sourceWritten, 0},
      {"never made: the name is a user's", true, [] {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto folder = dir() / c.name;
    std::filesystem::create_directory(folder);
    std::filesystem::current_path(folder);
    if (c.userFileAtTheName) writeFile(aheadName, "user's");
    testsupport::RecordingAlert making;
    squaretest::writeMatrix(rows, making);
    PhaseRun run;
    run.state.known.matrixMade();
    for (std::uint32_t r = 0; r < rows.size(); ++r)
      for (int f = 0; f < 3; ++f)
        if (rows[r][f] != 0) run.state.known.wrote(r + 1, f + 1, rows[r][f]);
    run.state.known.countingDone(3, static_cast<std::uint32_t>(rows.size()));
    run.state.matrixCopy = platform::MadeAhead::startCopy(aheadName, "matrix.dbf");
    c.meanwhile();
    testsupport::faults().reset();
    netbuild::makeSquareTables(run.rt, run.state);
    run.rt.tables.closeAll();

    EXPECT_EQ(testsupport::faults().count(platform::io::Op::Rename), c.taken);
    EXPECT_EQ(readFile("matrix2.dbf"), matrix2);
    EXPECT_TRUE(run.alerts.errors.empty());
    EXPECT_EQ(std::filesystem::exists(aheadName), c.userFileAtTheName);
    if (c.userFileAtTheName) {
      EXPECT_EQ(readFile(aheadName), "user's");
    }
    std::filesystem::current_path(dir());
  }
}

}  // namespace
