// The last phase: the clean-up, coocc.dat and cosine.dat byte for byte, the
// closing report, and the end of the run around them. Whole runs go through
// the runtime on an in-memory screen; the phase alone runs on tables whose
// bytes the test writes itself.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "netbuild/netbuild.h"
#include "netbuild/parallel.h"
#include "platform/io/deletion.h"
#include "platform/io/file.h"
#include "platform/io/written_marks.h"
#include "platform/memory_screen.h"
#include "tests/unit/table_fixture.h"
#include "tests/unit/test_support.h"

namespace netbuild {
namespace {

using platform::Number;
using platform::Value;
using platform::testing::ExpectedField;
using platform::testing::expectedTable;
using testsupport::RecordingAlert;
using testsupport::ScratchDirTest;

// A network file as the line command writes it: CR LF before every line,
// nothing after the last.
std::string networkFile(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const auto& line : lines) bytes += "\r\n" + line;
  return bytes;
}

std::string vertexLine(int i, const std::string& key, const std::string& size) {
  return std::to_string(i) + " \"" + key + "\" 0.0 0.0 0.0  x_fact " + size + " y_fact " + size;
}

// The worked example: "Springfield IL, US" counted 2 and 2 in two
// documents (T = 4), "Springfield, US" 1 and 0 (T = 1).
const std::vector<std::string> kWorkedVertices = {
    "*Vertices 2",
    "1 \"Springfield IL, US\" 0.0 0.0 0.0  x_fact 1.386294 y_fact 1.386294",
    "2 \"Springfield, US\" 0.0 0.0 0.0  x_fact 0.000000 y_fact 0.000000",
    "*Matrix ",
};

std::vector<std::string> withMatrix(std::vector<std::string> lines, const std::vector<std::string>& rows) {
  lines.insert(lines.end(), rows.begin(), rows.end());
  return lines;
}

const std::string kWorkedCoocc = networkFile(withMatrix(kWorkedVertices, {"0 2 ", "2 0 "}));
const std::string kWorkedCosine =
    networkFile(withMatrix(kWorkedVertices, {"0.000000 0.707107 ", "0.707107 0.000000 "}));

// A row as the screen shows it: `text` at `col`, blanks elsewhere.
std::string rowWith(int col, const std::string& text) {
  std::string row(80, ' ');
  row.replace(col, text.size(), text);
  return row;
}

// --- whole runs ---------------------------------------------------------------

struct Address {
  std::string nr, city, state, country;
};

class WholeRunTest : public ScratchDirTest {
 protected:
  // The map as the map maker leaves it: the address table (the highest
  // document number last) and the place table; no vsave.mem, so inv.dbf.
  void makeMap(const std::vector<Address>& addresses, const std::vector<std::string>& places) {
    platform::ErrorAlert alert;
    platform::Tables t(alert);
    ASSERT_TRUE(t.create("inv", {{"nr", "C", 8, 0}, {"city", "C", 30, 0}, {"state", "C", 4, 0},
                                 {"country", "C", 3, 0}}));
    t.use("inv");
    for (const auto& a : addresses) {
      t.appendBlank();
      t.replace("nr", Value::character(a.nr));
      t.replace("city", Value::character(a.city));
      t.replace("state", Value::character(a.state));
      t.replace("country", Value::character(a.country));
    }
    ASSERT_TRUE(t.create("words", {{"word", "C", 50, 0}, {"varname", "C", 5, 0}}));
    t.use("words");
    for (const auto& p : places) {
      t.appendBlank();
      t.replace("word", Value::character(p));
    }
    t.closeAll();
  }

  void makeWorkedExample() {
    makeMap({{"P0000001", "Springfield", "IL", "US"},
             {"P0000001", "Springfield", "IL", "US"},
             {"P0000001", "Springfield", "", "US"},
             {"P0000002", "Springfield", "IL", "US"},
             {"P0000002", "Springfield", "IL", "US"}},
            {"Springfield IL, US", "Springfield, US"});
  }

  // Runs the module as the runtime does, answering the cosine question.
  int run(const std::string& answer) {
    screen.pushText(answer);
    return platform::runModule(module(), screen, &handler, platform::Options{}, kProcessId);
  }

  static constexpr long kProcessId = 4242;
  platform::MemoryScreen screen;
  RecordingAlert handler;
};

TEST_F(WholeRunTest, WorkedExampleWritesBothFilesAndTheReport) {
  makeWorkedExample();
  ASSERT_EQ(run("y"), 0);
  EXPECT_TRUE(handler.errors.empty());

  EXPECT_EQ(readFile("coocc.dat"), kWorkedCoocc);
  EXPECT_EQ(kWorkedCoocc.size(), 170u);
  EXPECT_EQ(readFile("cosine.dat"), kWorkedCosine);
  EXPECT_EQ(kWorkedCosine.size(), 198u);

  platform::MemoryScreen expected;
  expected.put(10, 5, "The mean of the cosine of the lower triangle is  :  0.707");
  expected.put(11, 5, "but when the zeros are not included (cosine > 0) :  0.707");
  expected.put(13, 5, "Pearson's r = 0 for  0.707 < cosine < 0.707");
  EXPECT_EQ(screen.dump(), expected.dump());
  // The report leaves the cursor at row 16, column 5; the runtime's end of
  // line then moves it to the start of the next row.
  EXPECT_EQ(screen.cursorRow(), 17);
  EXPECT_EQ(screen.cursorCol(), 0);

  // No scratch file, no spool file, nothing else.
  EXPECT_EQ(filesHere(), (std::vector<std::string>{"coocc.dat", "coocc.dbf", "cosine.dat", "cosine.dbf",
                                                   "inv.dbf", "matrix.dbf", "matrix.txt", "matrix2.dbf",
                                                   "matrix2.txt", "nr.idx", "words.dbf", "words.idx"}));
}

TEST_F(WholeRunTest, CapitalYAlsoWritesCosineFile) {
  makeWorkedExample();
  ASSERT_EQ(run("Y"), 0);
  EXPECT_EQ(readFile("cosine.dat"), kWorkedCosine);
  EXPECT_EQ(screen.rowText(13), rowWith(5, "Pearson's r = 0 for  0.707 < cosine < 0.707"));
}

TEST_F(WholeRunTest, AnswerNoLeavesAnEarlierCosineFileAndShowsNoReport) {
  makeWorkedExample();
  const std::string earlier = "\r\n*Vertices 9\r\nan earlier run's cosine.dat";
  writeFile("cosine.dat", earlier);
  writeFile("coocc.dat", std::string(1000, 'x'));
  ASSERT_EQ(run("n"), 0);
  EXPECT_TRUE(handler.errors.empty());

  EXPECT_EQ(readFile("coocc.dat"), kWorkedCoocc);
  EXPECT_EQ(readFile("cosine.dat"), earlier);
  // The lines of coocc.dat stand below the progress screen, which ends on
  // row 13; the runtime's end of line comes after the last.
  EXPECT_EQ(screen.rowText(7), rowWith(1, "The computer is constructing the co-occurrence matrix. "));
  const std::vector<std::string> lines = withMatrix(kWorkedVertices, {"0 2 ", "2 0 "});
  for (std::size_t i = 0; i < lines.size(); ++i)
    EXPECT_EQ(screen.rowText(14 + static_cast<int>(i)), rowWith(0, lines[i])) << i;
  EXPECT_EQ(screen.cursorRow(), 20);
  EXPECT_EQ(screen.cursorCol(), 0);
  EXPECT_FALSE(platform::fileExists("temp.dbf"));
  EXPECT_FALSE(platform::fileExists("trellmap.04242"));
}

TEST_F(WholeRunTest, SinglePlace) {
  makeMap({{"P0000001", "Eindhoven", "", "NL"},
           {"P0000001", "Eindhoven", "", "NL"},
           {"P0000001", "Eindhoven", "", "NL"}},
          {"Eindhoven, NL"});
  ASSERT_EQ(run("y"), 0);
  EXPECT_TRUE(handler.errors.empty());
  const std::vector<std::string> vertices = {"*Vertices 1", vertexLine(1, "Eindhoven, NL", "1.098612"),
                                             "*Matrix "};
  EXPECT_EQ(readFile("coocc.dat"), networkFile(withMatrix(vertices, {"0 "})));
  EXPECT_EQ(readFile("cosine.dat"), networkFile(withMatrix(vertices, {"0.000000 "})));
  EXPECT_EQ(screen.rowText(10), rowWith(5, "The mean of the cosine of the lower triangle is  :  0.000"));
  EXPECT_EQ(screen.rowText(11), rowWith(5, "but when the zeros are not included (cosine > 0) :  0.000"));
  EXPECT_EQ(screen.rowText(13), rowWith(5, "Pearson's r = 0 for  0.000 < cosine < 0.000"));
}

// --- the phase alone -----------------------------------------------------------

// A numeric cell's stored text, right-aligned in its width.
std::string cell(const std::string& text, int width) {
  return std::string(width - text.size(), ' ') + text;
}

class OneModeTest : public ScratchDirTest {
 protected:
  OneModeTest() {
    rt.channels.startSpool("trellmap", kProcessId, false);
    rt.decimals = 6;  // as the square tables left it
  }

  // words.dbf with the keys (varname v1..vN unless given), matrix.dbf with
  // the counts, and the two square tables with the given stored texts
  // (every row N cells of width 6, or 10 with 6 decimals).
  void writeTables(const std::vector<std::string>& keys, const std::vector<std::vector<int>>& counts,
                   const std::vector<std::vector<std::string>>& cooccCells,
                   const std::vector<std::vector<std::string>>& cosineCells,
                   std::vector<std::string> varnames = {}) {
    const int n = static_cast<int>(keys.size());
    if (varnames.empty())
      for (int i = 1; i <= n; ++i) varnames.push_back("v" + std::to_string(i));
    std::vector<std::string> words;
    for (int i = 0; i < n; ++i) words.push_back(" " + keys[i] + std::string(50 - keys[i].size(), ' ') +
                                                varnames[i] + std::string(10 - varnames[i].size(), ' '));
    writeFile("words.dbf", expectedTable({{"WORD", 'C', 50, 0}, {"VARNAME", 'C', 10, 0}}, words, 0) + "\x1A");

    auto columns = [n](int width, int decimals) {
      std::vector<ExpectedField> fields;
      for (int i = 1; i <= n; ++i) fields.push_back({"V" + std::to_string(i), 'N', width, decimals});
      return fields;
    };
    auto table = [](const std::vector<std::vector<std::string>>& rows, int width) {
      std::vector<std::string> records;
      for (const auto& row : rows) {
        std::string record = " ";
        for (const auto& text : row) record += cell(text, width);
        records.push_back(record);
      }
      return records;
    };
    std::vector<std::vector<std::string>> countTexts;
    for (const auto& row : counts) {
      countTexts.emplace_back();
      for (int c : row) countTexts.back().push_back(std::to_string(c));
    }
    writeFile("matrix.dbf", expectedTable(columns(6, 0), table(countTexts, 6), 0) + "\x1A");
    writeFile("coocc.dbf", expectedTable(columns(6, 0), table(cooccCells, 6), 0) + "\x1A");
    writeFile("cosine.dbf", expectedTable(columns(10, 6), table(cosineCells, 10), 0) + "\x1A");
  }

  void answer(const std::string& vcos) { rt.vars.assign("vcos", Value::character(vcos)); }

  static constexpr long kProcessId = 4243;
  platform::MemoryScreen screen;
  RecordingAlert handler;
  platform::Runtime rt{screen, &handler};
  RunState state;
};

// The matrix lines made on the calling thread alone, and made on several
// threads from pieces of one row each, in batches of a few rows: the same
// bytes.
class OneModeThreadsTest : public OneModeTest, public ::testing::WithParamInterface<int> {
 protected:
  OneModeThreadsTest() { setWorkerThreads(GetParam(), 1); }
  ~OneModeThreadsTest() override { setWorkerThreads(0); }
};

INSTANTIATE_TEST_SUITE_P(Threads, OneModeThreadsTest, ::testing::Values(1, 4));

TEST_P(OneModeThreadsTest, LabelsAreWrittenByteForByte) {
  // Totals 1, 4, 7, 2 and 3: sizes ln 1 .. ln 3 with 6 decimals.
  const std::vector<std::string> keys = {
      "He said \"hi\", US",         // quotes inside the label
      " Leading, US",               // a leading blank stays
      "3M Town, US",                // a leading digit
      "Z\xfcrich, CH",              // a byte above 127 (Latin-1)
      "\xe5\x8c\x97\xe4\xba\xac, CN"  // UTF-8 bytes, unchanged too
  };
  std::vector<std::vector<std::string>> coocc(5), cosine(5);
  for (int i = 1; i <= 5; ++i) {
    for (int j = 1; j <= 5; ++j) {
      coocc[i - 1].push_back(i == j ? "" : std::to_string(10 * i + j));
      cosine[i - 1].push_back(i == j ? "0.000000" : "0." + std::to_string(10 * i + j) + "0000");
    }
  }
  writeTables(keys, {{1, 2, 3, 1, 1}, {0, 2, 4, 1, 2}}, coocc, cosine);
  answer("y");
  writeOneModeFiles(rt, state);
  EXPECT_TRUE(handler.errors.empty());

  const std::vector<std::string> vertices = {
      "*Vertices 5",
      "1 \"He said \"hi\", US\" 0.0 0.0 0.0  x_fact 0.000000 y_fact 0.000000",
      "2 \" Leading, US\" 0.0 0.0 0.0  x_fact 1.386294 y_fact 1.386294",
      "3 \"3M Town, US\" 0.0 0.0 0.0  x_fact 1.945910 y_fact 1.945910",
      "4 \"Z\xfcrich, CH\" 0.0 0.0 0.0  x_fact 0.693147 y_fact 0.693147",
      "5 \"\xe5\x8c\x97\xe4\xba\xac, CN\" 0.0 0.0 0.0  x_fact 1.098612 y_fact 1.098612",
      "*Matrix ",
  };
  EXPECT_EQ(readFile("coocc.dat"),
            networkFile(withMatrix(vertices, {"0 12 13 14 15 ", "21 0 23 24 25 ", "31 32 0 34 35 ",
                                              "41 42 43 0 45 ", "51 52 53 54 0 "})));
  EXPECT_EQ(readFile("cosine.dat"),
            networkFile(withMatrix(vertices, {"0.000000 0.120000 0.130000 0.140000 0.150000 ",
                                              "0.210000 0.000000 0.230000 0.240000 0.250000 ",
                                              "0.310000 0.320000 0.000000 0.340000 0.350000 ",
                                              "0.410000 0.420000 0.430000 0.000000 0.450000 ",
                                              "0.510000 0.520000 0.530000 0.540000 0.000000 "})));
}

// Every cell is written as the text of the value that it reads as, whatever
// bytes the field holds: blank, zero-padded, without all its decimals.
TEST_P(OneModeThreadsTest, CellsAreWrittenAsTheirValues) {
  struct Case {
    std::string coocc, cooccText, cosine, cosineText;
  };
  const std::vector<Case> cases = {
      {"", "0", "", "0.000000"},
      {"0", "0", "0.000000", "0.000000"},
      {"999999", "999999", "1.000000", "1.000000"},
      {"0012", "12", "0.5", "0.500000"},
      {"-3", "-3", ".25", "0.250000"},
      {"7 ", "7", "00.125000", "0.125000"},
      {"100000", "100000", "0.7071068", "0.707107"},
      {"******", "0", "**********", "0.000000"},
      {"abc", "0", "0.0000001", "0.000000"},
  };
  const int n = static_cast<int>(cases.size());
  std::vector<std::string> keys;
  std::vector<int> ones;
  std::vector<std::vector<std::string>> coocc(n, std::vector<std::string>(n, "")),
      cosine(n, std::vector<std::string>(n, ""));
  std::string cooccLine, cosineLine;
  for (int i = 0; i < n; ++i) {
    keys.push_back("Place " + std::to_string(i + 1) + ", US");
    ones.push_back(1);
    coocc[0][i] = cases[i].coocc;
    cosine[0][i] = cases[i].cosine;
    cooccLine += cases[i].cooccText + " ";
    cosineLine += cases[i].cosineText + " ";
  }
  writeTables(keys, {ones}, coocc, cosine);
  answer("y");
  writeOneModeFiles(rt, state);

  auto matrixLine = [n](const std::string& file, int row) {
    std::string bytes = readFile(file);
    std::size_t at = 0;
    for (int line = 0; line < n + 2 + row; ++line) at = bytes.find("\r\n", at) + 2;
    return bytes.substr(at, bytes.find("\r\n", at) - at);
  };
  EXPECT_EQ(matrixLine("coocc.dat", 1), cooccLine);
  EXPECT_EQ(matrixLine("cosine.dat", 1), cosineLine);
  std::string zeros;
  for (int i = 0; i < n; ++i) zeros += "0 ";
  EXPECT_EQ(matrixLine("coocc.dat", 2), zeros);
}

TEST_F(OneModeTest, CleanUpDeletesScratchFilesAndReplacesEarlierNetworkFiles) {
  const std::vector<std::string> scratch = {"temp.dbf", "temp1.dbf", "tempmatrix.dbf", "wftem.x",
                                            "wftem0001.tmp"};
  const std::vector<std::string> kept = {"atemp.dbf", "temp.txt", "temp.dbt", "wfte.x", "notes.txt"};
  for (const auto& name : scratch) writeFile(name, "scratch");
  for (const auto& name : kept) writeFile(name, "kept");
  writeFile("coocc.dat", std::string(4000, 'c'));
  writeFile("cosine.dat", std::string(4000, 'k'));
  writeTables({"Springfield IL, US", "Springfield, US"}, {{2, 1}, {2, 0}}, {{"", "2"}, {"2", ""}},
              {{"0.000000", "0.707107"}, {"0.707107", "0.000000"}});
  answer("y");
  writeOneModeFiles(rt, state);

  for (const auto& name : scratch) EXPECT_FALSE(platform::fileExists(name)) << name;
  for (const auto& name : kept) EXPECT_EQ(readFile(name), "kept") << name;
  EXPECT_EQ(readFile("coocc.dat"), kWorkedCoocc);
  EXPECT_EQ(readFile("cosine.dat"), kWorkedCosine);
}

// The report's figures: str() with width 6 and 3 decimals, rounded half away
// from zero, leading blanks removed; every text exactly as quoted.
TEST_F(OneModeTest, ReportRowsAndCursor) {
  writeTables({"Springfield IL, US", "Springfield, US"}, {{2, 1}, {2, 0}}, {{"", "2"}, {"2", ""}},
              {{"0.000000", "0.707107"}, {"0.707107", "0.000000"}});
  answer("y");
  state.vmean = Number{0.0625, 6, 0};
  state.vmean2 = Number{0.70710678, 6, 0};
  state.vosrikMin = Number{0.35, 6, 0};
  state.vosrik = Number{0.7, 6, 0};
  screen.put(16, 0, std::string(80, 'x'));
  writeOneModeFiles(rt, state);

  platform::MemoryScreen expected;
  expected.put(10, 5, "The mean of the cosine of the lower triangle is  :  0.063");
  expected.put(11, 5, "but when the zeros are not included (cosine > 0) :  0.707");
  expected.put(13, 5, "Pearson's r = 0 for  0.350 < cosine < 0.700");
  EXPECT_EQ(screen.dump(), expected.dump());
  EXPECT_EQ(rt.console.row(), 16);
  EXPECT_EQ(rt.console.col(), 5);
  EXPECT_EQ(screen.cursorRow(), 16);
  EXPECT_EQ(screen.cursorCol(), 5);
}

// What the run's end finds: area 1 on the last square table written, area 2
// on matrix.dbf, both at their end; area 3 empty; the printer channel off
// with cosine.dat still open on it; no spool file, since no line went there.
TEST_F(OneModeTest, LeavesTheAreasAndTheChannelForTheEnd) {
  writeTables({"Springfield IL, US", "Springfield, US"}, {{2, 1}, {2, 0}}, {{"", "2"}, {"2", ""}},
              {{"0.000000", "0.707107"}, {"0.707107", "0.000000"}});
  answer("y");
  writeOneModeFiles(rt, state);
  platform::Tables& t = rt.tables;
  t.select(1);
  EXPECT_EQ(t.alias(), "COSINE");
  EXPECT_TRUE(t.eof());
  t.select(2);
  EXPECT_EQ(t.alias(), "MATRIX");
  EXPECT_TRUE(t.eof());
  t.select(3);
  EXPECT_FALSE(t.used());
  EXPECT_FALSE(rt.channels.printerOn());
  EXPECT_FALSE(platform::fileExists("trellmap.04243"));

  rt.clearAll();
  rt.channels.closeDown();
  EXPECT_FALSE(platform::fileExists("trellmap.04243"));
  EXPECT_EQ(readFile("cosine.dat"), kWorkedCosine);
}

TEST_F(OneModeTest, VarnameThatMatrixLacksIsReportedAndSizedZero) {
  writeTables({"Eindhoven, NL"}, {{5}}, {{""}}, {{"0.000000"}}, {"v9"});
  answer("n");
  writeOneModeFiles(rt, state);
  ASSERT_EQ(handler.codes(), std::vector<int>{platform::err::kNoField});
  EXPECT_EQ(handler.errors[0].description, "field 'v9' does not exist");
  EXPECT_EQ(readFile("coocc.dat"),
            networkFile({"*Vertices 1", vertexLine(1, "Eindhoven, NL", "0.000000"), "*Matrix ", "0 "}));
}

// words.dbf held by another process's lock when the vertices are written:
// the alert names it and the reason; after Ignore the file has no vertex
// lines.
TEST_F(OneModeTest, PlaceTableLockedByAnotherProcessIsReported) {
  writeTables({"Springfield IL, US", "Springfield, US"}, {{2, 1}, {2, 0}}, {{"", "2"}, {"2", ""}},
              {{"0.000000", "0.707107"}, {"0.707107", "0.000000"}});
  answer("n");
  const int holder = ::open("words.dbf", O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  writeOneModeFiles(rt, state);
  ::close(holder);
  std::vector<std::string> alerts;
  for (const auto& e : handler.errors) alerts.push_back(std::to_string(e.code) + " " + e.description);
  EXPECT_EQ(alerts, std::vector<std::string>{"101 open error;words.dbf: locked by another process"});
  EXPECT_EQ(readFile("coocc.dat"), networkFile({"*Vertices 2", "*Matrix ", "0 2 ", "2 0 "}));
}

// coocc.dat cannot be made (a directory holds its name): the alert names
// it, its lines reach the console only, and the run goes on to the report.
TEST_F(OneModeTest, NetworkFileThatCannotBeMadeIsReported) {
  std::filesystem::create_directory("coocc.dat");
  writeTables({"Springfield IL, US", "Springfield, US"}, {{2, 1}, {2, 0}}, {{"", "2"}, {"2", ""}},
              {{"0.000000", "0.707107"}, {"0.707107", "0.000000"}});
  answer("y");
  writeOneModeFiles(rt, state);
  ASSERT_FALSE(handler.errors.empty());
  EXPECT_EQ(handler.errors[0].code, platform::err::kOpen);
  EXPECT_EQ(handler.errors[0].description, "file 'coocc.dat';is a directory");
  EXPECT_TRUE(std::filesystem::is_directory("coocc.dat"));
  EXPECT_EQ(screen.rowText(13), rowWith(5, "Pearson's r = 0 for  0.000 < cosine < 0.000"));
}

}  // namespace
}  // namespace netbuild
