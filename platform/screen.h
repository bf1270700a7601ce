// The text screen as a device: rows and columns counted from 0, row 0 at the
// top. Two faces stand behind it: the curses screen that people see and the
// in-memory 24x80 screen with scripted keys that tests use. The console
// operations (platform/console.h) are built on this interface alone.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The size of the text screen that the program is written for: its fixed
// texts reach row 23 and column 70.
inline constexpr int kScreenRows = 24;
inline constexpr int kScreenCols = 80;

class Screen {
 public:
  virtual ~Screen() = default;

  virtual int rows() const = 0;
  virtual int cols() const = 0;

  // Writes the bytes from (row, col) on that row only; what passes the right
  // edge is cut off. Rows outside the screen are ignored.
  virtual void put(int row, int col, std::string_view bytes) = 0;
  virtual void clear() = 0;
  virtual void clearToEnd(int row, int col) = 0;
  // Moves every row up by one; the last row becomes blank.
  virtual void scrollUp() = 0;
  virtual void moveCursor(int row, int col) = 0;
  // Where the last moveCursor put the cursor.
  virtual int cursorRow() const = 0;
  virtual int cursorCol() const = 0;
  // The text of a row, cols() characters, blanks where nothing was written.
  virtual std::string rowText(int row) const = 0;

  // Waits for a key (platform/keys.h); key::kEndOfInput when there is no more
  // input. What was written is made visible before the wait.
  virtual int readKey() = 0;
  // Makes what was written visible now. Writers may call it often: a face
  // may delay the real update when the last one was very recent.
  virtual void flush() = 0;
};

}  // namespace platform
