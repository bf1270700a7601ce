// The console operations of the runtime, on top of a Screen: clear, write at
// a position (wrapping below at the same column), clear a row from a column,
// the wait for a key, and the console side of the line command. The console
// keeps the cursor position that these operations rely on.
#pragma once

#include <string>
#include <string_view>

#include "platform/screen.h"

namespace platform {

class Console {
 public:
  explicit Console(Screen& screen) : screen_(screen) {}

  Screen& screen() { return screen_; }
  int row() const { return row_; }
  int col() const { return col_; }
  void setCursor(int row, int col);

  // The whole screen blank, the cursor at row 0, column 0.
  void clear();
  // Writes from (row, col); a text too long for the rest of the row continues
  // on the following rows, each piece starting at the same column. The cursor
  // is left just after the last character written.
  void writeAt(int row, int col, std::string_view text);
  // Blanks the row from the column to the right edge; the cursor stays there.
  void clearRow(int row, int col);
  // Starts a new line as the line command does, writes
  // "Press any key to continue ... " and waits for a key other than F1.
  void waitKey();
  // The console side of the line command: the cursor goes to column 0 of the
  // next row (scrolling the screen up by one on the last row), then the text
  // is written there and the cursor is left just after it.
  void lineOut(std::string_view text);
  // Reads a key; the end of input ends the process with exit status 3.
  int readKey();

 private:
  // Puts the screen's cursor at the console's, kept within the screen.
  void showCursor();
  void newLine();
  void writeFlowing(std::string_view text);

  Screen& screen_;
  int row_ = 0;
  int col_ = 0;
};

// Reads a key from the screen; the end of input (the terminal is gone) ends
// the process with exit status 3, so callers never see it.
int readKeyOrEnd(Screen& screen);

}  // namespace platform
