/*
 * Checks how the console places text on a 24-row, 80-column memory screen. writeAt wraps below at
 * the same column, lineOut starts one row down at column 0 and scrolls from the last row, and
 * waitKey prompts and reads one key. The console keeps its own row and column, and the column may
 * run to 80 while the screen cursor stays on the screen. A character-by-character writer serves as
 * the oracle for long lines.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/console.h"
#include "platform/keys.h"
#include "platform/memory_screen.h"
#include "tests/unit/test_support.h"

namespace platform {
namespace {

using testsupport::endStatusOf;

// A row as the screen shows it: `text` at `col`, blanks elsewhere.
std::string rowWith(int col, const std::string& text, int width = 80) {
  std::string row(width, ' ');
  row.replace(col, text.size(), text);
  return row;
}

class ConsoleTest : public ::testing::Test {
 protected:
  MemoryScreen screen;
  Console console{screen};
};

TEST_F(ConsoleTest, ClearBlanksTheScreenAndHomesTheCursor) {
  console.writeAt(5, 5, "something");
  console.clear();
  EXPECT_EQ(screen.dump(), MemoryScreen().dump());
  EXPECT_EQ(console.row(), 0);
  EXPECT_EQ(console.col(), 0);
  EXPECT_EQ(screen.cursorRow(), 0);
  EXPECT_EQ(screen.cursorCol(), 0);
}

TEST_F(ConsoleTest, WriteAtLeavesTheCursorJustAfterTheText) {
  console.writeAt(7, 1, "The computer is constructing the co-occurrence matrix. ");
  EXPECT_EQ(screen.rowText(7), rowWith(1, "The computer is constructing the co-occurrence matrix. "));
  EXPECT_EQ(console.row(), 7);
  EXPECT_EQ(console.col(), 56);
  EXPECT_EQ(screen.cursorCol(), 56);
}

TEST_F(ConsoleTest, WriteAtWrapsBelowAtTheSameColumn) {
  console.writeAt(5, 70, "wraps at the right edge");  // 23 characters: 10 + 10 + 3
  EXPECT_EQ(screen.rowText(5), rowWith(70, "wraps at t"));
  EXPECT_EQ(screen.rowText(6), rowWith(70, "he right e"));
  EXPECT_EQ(screen.rowText(7), rowWith(70, "dge"));
  EXPECT_EQ(console.row(), 7);
  EXPECT_EQ(console.col(), 73);
}

TEST_F(ConsoleTest, WriteAtEndingOnTheRightEdgeKeepsTheScreenCursorOnTheScreen) {
  console.writeAt(3, 70, "0123456789");
  EXPECT_EQ(console.row(), 3);
  // The console's column may be 80, one past the edge, while the screen cursor is held at 79.
  EXPECT_EQ(console.col(), 80);
  EXPECT_EQ(screen.cursorRow(), 3);
  EXPECT_EQ(screen.cursorCol(), 79);
  // The next line starts below, not on a row of its own further down.
  console.lineOut("next");
  EXPECT_EQ(screen.rowText(4), rowWith(0, "next"));
}

TEST_F(ConsoleTest, WriteAtBelowTheLastRowShowsNothingThere) {
  // Characters past column 79 would wrap to row 24, which doesn't exist, so only five of them
  // show.
  console.writeAt(23, 75, "0123456789");
  EXPECT_EQ(screen.rowText(23), rowWith(75, "01234"));
  EXPECT_EQ(screen.cursorRow(), 23);
}

TEST_F(ConsoleTest, ClearRowBlanksFromTheColumnAndLeavesTheCursorThere) {
  console.writeAt(22, 0, std::string(80, 'x'));
  console.writeAt(0, 0, "elsewhere");
  // Only column 5 onward is blanked. Both cursors move to (22, 5), though the console was last at
  // row 0.
  console.clearRow(22, 5);
  EXPECT_EQ(screen.rowText(22), std::string(5, 'x') + std::string(75, ' '));
  EXPECT_EQ(console.row(), 22);
  EXPECT_EQ(console.col(), 5);
  EXPECT_EQ(screen.cursorRow(), 22);
  EXPECT_EQ(screen.cursorCol(), 5);
}

TEST_F(ConsoleTest, LineOutStartsAtColumnZeroOfTheNextRow) {
  console.writeAt(3, 10, "abc");
  console.lineOut("*Vertices 5 2");
  EXPECT_EQ(screen.rowText(3), rowWith(10, "abc"));
  EXPECT_EQ(screen.rowText(4), rowWith(0, "*Vertices 5 2"));
  EXPECT_EQ(console.row(), 4);
  // The ending comes first, so the text sits on row 4 and the column is its length, 13. An empty
  // line only moves down a row.
  EXPECT_EQ(console.col(), 13);
  console.lineOut("");
  EXPECT_EQ(console.row(), 5);
  EXPECT_EQ(console.col(), 0);
}

TEST_F(ConsoleTest, LineOutOnTheLastRowScrollsTheScreenUpByOne) {
  for (int r = 0; r < 24; ++r) console.writeAt(r, 0, "row " + std::to_string(r));
  ASSERT_EQ(console.row(), 23);
  // Row 23 is the last row, so the screen scrolls: every row moves up one and the new text goes in
  // row 23.
  console.lineOut("new last");
  for (int r = 0; r < 23; ++r) EXPECT_EQ(screen.rowText(r), rowWith(0, "row " + std::to_string(r + 1)));
  EXPECT_EQ(screen.rowText(23), rowWith(0, "new last"));
  EXPECT_EQ(console.row(), 23);
  EXPECT_EQ(console.col(), 8);
  console.lineOut("again");
  EXPECT_EQ(screen.rowText(22), rowWith(0, "new last"));
  EXPECT_EQ(screen.rowText(23), rowWith(0, "again"));
}

TEST_F(ConsoleTest, LineOutLongerThanTheRowGoesOnAtColumnZeroBelow) {
  console.setCursor(22, 0);
  // From row 22 the line starts on row 23. Its 80 'a's fill that row and 'bc' needs another, so
  // the screen scrolls and the 'a's end up on row 22.
  console.lineOut(std::string(80, 'a') + "bc");
  EXPECT_EQ(screen.rowText(22), std::string(80, 'a'));
  EXPECT_EQ(screen.rowText(23), rowWith(0, "bc"));
  EXPECT_EQ(console.row(), 23);
  EXPECT_EQ(console.col(), 2);
}

// A terminal that writes a line character by character: the oracle for the
// lines that flow over many rows, whose hidden rows the console skips.
void writeLineByCharacter(MemoryScreen& screen, int& row, int& col, const std::string& text) {
  // A new row scrolls the screen when the writer is on the last row or any row past it, and it
  // lands on row 23.
  auto newLine = [&] {
    if (row >= screen.rows() - 1) {
      screen.scrollUp();
      row = screen.rows() - 1;
    } else {
      ++row;
    }
    col = 0;
  };
  // The line's ending comes first, even for empty text.
  newLine();
  for (char c : text) {
    // A row is left only when a further character needs room, so text ending exactly at column 80
    // adds no empty row.
    if (col >= screen.cols()) newLine();
    screen.put(row, col++, std::string(1, c));
  }
}

TEST_F(ConsoleTest, LongLinesEndTheScreenAsIfEveryRowWereDrawn) {
  struct Start {
    int row, col;
  };
  // The starts include the right edge (column 80) and a row past the screen. The lengths sit on
  // and around one row, one full screen and several screens, where the console skips rows that
  // scroll away.
  const Start starts[] = {{0, 0}, {10, 5}, {22, 79}, {23, 0}, {23, 80}, {30, 3}};
  const std::size_t lengths[] = {0, 1, 79, 80, 81, 23 * 80, 24 * 80 - 1, 24 * 80, 24 * 80 + 1,
                                 25 * 80 + 7, 48 * 80, 100 * 80 + 3};
  for (const Start& start : starts) {
    for (std::size_t length : lengths) {
      SCOPED_TRACE("row " + std::to_string(start.row) + " col " + std::to_string(start.col) +
                   " length " + std::to_string(length));
      MemoryScreen actual, expected;
      Console console(actual);
      for (int r = 0; r < 24; ++r) {
        const std::string old = "old row " + std::to_string(r) + std::string(60, '.');
        actual.put(r, 0, old);
        expected.put(r, 0, old);
      }
      std::string text;
      // Letters step by 7 modulo 26, so rows differ and a misplaced row shows.
      for (std::size_t i = 0; i < length; ++i) text += static_cast<char>('a' + i * 7 % 26);
      // Where the cursor would stand after an earlier text: wherever the
      // console's own position may be, the right edge and below included.
      console.setCursor(start.row, start.col);
      int row = start.row, col = start.col;
      console.lineOut(text);
      writeLineByCharacter(expected, row, col, text);
      EXPECT_EQ(actual.dump(), expected.dump());
      EXPECT_EQ(console.row(), row);
      EXPECT_EQ(console.col(), col);
    }
  }
}

// F1 doesn't end the wait. The prompt goes to a new row and leaves the column at its length, 30.
TEST_F(ConsoleTest, WaitKeyPromptsOnANewLineAndIgnoresF1) {
  console.writeAt(22, 5, "Column V3 sums to zero.");
  screen.pushKeys({key::kF1, key::kF1, 'k', 'z'});
  console.waitKey();
  EXPECT_EQ(screen.rowText(23), rowWith(0, "Press any key to continue ... "));
  EXPECT_EQ(console.row(), 23);
  EXPECT_EQ(console.col(), 30);
  // F1 twice did not end the wait, 'k' did, and 'z' was not read.
  EXPECT_EQ(screen.keysLeft(), 1u);
}

TEST_F(ConsoleTest, WaitKeyOnTheLastRowScrolls) {
  console.writeAt(23, 0, "last");
  screen.pushKeys({key::kEnter});
  console.waitKey();
  EXPECT_EQ(screen.rowText(22), rowWith(0, "last"));
  EXPECT_EQ(screen.rowText(23), rowWith(0, "Press any key to continue ... "));
}

TEST_F(ConsoleTest, EndOfInputEndsTheProcessWithStatus3) {
  // With no key queued, the wait ends the run as on end of input. F1 followed by nothing does the
  // same.
  EXPECT_EQ(endStatusOf([&] { console.waitKey(); }), 3);
  screen.pushKeys({key::kF1});
  EXPECT_EQ(endStatusOf([&] { console.waitKey(); }), 3);
  EXPECT_EQ(endStatusOf([&] { console.readKey(); }), 3);
}

TEST(MemoryScreenTest, PutCutsAtTheEdgesAndIgnoresRowsOutside) {
  MemoryScreen screen;
  screen.put(0, 78, "abcd");
  // A negative column drops the characters left of the edge, so only 'z' of 'xyz' shows.
  screen.put(1, -2, "xyz");
  // Rows outside the screen are ignored, and rowText gives blanks for them.
  screen.put(24, 0, "below");
  screen.put(-1, 0, "above");
  EXPECT_EQ(screen.rowText(0), rowWith(78, "ab"));
  EXPECT_EQ(screen.rowText(1), rowWith(0, "z"));
  EXPECT_EQ(screen.rowText(24), std::string(80, ' '));
  // A byte above 127 is kept as one cell, unchanged.
  screen.put(2, 0, "Z\xfcrich");
  EXPECT_EQ(screen.rowText(2), rowWith(0, "Z\xfcrich"));
}

}  // namespace
}  // namespace platform
