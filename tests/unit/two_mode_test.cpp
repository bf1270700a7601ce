/*
 * Tests writeTwoModeFile, which reads matrix.dbf (with words.dbf beside it, both built by makeMap)
 * and writes matrix2.txt, one CR LF line per matrix record with six characters per place, and
 * matrix.txt, made of an empty line, "*Vertices" with places plus rows and then rows, a "*Matrix "
 * line, and the same lines: 3 places and 2 rows give "*Vertices 5 2". Other tests cover the
 * progress text left on the screen, header lines sent to the console, empty and zero-width inputs,
 * replacement of earlier files, and a directory at the target name. Further tests check that
 * making matrix.txt ahead under a temporary name and renaming it, or writing it step by step,
 * gives the same result, and, in child processes, that no temporary file survives any way the
 * process can end.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <thread>

#include "netbuild/netbuild.h"
#include "platform/io/made_ahead.h"
#include "platform/memory_screen.h"
#include "platform/process.h"
#include "tests/unit/run_support.h"
#include "tests/unit/test_support.h"

namespace netbuild {
namespace {

using platform::FieldSpec;
using platform::Number;
using platform::Value;
using testsupport::RecordingAlert;
using testsupport::ScratchDirTest;

using Cell = std::optional<double>;  // nullopt: a cell left blank
using Rows = std::vector<std::vector<Cell>>;

// Each test gets its own screen, handler and Runtime; rt is declared after the two it is built
// from, and state is handed to every run.
class TwoModeTest : public ScratchDirTest {
 protected:
  // words.dbf with `places` records and matrix.dbf with one numeric column
  // of width 6 per place and one record per row, as the earlier phases
  // leave them.
  void makeMap(int places, const Rows& rows) {
    auto& tables = rt.tables;
    ASSERT_TRUE(tables.create("words.dbf", {{"WORD", "C", 60, 0}, {"VARNAME", "C", 10, 0}}));
    // words.dbf goes in work area 1 and matrix.dbf in area 3; the first test checks that areas 1
    // to 3 are closed after the run.
    tables.select(1);
    tables.use("words");
    for (int i = 1; i <= places; ++i) {
      ASSERT_TRUE(tables.appendBlank());
      tables.replace("word", Value::character("Place " + std::to_string(i) + ", US"));
      tables.replace("varname", Value::character("v" + std::to_string(i)));
    }
    std::vector<FieldSpec> columns;
    for (int i = 1; i <= places; ++i) columns.push_back({"V" + std::to_string(i), "N", 6, 0});
    ASSERT_TRUE(tables.create("matrix.dbf", columns));
    tables.select(3);
    tables.use("matrix");
    for (const auto& row : rows) {
      ASSERT_TRUE(tables.appendBlank());
      for (std::size_t c = 0; c < row.size(); ++c)
        if (row[c]) tables.replace(static_cast<int>(c) + 1, Value::numeric(Number{*row[c], 0, 0}));
    }
    // Both tables are closed so the run opens them itself, and no alert is left over to mix with
    // the run's own.
    tables.closeAll();
    ASSERT_TRUE(handler.errors.empty());
  }

  platform::MemoryScreen screen;
  RecordingAlert handler;
  platform::Runtime rt{screen, &handler};
  RunState state;
};

// Matrix lines end in CR LF, while the header lines of matrix.txt end in a bare line feed.
const std::string kCrLf = "\r\n";

TEST_F(TwoModeTest, WorkedExampleWritesBothFilesWhole) {
  makeMap(3, {{0, 2, 0}, {1, 0, 3}});
  writeTwoModeFile(rt, state);

  const std::string rows = "     0     2     0" + kCrLf + "     1     0     3" + kCrLf;
  // Two lines of 3 × 6 characters plus CR LF: 2 × 20 = 40 bytes.
  ASSERT_EQ(rows.size(), 40u);
  EXPECT_EQ(readFile("matrix2.txt"), rows);
  const std::string network = "\n*Vertices 5 2\n*Matrix \n" + rows;
  // 24 header bytes: 1 for the empty line, 14 for "*Vertices 5 2" and its line feed, 9 for
  // "*Matrix " and its line feed; 24 + 40 = 64.
  ASSERT_EQ(network.size(), 64u);
  EXPECT_EQ(readFile("matrix.txt"), network);

  EXPECT_TRUE(handler.errors.empty());
  // The run turns alternate output off again and closes every work area it used.
  EXPECT_FALSE(rt.channels.alternateOn());
  for (int area : {1, 2, 3}) {
    rt.tables.select(area);
    EXPECT_FALSE(rt.tables.used()) << area;
  }
}

TEST_F(TwoModeTest, ProgressScreenReplacesTheHeaderLinesOnTheConsole) {
  makeMap(3, {{0, 2, 0}, {1, 0, 3}});
  writeTwoModeFile(rt, state);

  platform::MemoryScreen expected;
  expected.put(7, 1, "The computer is constructing the co-occurrence matrix. ");
  expected.put(8, 1, "This may take a long time in the case of many variables.");
  expected.put(10, 1, "One can interrupt with Ctrl-Break in order to generate   ");
  expected.put(11, 1, "the co-occurrence matrix using matrix.txt in Pajek. ");
  expected.put(13, 1, "Otherwise, one can also leave this program unattended.");
  EXPECT_EQ(screen.dump(), expected.dump());
  EXPECT_EQ(screen.cursorRow(), 13);
  // The last line has 54 characters written from column 1, so the cursor is left just after it, at
  // column 55.
  EXPECT_EQ(screen.cursorCol(), 55);
}

// A screen that keeps every text written to it, so that what the progress
// screen later clears can still be checked.
class LoggingScreen final : public platform::Screen {
 public:
  int rows() const override { return inner.rows(); }
  int cols() const override { return inner.cols(); }
  void put(int row, int col, std::string_view bytes) override {
    written.emplace_back(bytes);
    inner.put(row, col, bytes);
  }
  void clear() override { inner.clear(); }
  void clearToEnd(int row, int col) override { inner.clearToEnd(row, col); }
  void scrollUp() override { inner.scrollUp(); }
  void moveCursor(int row, int col) override { inner.moveCursor(row, col); }
  int cursorRow() const override { return inner.cursorRow(); }
  int cursorCol() const override { return inner.cursorCol(); }
  std::string rowText(int row) const override { return inner.rowText(row); }
  int readKey() override { return inner.readKey(); }
  void flush() override {}

  platform::MemoryScreen inner;
  std::vector<std::string> written;
};

TEST_F(TwoModeTest, HeaderLinesAlsoReachTheConsoleBeforeTheProgressScreen) {
  makeMap(1, {{4}});
  LoggingScreen logging;
  platform::Runtime run{logging, &handler};
  writeTwoModeFile(run, state);
  ASSERT_GE(logging.written.size(), 3u);
  // The two header lines are the first puts, before any progress text; 1 place and 1 row give
  // "*Vertices 2 1".
  EXPECT_EQ(logging.written[0], "*Vertices 2 1");
  EXPECT_EQ(logging.written[1], "*Matrix ");
  EXPECT_EQ(logging.written[2], "The computer is constructing the co-occurrence matrix. ");
  EXPECT_EQ(readFile("matrix.txt"), "\n*Vertices 2 1\n*Matrix \n     4" + kCrLf);
}

TEST_F(TwoModeTest, NoDocumentsGiveAnEmptyCopyAndTheHeaderAlone) {
  makeMap(4, {});
  writeTwoModeFile(rt, state);
  EXPECT_TRUE(platform::fileExists("matrix2.txt"));
  // With no matrix records, matrix2.txt is still created, empty, and matrix.txt has the header
  // only.
  EXPECT_EQ(readFile("matrix2.txt"), "");
  EXPECT_EQ(readFile("matrix.txt"), "\n*Vertices 4 0\n*Matrix \n");
  EXPECT_TRUE(handler.errors.empty());
}

TEST_F(TwoModeTest, NoPlacesGiveBareLineEndings) {
  makeMap(0, {{}, {}, {}});
  writeTwoModeFile(rt, state);
  // With no places, each row has no cells and each line is a bare CR LF.
  EXPECT_EQ(readFile("matrix2.txt"), kCrLf + kCrLf + kCrLf);
  EXPECT_EQ(readFile("matrix.txt"), "\n*Vertices 3 3\n*Matrix \n" + kCrLf + kCrLf + kCrLf);
}

TEST_F(TwoModeTest, WideAndBlankCellsKeepTheirSixCharacters) {
  makeMap(3, {{1, 100000, 999999}, {std::nullopt, 0, std::nullopt}});
  writeTwoModeFile(rt, state);
  // 100000 and 999999 fill all six characters, so neighbouring cells run together with no blank
  // between them.
  const std::string rows = "     1100000999999" + kCrLf + "     0     0     0" + kCrLf;
  EXPECT_EQ(readFile("matrix2.txt"), rows);
  EXPECT_EQ(readFile("matrix.txt"), "\n*Vertices 5 2\n*Matrix \n" + rows);
}

TEST_F(TwoModeTest, HeaderNumbersCarryNoLeadingBlanks) {
  Rows rows(123, std::vector<Cell>{1, 0, 0, 0, 2});
  makeMap(5, rows);
  writeTwoModeFile(rt, state);
  std::string line;
  for (int i = 0; i < 5; ++i) line += i == 0 ? "     1" : i == 4 ? "     2" : "     0";
  std::string copy;
  for (int d = 0; d < 123; ++d) copy += line + kCrLf;
  EXPECT_EQ(readFile("matrix2.txt"), copy);
  // 5 places plus 123 rows give 128, written without padding.
  EXPECT_EQ(readFile("matrix.txt"), "\n*Vertices 128 123\n*Matrix \n" + copy);
}

TEST_F(TwoModeTest, EarlierFilesAreReplaced) {
  writeFile("matrix.txt", std::string(500, 'x'));
  writeFile("matrix2.txt", std::string(700, 'y'));
  makeMap(2, {{7, 8}});
  writeTwoModeFile(rt, state);
  const std::string rows = "     7     8" + kCrLf;
  // Both new files are shorter than the old ones, and no old byte remains past their ends.
  EXPECT_EQ(readFile("matrix2.txt"), rows);
  EXPECT_EQ(readFile("matrix.txt"), "\n*Vertices 3 1\n*Matrix \n" + rows);
}

// matrix.txt cannot be made (here a directory holds its name): the alert
// names it, the header goes to the console only, the file append's alert
// names it again, and the run goes on.
TEST_F(TwoModeTest, NetworkFileThatCannotBeMadeIsReported) {
  std::filesystem::create_directory("matrix.txt");
  makeMap(1, {{3}});
  writeTwoModeFile(rt, state);
  ASSERT_EQ(handler.codes(), (std::vector<int>{platform::err::kOpen, platform::err::kOpen}));
  EXPECT_EQ(handler.errors[0].description, "file 'matrix.txt';is a directory");
  EXPECT_EQ(handler.errors[1].description, "COPY FILE:;file 'matrix.txt';is a directory");
  // Even so, matrix2.txt is written in full.
  EXPECT_EQ(readFile("matrix2.txt"), "     3" + kCrLf);
  EXPECT_FALSE(rt.channels.alternateOn());
}

// The names of the run's own temporary files left in the current directory.
std::vector<std::string> leftTemporaryFiles() {
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator("."))
    if (entry.path().filename().string().rfind("trellmap.", 0) == 0)
      left.push_back(entry.path().filename().string());
  return left;
}

// matrix.txt is made ahead beside matrix2.txt and renamed into place (the
// one rename, refused where a directory holds the name), or, when anything
// is amiss (here: a user's file holds the temporary name), made by the steps
// themselves: both ways leave the same bytes, alerts and mode bits, whatever
// held the name, and no temporary file of the run's.
TEST_F(TwoModeTest, MadeAheadAndStepByStepLeaveTheSameFiles) {
  const std::string rows = "     7     0" + kCrLf + "     0     8" + kCrLf;
  const std::string network = "\n*Vertices 4 2\n*Matrix \n" + rows;
  // The temporary name holds this process's id, so a user's file at exactly this name blocks the
  // made-ahead way.
  const std::string aheadName = "trellmap." + std::to_string(::getpid()) + ".matrix.txt";
  struct Case {
    const char* name;
    std::function<void()> atTheName;  // what is there before the run
    std::vector<int> alerts;
  };
  const std::vector<Case> cases = {
      {"nothing", [] {}, {}},
      {"old file", [] { testsupport::writeFile("matrix.txt", std::string(9000, 'x')); }, {}},
      {"symlink",
       [] {
         testsupport::writeFile("elsewhere.txt", "kept");
         std::filesystem::create_symlink("elsewhere.txt", "matrix.txt");
       },
       {}},
      {"FIFO", [] { ASSERT_EQ(::mkfifo("matrix.txt", 0600), 0); }, {}},
      {"directory", [] { std::filesystem::create_directory("matrix.txt"); },
       {platform::err::kOpen, platform::err::kOpen}},
  };
  // With umask 027 a file created with mode 0666 gets 0640, the mode expected below.
  const mode_t umaskWas = ::umask(027);
  for (const Case& c : cases) {
    std::map<bool, std::string> outcome;  // by the temporary name being taken
    for (bool taken : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (taken ? ", temporary name taken" : ""));
      // Each case and variant gets its own folder under the scratch directory, so no run sees
      // another run's files.
      const auto folder = dir() / (std::string(c.name) + (taken ? "-taken" : ""));
      std::filesystem::create_directory(folder);
      std::filesystem::current_path(folder);
      handler.errors.clear();
      makeMap(2, {{7, 0}, {0, 8}});
      c.atTheName();
      // A file at the temporary name forces the step-by-step way, which the zero rename count
      // below confirms.
      if (taken) testsupport::writeFile(aheadName, "user's");
      // Cleared just before the run, so the rename count covers this run alone.
      testsupport::faults().reset();
      writeTwoModeFile(rt, state);

      EXPECT_EQ(testsupport::faults().count(platform::io::Op::Rename), taken ? 0 : 1);
      EXPECT_EQ(handler.codes(), c.alerts);
      EXPECT_EQ(readFile("matrix2.txt"), rows);
      EXPECT_FALSE(rt.channels.alternateOn());
      struct stat st {};
      std::string mode = "none";
      // lstat does not follow a symlink, so a link left at matrix.txt would show as a link rather
      // than a regular file of the right bytes.
      if (::lstat("matrix.txt", &st) == 0)
        mode = std::to_string(st.st_mode) + (S_ISREG(st.st_mode) ? " " + readFile("matrix.txt") : "");
      if (c.alerts.empty()) {
        EXPECT_EQ(mode, std::to_string(S_IFREG | 0640) + " " + network);
      }
      if (std::filesystem::exists("elsewhere.txt")) {
        EXPECT_EQ(readFile("elsewhere.txt"), "kept");
      }
      // Removed here because leftTemporaryFiles matches any "trellmap." name, the user's file
      // included.
      if (std::filesystem::exists(aheadName)) {  // the user's, untouched
        EXPECT_EQ(readFile(aheadName), "user's");
        std::filesystem::remove(aheadName);
      }
      EXPECT_EQ(leftTemporaryFiles(), std::vector<std::string>{});
      outcome[taken] = mode;
      std::filesystem::current_path(dir());
    }
    // Whatever held the name, both ways must leave the same mode and bytes, or the same lack of a
    // file.
    EXPECT_EQ(outcome[false], outcome[true]) << c.name;
  }
  ::umask(umaskWas);
}

// Every end of the process removes a file made ahead: the normal end,
// Abort in the alert, an internal failure, a lost terminal.
TEST_F(TwoModeTest, EveryEndRemovesAFileMadeAhead) {
  struct End {
    const char* name;
    std::function<void()> end;
    int status;
  };
  const std::vector<End> ends = {
      {"normal end", [] { platform::endProcess(0); }, 0},
      {"abort", [] { platform::ErrorAlert().raise(platform::err::kWrite, "file 'x'"); }, 2},
      {"internal failure", [] { platform::endByFailure("test", false); }, 2},
      {"terminal lost", [] { ::kill(::getpid(), SIGHUP); }, 3},
  };
  for (const End& end : ends) {
    SCOPED_TRACE(end.name);
    // Each end runs in a child process; the child's exit status and whatever it writes to fd come
    // back to the test.
    const testsupport::ChildOutput out = testsupport::inChild([&](int fd) {
      // Without the test hook, endProcess really ends the child, and break handling is in place
      // for the hangup case.
      platform::setExitHook(nullptr);
      platform::installBreakHandling();
      const auto made = platform::MadeAhead::start("trellmap.test.matrix.txt", "head");
      // "made" is written only when the file exists, so a passing test shows there was a file to
      // remove.
      if (made && std::filesystem::exists("trellmap.test.matrix.txt")) (void)!::write(fd, "made", 4);
      end.end();
      ::sleep(10);
    });
    ASSERT_TRUE(WIFEXITED(out.status));
    EXPECT_EQ(WEXITSTATUS(out.status), end.status);
    EXPECT_EQ(out.said, "made");
    EXPECT_EQ(leftTemporaryFiles(), std::vector<std::string>{});
  }
}

// A break while matrix.txt is made ahead ends the run with status 3 and
// leaves no temporary file.
TEST_F(TwoModeTest, BreakWhileMadeAheadLeavesNoTemporaryFile) {
  // 4000 rows of 100 places make a run of about 2.4 MB, long enough for the break to come while
  // the file is still being made.
  Rows rows(4000, std::vector<Cell>(100, 1));
  makeMap(100, rows);
  const testsupport::ChildOutput out = testsupport::inChild([&](int fd) {
    platform::setExitHook(nullptr);
    platform::installBreakHandling();
    const std::string aheadName = "trellmap." + std::to_string(::getpid()) + ".matrix.txt";
    // Spins until the made-ahead file appears, reports it, then sends SIGTERM to its own process;
    // detached because the process ends before any join could run.
    std::thread breaker([&] {
      while (!std::filesystem::exists(aheadName)) std::this_thread::yield();
      (void)!::write(fd, "seen", 4);
      ::kill(::getpid(), SIGTERM);
    });
    breaker.detach();
    writeTwoModeFile(rt, state);
    ::sleep(10);  // the break may come after the run, but comes
  });
  ASSERT_TRUE(WIFEXITED(out.status));
  // The break ends the run with status 3, the same status as a lost terminal.
  EXPECT_EQ(WEXITSTATUS(out.status), 3);
  EXPECT_EQ(out.said, "seen");
  EXPECT_EQ(leftTemporaryFiles(), std::vector<std::string>{});
}

}  // namespace
}  // namespace netbuild
