/*
 * Keeps the screen as one string per row, each exactly cols wide, and the keys as a queue that
 * readKey drains from the front. Writes are clipped to the grid, so rows never change length, and
 * scrollUp drops the top row and appends a blank one, keeping the row count.
 */
#include "platform/memory_screen.h"

#include <algorithm>

#include "platform/keys.h"

namespace platform {

MemoryScreen::MemoryScreen(int rows, int cols)
    : rows_(rows), cols_(cols), cells_(rows, std::string(cols, ' ')) {}

void MemoryScreen::pushKeys(std::initializer_list<int> keys) {
  for (int k : keys) keys_.push_back(k);
}

// The unsigned char cast keeps bytes above 127 positive, so they never look like negative key
// codes.
void MemoryScreen::pushText(std::string_view text) {
  for (char c : text) keys_.push_back(static_cast<unsigned char>(c));
}

std::string MemoryScreen::dump() const {
  std::string out;
  for (int r = 0; r < rows_; ++r) {
    if (r) out += '\n';
    out += cells_[r];
  }
  return out;
}

// A negative column drops the bytes left of the screen: put(0, -3, "abcde") writes "de" at column
// 0, and a text no longer than the cut writes nothing.
void MemoryScreen::put(int row, int col, std::string_view bytes) {
  if (row < 0 || row >= rows_ || col >= cols_) return;
  if (col < 0) {
    if (static_cast<int>(bytes.size()) <= -col) return;
    bytes.remove_prefix(-col);
    col = 0;
  }
  std::size_t n = std::min<std::size_t>(bytes.size(), cols_ - col);
  cells_[row].replace(col, n, bytes.substr(0, n));
}

void MemoryScreen::clear() {
  for (auto& row : cells_) row.assign(cols_, ' ');
  cursorRow_ = cursorCol_ = 0;
}

void MemoryScreen::clearToEnd(int row, int col) {
  if (row < 0 || row >= rows_) return;
  col = std::clamp(col, 0, cols_);
  cells_[row].replace(col, cols_ - col, std::string(cols_ - col, ' '));
}

void MemoryScreen::scrollUp() {
  cells_.erase(cells_.begin());
  cells_.emplace_back(cols_, ' ');
}

void MemoryScreen::moveCursor(int row, int col) {
  cursorRow_ = row;
  cursorCol_ = col;
}

std::string MemoryScreen::rowText(int row) const {
  if (row < 0 || row >= rows_) return std::string(cols_, ' ');
  return cells_[row];
}

// Once the script is used up, every call gives kEndOfInput.
int MemoryScreen::readKey() {
  if (keys_.empty()) return key::kEndOfInput;
  int k = keys_.front();
  keys_.pop_front();
  return k;
}

}  // namespace platform
