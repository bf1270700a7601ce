// The face of the screen that people see: the terminal, through ncurses. The
// program stays on the terminal's normal screen (never the alternate one), so
// its last screen is still there after the process has ended, with the
// cursor where the console left it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/memory_screen.h"
#include "platform/screen.h"

namespace platform {

class CursesScreen final : public Screen {
 public:
  // Opens the terminal on standard input and output; nullptr (and the reason
  // in `whyNot`) when there is none that curses can drive.
  static std::unique_ptr<CursesScreen> open(std::string& whyNot);
  ~CursesScreen() override;
  CursesScreen(const CursesScreen&) = delete;
  CursesScreen& operator=(const CursesScreen&) = delete;

  int rows() const override { return text_.rows(); }
  int cols() const override { return text_.cols(); }
  void put(int row, int col, std::string_view bytes) override;
  void clear() override;
  void clearToEnd(int row, int col) override;
  void scrollUp() override;
  void moveCursor(int row, int col) override;
  int cursorRow() const override { return text_.cursorRow(); }
  int cursorCol() const override { return text_.cursorCol(); }
  std::string rowText(int row) const override { return text_.rowText(row); }
  int readKey() override;
  // Updates the terminal at most every kRefreshGap; a write that comes
  // sooner is shown by the refresher thread when the gap has passed, so the
  // last lines before a long silent stretch do not stay hidden.
  void flush() override;

  // The last state made visible, the keypad put back in its normal mode and
  // the terminal modes restored; the screen stays as it is. Used once, at the
  // end of the process.
  void leave();

  static constexpr std::chrono::milliseconds kRefreshGap{30};

 private:
  using Clock = std::chrono::steady_clock;

  CursesScreen(int rows, int cols, int ctrlHomeCode);
  void draw(int row, int fromCol, int toCol);
  void markRow(int row);
  void markAllRows();
  void refreshLocked();
  void refresherLoop();
  void stopRefresher();

  // The bytes as written (Latin-1 and all), for rowText and the cursor; the
  // terminal shows them through draw().
  MemoryScreen text_;
  int ctrlHomeCode_;
  bool left_ = false;

  std::mutex mutex_;  // every ncurses call happens under it
  std::condition_variable wake_;
  Clock::time_point lastRefresh_{};
  bool pending_ = false;
  bool stopping_ = false;
  std::vector<bool> dirtyRows_;  // changed in the text since curses last got them
  std::thread refresher_;
};

// The key code (platform/keys.h) of what ncurses' wget_wch delivered: a
// function key (KEY_...) when `functionKey`, else a character's code point.
// `ctrlHomeCode` is the code ncurses gives Ctrl-Home on this terminal (0 if
// none).
int keyFromCurses(bool functionKey, unsigned code, int ctrlHomeCode);

// How a byte is shown: Latin-1 code points for the printable bytes, '?' for
// control bytes (C0, DEL and C1), which would move the cursor or start a
// terminal control sequence.
unsigned displayCodePoint(unsigned char byte);

}  // namespace platform
