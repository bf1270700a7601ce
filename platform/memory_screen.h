// The in-memory face of the screen: 24 rows of 80 characters and a script of
// keys. Tests drive the run through it and read the screen back.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/screen.h"

namespace platform {

class MemoryScreen final : public Screen {
 public:
  explicit MemoryScreen(int rows = kScreenRows, int cols = kScreenCols);

  // Keys that readKey() hands out in order; when they run out readKey()
  // reports key::kEndOfInput.
  void pushKeys(std::initializer_list<int> keys);
  void pushKey(int key) { keys_.push_back(key); }
  void pushText(std::string_view text);
  std::size_t keysLeft() const { return keys_.size(); }

  // The whole screen, rows joined by '\n', trailing blanks of each row kept.
  std::string dump() const;

  int rows() const override { return rows_; }
  int cols() const override { return cols_; }
  void put(int row, int col, std::string_view bytes) override;
  void clear() override;
  void clearToEnd(int row, int col) override;
  void scrollUp() override;
  void moveCursor(int row, int col) override;
  int cursorRow() const override { return cursorRow_; }
  int cursorCol() const override { return cursorCol_; }
  std::string rowText(int row) const override;
  int readKey() override;
  void flush() override {}

 private:
  int rows_;
  int cols_;
  std::vector<std::string> cells_;
  int cursorRow_ = 0;
  int cursorCol_ = 0;
  std::deque<int> keys_;
};

}  // namespace platform
