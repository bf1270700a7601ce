#include "platform/console.h"

#include <algorithm>

#include "platform/process.h"
#include "platform/keys.h"

namespace platform {

void Console::setCursor(int row, int col) {
  row_ = row;
  col_ = col;
  showCursor();
}

// The console's own position may stand just past the right edge (after a
// text that ends there) or below the screen (after a text that wrapped past
// the last row); the screen's cursor cannot.
void Console::showCursor() {
  screen_.moveCursor(std::clamp(row_, 0, screen_.rows() - 1),
                     std::clamp(col_, 0, screen_.cols() - 1));
}

void Console::clear() {
  screen_.clear();
  setCursor(0, 0);
  screen_.flush();
}

void Console::writeAt(int row, int col, std::string_view text) {
  const int width = screen_.cols() - col;
  if (width <= 0 || text.empty()) {
    setCursor(row, col);
    return;
  }
  // Each piece starts at the same column; what would go below the last row
  // is not shown.
  int r = row;
  std::size_t offset = 0;
  std::size_t lastLength = 0;
  while (offset < text.size()) {
    std::size_t n = std::min<std::size_t>(width, text.size() - offset);
    screen_.put(r, col, text.substr(offset, n));
    offset += n;
    lastLength = n;
    if (offset < text.size()) ++r;
  }
  setCursor(r, col + static_cast<int>(lastLength));
  screen_.flush();
}

void Console::clearRow(int row, int col) {
  screen_.clearToEnd(row, col);
  setCursor(row, col);
  screen_.flush();
}

void Console::newLine() {
  if (row_ >= screen_.rows() - 1) {
    screen_.scrollUp();
    row_ = screen_.rows() - 1;
  } else {
    ++row_;
  }
  col_ = 0;
}

// Writes from the cursor like a terminal: a text longer than the row goes on
// at column 0 of the next row, scrolling on the last row.
//
// A text that flows over more rows than the screen has (a long line of a
// network file) scrolls its first pieces away before it ends. Those are not
// drawn, and once a screenful of scrolls has been made without drawing, the
// screen is blank and further scrolls would change nothing, so they are
// skipped too. The screen ends exactly as if every piece had been drawn.
void Console::writeFlowing(std::string_view text) {
  const int cols = screen_.cols();
  const int rows = screen_.rows();
  // The pieces: one on the current row when it has room, then one per new
  // line. Consecutive pieces stand on consecutive rows, so piece k ends on
  // the last piece's row less (pieces - 1 - k): above the screen for the
  // first `hidden` pieces.
  const std::size_t room = col_ < cols ? static_cast<std::size_t>(cols - col_) : 0;
  const std::size_t firstPiece = std::min(room, text.size());
  const std::size_t newLines = (text.size() - firstPiece + cols - 1) / cols;
  const std::size_t pieces = (firstPiece > 0 ? 1 : 0) + newLines;
  const long lastRow =
      newLines == 0 ? row_ : std::min<long>(row_ + static_cast<long>(newLines), rows - 1);
  const std::size_t hidden =
      static_cast<long>(pieces) - 1 > lastRow ? pieces - 1 - static_cast<std::size_t>(lastRow) : 0;

  std::size_t piece = 0;
  int undrawnScrolls = 0;
  while (!text.empty()) {
    if (col_ >= cols) {
      if (piece <= hidden && row_ >= rows - 1 && undrawnScrolls >= rows) {
        col_ = 0;  // the scroll of a blank screen
      } else {
        if (row_ >= rows - 1) ++undrawnScrolls;
        newLine();
      }
    }
    std::size_t n = std::min<std::size_t>(cols - col_, text.size());
    if (piece >= hidden) screen_.put(row_, col_, text.substr(0, n));
    col_ += static_cast<int>(n);
    text.remove_prefix(n);
    ++piece;
  }
}

void Console::lineOut(std::string_view text) {
  newLine();
  writeFlowing(text);
  showCursor();
  screen_.flush();
}

void Console::waitKey() {
  lineOut("Press any key to continue ... ");
  while (readKey() == key::kF1) {
  }
}

int Console::readKey() {
  showCursor();
  return readKeyOrEnd(screen_);
}

int readKeyOrEnd(Screen& screen) {
  int k = screen.readKey();
  if (k == key::kEndOfInput) endProcess(3);
  return k;
}

}  // namespace platform
