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
void Console::writeFlowing(std::string_view text) {
  const int cols = screen_.cols();
  while (!text.empty()) {
    if (col_ >= cols) newLine();
    std::size_t n = std::min<std::size_t>(cols - col_, text.size());
    screen_.put(row_, col_, text.substr(0, n));
    col_ += static_cast<int>(n);
    text.remove_prefix(n);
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
